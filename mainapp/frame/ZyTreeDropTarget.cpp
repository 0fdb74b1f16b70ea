#include "ZyTreeDropTarget.h"

#include <frame/AppTreeView.h>

#include <zylib/ui/DragSources.h>

#include <QDragMoveEvent>
#include <QMimeData>

using namespace Zy;

ZyTreeDropTarget::ZyTreeDropTarget(CAppTreeView *view) : m_view(view)
{
    if (CAppTreeCtrl *ctrl = view->treeCtrl()) {
        ctrl->setAcceptDrops(true);
        ctrl->viewport()->setAcceptDrops(true);
        ctrl->viewport()->installEventFilter(this);
    }
}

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
    // Same names from another process, or from a drag that ended, carry no
    // objects of ours.
    if (data->hasFormat(ObjectDataSource::clipboardFormat()) || data->hasFormat(MultiObjectDataSource::clipboardFormat()))
        return false;
    return data->hasUrls();
}

bool ZyTreeDropTarget::eventFilter(QObject *o, QEvent *e)
{
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *d = static_cast<QDragMoveEvent *>(e);
        if (accepts(d->mimeData()))
            d->acceptProposedAction();
        else
            d->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        // Nothing is moved yet: the drop rules decide, the drag only ends.
        d->setDropAction(Qt::IgnoreAction);
        d->accept();
        return true;
    }
    default:
        return QObject::eventFilter(o, e);
    }
}
