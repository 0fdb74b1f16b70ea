#pragma once
// Drag and drop of 2-D objects in scan views. A selected 2-D object (a text
// label or a mark) pressed on in a scan view and moved by 4 pixels or more
// with the left or right button is dragged (CAppView::startObjectDrag).
//
// The drop target of a scan view: a 2-D object of the workspace dragged in
// this process (from this or another scan view) is dropped on the view's
// scan. While the drag moves over the view the object's outline (its mark
// and label) follows the cursor, keeping the distance between the grabbed
// point and the object's anchor; the effects offered follow the commands
// "Object:CopyLocal" (Ctrl held) and "Object:MoveLocal". A drop tells the
// object the image pixel its anchor is dropped on (a View2dPosInfo on its
// action attribute, taken away again after the drop) and runs the command
// of the effect; a right-button drag shows "DropMenu" instead.
//
// Only the mime data of the live drag source of one object is read
// (ObjectDrop::readDragged): files, text and data of other processes are
// no object and are refused.
//
// User-interface thread only.
#include <zylib/app/AppObject.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class CAppView;
class QMimeData;
class QPainter;

namespace Zyv4m8p0i23502t0 {
class Object;
}

class ZyView2dDropTarget : public QObject
{
    Q_OBJECT
public:
    // Registers on the view's window (its viewport takes drops).
    ZyView2dDropTarget(CAppView *view, QWidget *window);
    ~ZyView2dDropTarget() override;

    // The steps of a drag over the view, `point` in window pixels.
    // OnDragOver answers the effects offered; OnDrop whether the command or
    // the menu produced an object.
    void OnDragEnter(const QMimeData *data, QPoint point);
    Qt::DropActions OnDragOver(const QMimeData *data, Qt::KeyboardModifiers keys, QPoint point);
    void OnDragLeave();
    bool OnDrop(const QMimeData *data, Qt::DropAction effect, QPoint point);

    // The outline drawn now, in window pixels (empty: none).
    QRect outline() const { return m_drawn ? m_feedbackRect.translated(m_lastPoint + m_offset) : QRect(); }
    QPoint offset() const { return m_offset; }
    // Draws the outline over the picture (the view's paint calls it).
    void paintOutline(QPainter &painter) const;
    // Whether outlines are drawn at all.
    bool showFeedback = true;
    // Picks the drop menu's item instead of the user (automation, tests of
    // the menu's road); null: the user chooses.
    void setMenuChooser(Zy::AppObject::MenuChooser c) { m_chooser = std::move(c); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // Moves the outline to `point` (repaints where it was and where it goes).
    void drawFeedback(QPoint point);
    void eraseFeedback();
    QWidget *surface() const;

    CAppView *m_view;
    QPointer<QWidget> m_surface;
    QRect m_feedbackRect; // relative to the object's anchor
    QPoint m_lastPoint;
    QPoint m_offset; // from the cursor to the anchor
    bool m_drawn = false;
    Zy::AppObject::MenuChooser m_chooser;
};
