#pragma once
// The drop target of an object tree: registered on the tree control when the
// tree is filled. Workspace objects dragged inside this process are dropped
// on another object of the tree: while the drag moves over the tree the item
// under the cursor is highlighted, the tree scrolls at its edges, and a
// closed item opens after the application's delay (attribute 90); the
// effects offered follow the commands "Object:CopyLocal" and
// "Object:MoveLocal" for the dragged objects and the hovered target. A left
// drop runs one of them; a right-button drag shows the menu "DropMenu".
//
// Objects are taken only from the mime data of this process's live drag
// source (DropSourceBase::acceptedSource): data of the same name from
// another process, or from a drag that ended, is never read. Local files
// from the desktop take the tree's file-drop road (CAppTreeView::OnDropFiles);
// other data is refused. The scanner-administration tree still highlights,
// scrolls and opens items for drags that are not ours.
//
// User-interface thread only.
#include <zybase/BaseNode.h>
#include <zylib/app/AppObject.h>

#include <QObject>
#include <QPoint>

#include <vector>

class CAppTreeView;
class QDropEvent;
class QMimeData;

namespace Zyv4m8p0i23502t0 {
class Object;
class StateContext;
}

class ZyTreeDropTarget : public QObject
{
    Q_OBJECT
public:
    // The application attribute holding the delay before a hovered item opens.
    enum { AttrDropExpandDelay = 90 };

    explicit ZyTreeDropTarget(CAppTreeView *view);
    ~ZyTreeDropTarget() override;
    // Whether the data may be dropped on the tree at all: objects of the
    // live drag source, or local files.
    static bool accepts(const QMimeData *data);
    // The local files of a drop, whole paths in drop order; empty when the
    // data carries objects or no local file (other URLs are refused).
    static QStringList localFiles(const QMimeData *data);

    // The steps of a drag over a tree (`view` null: the owner view; `pos` in
    // viewport coordinates). OnDragOver answers the effects offered; OnDrop
    // answers whether the command or the menu produced an object.
    void OnDragEnter(CAppTreeView *view);
    Qt::DropActions OnDragOver(CAppTreeView *view, const QMimeData *data, Qt::KeyboardModifiers keys,
                               const QPoint &pos);
    bool OnDrop(CAppTreeView *view, const QMimeData *data, Qt::DropAction effect, const QPoint &pos);
    void OnDragLeave(CAppTreeView *view);

    Zy::Object *hoverObject() const { return m_hoverObject; }
    double hoverStart() const { return m_hoverStart; }
    // Picks the drop menu's item instead of the user (automation, tests of
    // the menu's road); null: the user chooses.
    void setMenuChooser(Zy::AppObject::MenuChooser c) { m_chooser = std::move(c); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    CAppTreeView *viewOf(CAppTreeView *view) const { return view ? view : m_view; }

    CAppTreeView *m_view;
    Zy::Object *m_hoverObject = nullptr; // compared only, never dereferenced
    double m_hoverStart = 0;
    Zy::AppObject::MenuChooser m_chooser;
};
