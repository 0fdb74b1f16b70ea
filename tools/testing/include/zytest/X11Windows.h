#pragma once
// The top-level windows of a program on an X display, as a window manager
// and the keyboard see them: close requests and typed keys. Tests that type
// use a display of their own (zytest::PrivateDisplay).
#include <zytest/EventLoopWait.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QPoint>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>

#include <dlfcn.h>
#include <poll.h>

namespace zytest {

// Waits until the display has events for `dpy` (or the deadline passes) and
// drops them: a loop that only needs to look again once something changed.
inline void skipDisplayEvents(Display *dpy, const QDeadlineTimer &deadline)
{
    pollfd pfd {ConnectionNumber(dpy), POLLIN, 0};
    if (!XPending(dpy))
        ::poll(&pfd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
    while (XPending(dpy)) {
        XEvent ignored;
        XNextEvent(dpy, &ignored);
    }
}

// The process that made window `w` (its _NET_WM_PID), 0 when it does not say.
inline qint64 processOfWindow(Display *dpy, Window w)
{
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    qint64 pid = 0;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success && data && items == 1)
        pid = qint64(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// Calls `fn` for each viewable top-level window of process `pid` on
// `display` (empty: the session's); answers how many there were.
inline int forEachWindowOf(qint64 pid, const std::function<void(Display *, Window)> &fn, const QByteArray &display = {})
{
    Display *dpy = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!dpy)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attrs {};
            if (processOfWindow(dpy, children[i]) == pid && XGetWindowAttributes(dpy, children[i], &attrs)
                && attrs.map_state == IsViewable) {
                fn(dpy, children[i]);
                ++found;
            }
        }
        if (children)
            XFree(children);
    }
    XFlush(dpy);
    XCloseDisplay(dpy);
    return found;
}

// Asks the top-level windows of process `pid` to close, as the window
// manager's close button does (WM_DELETE_WINDOW); answers how many were asked.
// A window blocked by a modal box ignores it.
inline int closeWindowsOf(qint64 pid, const QByteArray &display = {})
{
    return forEachWindowOf(
        pid,
        [](Display *dpy, Window w) {
            XEvent ev {};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy, w, False, NoEventMask, &ev);
        },
        display);
}

// The top-level window (a child of the root) that holds the keyboard focus,
// or 0 when the focus is on none.
inline Window focusedTopLevel(Display *dpy)
{
    Window w = 0;
    int revert = 0;
    XGetInputFocus(dpy, &w, &revert);
    const Window rootWindow = DefaultRootWindow(dpy);
    while (w != None && w != PointerRoot && w != rootWindow) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return w;
        w = parent;
    }
    return 0;
}

// The window of process `pid` that holds the keyboard focus, once one of
// its windows takes it (waiting up to `boundMs`); 0 when none did. With
// `title`, the window of that title: a window is shown before it takes the
// focus, and until then keys go to the window it blocks, which drops them.
// Other programs on the display take the focus when they show a window: a
// test that types uses a display of its own (zytest::PrivateDisplay).
inline Window focusedWindowOf(qint64 pid, const QByteArray &display = {}, int boundMs = 30000,
                              const char *title = nullptr)
{
    Display *dpy = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!dpy)
        return 0;
    QDeadlineTimer deadline(zytest::scaledBound(boundMs));
    Window target = 0;
    // Woken by new windows and by focus changes of the program's windows.
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    for (;;) {
        // The windows' focus changes are selected before the focus is read:
        // a change after the read wakes the wait below.
        forEachWindowOf(pid, [&](Display *, Window w) { XSelectInput(dpy, w, FocusChangeMask); }, display);
        XSync(dpy, False);
        const Window focused = focusedTopLevel(dpy);
        forEachWindowOf(
            pid,
            [&](Display *, Window w) {
                if (w != focused)
                    return;
                char *name = nullptr;
                if (title && !(XFetchName(dpy, w, &name) && name && qstrcmp(name, title) == 0)) {
                    if (name)
                        XFree(name);
                    return;
                }
                if (name)
                    XFree(name);
                target = w;
            },
            display);
        XFlush(dpy);
        if (target || deadline.hasExpired())
            break;
        skipDisplayEvents(dpy, deadline);
    }
    if (!target) {
        // Says where the focus is, so a failed wait shows who took it.
        const Window focused = focusedTopLevel(dpy);
        const qint64 owner = focused ? processOfWindow(dpy, focused) : 0;
        char *name = nullptr;
        if (focused)
            XFetchName(dpy, focused, &name);
        std::fprintf(stderr, "zytest: no window of process %lld%s%s took the keyboard focus; it is on window 0x%lx "
                     "(process %lld, \"%s\")\n", qlonglong(pid), title ? " titled " : "", title ? title : "",
                     focused, qlonglong(owner), name ? name : "");
        if (name)
            XFree(name);
    }
    XCloseDisplay(dpy);
    return target;
}

// Types a key (with `state`, e.g. ControlMask) as the keyboard does: into the
// window of process `pid` that holds the keyboard focus (focusedWindowOf,
// with `title`). Answers 1 when typed, 0 when none of its windows got the
// focus (the key would have gone elsewhere).
inline int typeKeyInto(qint64 pid, KeySym key, unsigned state = 0, const QByteArray &display = {}, int boundMs = 30000,
                const char *title = nullptr)
{
    const Window target = focusedWindowOf(pid, display, boundMs, title);
    if (!target)
        return 0;
    Display *dpy = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!dpy)
        return 0;
    for (int type : {KeyPress, KeyRelease}) {
        XEvent ev {};
        ev.xkey.type = type;
        ev.xkey.display = dpy;
        ev.xkey.window = target;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.subwindow = None;
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.state = state;
        ev.xkey.keycode = XKeysymToKeycode(dpy, key);
        XSendEvent(dpy, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    XFlush(dpy);
    XCloseDisplay(dpy);
    return 1;
}

// Types `text` as a user does, a key a character (capitals and "_" with
// Shift), each into the window of process `pid` titled `title` once it holds
// the keyboard focus (typeKeyInto). Answers false at a character it cannot
// type (letters, digits and "/.-_ " only) or when a key did not go in.
inline bool typeTextInto(qint64 pid, const QString &text, const QByteArray &display, const char *title,
                         int boundMs = 30000)
{
    for (const QChar c : text) {
        KeySym key = 0;
        unsigned state = 0;
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            key = c.unicode(); // the Latin-1 keysyms are the characters
        else if (c >= u'A' && c <= u'Z')
            key = c.toLower().unicode(), state = ShiftMask;
        else if (c == u'/')
            key = XK_slash;
        else if (c == u'.')
            key = XK_period;
        else if (c == u'-')
            key = XK_minus;
        else if (c == u'_')
            key = XK_minus, state = ShiftMask;
        else if (c == u' ')
            key = XK_space;
        else
            return false;
        if (typeKeyInto(pid, key, state, display, boundMs, title) != 1)
            return false;
    }
    return true;
}

// Whether one of the top-level windows of process `pid` is titled `title`.
inline bool hasWindowTitled(qint64 pid, const char *title, const QByteArray &display = {})
{
    bool found = false;
    forEachWindowOf(
        pid,
        [&](Display *dpy, Window w) {
            char *name = nullptr;
            if (XFetchName(dpy, w, &name) && name) {
                found = found || qstrcmp(name, title) == 0;
                XFree(name);
            }
        },
        display);
    return found;
}

// The title of the main window of process `pid`: its top-level window that
// stands for no other (a modeless dialog beside it is transient for it).
inline QString mainWindowTitle(qint64 pid, const QByteArray &display)
{
    QString title;
    forEachWindowOf(
        pid,
        [&](Display *dpy, Window w) {
            Window owner = 0;
            if (XGetTransientForHint(dpy, w, &owner) && owner)
                return;
            char *name = nullptr;
            if (XFetchName(dpy, w, &name) && name) {
                title = QString::fromLatin1(name);
                XFree(name);
            }
        },
        display);
    return title;
}

// The keyboard and the pointer of a display as a user works them (the XTest
// extension): the server makes real events of them, which go where the focus
// and the pointer are, and the program's own queries of the key and button
// state see them. Events sent to a window (typeKeyInto, a click sent) are
// not seen by those queries, and motion sent that way does not drag. The
// library is loaded at run time: the test machines have it, not its headers.
class XTest
{
public:
    explicit XTest(const QByteArray &display)
    {
        m_lib = dlopen("libXtst.so.6", RTLD_NOW);
        if (m_lib) {
            m_key = reinterpret_cast<decltype(m_key)>(dlsym(m_lib, "XTestFakeKeyEvent"));
            m_button = reinterpret_cast<decltype(m_button)>(dlsym(m_lib, "XTestFakeButtonEvent"));
            m_motion = reinterpret_cast<decltype(m_motion)>(dlsym(m_lib, "XTestFakeMotionEvent"));
        }
        m_dpy = XOpenDisplay(display.constData());
    }
    ~XTest()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
        if (m_lib)
            dlclose(m_lib);
    }
    XTest(const XTest &) = delete;
    XTest &operator=(const XTest &) = delete;

    bool usable() const { return m_dpy && m_key && m_button && m_motion; }
    bool key(KeySym key, bool down) { return usable() && done(m_key(m_dpy, XKeysymToKeycode(m_dpy, key), down, 0)); }
    bool button(unsigned button, bool down) { return usable() && done(m_button(m_dpy, button, down, 0)); }
    // To (x, y) of the screen.
    bool moveTo(QPoint to) { return usable() && done(m_motion(m_dpy, -1, to.x(), to.y(), 0)); }
    // `key` pressed and released while the keys `held` (modifiers) are down.
    bool type(KeySym k, std::initializer_list<KeySym> held = {})
    {
        bool ok = true;
        for (KeySym h : held)
            ok = key(h, true) && ok;
        ok = key(k, true) && key(k, false) && ok;
        for (auto h = std::rbegin(held); h != std::rend(held); ++h)
            ok = key(*h, false) && ok;
        return ok;
    }
    // A press of `button` at `from`, the pointer moved to `to` in `steps`
    // steps, and the release there (screen pixels).
    bool drag(QPoint from, QPoint to, unsigned button = 1, int steps = 8)
    {
        bool ok = moveTo(from) && this->button(button, true);
        for (int i = 1; ok && i <= steps; ++i)
            ok = moveTo(from + (to - from) * i / steps);
        return this->button(button, false) && ok;
    }
    bool click(QPoint at, unsigned button = 1) { return moveTo(at) && this->button(button, true) && this->button(button, false); }

private:
    bool done(int sent)
    {
        XSync(m_dpy, False);
        return sent != 0;
    }

    void *m_lib = nullptr;
    Display *m_dpy = nullptr;
    int (*m_key)(Display *, unsigned, int, unsigned long) = nullptr;
    int (*m_button)(Display *, unsigned, int, unsigned long) = nullptr;
    int (*m_motion)(Display *, int, int, int, unsigned long) = nullptr;
};

} // namespace zytest
