#pragma once
// A photographer takes pictures of workspace objects at a fixed size (the
// 3-D views' renderer makes them; see the application's
// createPhotographer3D). Callers must accept that none could be made.
#include <zybase/BaseNode.h>

#include <QImage>
#include <QSize>

namespace Zyv4m8p0i23502t0 {

class IPhotographer : public BaseNode {
public:
    // The size of the pictures.
    virtual QSize getPictureSize() const = 0;
    // A picture of the photographer's object; a null image when none could
    // be taken. User-interface thread, without the model lock held.
    virtual QImage takePicture() = 0;
};

} // namespace Zyv4m8p0i23502t0
