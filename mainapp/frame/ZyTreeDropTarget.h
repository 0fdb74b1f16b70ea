#pragma once
// The drop target of an object tree: registered on the tree control when the
// tree is filled. It takes only drags of workspace objects from this
// process's live drag source (DropSourceBase::acceptedSource) and files
// from the shell; anything else is refused while it is dragged over. What a
// drop does is decided by the tree's drop rules.
#include <QObject>

class CAppTreeView;
class QDropEvent;
class QMimeData;

class ZyTreeDropTarget : public QObject
{
    Q_OBJECT
public:
    explicit ZyTreeDropTarget(CAppTreeView *view);
    ~ZyTreeDropTarget() override;
    // Whether the data may be dropped on the tree at all.
    static bool accepts(const QMimeData *data);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    CAppTreeView *m_view;
};
