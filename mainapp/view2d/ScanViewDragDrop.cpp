/*
 * Lets objects be dragged onto and out of a scan view. An event filter on the view's drawing
 * surface turns Qt's drag events into the four OnDrag/OnDrop calls, which keep an outline
 * following the pointer and finally run a command on the object and the scan shown. The other half
 * starts such a drag from a selected object under the mouse press. Both halves share one
 * convention: the grab offset is the object's anchor minus the press point, so pointer plus offset
 * gives the anchor again at the drop. Enter sets the rectangle and offset which the later move and
 * drop calls use.
 */
#include "ScanViewDragDrop.h"

#include <view2d/App2dView.h>

#include <zylib/command/StateContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DragSources.h>
#include <zylib/ui/Object2d.h>
#include <zylib/ui/ObjectDrop.h>

#include <QAbstractScrollArea>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>

#include <climits>
#include <cmath>
#include <utility>

using namespace Zy;

namespace {

// The scan a view shows, null without a point set.
PtSetObject *scanOf(const CAppView *view)
{
    // A null view or a view with no points yields null; OnDrop and startObjectDrag then give up.
    PointSet *points = view ? view->shownPointSet() : nullptr;
    return points ? points->getContainer() : nullptr;
}

} // namespace

ZyView2dDropTarget::ZyView2dDropTarget(CAppView *view, QWidget *window) : m_view(view)
{
    // In a scroll area the viewport receives the drag events and their positions count from its
    // corner, so the filter belongs there and not on the frame around it.
    auto *area = qobject_cast<QAbstractScrollArea *>(window);
    m_surface = area ? area->viewport() : window;
    if (QWidget *w = surface()) {
        w->setAcceptDrops(true);
        w->installEventFilter(this);
    }
}

ZyView2dDropTarget::~ZyView2dDropTarget()
{
    if (QWidget *w = surface()) {
        w->removeEventFilter(this);
        w->setAcceptDrops(false);
    }
    m_view = nullptr;
}

QWidget *ZyView2dDropTarget::surface() const
{
    return m_surface.data();
}

// Only schedules a repaint: the area joins the outline's old and new place, so the old one is
// wiped in the same pass. The old rectangle must be read before m_lastPoint changes.
void ZyView2dDropTarget::drawFeedback(QPoint point)
{
    const QRect before = outline();
    m_lastPoint = point;
    m_drawn = true;
    if (QWidget *w = surface())
        w->update(before.united(outline()).adjusted(-1, -1, 1, 1));
}

void ZyView2dDropTarget::eraseFeedback()
{
    if (!m_drawn)
        return;
    const QRect before = outline();
    m_drawn = false;
    if (QWidget *w = surface())
        w->update(before.adjusted(-1, -1, 1, 1));
}

void ZyView2dDropTarget::paintOutline(QPainter &painter) const
{
    const QRect r = outline();
    if (r.isEmpty())
        return;
    // Black and white dashes: seen on light and dark pictures alike.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0));
    // With a one-pixel pen, drawRect covers one pixel more than the rectangle's size: a 10 x 10
    // rectangle would paint 11 x 11. Taking one off keeps the line inside the outline, and so
    // inside the area that gets repainted.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.restore();
}

// Prepares the outline for this drag. An object that is no Object2d or has no place on the scan
// gets none, yet may still be dropped, as acceptance depends on the dragged object alone.
void ZyView2dDropTarget::OnDragEnter(const QMimeData *data, QPoint point)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    AllocMain lock(true, ctx);
    const ObjectDrop::Dragged dragged = ObjectDrop::readDragged(data);
    DropSourceBase *src = DropSourceBase::top();
    if (src)
        src->hideDragImage();
    auto *obj = classCast<Object2d>(dragged.single.get());
    PtSetObject *scan = scanOf(m_view);
    if (showFeedback && obj && scan) {
        const std::optional<Object2d::Placement> placement = obj->get2dPlacement(*scan, m_view->getZoomFactor());
        m_feedbackRect = QRect();
        m_offset = QPoint();
        if (Object2d::isPlaced(placement, *scan)) {
            // The anchor is the middle of the object's pixel, in window pixels.
            const QPointF anchorF = m_view->imageToWindowTransform().map(
                QPointF(placement->pixel[0] + 0.5, placement->pixel[1] + 0.5));
            // Rounded down, not toward zero, so that an anchor scrolled out to -0.5 becomes -1 and
            // not 0.
            const QPoint anchor(int(std::floor(anchorF.x())), int(std::floor(anchorF.y())));
            // Kept relative to the anchor so it can be moved with the pointer. At zoom 2 without
            // scrolling, pixel (10,4) has its anchor at (21,9); bounds starting at window point
            // (17,5) are stored starting at (-4,-4).
            m_feedbackRect = m_view->imageToWindowRect(QRectF(placement->bounds())).translated(-anchor);
            auto *source = dynamic_cast<DropSource *>(src);
            if (source && source->wantsDropFeedback())
                m_offset = source->grabOffset();
        }
        if (!m_feedbackRect.isEmpty()) {
            m_drawn = false;
            drawFeedback(point);
        }
    }
    if (src)
        src->showDragImage();
}

// Answers the effects possible at this point; the filter picks one of them. The outline is redrawn
// only when the pointer really moved, since Qt repeats move events for a resting pointer.
Qt::DropActions ZyView2dDropTarget::OnDragOver(const QMimeData *data, Qt::KeyboardModifiers keys, QPoint point)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    AllocMain lock(true, ctx);
    const ObjectDrop::Dragged dragged = ObjectDrop::readDragged(data);
    if (!dragged.single)
        return Qt::IgnoreAction;
    DropSourceBase *src = DropSourceBase::top();
    if (point != m_lastPoint && m_drawn) {
        if (src)
            src->hideDragImage();
        drawFeedback(point);
        if (src)
            src->showDragImage();
    }
    SmartPtr<StateContext> state = ObjectDrop::prepareState(m_view, dragged, scanOf(m_view));
    return ObjectDrop::offeredEffects(state.get(), keys & Qt::ControlModifier, src && src->isRightButtonDrag());
}

void ZyView2dDropTarget::OnDragLeave()
{
    if (DropSourceBase *src = DropSourceBase::top())
        src->hideDragImage();
    // Erased while the offset is still the one it was drawn with; the reset then keeps the offset
    // from a later drag.
    eraseFeedback();
    m_offset = QPoint();
}

// Runs the command and answers whether it gave a result. The position notice has to be attached
// before the state is prepared and the command run, and comes off afterwards on both paths.
bool ZyView2dDropTarget::OnDrop(const QMimeData *data, Qt::DropAction effect, QPoint point)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    AllocMain lock(true, ctx);
    SmartPtr<PtSetObject> target(scanOf(m_view));
    const ObjectDrop::Dragged dragged = ObjectDrop::readDragged(data);
    DropSourceBase *src = DropSourceBase::top();
    if (src)
        src->hideDragImage();
    eraseFeedback();
    const bool right = src && src->isRightButtonDrag();
    const SmartPtr<Object> obj = dragged.single;
    if (!obj || !target)
        return false;

    // The pixel under the object's anchor, told to the object for the
    // command (the notice holds 16 bits: a pixel beyond them is not told,
    // and the object keeps its place rather than land on a wrong one).
    const QPointF p = m_view->mouseToViewCoord(point + m_offset);
    const auto fits = [](double v) { return v >= SHRT_MIN && v <= SHRT_MAX; };
    SmartPtr<View2dPosInfo> notice(fits(p.x()) && fits(p.y()) ? new View2dPosInfo(short(p.x()), short(p.y())) : nullptr);
    StringAttr *action = notice ? obj->actionAttr() : nullptr;
    if (action)
        action->addNotifyInfo(notice.get());
    SmartPtr<StateContext> state = ObjectDrop::prepareState(m_view, dragged, target.get());
    SmartPtr<BaseNode> result;
    if (right) {
        const QWidget *w = surface();
        const QPoint global = w ? w->mapToGlobal(point) : point;
        // The menu waits for the user, so the model lock is let go meanwhile; it is held again
        // when this block ends, before the notice is removed.
        ReleaseAllocMain unlocked(lock);
        result = ObjectDrop::runMenu(state.get(), global, surface(), m_chooser);
    } else {
        result = ObjectDrop::runCommand(state.get(), effect);
    }
    // The position belongs to this drop only: a later drop elsewhere must not find it.
    if (action)
        action->removeNotifyInfo(notice.get());
    return result != nullptr;
}

// Answering true for the four drag events keeps them from the surface's own handling; other events
// pass through untouched.
bool ZyView2dDropTarget::eventFilter(QObject *o, QEvent *e)
{
    switch (e->type()) {
    case QEvent::DragEnter: {
        auto *d = static_cast<QDragEnterEvent *>(e);
        OnDragEnter(d->mimeData(), d->position().toPoint());
        // Only objects of this process's drag; the move events settle the effect.
        if (ObjectDrop::readDragged(d->mimeData()).single)
            d->acceptProposedAction();
        else
            d->ignore();
        return true;
    }
    case QEvent::DragMove: {
        auto *d = static_cast<QDragMoveEvent *>(e);
        const Qt::DropActions effects = OnDragOver(d->mimeData(), d->modifiers(), d->position().toPoint());
        const Qt::DropAction act = ObjectDrop::chooseAction(effects, d->modifiers() & Qt::ControlModifier);
        if (act == Qt::IgnoreAction) {
            d->ignore();
        } else {
            d->setDropAction(act);
            d->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        OnDragLeave();
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        if (!ObjectDrop::readDragged(d->mimeData()).single) {
            d->ignore();
            return true;
        }
        // The object is moved or copied by the command, not by the drag.
        const Qt::DropAction chosen = d->dropAction();
        // This overwrites the event's action, which is why it was read first: OnDrop still needs
        // it to choose the command, while the drag's source is told that nothing was moved.
        d->setDropAction(Qt::IgnoreAction);
        d->accept();
        OnDrop(d->mimeData(), chosen, d->position().toPoint());
        return true;
    }
    default:
        return QObject::eventFilter(o, e);
    }
}

// ---- the scan view as drag source

namespace {

CAppView::DragRunner &dragRunner()
{
    static CAppView::DragRunner runner;
    return runner;
}

} // namespace

// Puts a function in place of QDrag::exec and answers the previous one, so the caller can restore
// it. An empty runner brings back the real drag.
CAppView::DragRunner CAppView::setDragRunner(DragRunner runner)
{
    return std::exchange(dragRunner(), std::move(runner));
}

QWidget *CAppView::createViewerWindow(QWidget *parent)
{
    QWidget *window = CApp2dView::createViewerWindow(parent);
    m_dropTarget = std::make_unique<ZyView2dDropTarget>(this, window);
    return window;
}

// Called with the current pointer position; false means no drag began. True means one was run to
// its end, even if nothing accepted the drop.
bool CAppView::startObjectDrag(QPoint point)
{
    if (!m_leftDown && !m_rightDown)
        return false;
    const QPoint moved = point - m_pressPoint;
    // Reaching DragDistance along one axis is enough; shorter moves still count as part of a
    // click.
    if (std::abs(moved.x()) < DragDistance && std::abs(moved.y()) < DragDistance)
        return false;
    PtSetObject *scan = scanOf(this);
    if (!scan)
        return false;
    // Looked up where the button went down, as the pointer may have left the object by now.
    const std::vector<Object *> hits = inqObjectsAt(m_pressPoint);
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    AllocMain lock(true, ctx);
    auto *root = dynamic_cast<RootObject *>(scan->findRoot());
    if (!root)
        return false;
    // Only a selected object is dragged; of several, the one drawn last (on top).
    SmartPtr<Object> dragged;
    // Walks from the top down: with hits A, B, C in drawing order and only A and B selected, B is
    // dragged.
    for (auto it = hits.rbegin(); it != hits.rend() && !dragged; ++it)
        if (root->getCurrentSelection().find(*it) >= 0)
            dragged = *it;
    if (!dragged)
        return false;

    DropSource source;
    source.setFrom2dView(true);
    QPoint grab;
    if (auto *obj = classCast<Object2d>(dragged.get())) {
        const std::optional<Object2d::Placement> p = obj->get2dPlacement(*scan, getZoomFactor());
        if (Object2d::isPlaced(p, *scan)) {
            const QPointF anchor = imageToWindowTransform().map(QPointF(p->pixel[0] + 0.5, p->pixel[1] + 0.5));
            // The offset OnDragEnter takes over and OnDrop adds to the pointer. It stays (0,0) for
            // an object without a place, whose drop point is then the pointer itself.
            grab = QPoint(int(std::floor(anchor.x())), int(std::floor(anchor.y()))) - m_pressPoint;
        }
    }
    source.setDropFeedback(true, grab);
    source.buildObjectDragImage(dragged.get());
    source.setRightButtonDrag(m_rightDown);
    auto *data = new ObjectDataSource;
    data->setObject(dragged.get());
    source.setDataSource(data);
    {
        // The drag runs its own event loop until the button is released, and the drop handlers
        // called from it take the model lock themselves.
        ReleaseAllocMain unlocked(lock);
        QWidget *window = getWindow();
        auto *area = qobject_cast<QAbstractScrollArea *>(window);
        std::unique_ptr<QDrag> drag(new QDrag(area ? area->viewport() : window));
        // QDrag takes ownership of the data, so it is not deleted here.
        drag->setMimeData(data);
        if (!source.dragImage().isNull()) {
            drag->setPixmap(source.dragImage());
            drag->setHotSpot(source.hotSpot());
        }
        if (const DragRunner &run = dragRunner())
            run(drag.get());
        else
            drag->exec(Qt::CopyAction | Qt::MoveAction);
    }
    // The release that ended the drag is no click, and the tool's interaction is over.
    if (std::shared_ptr<EventHandler> top = getTopInputMode())
        top->resetInput();
    // Qt's drag swallows the button release, so the flags are cleared by hand; otherwise the next
    // mouse move would start another drag.
    m_leftDown = m_rightDown = false;
    return true;
}
