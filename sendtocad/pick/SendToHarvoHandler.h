#pragma once
// The pick modes of the send-to-CAD plug-in: while one is on the handler
// stack, a click on a measured pixel of a 2-D scan view (role 3) marks the
// pixel and sends its point, in workspace coordinates and the user's export
// length unit, to the CAD program; a right click ends the mode. The 2-D
// mode asks CAD for a 2-D point (as for PLINE), the 3-D mode for a 3-D point
// (as for 3DPOLY); both pick the same way.
#include "SendToHarvoPick.h"

#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/SendToHarvoPickView.h>

#include <zybase/BaseNode.h>
#include <zycom/HResult.h>

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class BaseViewer;
class Object;
class SendToHarvoAutoCADInterf;

// Cursor ids of the plug-in's resources; both images name their hot spot (9, 10).
enum SendToHarvoCursors : unsigned { IDC_SENDTOHARVO_2D = 1002, IDC_SENDTOHARVO_3D = 1003 };

class SendToHarvoHandler : public EventHandler {
public:
    // `viewer` is the view the mode starts on (normally the active one);
    // `cad` the link points go to, null to pick without sending; `cursorId`
    // the mode's cursor (0: none), pushed onto every supported view now and
    // whenever the mode becomes active again.
    SendToHarvoHandler(int inputMode, BaseViewer *viewer, std::shared_ptr<SendToHarvoAutoCADInterf> cad,
                       unsigned cursorId = 0);
    ~SendToHarvoHandler() override;

    // A left click (press and release closer than the platform's drag
    // distance) is a pick; the right button's release ends the mode; nothing
    // else is consumed. When the mode goes, the views get back the cursor
    // they showed before it.
    bool handleEvent(EventTarget &target, const InputEvent &e) override;
    void informActivated(bool active) override;
    // The marks of the picks over the view.
    void drawOn(QPainter &painter, EventTarget &target) override;

    // Role-3 views that offer the pick interface.
    static bool isViewerSupported(const BaseViewer *viewer);

    // A click at a window point of the current view; true when consumed.
    bool OnLButtonDownDelayed(unsigned flags, const QPoint &point);
    // Pops the temporary handlers, then this mode when it is on top.
    bool OnRButtonUp(unsigned flags, const QPoint &point);
    // Another view became active: the marks go, the mode moves there.
    bool OnActiveViewChanged() override;

    // The picked pixels in pick order (column, row).
    const std::vector<QPoint> &pickedPixels() const { return m_pickedPixels; }
    // The view picks are made in; null once its window is gone (or, for a
    // view that had none, once it left the view list).
    BaseViewer *getCurrentViewer() const;
    void setEventHandlerStack(const std::shared_ptr<EventHandlerStack> &stack) { m_stack = stack; }
    std::shared_ptr<EventHandlerStack> getEventHandlerStack() const { return m_stack.lock(); }

protected:
    // Sends a point through the link: S_OK, S_FALSE (not sent: no link) or
    // the failure. The base sends nothing.
    virtual zycom::HRESULT sendPoint(const Vec3d<double> &point);
    // Pushes the mode's cursor onto every supported view (last first when
    // `reverse`), after the intersection-point cross when asked.
    void pushCursorOnViewers(bool reverse, bool withIntersectionPt = false);
    // The cross the pick modes show under their own cursor.
    static CursorShape intersectionPtCursor();
    bool isOwnCursor(const CursorShape &shape) const;
    void repaintSupportedViewers();

    std::shared_ptr<SendToHarvoAutoCADInterf> m_cad;

private:
    void setCurrentViewer(BaseViewer *viewer);

    // Not a counted reference: a view closed while the mode runs must leave
    // the view list. The viewer lives as long as its window, which is
    // watched.
    BaseViewer *m_viewer = nullptr;
    QPointer<QWidget> m_window;
    bool m_hadWindow = false;
    std::vector<QPoint> m_pickedPixels;
    LengthConverterOnUsage m_lengths;
    unsigned m_cursorId;
    std::weak_ptr<EventHandlerStack> m_stack;
    QPoint m_pressPos;
    bool m_pressed = false;
};

// Asks CAD for 2-D points; cursor 1002.
class SendToHarvo2DHandler : public SendToHarvoHandler {
public:
    SendToHarvo2DHandler(int inputMode, BaseViewer *viewer, std::shared_ptr<SendToHarvoAutoCADInterf> cad);

protected:
    zycom::HRESULT sendPoint(const Vec3d<double> &point) override;
};

// Asks CAD for 3-D points; cursor 1003.
class SendToHarvo3DHandler : public SendToHarvoHandler {
public:
    SendToHarvo3DHandler(int inputMode, BaseViewer *viewer, std::shared_ptr<SendToHarvoAutoCADInterf> cad);

protected:
    zycom::HRESULT sendPoint(const Vec3d<double> &point) override;
};

} // namespace Zyv4m8p0i23502t0
