#pragma once
// The base of the 2-D tools (zoom, move, the selection and measuring tools):
// an input handler bound to one 2-D view at a time. It follows the active
// 2-D view, sets its cursor on every 2-D view and restores the one it found
// when it ends as a view's default handler, and turns the views' input
// events into the mouse and key operations the tools override (points in
// the view's window coordinates; every operation answers whether it
// consumed the event).
//
// User-interface thread only.
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>

#include <zybase/BaseNode.h>

#include <QPoint>
#include <QPointF>
#include <QRect>

class QPainter;

namespace Zyv4m8p0i23502t0 {

class Base2dViewer;
class BaseViewer;

class ToolBaseHandler : public EventHandler {
public:
    // Mouse flags as the tools read them (button and modifier state).
    enum MouseFlag : unsigned { MkLButton = 1, MkRButton = 2, MkShift = 4, MkControl = 8, MkMButton = 0x10 };
    // Keys of OnKeyDown/OnKeyUp (virtual-key numbers).
    enum VirtualKey { VkReturn = 13, VkShift = 16, VkControl = 17, VkEscape = 27 };

    // `view` may be null: the tool binds to the active 2-D view when activated.
    ToolBaseHandler(int id, Base2dViewer *view);
    ~ToolBaseHandler() override;

    Base2dViewer *view() const;
    Base2dViewer *inputView() const;

    // Scan views (role 3) and picture views (role 4).
    bool isViewerSupported(const EventTarget &target) const override;
    virtual bool isViewerSupported(const BaseViewer *viewer) const;
    void informActivated(bool active) override;
    bool OnActiveViewChanged() override;
    bool OnInputViewChanged() override;

    // The view's events, as the operations below.
    bool handleEvent(EventTarget &target, const InputEvent &e) override;
    void drawOn(QPainter &painter, EventTarget &target) override;

    virtual bool OnLButtonDown(unsigned flags, QPoint point) { (void)flags; (void)point; return false; }
    virtual bool OnLButtonUp(unsigned flags, QPoint point) { (void)flags; (void)point; return false; }
    virtual bool OnLButtonDblClk(unsigned flags, QPoint point) { (void)flags; (void)point; return false; }
    virtual bool OnRButtonDown(unsigned flags, QPoint point) { (void)flags; (void)point; return false; }
    virtual bool OnRButtonUp(unsigned flags, QPoint point) { (void)flags; (void)point; return false; }
    virtual bool OnMouseMove(unsigned flags, QPoint point) { (void)flags; (void)point; return false; }
    virtual bool OnMouseWheel(unsigned flags, int delta, QPoint point) { (void)flags; (void)delta; (void)point; return false; }
    virtual bool OnKeyDown(int key, unsigned flags) { (void)key; (void)flags; return false; }
    virtual bool OnKeyUp(int key, unsigned flags) { (void)key; (void)flags; return false; }
    // The tool's overlay over `viewer`.
    virtual void draw(QPainter &painter, Base2dViewer &viewer) { (void)painter; (void)viewer; }

    // The cursor this tool shows, set on every 2-D view.
    static void setCursorOfViews2d(const CursorShape &shape);
    // An image point of a window point of the view (fractions kept; no
    // column correction: the scan grids here have no column offsets).
    static QPointF imagePointOf(const Base2dViewer &view, QPoint point);
    // Virtual-key number of a Qt key (0 for keys the tools do not use).
    static int virtualKeyOf(int qtKey);

protected:
    // Binds the view and the input view (null: none).
    void bind(Base2dViewer *view);
    void bindInput(Base2dViewer *view);
    // The viewer as a 2-D view when it is one of type 2, else null.
    static Base2dViewer *as2dView(BaseViewer *viewer);

    QRect trackRect;
    QPoint lastPoint;
    CursorShape savedCursor;

private:
    // Not owned: a tool on a workspace's stack must not keep a closed view
    // alive; a view that left the viewer list reads as none.
    Base2dViewer *m_view = nullptr;
    Base2dViewer *m_inputView = nullptr;
};

} // namespace Zyv4m8p0i23502t0
