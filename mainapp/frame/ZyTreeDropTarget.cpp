/*
 * Turns the drag and drop events of a tree's viewport into highlighting, scrolling, opening of
 * items and finally a command. eventFilter receives the Qt events and passes them to the On…
 * methods, which look up the item under the cursor and ask ObjectDrop what may be done with the
 * dragged objects. Dragged objects count only while this process has a live drag source; desktop
 * files go to the view's own file drop instead. The hovered object and its start time are carried
 * from one move to the next, and both a drop and a leave reset them.
 */
#include "ZyTreeDropTarget.h"

#include <frame/AppTreeView.h>

#include <zybase/Time.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/DragSources.h>
#include <zylib/ui/ObjectDrop.h>

#include <QDragMoveEvent>
#include <QMimeData>
#include <QUrl>

using namespace Zy;

ZyTreeDropTarget::ZyTreeDropTarget(CAppTreeView *view) : m_view(view)
{
    // A view without a control gets no filter, so this target then receives no events.
    if (CAppTreeCtrl *ctrl = view->treeCtrl()) {
        ctrl->setAcceptDrops(true);
        ctrl->viewport()->setAcceptDrops(true);
        // Qt delivers drag events of a scroll area to its viewport, so the filter sits there and
        // positions arrive in viewport coordinates.
        ctrl->viewport()->installEventFilter(this);
    }
}

// Reads the control through m_view again, so the view must outlive this object.
ZyTreeDropTarget::~ZyTreeDropTarget()
{
    if (CAppTreeCtrl *ctrl = m_view->treeCtrl()) {
        ctrl->viewport()->removeEventFilter(this);
        ctrl->viewport()->setAcceptDrops(false);
        ctrl->setAcceptDrops(false);
    }
}

bool ZyTreeDropTarget::accepts(const QMimeData *data)
{
    if (!data)
        return false;
    if (DropSourceBase::acceptedSource(data))
        return true;
    // Object data whose source is not live also ends up refused here, because localFiles answers
    // an empty list for it.
    return !localFiles(data).isEmpty();
}

QStringList ZyTreeDropTarget::localFiles(const QMimeData *data)
{
    QStringList out;
    // The same names from another process, or from a drag that ended, carry
    // no objects of ours; never read them as files either.
    if (!data || data->hasFormat(ObjectDataSource::clipboardFormat())
        || data->hasFormat(MultiObjectDataSource::clipboardFormat()) || !data->hasUrls())
        return out;
    // One URL that is not local refuses the whole drop: two files and one web address give an
    // empty list, not two paths.
    for (const QUrl &u : data->urls()) {
        // Only local files, each taken whole: a cut path would name another file.
        if (!u.isLocalFile())
            return {};
        out << u.toLocalFile();
    }
    return out;
}

void ZyTreeDropTarget::OnDragEnter(CAppTreeView *)
{
    if (DropSourceBase *src = DropSourceBase::top())
        src->showDragImage();
}

Qt::DropActions ZyTreeDropTarget::OnDragOver(CAppTreeView *view, const QMimeData *data, Qt::KeyboardModifiers keys,
                                             const QPoint &pos)
{
    view = viewOf(view);
    CAppTreeCtrl *ctrl = view->treeCtrl();
    Qt::DropActions effect = Qt::IgnoreAction;
    if (!ctrl)
        return effect;
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    AllocMain lock(true, ctx);
    // Without a live source of this process only the scanner-administration tree goes on. Desktop
    // files over other trees leave here with no effect, and eventFilter offers the copy for them
    // itself.
    DropSourceBase *src = DropSourceBase::top();
    if (src)
        src->hideDragImage();
    else if (view->getViewerRole() != BaseWindowDef::RoleScannerAdminTree)
        return effect;

    const QModelIndex item = view->itemAt(pos);
    if (item.isValid()) {
        // Near the top or bottom edge the tree scrolls one row.
        if (const QModelIndex below = ctrl->indexBelow(item); below.isValid())
            ctrl->scrollTo(below, QAbstractItemView::EnsureVisible);
        // EnsureVisible moves nothing when the neighbouring row is already in view, so in the
        // middle of the tree neither call scrolls.
        if (const QModelIndex above = ctrl->indexAbove(item); above.isValid())
            ctrl->scrollTo(above, QAbstractItemView::EnsureVisible);
    }
    view->setDropHighlight(item);

    TreeLinkedObject *linked = TreeLinkedObject::itemToObject(item);
    Object *target = linked ? linked->getObject() : nullptr;
    TreeObject *hovered = TreeObject::itemToObject(item);
    // A new target restarts the timing; zero means nothing is waiting to open. With a start of
    // 100.0 and a delay of 1.5, a move at 101.0 does nothing and one at 101.5 opens the item.
    if (target != m_hoverObject) {
        m_hoverObject = target;
        m_hoverStart = hovered && !ctrl->isExpanded(item) && hovered->hasState(TreeObject::MayHaveChildren)
                           ? Time::getCurrentTime()
                           : 0;
    } else if (m_hoverStart > 0) {
        AppInterface *app = AppInterface::the();
        // With no application object the delay is 0, so the next move over the same target opens
        // the item.
        const double delay = app ? app->doubleAttr(AttrDropExpandDelay) : 0;
        if (Time::getCurrentTime() - m_hoverStart >= delay) {
            // Cleared first, so one stay over an item opens it once; a user who closes it again is
            // not overruled until the hover starts anew.
            m_hoverStart = 0;
            if (hovered)
                hovered->expand(true);
        }
    }

    const ObjectDrop::Dragged dragged = ObjectDrop::readDragged(data);
    if (dragged.empty())
        return effect;
    SmartPtr<StateContext> state = ObjectDrop::prepareState(view, dragged, target);
    effect = ObjectDrop::offeredEffects(state.get(), keys & Qt::ControlModifier, src && src->isRightButtonDrag());
    if (src)
        src->showDragImage();
    return effect;
}

bool ZyTreeDropTarget::OnDrop(CAppTreeView *view, const QMimeData *data, Qt::DropAction effect, const QPoint &pos)
{
    view = viewOf(view);
    CAppTreeCtrl *ctrl = view->treeCtrl();
    if (!ctrl)
        return false;
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    AllocMain lock(true, ctx);
    const QModelIndex item = view->itemAt(pos);
    TreeLinkedObject *linked = TreeLinkedObject::itemToObject(item);
    // Held by a smart pointer, since the lock is given up while the menu is open.
    SmartPtr<Object> target(linked ? linked->getObject() : nullptr);
    const ObjectDrop::Dragged dragged = ObjectDrop::readDragged(data);
    DropSourceBase *src = DropSourceBase::top();
    if (src)
        src->hideDragImage();
    // Cleared ahead of the refusal below, so a refused drop leaves no highlight or running delay
    // either.
    view->setDropHighlight(QModelIndex());
    m_hoverObject = nullptr;
    m_hoverStart = 0;
    if (!src || dragged.empty())
        return false;

    SmartPtr<StateContext> state = ObjectDrop::prepareState(view, dragged, target.get());
    if (src->isRightButtonDrag()) {
        const QPoint global = ctrl->viewport()->mapToGlobal(pos);
        // The menu waits for the user, so the lock is not kept during that time; a left drop runs
        // its command with the lock held.
        ReleaseAllocMain unlocked(lock);
        return ObjectDrop::runMenu(state.get(), global, ctrl, m_chooser) != nullptr;
    }

    const SmartPtr<BaseNode> result = ObjectDrop::runCommand(state.get(), effect);
    lock.release();
    // The dropped objects moved on: no selection, no caret is left behind.
    view->clearSelection();
    return result != nullptr;
}

void ZyTreeDropTarget::OnDragLeave(CAppTreeView *view)
{
    if (DropSourceBase *src = DropSourceBase::top())
        src->hideDragImage();
    // Forgetting the object makes a return to the same item count as a new hover with a full
    // delay.
    m_hoverObject = nullptr;
    m_hoverStart = 0;
    viewOf(view)->setDropHighlight(QModelIndex());
}

// The four drag events end here with true, so the tree's own drag handling does not see them;
// other events pass through.
bool ZyTreeDropTarget::eventFilter(QObject *o, QEvent *e)
{
    switch (e->type()) {
    case QEvent::DragEnter: {
        auto *d = static_cast<QDragEnterEvent *>(e);
        OnDragEnter(m_view);
        // Foreign drags are followed on the scanner-administration tree only
        // (highlight, scrolling, opening), never dropped.
        if (accepts(d->mimeData()) || m_view->getViewerRole() == BaseWindowDef::RoleScannerAdminTree)
            d->accept();
        else
            d->ignore();
        return true;
    }
    case QEvent::DragMove: {
        auto *d = static_cast<QDragMoveEvent *>(e);
        const QPoint pos = d->position().toPoint();
        const Qt::DropActions effects = OnDragOver(m_view, d->mimeData(), d->modifiers(), pos);
        // Tested before the files, so our own objects follow the offered effects, while desktop
        // files are a copy whatever OnDragOver answered.
        if (DropSourceBase::acceptedSource(d->mimeData())) {
            const Qt::DropAction act = ObjectDrop::chooseAction(effects, d->modifiers() & Qt::ControlModifier);
            if (act == Qt::IgnoreAction) {
                d->ignore();
            } else {
                d->setDropAction(act);
                d->accept();
            }
        } else if (!localFiles(d->mimeData()).isEmpty()) {
            d->setDropAction(Qt::CopyAction);
            d->accept();
        } else {
            d->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        OnDragLeave(m_view);
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        const QPoint pos = d->position().toPoint();
        if (DropSourceBase::acceptedSource(d->mimeData())) {
            // The objects are moved or copied by the command, not by the drag.
            const Qt::DropAction chosen = d->dropAction();
            // The chosen action is read first because this overwrites it. The drag source then
            // sees no move and has no reason to remove anything itself.
            d->setDropAction(Qt::IgnoreAction);
            d->accept();
            OnDrop(m_view, d->mimeData(), chosen, pos);
            return true;
        }
        const QStringList files = localFiles(d->mimeData());
        // Files do not pass through OnDrop, so the hover state is reset here as well.
        m_view->setDropHighlight(QModelIndex());
        m_hoverObject = nullptr;
        m_hoverStart = 0;
        if (files.isEmpty()) {
            d->ignore();
            return true;
        }
        // Reporting a copy tells the program the files came from to keep its originals.
        d->setDropAction(Qt::CopyAction);
        d->accept();
        m_view->OnDropFiles(files, pos);
        return true;
    }
    default:
        return QObject::eventFilter(o, e);
    }
}
