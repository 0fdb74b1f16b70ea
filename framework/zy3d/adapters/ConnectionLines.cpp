/*
 * Draws lines between corresponding targets of registration systems. visit() reads the model and
 * stores, for each pair, both systems and the targets' places in them; build() later looks up the
 * nodes showing those systems and adds the segments below the parent. Call visit() first, and
 * build() under the render write lock, since it changes the graph.
 */
#include "ConnectionLines.h"

#include <zy3d/_3Root.h>
#include <zylib/algo/TargetCorrespondences.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/Visitors.h>
#include <zylib/storage/RegistrationFolder.h>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// The registration system of `folder` that a target lies below, and the
// target's place in that system's frame, through the placements of the
// objects between them.
bool targetInSystem(const Zy::Object &target, const std::vector<Zy::SmartPtr<Zy::Object>> &systems,
                    const void *&system, Vec3d &out)
{
    const auto *point = Zy::classCast<const Zy::ReferencePoint>(&target);
    if (!point)
        return false;
    const double *p = point->getPosition();
    Zy::Mat4d<double> m = Zy::Mat4d<double>::identity();
    // Climbing from the parent, the innermost system is met first. It is tested before its own
    // placement is read, so the result stays in the system's frame.
    for (Zy::Object *o = target.getParent(); o; o = o->getParent()) {
        for (const auto &s : systems)
            if (s.get() == o) {
                const auto q = Zy::transformPoint(m, Zy::Vec3d<double>(p[0], p[1], p[2]));
                out = {q.x, q.y, q.z};
                system = o;
                return true;
            }
        Zy::Mat4d<double> local, next;
        if (o->getLocalTrafo(local)) {
            Zy::Mat4d<double>::multiply(next, m, local);
            m = next;
        }
    }
    return false;
}

bool shownAndVisible(const _3Object *node, const _3Object *stop)
{
    // The node `stop` itself is not tested.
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
    // Just the first object that is not null is used; later calls do nothing.
    if (m_visited || !obj)
        return Zy::VisitStop;
    m_visited = true;
    const auto systems = Zy::RegistrationFolderInterface::create(obj).collectSystems();
    for (const auto &[a, b] : Zy::correspondingTargets(*obj)) {
        std::pair<End, End> ends;
        if (targetInSystem(*a, systems, ends.first.system, ends.first.inSystem) &&
            targetInSystem(*b, systems, ends.second.system, ends.second.inSystem))
            m_ends.push_back(ends);
    }
    return Zy::VisitStop;
}

int CreateConnectionLinesVisitor::build()
{
    _3Root *root = m_parent ? m_parent->find3Root() : nullptr;
    if (!root)
        return 0;
    // With the system at x = 10 and the parent at x = 4, a target at x = 1 in its system is at 11
    // in the world and at 7 below the parent.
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
        // Both ends must be placed, so a pair with one hidden system gets no line.
        if (place(a, pa) && place(b, pb)) {
            segments.push_back(pa);
            segments.push_back(pb);
        }
    }
    if (segments.empty())
        return 0;
    // Counted before the move below gives the segments away.
    const int count = int(segments.size() / 2);
    auto lines = _3Lines::create();
    lines->setSegments(std::move(segments), m_color);
    m_parent->addChild(lines);
    return count;
}

} // namespace Zy3dv4m8p0i23502t0
