/*
 * Turns clicks into pairs of objects and hands each pair to makeResult of the derived mode.
 * handleEvent tells clicks from drags, objectsAt finds the candidates under the click, and pick
 * advances the state: m_first is empty while the first object is awaited and set while the second
 * is. The projection in windowPointOf serves both the search and the ring of drawOn, so the ring
 * appears where a click finds the object. Forgetting a first object goes through resetInput, which
 * leaves the last result alone.
 */
#include <zylib/ui/ObjectPairHandler.h>

#include <zylib/algo/PipeFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/Object2d.h>
#include <zylib/ui/StatusText.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Zyv4m8p0i23502t0 {

ObjectPairHandler::ObjectPairHandler(int id, BaseViewer *viewer) : EventHandler(id), m_viewer(viewer) {}

std::optional<Vec3d<double>> ObjectPairHandler::positionOf(const Object *object)
{
    if (!object)
        return std::nullopt;
    const Object *parent = object->getParent();
    // For the classes below whose position is given in their parent's frame; an object without a
    // parent is taken to be in the root's frame already.
    const Mat4d<double> parentToRoot = parent ? parent->calcTrafoToRoot() : Mat4d<double>::identity();
    // Spheres and planes answer in the root's frame themselves, so transforming them again would
    // move them twice.
    if (const auto *s = classCast<const Sphere>(object))
        return s->centreInRoot();
    if (const auto *p = classCast<const Plane>(object)) {
        double o[3], n[3];
        p->inRootFrame(o, n);
        return Vec3d<double>(o[0], o[1], o[2]);
    }
    if (const auto *r = classCast<const ReferencePoint>(object)) {
        const double *p = r->getPosition();
        return transformPoint(parentToRoot, Vec3d<double>(p[0], p[1], p[2]));
    }
    if (const auto *p = classCast<const Pipe>(object))
        return transformPoint(parentToRoot, p->getPosition());
    // A 2-D object's position is in its own frame, so its own placement is applied, not just its
    // parent's.
    if (const auto *o = classCast<const Object2d>(object))
        return transformPoint(object->calcTrafoToRoot(), o->getPosition());
    // The scanner stands at the origin of the scan's frame.
    if (classCast<const PtSetObject>(object))
        return transformPoint(object->calcTrafoToRoot(), Vec3d<double>(0, 0, 0));
    return std::nullopt;
}

bool ObjectPairHandler::accepts(const Object *object) const
{
    // The default takes anything that has a position; a mode narrows this by overriding it, and
    // both pick and objectsAt follow.
    return positionOf(object).has_value();
}

SmartPtr<Object> ObjectPairHandler::pick(Object *object)
{
    // Clicking the first object again keeps it as the first, so an object is not paired with
    // itself.
    if (!object || !accepts(object) || object == m_first.get())
        return nullptr;
    if (!m_first) {
        m_first = object;
        showPrompt();
        return nullptr;
    }
    // Moved out before the result is made, so the mode is already waiting for a new pair, while
    // the local reference keeps the object alive during makeResult.
    SmartPtr<Object> first = std::move(m_first);
    m_first = nullptr;
    SmartPtr<Object> result;
    {
        AllocMain lock(true);
        result = makeResult(first.get(), object);
    }
    // A pair without a result leaves the previous one in m_last.
    if (result)
        m_last = result;
    showPrompt();
    return result;
}

void ObjectPairHandler::showPrompt() const
{
    StatusText::show(prompt(m_first != nullptr));
}

void ObjectPairHandler::informActivated(bool active)
{
    if (active)
        showPrompt();
}

void ObjectPairHandler::resetInput()
{
    m_first = nullptr;
    m_pressed = m_dragged = false;
}

std::optional<QPointF> ObjectPairHandler::windowPointOf(const Base2dViewer &view, const Object &object)
{
    const PointSet *points = view.getPointSet();
    const PtSetObject *scan = points ? points->getContainer() : nullptr;
    const std::optional<Vec3d<double>> world = positionOf(&object);
    if (!scan || !world)
        return std::nullopt;
    Mat4d<double> toScan = scan->calcTrafoToRoot();
    try {
        toScan.invert();
    } catch (const std::exception &) {
        return std::nullopt; // a placement that cannot be undone looks nowhere
    }
    const Vec3d<double> local = transformPoint(toScan, *world);
    const Polar3d<double> dir = ScanPolar3dGen<double>::makePolar3d(local.x, local.y, local.z);
    double col = 0, row = 0;
    if (!points->imagePosition(dir, col, row))
        return std::nullopt;
    // The middle of the cell, where a scan view draws marks.
    const QPointF cell(std::floor(col + 0.5) + 0.5, std::floor(row + 0.5) + 0.5);
    return view.imageToWindowTransform().map(cell);
}

std::vector<Object *> ObjectPairHandler::objectsAt(BaseViewer &viewer, QPoint point) const
{
    std::vector<Object *> out;
    // What the view itself answers comes first and in its order; objects found by distance are
    // added after it.
    for (Object *o : viewer.inqObjectsAt(point))
        if (accepts(o))
            out.push_back(o);
    auto *view = dynamic_cast<Base2dViewer *>(&viewer);
    Object *shown = viewer.getObject();
    RootObject *root = shown ? shown->getRootObject() : Models::instance()->theRoot();
    if (!view || !view->getPointSet() || !root)
        return out;
    std::vector<std::pair<double, Object *>> near;
    LambdaVisitor walk([&](Object *o) {
        // Leaves out the object the view shows and those the view already answered, so no object
        // is added twice.
        if (o == shown || !accepts(o) || std::find(out.begin(), out.end(), o) != out.end())
            return 0;
        if (const std::optional<QPointF> w = windowPointOf(*view, *o)) {
            // The distance is a straight line: an offset of 4 and 4 is about 5.7 and counts, 5 and
            // 4 is about 6.4 and does not.
            const double d = std::hypot(w->x() - point.x(), w->y() - point.y());
            if (d <= PickTolerance)
                near.emplace_back(d, o);
        }
        return 0;
    });
    root->structureVisitor(walk);
    // Stable, so objects at the same distance keep the order of the walk.
    std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &n : near)
        out.push_back(n.second);
    return out;
}

BaseViewer *ObjectPairHandler::viewerOf(EventTarget &target) const
{
    if (auto *v = dynamic_cast<BaseViewer *>(&target))
        return v;
    // A 3-D view hands over its renderer: the view the mode was made for.
    return m_viewer && BaseViewer::getViewerIndex(m_viewer) >= 0 ? m_viewer : nullptr;
}

bool ObjectPairHandler::handleEvent(EventTarget &target, const InputEvent &e)
{
    const bool is2d = dynamic_cast<Base2dViewer *>(&target) != nullptr;
    switch (e.type) {
    case InputEvent::Press:
        if (e.button != Qt::LeftButton)
            return false;
        m_press = e.pos;
        m_pressed = true;
        m_dragged = false;
        // A scan view's left button belongs to the mode (no pan below it).
        return is2d;
    case InputEvent::Move:
        // Measured on each axis: 3 pixels is still a click, 4 is a drag. Once set, the flag stays
        // until the release, even if the mouse returns to its start.
        if (m_pressed && (std::abs(e.pos.x() - m_press.x()) > ClickTolerance ||
                          std::abs(e.pos.y() - m_press.y()) > ClickTolerance))
            m_dragged = true;
        return false;
    case InputEvent::Release: {
        // Taken only while a first object waits; otherwise the view gets its usual right click.
        if (e.button == Qt::RightButton) {
            if (!m_first)
                return false;
            resetInput();
            showPrompt();
            return true;
        }
        if (e.button != Qt::LeftButton)
            return false;
        // A release whose press was not seen here counts as a click, as m_pressed is then false.
        const bool click = !(m_pressed && m_dragged);
        m_pressed = m_dragged = false;
        BaseViewer *viewer = viewerOf(target);
        if (!click || !viewer)
            return is2d;
        std::vector<Object *> found;
        {
            // Held for the search only; pick takes the lock itself around makeResult.
            AllocMain lock(true);
            found = objectsAt(*viewer, e.pos);
        }
        if (found.empty())
            return is2d;
        // Only the best candidate is used, and this reference holds it while pick runs.
        SmartPtr<Object> keep(found.front());
        pick(keep.get());
        // The ring has to appear after a first pick and vanish after a second.
        if (is2d)
            viewer->invalidateView();
        return true;
    }
    case InputEvent::KeyPress:
        // Without a first object Esc is passed on, so the view can handle it.
        if (e.key != Qt::Key_Escape || !m_first)
            return false;
        resetInput();
        showPrompt();
        if (BaseViewer *viewer = viewerOf(target))
            viewer->invalidateView();
        return true;
    default:
        return false;
    }
}

void ObjectPairHandler::drawOn(QPainter &painter, EventTarget &target)
{
    auto *view = dynamic_cast<Base2dViewer *>(&target);
    if (!view || !m_first)
        return;
    // A ring where the scan shows the first object.
    AllocMain lock(true);
    // No ring when the scan does not look at the object. Its radius is 8 window pixels, 2 more
    // than the pick tolerance, and does not change with the zoom.
    if (const std::optional<QPointF> w = windowPointOf(*view, *m_first)) {
        painter.save();
        painter.setPen(QPen(Qt::cyan, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(*w, PickTolerance + 2, PickTolerance + 2);
        painter.restore();
    }
}

} // namespace Zyv4m8p0i23502t0
