#pragma once
// Display nodes of the model's shapes and marks. Spheres, planes and pipes
// are meshes of one shared unit shape each (uploaded once however many
// there are), placed and sized by their outgoing transformation: a moved or
// resized shape only gets a new matrix. Lines and measured polylines are
// line segments; points and labels are markers drawn over the frame (a
// marker is a few pixels large at any distance), with their text beside.
#include "_3Mesh.h"

namespace Zy3dv4m8p0i23502t0 {

// A sphere: the unit sphere scaled by the radius about the centre.
class ZY3D_EXPORT _3Sphere : public _3Mesh {
public:
    static std::shared_ptr<_3Sphere> create();
    const char *className() const override { return "_3Sphere"; }
    // `frame` maps the sphere's coordinates into the node's parent frame.
    // False (unchanged) for a radius not above 0.
    bool place(const Mat4d &frame, const Vec3d &centre, double radius);

protected:
    _3Sphere() = default;
};

// A plane shown as a square of the given side about its origin, across its
// normal (a plane of the model has no edges).
class ZY3D_EXPORT _3Plane : public _3Mesh {
public:
    static std::shared_ptr<_3Plane> create();
    const char *className() const override { return "_3Plane"; }
    // False (unchanged) for a zero normal or a side not above 0.
    bool place(const Mat4d &frame, const Vec3d &origin, const Vec3d &normal, double side);

protected:
    _3Plane() = default;
};

// A pipe: the side of a cylinder of the radius and length, centred on the
// middle of its axis.
class ZY3D_EXPORT _3Pipe : public _3Mesh {
public:
    static std::shared_ptr<_3Pipe> create();
    const char *className() const override { return "_3Pipe"; }
    // False (unchanged) for a zero axis or a radius or length not above 0.
    bool place(const Mat4d &frame, const Vec3d &middle, const Vec3d &axis, double radius, double length);

protected:
    _3Pipe() = default;
};

// A straight segment of the model.
class ZY3D_EXPORT _3Line : public _3Lines {
public:
    static std::shared_ptr<_3Line> create() { return std::shared_ptr<_3Line>(new _3Line); }
    const char *className() const override { return "_3Line"; }

protected:
    _3Line() = default;
};

// A measurement: its polyline, and its caption (the length) by its middle.
class ZY3D_EXPORT _3MeasureObject : public _3Lines {
public:
    static std::shared_ptr<_3MeasureObject> create()
    {
        return std::shared_ptr<_3MeasureObject>(new _3MeasureObject);
    }
    const char *className() const override { return "_3MeasureObject"; }
    // The points in order, as consecutive segments.
    void setPolyline(const std::vector<Vec3d> &points, const QColor &color);
    QString caption() const override { return m_caption; }
    void setCaption(const QString &text);

protected:
    _3MeasureObject() = default;
    QString m_caption;
};

// A named point of the model: a marker with its name.
class ZY3D_EXPORT _3Point : public _3LabelObject {
public:
    static std::shared_ptr<_3Point> create(const QString &text = {}, const Vec3d &at = Vec3d::Zero());
    const char *className() const override { return "_3Point"; }

protected:
    _3Point() = default;
};

} // namespace Zy3dv4m8p0i23502t0
