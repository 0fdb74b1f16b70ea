#include "ConnectionLines.h"

#include <zy3d/_3Root.h>
#include <zylib/algo/TargetCorrespondences.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/Visitors.h>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// The target's place in the frame of its system: through the placements
// of the objects between them.
Vec3d targetInSystem(const Zy::ReferencePoint &target, const Zy::Object *system)
{
    const double *p = target.getPosition();
    Zy::Mat4d<double> m = Zy::Mat4d<double>::identity();
    for (Zy::Object *o = target.getParent(); o && o != system; o = o->getParent()) {
        Zy::Mat4d<double> local, next;
        if (o->getLocalTrafo(local)) {
            Zy::Mat4d<double>::multiply(next, m, local);
            m = next;
        }
    }
    const auto q = Zy::transformPoint(m, Zy::Vec3d<double>(p[0], p[1], p[2]));
    return {q.x, q.y, q.z};
}

bool shownAndVisible(const _3Object *node, const _3Object *stop)
{
    for (const _3Object *n = node; n && n != stop; n = n->parent())
        if (!n->isVisible())
            return false;
    return true;
}

} // namespace

CreateConnectionLinesVisitor::CreateConnectionLinesVisitor(std::shared_ptr<_3Object> parent, const QColor &color)
    : m_parent(std::move(parent)), m_color(color)
{
}

int CreateConnectionLinesVisitor::visit(Zy::Object *obj)
{
    if (m_visited || !obj)
        return Zy::VisitStop;
    m_visited = true;
    for (const auto &c : Zy::collectCorrespondences(*obj))
        m_ends.push_back({{c.firstSystem.get(), targetInSystem(*c.first, c.firstSystem.get())},
                          {c.secondSystem.get(), targetInSystem(*c.second, c.secondSystem.get())}});
    return Zy::VisitStop;
}

int CreateConnectionLinesVisitor::build()
{
    _3Root *root = m_parent ? m_parent->find3Root() : nullptr;
    if (!root)
        return 0;
    const Mat4d toParent = m_parent->trafoToWorld().inverse();
    auto place = [&](const End &e, Vec3d &out) {
        auto node = root->lookupMatchToObject(e.system);
        if (!node || !shownAndVisible(node.get(), root))
            return false;
        out = (toParent * node->trafoToWorld() * e.inSystem.homogeneous()).head<3>();
        return true;
    };
    std::vector<Vec3d> segments;
    for (const auto &[a, b] : m_ends) {
        Vec3d pa, pb;
        if (place(a, pa) && place(b, pb)) {
            segments.push_back(pa);
            segments.push_back(pb);
        }
    }
    if (segments.empty())
        return 0;
    const int count = int(segments.size() / 2);
    auto lines = _3Lines::create();
    lines->setSegments(std::move(segments), m_color);
    m_parent->addChild(lines);
    return count;
}

} // namespace Zy3dv4m8p0i23502t0
