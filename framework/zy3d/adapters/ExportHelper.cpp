/*
 * Picks what a 3-D view exports and passes it to the point writers. objectsInView projects the
 * boxes of visible nodes through the camera, while shownScans gathers scans with loaded points
 * wherever they lie. Either list goes to runExport, which refuses an empty one, enters the export
 * mode in the record and holds the model lock while the writers run.
 */
#include <zy3d/adapters/ExportHelper.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/export/ExportAction.h>

#include <algorithm>
#include <unordered_set>

namespace Zy3dv4m8p0i23502t0 {

bool ObjectsInsideFrustumVisitor::enter(_3Object &node, const Mat4d &toWorld)
{
    const void *object = node.getCorrespondingZYObject();
    // A node without an object, or whose object is already listed, still answers true so that its
    // children are visited. The search keeps each object once, in graph order.
    if (!object || std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end())
        return true;
    const Box3d box = node.getBBox();
    if (!box.isValid())
        return true;
    // The box's corners through the camera: inside when the rectangle of
    // those in front overlaps the view.
    const double nearDist = m_camera.getNearDistance() > 0 ? m_camera.getNearDistance() : 0.01;
    // A far distance not beyond the near one would make the projection degenerate, so 1e9 stands
    // in for it.
    const double farDist = m_camera.getFarDistance() > nearDist ? m_camera.getFarDistance() : 1e9;
    const Mat4d mvp = m_camera.projectionMatrix(nearDist, farDist) * m_camera.viewMatrix() * toWorld;
    // The rectangle starts inverted, so the first corner in front sets all four limits.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    bool front = false;
    for (int i = 0; i < 8; ++i) {
        const Vec4d c = mvp * box.corner(i).homogeneous();
        // Corners level with or behind the eye are left out, as dividing by a w of zero or less
        // would throw them to infinity or mirror them.
        if (c.w() <= 1e-12)
            continue;
        front = true;
        x0 = std::min(x0, c.x() / c.w());
        x1 = std::max(x1, c.x() / c.w());
        y0 = std::min(y0, c.y() / c.w());
        y1 = std::max(y1, c.y() / c.w());
    }
    // The view spans -1 to 1 on both axes. A box from x 0.8 to 1.4 at mid-height overlaps and is
    // listed; one from 1.1 to 1.4 is not.
    if (front && x1 >= -1 && x0 <= 1 && y1 >= -1 && y0 <= 1)
        m_objects.push_back(object);
    return true;
}

namespace {

Zy::Object *asObject(const void *p)
{
    // The cast from void applies no pointer adjustment, so the address stored in a node must be
    // that of the Zy::Object itself.
    return static_cast<Zy::Object *>(const_cast<void *>(p));
}

class ShownScans : public _3Visitor {
public:
    bool enter(_3Object &node, const Mat4d &) override
    {
        auto *set = dynamic_cast<_3PointSet *>(&node);
        if (!set || !node.isVisible())
            return true;
        Zy::Object *o = asObject(node.getCorrespondingZYObject());
        auto *scan = o ? Zy::classCast<Zy::PtSetObject>(o) : nullptr;
        if (scan && scan->isLoaded() && std::find(scans.begin(), scans.end(), o) == scans.end())
            scans.push_back(o);
        return true;
    }
    std::vector<Zy::Object *> scans;
};

int runExport(std::vector<Zy::Object *> sources, const std::map<Zy::String, Zy::String> &infos, const char16_t *mode,
              Zy::String *error, Zy::ExportResult *result)
{
    if (sources.empty()) {
        if (error)
            *error = Zy::String(u"There is nothing to export in this view");
        return Zy::RC_MISSING_ARGUMENT;
    }
    std::map<Zy::String, Zy::String> record = infos;
    // Written into a copy, so the caller's map stays as it was, and an export mode already in it
    // is overridden.
    record[Zy::String(Zy::ActionExport::ExportMode)] = Zy::String(mode);
    Zy::AllocMain lock(true);
    return Zy::runPointExport(sources, record, error, result);
}

} // namespace

std::vector<Zy::Object *> _3ExportHelper::objectsInView(_3Root &root)
{
    std::vector<Zy::Object *> out;
    auto cam = root.getCamera();
    if (!cam)
        return out;
    ObjectsInsideFrustumVisitor v(*cam);
    root.traverseVisitor(v, 1);
    for (const void *o : v.objects())
        out.push_back(asObject(o));
    // An object below another one in view (a reference point on its scan,
    // both shown) comes with that one: its points are written once.
    Zy::AllocMain lock(true);
    // The set is complete before anything is erased, and the whole parent chain is searched. With
    // a scan, a reference below it and an object below that all in view, only the scan remains.
    const std::unordered_set<const Zy::Object *> listed(out.begin(), out.end());
    std::erase_if(out, [&](const Zy::Object *o) {
        for (const Zy::Object *p = o->getParent(); p; p = p->getParent())
            if (listed.count(p))
                return true;
        return false;
    });
    return out;
}

std::vector<Zy::Object *> _3ExportHelper::shownScans(_3Root &root)
{
    ShownScans v;
    root.traverseVisitor(v, 1);
    return v.scans;
}

int _3ExportHelper::exportObjects(_3Root &root, const std::map<Zy::String, Zy::String> &infos, Zy::String *error,
                                  Zy::ExportResult *result)
{
    return runExport(objectsInView(root), infos, Zy::ActionExport::ExportObjects, error, result);
}

int _3ExportHelper::exportPoints(_3Root &root, const std::map<Zy::String, Zy::String> &infos, Zy::String *error,
                                 Zy::ExportResult *result)
{
    return runExport(shownScans(root), infos, Zy::ActionExport::ExportScan, error, result);
}

} // namespace Zy3dv4m8p0i23502t0
