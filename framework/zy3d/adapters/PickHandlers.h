#pragma once
// Tools of an ordinary 3-D view that work by picking points: setting
// reference points of the workspace, and turning the camera to look along
// the normal of a triangle of three picked points.
#include <zy3d/EventHandler.h>
#include <zy3d/Math3d.h>
#include <zylib/ui/MeasureObjectHandler.h>

#include <QString>

#include <vector>

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
class Object;
}

namespace Zy3dv4m8p0i23502t0 {

// Each left click on a shown point makes it a reference point of the
// workspace ("Reference Point <n>", at the picked place): under the scan,
// scan folder or station the view was opened on (so the view draws it),
// else under the workspace's root. A click on nothing is taken and does
// nothing.
class ZY3D_EXPORT SetReferencePointHandler : public EventHandler {
public:
    explicit SetReferencePointHandler(int id = 14) : EventHandler(id) {}
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    // Points made so far by this handler.
    int pointsMade() const { return m_made; }
    // Adds a reference point "<baseName> <n>" given in workspace
    // coordinates under `under` (null, or an object of another workspace:
    // the root), in its coordinates; false without a workspace. Takes the
    // model lock.
    static bool addReferencePoint(const Vec3d &workspacePoint, const QString &baseName = QStringLiteral("Reference Point"),
                                  Zyv4m8p0i23502t0::Object *under = nullptr);
    // The object a view made for `viewer` shows when points set there go
    // under it (a scan, a folder, a station), else null. Model lock held.
    static Zyv4m8p0i23502t0::Object *shownScope(const OglViewer &viewer);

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

// Measuring between two objects clicked in a 3-D view (input mode 18): the
// measure handler of the scan views and the workspace tree, on the objects
// the 3-D view picks.
class ZY3D_EXPORT MeasureObject3dHandler : public Zyv4m8p0i23502t0::MeasureObjectHandler {
public:
    MeasureObject3dHandler(int id, Zyv4m8p0i23502t0::BaseViewer *viewer) : MeasureObjectHandler(id, viewer) {}
    bool isViewerSupported(const Zyv4m8p0i23502t0::EventTarget &target) const override;
};

// A left click on a shown point documents it: a text label
// "Documentation <n>" at the point. In the quick view it goes under the
// shown scan at the grid cell under the cursor; elsewhere under the
// workspace's root at the picked point. A click on nothing is taken and
// does nothing.
class ZY3D_EXPORT CreateDocumentationObjectHandler : public EventHandler {
public:
    explicit CreateDocumentationObjectHandler(int id = 15) : EventHandler(id) {}
    // A 3-D view other than the overview map.
    static bool staticIsViewerSupported(const Zyv4m8p0i23502t0::BaseViewer *viewer);
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    // The label made by the last click (null: none).
    Zyv4m8p0i23502t0::Object *lastObject() const { return m_last.get(); }

private:
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_last;
};

} // namespace Zy3dv4m8p0i23502t0
