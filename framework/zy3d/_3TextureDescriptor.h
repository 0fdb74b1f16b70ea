#pragma once
// How a displayed object is coloured by the texture tool: in its own
// colours, in one colour, or with a picture laid over it. The 3-D model
// context keeps a descriptor per model object, so views opened later show
// the object the same way.
#include "_3Object.h"

namespace Zy3dv4m8p0i23502t0 {

struct ZY3D_EXPORT _3TextureDescriptor {
    enum Kind : int { OwnColours = 0, SingleColour = 1, Image = 2 };
    Kind kind = OwnColours;
    QColor color{Qt::lightGray};
    // A picture file (any format Qt reads), stretched over the box of each
    // mesh along the plane across the box's smallest side.
    QString imageFile;

    // Applies to every node below and including `node` that draws (point
    // sets, meshes); the caller holds the viewer's render write lock. A
    // picture colours meshes only; point sets keep their colours then.
    // Answers how many nodes changed, or -1 with `error` set when the
    // picture cannot be read (nothing changes).
    int applyTo(_3Object &node, QString *error = nullptr) const;
};

} // namespace Zy3dv4m8p0i23502t0
