#pragma once
// Tools of an ordinary 3-D view that work by picking points: setting
// reference points of the workspace, and turning the camera to look along
// the normal of a triangle of three picked points.
#include <zy3d/EventHandler.h>
#include <zy3d/Math3d.h>

#include <vector>

namespace Zy3dv4m8p0i23502t0 {

// Each left click on a shown point makes it a reference point of the
// workspace ("Reference Point <n>", at its workspace coordinates, under the
// workspace's root). A click on nothing is taken and does nothing.
class ZY3D_EXPORT SetReferencePointHandler : public EventHandler {
public:
    explicit SetReferencePointHandler(int id = 14) : EventHandler(id) {}
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    // Points made so far by this handler.
    int pointsMade() const { return m_made; }
    // Adds a reference point at workspace coordinates; false without a
    // workspace. Takes the model lock.
    static bool addReferencePoint(const Vec3d &workspacePoint);

private:
    int m_made = 0;
};

// Three clicks on shown points, then the camera looks along the normal of
// their triangle at its centre, from the side it was on, keeping its
// distance; the next click starts a new triangle.
class ZY3D_EXPORT DefineCamAlignmentTrianglePointHandler : public EventHandler {
public:
    explicit DefineCamAlignmentTrianglePointHandler(int id = 13) : EventHandler(id) {}
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    void resetInput() override { m_points.clear(); }
    // The direction to look along a triangle's normal from `eye` (the
    // normal turned towards the triangle); zero for a degenerate triangle.
    static Vec3d viewAlongNormal(const Vec3d &a, const Vec3d &b, const Vec3d &c, const Vec3d &eye);
    size_t pointsPicked() const { return m_points.size(); }

private:
    std::vector<Vec3d> m_points;
};

} // namespace Zy3dv4m8p0i23502t0
