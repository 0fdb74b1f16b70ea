#pragma once
// Wrappers of the program's windows for automation clients.
//
// Every window a client can reach (the main window, dialogs, their pages, a
// page list, a dialog's controls) is served by one wrapper per window and
// wrapper class: a second request for the same window answers the same
// object. Windows are known by a stable id (a number given to the widget on
// first use, never reused), so a window that goes and a new one at the same
// address are never confused. A wrapper finds its window again through a
// QPointer on every call; once the window has gone (noticed by a call or by
// the idle pass) the wrapper forgets it and answers E_FAIL for good, and the
// next request hands out a fresh wrapper. Every wrapper counts in the
// module's object count while it lives (zycom::module), which keeps a
// program started for a client running.
//
// The templates below give every wrapper that shape:
//   CoAutomatedWindow<Derived, Window>   the binding and the per-class map
//   CoScreenshotImpl<Derived, Itf>       IScreenshot: the window to the clipboard
//   CoWindowImpl<Derived, Itf>           IWindow: geometry, state, activation,
//                                        closing and mouse clicks
// A wrapper class derives from ComImpl over Dispatched over the chain of
// the implementation templates ending in its interface, and from
// CoAutomatedWindow. docs/automation.md describes the members for clients.

#include "Interfaces.h"
#include "SchemaTable.h"
#include "ScreenshotCapture.h"

#include <zybase/ZyBaseConfig.h>
#include <zylib/exec/IdleManager.h>

#include <zycom/Bstr.h>
#include <zycom/Unknown.h>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <map>
#include <string>

namespace Automation {

// The stable id of a window (given on first use; 0 for none).
std::uint64_t windowId(QWidget *w);

// The window itself or its nearest ancestor that is a frame: a top-level
// window or a workspace child frame (QMdiSubWindow). Null for none.
QWidget *findFrameWindow(QWidget *w);
// The frame's rectangle in its parent's terms: screen coordinates for a
// top-level window (decoration included), the parent's coordinates for a
// child frame.
QRect frameRectInParent(QWidget *frame);
// The client area of a frame (the workspace area of the main window, the
// held widget of a child frame, else the frame itself) in the same terms.
QRect clientRectInParent(QWidget *frame);
// Synthetic press and release of `button` (0 left, 1 middle, 2 right)
// delivered to the program's own widget under `point`, given in the frame's
// own coordinates (unscaled). No input is injected into the window system.
// E_INVALIDARG for another button, E_FAIL when the point is outside the frame.
HRESULT clickInFrame(QWidget *frame, int x, int y, int button);

// A text as a new BSTR in *out (E_INVALIDARG for a null out).
HRESULT answerString(const QString &text, BSTR *out);
QString stringOf(BSTR b);

template <class Derived, class Window> class CoAutomatedWindow : public Zy::IdleHandler
{
public:
    using Map = std::map<std::uint64_t, Derived *>;
    // The class's map from window id to wrapper; holds no references. Kept
    // for the whole process: a wrapper released late at exit still finds it.
    static Map &windowMap()
    {
        static auto *m = new Map;
        return *m;
    }
    static Derived *findObject(QWidget *w)
    {
        if (!w)
            return nullptr;
        auto it = windowMap().find(windowId(w));
        return it == windowMap().end() ? nullptr : it->second;
    }
    // The wrapper of `w` with one reference for the caller: the one there
    // is, else a new one bound to `w`. Null `w` gives an unbound wrapper
    // whose members answer E_FAIL.
    template <class I> static HRESULT getObject(QWidget *w, I **out)
    {
        if (!out)
            return zycom::E_INVALIDARG;
        *out = nullptr;
        if (Derived *found = findObject(w)) {
            found->AddRef();
            *out = static_cast<I *>(found);
            return zycom::S_OK;
        }
        Derived *made = Derived::create();
        if (!made)
            return zycom::E_OUTOFMEMORY;
        made->attachWindow(w);
        *out = static_cast<I *>(made);
        return zycom::S_OK;
    }

    // The bound window while it lives; a gone window is forgotten here.
    Window *getWindow()
    {
        if (m_id && !m_window)
            detachWindow();
        return m_window ? qobject_cast<Window *>(m_window.data()) : nullptr;
    }
    QWidget *boundWidget() const { return m_window.data(); }
    bool isBound() const { return m_id != 0; }

    bool onIdle() override
    {
        if (m_id && !m_window)
            detachWindow();
        return false; // nothing more to do until the next idle time
    }

protected:
    CoAutomatedWindow() { registerAtIdleManager(); }
    ~CoAutomatedWindow() override
    {
        unregisterAtIdleManager();
        if (m_id)
            detachWindow();
    }
    void attachWindow(QWidget *w)
    {
        if (!w)
            return;
        m_window = w;
        m_id = windowId(w);
        windowMap()[m_id] = static_cast<Derived *>(this);
    }
    void detachWindow()
    {
        auto it = windowMap().find(m_id);
        if (it != windowMap().end() && it->second == static_cast<Derived *>(this))
            windowMap().erase(it);
        m_id = 0;
        m_window = nullptr;
    }

private:
    QPointer<QWidget> m_window;
    std::uint64_t m_id = 0;
};

// IScreenshot of a window wrapper: the window (its frame or pane with bFrame)
// to the clipboard as a picture.
template <class Derived, class Itf> class CoScreenshotImpl : public Itf
{
public:
    HRESULT ScreenshotToClipboard(VARIANT_BOOL bFrame) override
    {
        QWidget *w = static_cast<Derived *>(this)->getWindow();
        if (!w)
            return zycom::E_FAIL;
        return screenshotWindowToClipboard(w, bFrame != 0);
    }
};

// IWindow of a window wrapper; "the frame" is findFrameWindow of the window.
template <class Derived, class Itf> class CoWindowImpl : public Itf
{
public:
    HRESULT get_Handle(OLE_HANDLE *handle) override
    {
        if (!handle)
            return zycom::E_INVALIDARG;
        QWidget *w = window();
        if (!w)
            return zycom::E_FAIL;
        *handle = windowId(w);
        return zycom::S_OK;
    }
    HRESULT get_X(std::int32_t *v) override { return rectPart(v, &QRect::left, false); }
    HRESULT get_Y(std::int32_t *v) override { return rectPart(v, &QRect::top, false); }
    HRESULT get_Width(std::int32_t *v) override { return rectPart(v, &QRect::width, false); }
    HRESULT get_Height(std::int32_t *v) override { return rectPart(v, &QRect::height, false); }
    HRESULT get_ClientX(std::int32_t *v) override { return rectPart(v, &QRect::left, true); }
    HRESULT get_ClientY(std::int32_t *v) override { return rectPart(v, &QRect::top, true); }
    HRESULT get_ClientWidth(std::int32_t *v) override { return rectPart(v, &QRect::width, true); }
    HRESULT get_ClientHeight(std::int32_t *v) override { return rectPart(v, &QRect::height, true); }
    HRESULT put_X(std::int32_t x) override { return place([x](QRect &r) { r.moveLeft(x); }); }
    HRESULT put_Y(std::int32_t y) override { return place([y](QRect &r) { r.moveTop(y); }); }
    HRESULT put_Width(std::int32_t w) override { return place([w](QRect &r) { r.setWidth(w); }); }
    HRESULT put_Height(std::int32_t h) override { return place([h](QRect &r) { r.setHeight(h); }); }
    HRESULT get_WindowState(WindowState *state) override;
    HRESULT put_WindowState(WindowState state) override;
    HRESULT Activate(VARIANT_BOOL bToFront) override;
    HRESULT Close() override;
    HRESULT ExecuteMouseClick(std::int32_t x, std::int32_t y, MouseButton button) override
    {
        QWidget *frame = findFrameWindow(window());
        if (!frame)
            return zycom::E_FAIL;
        return clickInFrame(frame, x, y, int(button));
    }

    // The IWindow members of a wrapper's dispatch table.
    template <class T> static T &bindWindowMembers(T &t)
    {
        return t.method("ScreenshotToClipboard", &IScreenshot::ScreenshotToClipboard)
            .get("Handle", &IWindow::get_Handle)
            .get("X", &IWindow::get_X).put("X", &IWindow::put_X)
            .get("Y", &IWindow::get_Y).put("Y", &IWindow::put_Y)
            .get("Width", &IWindow::get_Width).put("Width", &IWindow::put_Width)
            .get("Height", &IWindow::get_Height).put("Height", &IWindow::put_Height)
            .get("ClientX", &IWindow::get_ClientX).get("ClientY", &IWindow::get_ClientY)
            .get("ClientWidth", &IWindow::get_ClientWidth).get("ClientHeight", &IWindow::get_ClientHeight)
            .get("WindowState", &IWindow::get_WindowState).put("WindowState", &IWindow::put_WindowState)
            .method("Activate", &IWindow::Activate)
            .method("Close", &IWindow::Close)
            .method("ExecuteMouseClick", &IWindow::ExecuteMouseClick);
    }

private:
    QWidget *window() { return static_cast<Derived *>(this)->getWindow(); }
    HRESULT rectPart(std::int32_t *v, int (QRect::*part)() const, bool client)
    {
        if (!v)
            return zycom::E_INVALIDARG;
        QWidget *frame = findFrameWindow(window());
        if (!frame)
            return zycom::E_FAIL;
        *v = ((client ? clientRectInParent(frame) : frameRectInParent(frame)).*part)();
        return zycom::S_OK;
    }
    template <class F> HRESULT place(F change)
    {
        QWidget *frame = findFrameWindow(window());
        if (!frame)
            return zycom::E_FAIL;
        QRect r = frameRectInParent(frame);
        change(r);
        return placeFrame(frame, r);
    }
    static HRESULT placeFrame(QWidget *frame, const QRect &r);
};

// Shared bodies of the IWindow members (one copy for every wrapper class).
HRESULT placeFrameWindow(QWidget *frame, const QRect &rectInParent);
HRESULT windowStateOf(QWidget *frame, WindowState *state);
HRESULT setWindowStateOf(QWidget *frame, WindowState state);
HRESULT activateWindowOf(QWidget *own, QWidget *frame, bool toFront);
// Closes the frame of `own` as its close button would (a child with the
// control id 8, else a close request) and delivers what that posted to it.
// E_FAIL when there is no main window, or when the frame is the main window
// while `own` is not (a view cannot close the whole program).
HRESULT closeFrameOf(QWidget *own);

template <class D, class I> HRESULT CoWindowImpl<D, I>::placeFrame(QWidget *frame, const QRect &r)
{
    return placeFrameWindow(frame, r);
}
template <class D, class I> HRESULT CoWindowImpl<D, I>::get_WindowState(WindowState *state)
{
    if (!state)
        return zycom::E_INVALIDARG;
    return windowStateOf(findFrameWindow(window()), state);
}
template <class D, class I> HRESULT CoWindowImpl<D, I>::put_WindowState(WindowState state)
{
    return setWindowStateOf(findFrameWindow(window()), state);
}
template <class D, class I> HRESULT CoWindowImpl<D, I>::Activate(VARIANT_BOOL bToFront)
{
    QWidget *w = window();
    return activateWindowOf(w, findFrameWindow(w), bToFront != 0);
}
template <class D, class I> HRESULT CoWindowImpl<D, I>::Close()
{
    return closeFrameOf(window());
}

// ---- the main window

class CoMainWindow;
using MainWindowItf = CoWindowImpl<CoMainWindow, CoScreenshotImpl<CoMainWindow, IMainWindow>>;

class CoMainWindow final
    : public zycom::ComImpl<CoMainWindow, zycom::Dispatched<CoMainWindow, MainWindowItf>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoMainWindow, QWidget>
{
public:
    HRESULT get_Visible(VARIANT_BOOL *visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;
    // The child frames of the workspace area (a frame list restricted to
    // the main window).
    HRESULT get_Frames(IDispatch **list) override;
    HRESULT ExecuteMenuCommand(BSTR menupath, VARIANT_BOOL bWait) override;
    HRESULT ScreenshotMenu(BSTR menupath, IScreenshot **screenshooter) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    static const SchemaTable<MainWindowItf> &schemaTable();
    static const zycom::DispatchTable<MainWindowItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoMainWindow, zycom::Dispatched<CoMainWindow, MainWindowItf>, zycom::ISupportErrorInfo>;
    CoMainWindow() = default;
};

} // namespace Automation
