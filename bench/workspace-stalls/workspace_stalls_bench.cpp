// The real program (ZyPlova beside this binary) on a display of its own,
// driven with the keyboard as a user does, on an XYZ file of 30 million
// points (884 MB of text):
//   import   File > Import... of the XYZ file into a saved empty workspace
//   view     the new scan's planar view, from the tree's menu (its points load)
//   save     File > Save (Ctrl+S)
//   load     File > Open (Ctrl+O) of that workspace in a second program,
//            until its planar view is back with its points
// For each road it prints the longest stall of the program's user-interface
// thread: a second connection to the display pings the main window
// (_NET_WM_PING, which the toolkit answers from that thread) every 5 ms, and
// the longest wait for an answer is the stall. Beside it: whether a progress
// window came up and how many different pictures of it were seen (the bar
// moved when there are several). Target: no stall over 200 ms.
// With "cancel" it walks one road instead: File > Import... of the XYZ file,
// and once the progress bar has moved, Cancel (Escape on the progress
// window). It prints the longest stall, how long the import took to stop
// after the Cancel and whether the workspace is as before (no scan, no scan
// file, the same title, "Import of ... cancelled" said). Target: no stall
// over 100 ms, stopped within 1 s, unchanged. Its "phase" says what the
// import was doing at the Escape: reading the file, or writing the scan file
// (its temporary file is there). With "cancel-write" the Escape waits for
// the writing.
//   bench_workspace_stalls [--busy N] [millions (30)] [runs (1)] [cancel | cancel-write]
// With "open" the first number is megabytes instead: File > Open of a demo
// workspace whose model holds that many megabytes of blanks (default 1500,
// make-demo-workspace --padding) from a program showing the small demo, and
// once the progress bar has moved, Cancel (Escape). It prints the longest
// stall, how long the open took to stop after the Cancel, whether the demo
// is still shown (same title, no tree of the big file, "Loading ... was
// cancelled" said); then File > Open again and SIGTERM once the progress
// window is up: how long the program took to end, and whether it ended in
// order (exit code 0) with the open cancelled. Target: a progress window,
// no stall over 100 ms, stopped and ended within 1 s each, the demo kept.
// BENCH_TRACE=1 places each stall over 50 ms against the Ctrl+O (against the start of the road elsewhere).
//   bench_workspace_stalls [--busy N] [megabytes (1500)] [runs (1)] open
// With "signal" it starts the program idle on the demo workspace, once as
// saved and once modified (its scan handed over by a later start), and
// sends SIGTERM: how long the program took to end, and when modified how
// long until stderr named the recovery copy. Target: ended in order within
// 1 s. BENCH_TRACE=1 prints the program's output after the signal.
//   bench_workspace_stalls [--busy N] signal [runs (5)]
// With "find" it walks Find Objects > Spheres instead, on the demo workspace
// (make-demo-workspace --spheres, the scan the crawl walks, 259 200 points;
// scaled K times each way with a scale K): the scan's planar view opened
// first (its points load), then the scan row's menu, Operations > Find
// Objects > Spheres, until the two spheres are added; then once more with
// Cancel (Escape on the progress window) once it is up. It prints the
// longest stall of each, the search's seconds and how long the Cancel took
// to stop it. Target: no stall over 100 ms, stopped within 1 s.
//   bench_workspace_stalls [--busy N] find [scale (1)] [runs (1)]
// --busy N runs N busy loops (processes spinning at normal priority) beside
// it for the whole run: the figure on a loaded machine.
// The files go to a temporary folder in /tmp, removed at the end.
#include "../BusyLoops.h"

#include <zybase/Module.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>

#include <zytest/PrivateDisplay.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

// After Qt: the X headers define Bool and the like.
#include <zytest/X11Windows.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <poll.h>
#include <signal.h>

ZY_DEFINE_RESOURCE_MODULE("bench_workspace_stalls", "")

namespace Zy = Zyv4m8p0i23502t0;

namespace {

// The viewable top-level windows of process `pid`.
std::vector<Window> windowsOf(Display *dpy, qint64 pid)
{
    std::vector<Window> found;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        XWindowAttributes attrs{};
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success
            && data && items == 1 && qint64(*reinterpret_cast<unsigned long *>(data)) == pid
            && XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
            found.push_back(children[i]);
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

// The program under test: its process, its output and its display.
struct Program {
    QProcess process;
    QString out;
    QByteArray display;

    bool waitFor(const std::function<bool()> &cond, int boundMs = 600000)
    {
        QDeadlineTimer deadline(boundMs);
        while (!cond()) {
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return cond();
            process.waitForReadyRead(20);
            out += QString::fromUtf8(process.readAll());
        }
        return true;
    }
    bool waitForText(const QString &text, qsizetype from = 0)
    {
        return waitFor([&] { return out.indexOf(text, from) >= 0; });
    }
    int windowCount()
    {
        Display *dpy = XOpenDisplay(display.constData());
        const int n = dpy ? int(windowsOf(dpy, process.processId()).size()) : 0;
        if (dpy)
            XCloseDisplay(dpy);
        return n;
    }
    // A key into the program's window that holds the focus (waiting for one to take it).
    bool key(KeySym sym, unsigned state = 0)
    {
        Display *dpy = XOpenDisplay(display.constData());
        if (!dpy)
            return false;
        Window target = 0;
        QDeadlineTimer deadline(60000);
        while (!target && !deadline.hasExpired()) {
            const Window focused = zytest::focusedTopLevel(dpy);
            for (Window w : windowsOf(dpy, process.processId()))
                if (w == focused)
                    target = w;
            if (!target)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int type : {KeyPress, KeyRelease}) {
            if (!target)
                break;
            XEvent ev{};
            ev.xkey.type = type;
            ev.xkey.display = dpy;
            ev.xkey.window = target;
            ev.xkey.root = DefaultRootWindow(dpy);
            ev.xkey.time = CurrentTime;
            ev.xkey.same_screen = True;
            ev.xkey.state = state;
            ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
            XSendEvent(dpy, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
        }
        XFlush(dpy);
        XCloseDisplay(dpy);
        return target != 0;
    }
    // The program's top-level window that holds the focus (0: none).
    Window focusedWindow()
    {
        Display *dpy = XOpenDisplay(display.constData());
        if (!dpy)
            return 0;
        const Window focused = zytest::focusedTopLevel(dpy);
        Window found = 0;
        for (Window w : windowsOf(dpy, process.processId()))
            if (w == focused)
                found = w;
        XCloseDisplay(dpy);
        return found;
    }
    bool click(int x, int y)
    {
        Display *dpy = XOpenDisplay(display.constData());
        if (!dpy)
            return false;
        const std::vector<Window> windows = windowsOf(dpy, process.processId());
        for (int type : {ButtonPress, ButtonRelease}) {
            if (windows.size() != 1)
                break;
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = dpy;
            ev.xbutton.window = windows.front();
            ev.xbutton.root = DefaultRootWindow(dpy);
            ev.xbutton.x = x;
            ev.xbutton.y = y;
            ev.xbutton.same_screen = True;
            ev.xbutton.button = 1;
            ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            XSendEvent(dpy, windows.front(), True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        }
        XFlush(dpy);
        XCloseDisplay(dpy);
        return windows.size() == 1;
    }
};

// Pings the program's main window from a thread of its own until stopped:
// the longest wait for an answer, and the pictures of any further window
// (the progress window) seen meanwhile.
class Pinger {
public:
    Pinger(const QByteArray &display, qint64 pid, Window main)
        : m_thread([=, this] { run(display, pid, main); })
    {
    }
    ~Pinger() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    double longestMs() const { return m_longestNs.load() * 1e-6; }
    // Since the pinger started, for placing its stalls.
    qint64 nowNs() const { return m_epoch.nsecsElapsed(); }
    // Every wait over 50 ms: (when it began, how long), since the pinger started.
    std::vector<std::pair<qint64, qint64>> longWaits() const
    {
        std::lock_guard lk(m_waitsMu);
        return m_waits;
    }
    int pings() const { return m_pings.load(); }
    int progressPictures() const { return m_pictures.load(); }
    bool progressShown() const { return m_shown.load(); }

private:
    void run(const QByteArray &display, qint64 pid, Window main)
    {
        Display *dpy = XOpenDisplay(display.constData());
        if (!dpy)
            return;
        const Window root = DefaultRootWindow(dpy);
        const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
        // The toolkit answers on the root window with the structure masks.
        XSelectInput(dpy, root, SubstructureNotifyMask | StructureNotifyMask);
        QSet<QByteArray> pictures;
        QElapsedTimer sinceSnapshot;
        sinceSnapshot.start();
        unsigned long serial = 1;
        while (!m_stop) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = main;
            ev.xclient.message_type = protocols;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = long(ping);
            ev.xclient.data.l[1] = long(++serial);
            ev.xclient.data.l[2] = long(main);
            QElapsedTimer waited;
            waited.start();
            XSendEvent(dpy, main, False, NoEventMask, &ev);
            XFlush(dpy);
            bool answered = false;
            while (!answered && !m_stop) {
                while (XPending(dpy)) {
                    XEvent in;
                    XNextEvent(dpy, &in);
                    if (in.type == ClientMessage && in.xclient.message_type == protocols
                        && Atom(in.xclient.data.l[0]) == ping && (unsigned long)in.xclient.data.l[1] == serial)
                        answered = true;
                }
                if (!answered) {
                    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
                    ::poll(&pfd, 1, 5);
                }
            }
            if (answered) {
                const qint64 w = waited.nsecsElapsed();
                if (w > 50000000) {
                    std::lock_guard lk(m_waitsMu);
                    m_waits.emplace_back(m_epoch.nsecsElapsed() - w, w);
                }
                m_longestNs = std::max<qint64>(m_longestNs.load(), waited.nsecsElapsed());
                ++m_pings;
            }
            if (sinceSnapshot.elapsed() >= 40) {
                sinceSnapshot.restart();
                for (Window w : windowsOf(dpy, pid)) {
                    if (w == main)
                        continue;
                    m_shown = true;
                    XWindowAttributes a{};
                    if (!XGetWindowAttributes(dpy, w, &a) || a.width <= 0 || a.height <= 0)
                        continue;
                    if (XImage *img = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes,
                                                ZPixmap)) {
                        pictures.insert(QCryptographicHash::hash(
                            QByteArray::fromRawData(img->data, qsizetype(img->bytes_per_line) * img->height),
                            QCryptographicHash::Md5));
                        XDestroyImage(img);
                        m_pictures = int(pictures.size());
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XCloseDisplay(dpy);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longestNs{0};
    std::atomic<int> m_pings{0}, m_pictures{0};
    std::atomic<bool> m_shown{false};
    QElapsedTimer m_epoch = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    mutable std::mutex m_waitsMu;
    std::vector<std::pair<qint64, qint64>> m_waits;
    std::thread m_thread; // last: it runs as soon as it is made
};

// x y z intensity per line, a room-sized shell, `millions` million lines.
bool writeXyz(const QString &path, int millions)
{
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const long long n = millions * 1000000LL;
    const int rows = 3000;
    std::string buf;
    buf.reserve(1 << 22);
    char num[32];
    auto put = [&](double v) {
        auto r = std::to_chars(num, num + sizeof num, v, std::chars_format::fixed, 3);
        buf.append(num, r.ptr);
    };
    for (long long i = 0; i < n; ++i) {
        const double hz = 2 * M_PI * double(i / rows) / double(n / rows);
        const double v = M_PI * (0.1 + 0.8 * double(i % rows) / rows);
        const double d = 5.0 + std::sin(3 * hz) * std::sin(v);
        put(d * std::sin(v) * std::cos(hz));
        buf += ' ';
        put(d * std::sin(v) * std::sin(hz));
        buf += ' ';
        put(d * std::cos(v) + 1.5);
        buf += ' ';
        buf += std::to_string(100 + i % 3000);
        buf += '\n';
        if (buf.size() > (1 << 22) - 256) {
            if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
                std::fclose(f);
                return false;
            }
            buf.clear();
        }
    }
    const bool ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
    return std::fclose(f) == 0 && ok;
}

bool writeEmptyWorkspace(const QString &path)
{
    Zy::SmartPtr<Zy::RootObject> root(new Zy::RootObject);
    Zy::findScansFolder(*root, true);
    return Zy::ModelStorage(false).saveModel(Zy::String(path), root.get(), true) == 0;
}

struct Road {
    const char *name;
    double stallMs = -1;
    int pings = 0;
    bool progress = false;
    int pictures = 0;
    double seconds = 0;
};

// Runs `act` (which starts the road) and waits for `done`, pinging meanwhile.
// What the pinger saw of a road, its stalls over 50 ms placed (BENCH_TRACE)
// against the moment `fromNs` that `what` names.
void takeFrom(Road &road, const Pinger &pinger, qint64 fromNs, const char *what)
{
    road.stallMs = pinger.longestMs();
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        for (const auto &[at, ns] : pinger.longWaits())
            std::fprintf(stderr, "stall of %.1f ms from %+.3f s of %s\n", ns * 1e-6, (at - fromNs) * 1e-9, what);
    road.pings = pinger.pings();
    road.progress = pinger.progressShown();
    road.pictures = pinger.progressPictures();
}

Road measure(const char *name, Program &p, Window main, const std::function<bool()> &act,
             const std::function<bool()> &done)
{
    Road r{name};
    QElapsedTimer t;
    t.start();
    Pinger pinger(p.display, p.process.processId(), main);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const qint64 actNs = pinger.nowNs();
    if (!act() || !p.waitFor(done)) {
        std::fprintf(stderr, "%s: the road did not end\n%s\n", name, p.out.right(3000).toLocal8Bit().constData());
        return r;
    }
    const qint64 doneNs = pinger.nowNs();
    // Until the program is idle again: one more answer after the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pinger.stop();
    r.seconds = t.nsecsElapsed() * 1e-9;
    takeFrom(r, pinger, actNs, name);
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        std::fprintf(stderr, "%s: done at %+.3f s\n", name, (doneNs - actNs) * 1e-9);
    return r;
}

bool start(Program &p, const QStringList &args, QProcessEnvironment env)
{
    env.insert("DISPLAY", QString::fromLatin1(p.display));
    env.insert("ZY_LOG_LEVEL", "4");
    p.process.setProcessEnvironment(env);
    p.process.setProcessChannelMode(QProcess::MergedChannels);
    p.process.start(QCoreApplication::applicationDirPath() + "/ZyPlova", args);
    return p.process.waitForStarted() && p.waitForText("Start-up complete")
        && p.waitFor([&] { return p.windowCount() == 1; });
}

// The title of a window (_NET_WM_NAME).
QString titleOf(const QByteArray &display, Window w)
{
    QString title;
    Display *dpy = XOpenDisplay(display.constData());
    if (!dpy)
        return title;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &items, &after, &data)
            == Success
        && data)
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
    if (data)
        XFree(data);
    XCloseDisplay(dpy);
    return title;
}

Window mainWindowOf(Program &p)
{
    Display *dpy = XOpenDisplay(p.display.constData());
    const std::vector<Window> w = dpy ? windowsOf(dpy, p.process.processId()) : std::vector<Window>{};
    if (dpy)
        XCloseDisplay(dpy);
    return w.size() == 1 ? w.front() : 0;
}

void end(Program &p)
{
    p.process.terminate();
    if (!p.process.waitForFinished(60000)) {
        p.process.kill();
        p.process.waitForFinished();
    }
}

// The program's settings and runtime folders in `home`, its own.
QProcessEnvironment programEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *d : {"config", "data", "machine", "run"})
        QDir(home).mkpath(QLatin1String(d));
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("ZY_MACHINE_CONFIG_DIR", home + "/machine");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.remove("ZY_MESSAGEBOX_AUTOREPLY");
    return env;
}

// Starts the program on `workspace` with settings folders of its own in
// `home`, every file prompt answered with `reply`; false (said on stderr)
// when it did not start.
bool startAnswering(Program &p, const QByteArray &display, const QString &home, const QString &workspace,
                    const QString &reply)
{
    QProcessEnvironment env = programEnvironment(home);
    env.insert("ZY_PROMPTFILENAME_REPLY", reply);
    p.display = display;
    if (start(p, {workspace}, env))
        return true;
    std::fprintf(stderr, "the program did not start\n%s\n", qPrintable(p.out));
    return false;
}

struct CancelRoad {
    Road road{"cancel"};
    bool moved = false;      // the bar moved before the Cancel
    double stopSeconds = -1; // from the Cancel to the end of the import
    bool unchanged = false;
    bool writing = false;    // the scan file was being written at the Cancel
};

// File > Import... of the XYZ file into the saved empty workspace, and
// Cancel once the bar has moved (and, with `duringWrite`, once the scan file
// is being written).
CancelRoad runCancel(const QString &dir, const QByteArray &display, bool duringWrite)
{
    CancelRoad c;
    const QString workspace = dir + "/stalls.kvw";
    const QString xyz = dir + "/points.xyz";
    auto scanFiles = [&] { return QDir(dir).entryList({"*.kvs"}, QDir::Files); };
    // the scan file is written under a temporary name beside it
    auto writing = [&] { return !QDir(dir).entryList({".points.kvs.*.tmp"}, QDir::Files | QDir::Hidden).isEmpty(); };
    QFile::remove(workspace);
    for (const QString &f : scanFiles())
        QFile::remove(dir + "/" + f);
    if (!writeEmptyWorkspace(workspace)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(workspace));
        return c;
    }
    QTemporaryDir home(dir + "/home-XXXXXX");
    Program p;
    if (!startAnswering(p, display, home.path(), workspace, xyz))
        return c;
    const Window main = mainWindowOf(p);
    const QString title = titleOf(display, main);
    p.click(60, 600); // the tree takes the focus
    QElapsedTimer t;
    t.start();
    if (!p.key(XK_f, Mod1Mask) || !p.waitFor([&] { return p.windowCount() == 2; }) || !p.key(XK_i)) {
        std::fprintf(stderr, "File > Import... did not open\n");
        end(p);
        return c;
    }
    // the menu goes; the pictures counted from here are the progress window's
    p.waitFor([&] { return p.windowCount() == 1; }, 5000);
    {
        Pinger pinger(p.display, p.process.processId(), main);
        c.moved = p.waitFor([&] {
                      return (pinger.progressPictures() >= 3 && (!duringWrite || writing()))
                          || p.out.contains("Imported ");
                  })
            && !p.out.contains("Imported ");
        c.writing = writing();
        const qsizetype from = p.out.size();
        QElapsedTimer stop;
        stop.start();
        const qint64 escapeNs = pinger.nowNs();
        const QString said = "Import of " + xyz + " cancelled";
        const bool ended = p.key(XK_Escape)
            && p.waitFor([&] { return p.out.indexOf(said, from) >= 0 && p.windowCount() == 1; });
        c.stopSeconds = ended ? stop.nsecsElapsed() * 1e-9 : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pinger.stop();
        takeFrom(c.road, pinger, escapeNs, "the Cancel");
        c.unchanged = ended && !p.out.contains("Imported ") && scanFiles().isEmpty() && !writing()
            && titleOf(display, main) == title;
        if (!ended)
            std::fprintf(stderr, "the import did not end after the Cancel\n%s\n", p.out.right(3000).toLocal8Bit().constData());
    }
    c.road.seconds = t.nsecsElapsed() * 1e-9;
    end(p);
    return c;
}

struct OpenRoad {
    Road road{"open"};
    bool moved = false;        // the bar moved before the Cancel
    double stopSeconds = -1;   // from the Cancel to the end of the open
    bool unchanged = false;    // the demo still shown
    double signalSeconds = -1; // from SIGTERM during the second open to the program's end
    bool endedInOrder = false; // exit code 0, the open said cancelled
};

// File > Open of the padded workspace from a program showing the demo,
// Cancel once the bar has moved; File > Open again, SIGTERM once the
// progress window is up.
OpenRoad runOpen(const QString &dir, const QByteArray &display, int megabytes)
{
    OpenRoad o;
    const QString demo = dir + "/demo/demo.kvw";
    const QString big = dir + "/big/big.kvw";
    auto make = [](const QStringList &args) {
        QProcess m;
        m.start(QCoreApplication::applicationDirPath() + "/make-demo-workspace", args);
        return m.waitForFinished(600000) && m.exitStatus() == QProcess::NormalExit && m.exitCode() == 0;
    };
    if (!QFileInfo::exists(demo) && (!make({demo}) || !make({big, "--padding", QString::number(megabytes)}))) {
        std::fprintf(stderr, "make-demo-workspace failed\n");
        return o;
    }
    QTemporaryDir home(dir + "/home-XXXXXX");
    Program p;
    if (!startAnswering(p, display, home.path(), demo, big))
        return o;
    const Window main = mainWindowOf(p);
    const QString title = titleOf(display, main);
    const QString bigTree = "Workspace tree of " + big;
    const QString said = "Loading \"" + big + "\" was cancelled";
    p.click(60, 600); // the tree takes the focus
    QElapsedTimer t;
    t.start();
    {
        Pinger pinger(p.display, p.process.processId(), main);
        const qint64 openNs = pinger.nowNs();
        if (!p.key(XK_o, ControlMask)) {
            std::fprintf(stderr, "File > Open did not start\n");
            end(p);
            return o;
        }
        o.moved = p.waitFor([&] { return pinger.progressPictures() >= 3 || p.out.contains(bigTree); })
            && !p.out.contains(bigTree);
        const qsizetype from = p.out.size();
        QElapsedTimer stop;
        stop.start();
        const bool ended = p.key(XK_Escape)
            && p.waitFor([&] { return (p.out.indexOf(said, from) >= 0 || p.out.contains(bigTree)) && p.windowCount() == 1; });
        o.stopSeconds = ended && !p.out.contains(bigTree) ? stop.nsecsElapsed() * 1e-9 : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pinger.stop();
        takeFrom(o.road, pinger, openNs, "Ctrl+O");
        o.unchanged = o.stopSeconds >= 0 && titleOf(display, main) == title;
        if (o.stopSeconds < 0)
            std::fprintf(stderr, "the open did not stop at the Cancel\n%s\n", p.out.right(3000).toLocal8Bit().constData());
    }
    o.road.seconds = t.nsecsElapsed() * 1e-9;
    // Again, and SIGTERM while it reads.
    const qsizetype from = p.out.size();
    const bool keyTaken = o.unchanged && p.key(XK_o, ControlMask);
    if (o.unchanged && !keyTaken)
        std::fprintf(stderr, "after the Cancel no window of the program has the keyboard\n");
    if (keyTaken && p.waitFor([&] { return p.windowCount() == 2 || p.out.contains(bigTree); })
        && !p.out.contains(bigTree)) {
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(p.process.processId()), SIGTERM);
        if (p.process.waitForFinished(60000)) {
            o.signalSeconds = ending.nsecsElapsed() * 1e-9;
            p.out += QString::fromUtf8(p.process.readAll());
            o.endedInOrder = p.process.exitStatus() == QProcess::NormalExit && p.process.exitCode() == 0
                && p.out.indexOf(said, from) >= 0;
        }
    }
    if (!o.endedInOrder)
        std::fprintf(stderr, "the second open did not end in order at SIGTERM\n%s\n",
                     p.out.mid(from).right(3000).toLocal8Bit().constData());
    end(p);
    return o;
}

struct SignalEnd {
    double endSeconds = -1;  // from SIGTERM to the program's end
    double namedSeconds = -1; // from SIGTERM to stderr naming the recovery copy (modified only)
    bool inOrder = false;     // exit code 0, and the copy named when modified
};

// The program idle on the demo workspace (with `modified`, its scan handed
// over by a later start first), then SIGTERM.
SignalEnd runSignal(const QString &dir, const QByteArray &display, bool modified)
{
    SignalEnd r;
    const QString demo = dir + "/signal/demo.kvw";
    if (!QFileInfo::exists(demo)) {
        QProcess m;
        m.start(QCoreApplication::applicationDirPath() + "/make-demo-workspace", {demo});
        if (!m.waitForFinished(600000) || m.exitCode() != 0) {
            std::fprintf(stderr, "make-demo-workspace failed\n");
            return r;
        }
    }
    QFile::remove(dir + "/signal/demo.recover.kvw");
    QTemporaryDir home(dir + "/home-XXXXXX");
    Program p;
    p.display = display;
    const QProcessEnvironment env = programEnvironment(home.path());
    if (!start(p, {demo}, env)) {
        std::fprintf(stderr, "the program did not start\n%s\n", qPrintable(p.out));
        return r;
    }
    if (modified) {
        QProcess later;
        QProcessEnvironment e = env;
        e.insert("DISPLAY", QString::fromLatin1(display));
        later.setProcessEnvironment(e);
        later.start(QCoreApplication::applicationDirPath() + "/ZyPlova", {dir + "/signal/Scan000.kvs"});
        if (!later.waitForFinished(60000) || !p.waitForText("Handed-over " + dir + "/signal/Scan000.kvs done")) {
            std::fprintf(stderr, "the scan was not handed over\n%s\n", qPrintable(p.out.right(3000)));
            end(p);
            return r;
        }
    }
    const qsizetype from = p.out.size();
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.process.processId()), SIGTERM);
    const QString named = "its recovery copy is ";
    while (p.process.state() == QProcess::Running) {
        p.process.waitForReadyRead(2);
        p.out += QString::fromUtf8(p.process.readAll());
        if (r.namedSeconds < 0 && p.out.indexOf(named, from) >= 0)
            r.namedSeconds = t.nsecsElapsed() * 1e-9;
    }
    r.endSeconds = t.nsecsElapsed() * 1e-9;
    p.out += QString::fromUtf8(p.process.readAll());
    if (r.namedSeconds < 0 && p.out.indexOf(named, from) >= 0)
        r.namedSeconds = r.endSeconds;
    r.inOrder = p.process.exitStatus() == QProcess::NormalExit && p.process.exitCode() == 0
        && (!modified || r.namedSeconds >= 0);
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        std::fprintf(stderr, "%s\n", qPrintable(p.out.mid(from)));
    return r;
}

int runSignalRows(const QString &dir, const QByteArray &display, int runs)
{
    std::printf("%4s %9s %8s %9s %7s\n", "run", "workspace", "end s", "named s", "order");
    bool met = true;
    for (int run = 1; run <= runs; ++run)
        for (const bool modified : {false, true}) {
            const SignalEnd r = runSignal(dir, display, modified);
            std::printf("%4d %9s %8.2f %9.2f %7s\n", run, modified ? "modified" : "saved", r.endSeconds,
                        r.namedSeconds, r.inOrder ? "yes" : "NO");
            std::fflush(stdout);
            met = met && r.inOrder && r.endSeconds >= 0 && r.endSeconds <= 1.0;
        }
    std::printf("target (ended in order within 1 s of SIGTERM): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}

std::vector<Road> runOnce(const QString &dir, const QByteArray &display, int millions)
{
    std::vector<Road> roads;
    const QString workspace = dir + "/stalls.kvw";
    const QString xyz = dir + "/points.xyz";
    QFile::remove(workspace);
    for (const QString &f : QDir(dir).entryList({"*.kvs"}, QDir::Files))
        QFile::remove(dir + "/" + f);
    if (!writeEmptyWorkspace(workspace)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(workspace));
        return roads;
    }
    QTemporaryDir home(dir + "/home-XXXXXX");
    const QProcessEnvironment env = programEnvironment(home.path());

    {
        Program p;
        p.display = display;
        QProcessEnvironment e = env;
        e.insert("ZY_PROMPTFILENAME_REPLY", xyz);
        if (!start(p, {workspace}, e)) {
            std::fprintf(stderr, "the program did not start\n%s\n", qPrintable(p.out));
            return roads;
        }
        const Window main = mainWindowOf(p);
        p.click(60, 600); // the tree takes the focus
        const QString stem = QFileInfo(xyz).completeBaseName();
        roads.push_back(measure("import", p, main,
                                [&] { return p.key(XK_f, Mod1Mask) && p.waitFor([&] { return p.windowCount() == 2; })
                                          && p.key(XK_i); },
                                [&] { return p.out.contains("Imported " + xyz) && p.windowCount() == 1; }));
        // The tree takes the focus again; Workspace, Scans, the new scan; its
        // menu: View > Planar View.
        p.click(60, 600);
        for (KeySym k : {XK_Home, XK_Down, XK_Down})
            p.key(k);
        roads.push_back(measure("view", p, main,
                                [&] {
                                    return p.key(XK_Menu) && p.waitFor([&] { return p.windowCount() == 2; })
                                        && p.key(XK_Down) && p.key(XK_Down) && p.key(XK_Right)
                                        && p.waitFor([&] { return p.windowCount() == 3; }) && p.key(XK_Down)
                                        && p.key(XK_Return);
                                },
                                [&] { return p.out.contains("Planar view of " + stem + " opened") && p.windowCount() == 1; }));
        roads.push_back(measure("save", p, main, [&] { return p.key(XK_s, ControlMask); },
                                [&] { return p.out.contains("Workspace saved to " + workspace) && p.windowCount() == 1; }));
        end(p);
    }
    {
        Program p;
        p.display = display;
        QProcessEnvironment e = env;
        e.insert("ZY_PROMPTFILENAME_REPLY", workspace);
        if (!start(p, {}, e)) {
            std::fprintf(stderr, "the program did not start\n%s\n", qPrintable(p.out));
            return roads;
        }
        const Window main = mainWindowOf(p);
        p.click(60, 600);
        const QString stem = QFileInfo(xyz).completeBaseName();
        const qsizetype from = p.out.size();
        roads.push_back(measure("load", p, main, [&] { return p.key(XK_o, ControlMask); },
                                [&] { return p.out.indexOf("Planar view of " + stem + " opened", from) >= 0
                                          && p.windowCount() == 1; }));
        end(p);
    }
    return roads;
}

struct FindRoad {
    Road road{"find"};
    Road cancel{"cancel"};
    bool found = false;      // the two spheres were added
    bool moved = false;      // the progress window was up before the Cancel
    double stopSeconds = -1; // from the Cancel to the search's end
};

// The scan row's menu (the row selected), Operations > Find Objects > Spheres.
bool chooseFindSpheres(Program &p)
{
    return p.key(XK_Menu) && p.waitFor([&] { return p.windowCount() == 2; }) && p.key(XK_Down) && p.key(XK_Down)
        && p.key(XK_Down) && p.key(XK_Right) && p.waitFor([&] { return p.windowCount() == 3; }) && p.key(XK_Down)
        && p.key(XK_Right) && p.waitFor([&] { return p.windowCount() == 4; }) && p.key(XK_Return);
}

// Find Objects > Spheres on the demo workspace scaled `scale` times, to its
// end and then cancelled.
FindRoad runFind(const QString &dir, const QByteArray &display, int scale)
{
    FindRoad f;
    const QString workspace = dir + "/find/demo.kvw";
    QDir(dir + "/find").removeRecursively();
    QProcess make;
    make.start(QCoreApplication::applicationDirPath() + "/make-demo-workspace",
               {workspace, "--spheres", "--scale", QString::number(scale)});
    if (!make.waitForFinished(600000) || make.exitCode() != 0) {
        std::fprintf(stderr, "make-demo-workspace failed: %s\n", make.readAllStandardError().constData());
        return f;
    }
    QTemporaryDir home(dir + "/home-XXXXXX");
    Program p;
    p.display = display;
    if (!start(p, {workspace}, programEnvironment(home.path()))) {
        std::fprintf(stderr, "the program did not start\n%s\n", qPrintable(p.out));
        return f;
    }
    const Window main = mainWindowOf(p);
    // Workspace, Scans, Scan000; its menu: View > Planar View (the points load).
    p.click(60, 600);
    for (KeySym k : {XK_Home, XK_Down, XK_Down})
        p.key(k);
    if (!(p.key(XK_Menu) && p.waitFor([&] { return p.windowCount() == 2; }) && p.key(XK_Down) && p.key(XK_Down)
          && p.key(XK_Right) && p.waitFor([&] { return p.windowCount() == 3; }) && p.key(XK_Down) && p.key(XK_Return)
          && p.waitForText("Planar view of Scan000 opened") && p.waitFor([&] { return p.windowCount() == 1; }))) {
        std::fprintf(stderr, "the planar view did not open\n%s\n", qPrintable(p.out.right(3000)));
        end(p);
        return f;
    }
    // The tree takes the focus again, the scan's row.
    auto selectScan = [&] {
        p.click(60, 600);
        for (KeySym k : {XK_Home, XK_Down, XK_Down})
            p.key(k);
    };
    selectScan();
    const QString found = "Find Spheres: 2 sphere(s) found";
    qsizetype from = p.out.size();
    f.road = measure("find", p, main, [&] { return chooseFindSpheres(p); },
                     [&] { return p.out.indexOf(found, from) >= 0 && p.windowCount() == 1; });
    f.found = p.out.indexOf(found, from) >= 0;

    selectScan();
    from = p.out.size();
    QElapsedTimer t;
    t.start();
    {
        Pinger pinger(p.display, p.process.processId(), main);
        // The menus go, then the progress window comes (or the search is through).
        auto through = [&] { return p.out.indexOf(found, from) >= 0; };
        f.moved = chooseFindSpheres(p) && p.waitFor([&] { return p.windowCount() == 1 || through(); })
            && p.waitFor([&] { return p.windowCount() == 2 || through(); }) && !through();
        // The Escape goes to the progress window once it holds the focus.
        f.moved = f.moved && p.waitFor([&] {
            const Window w = p.focusedWindow();
            return (w && w != main) || through();
        }) && !through();
        QElapsedTimer stop;
        stop.start();
        const QString said = "Find Spheres: cancelled";
        const bool ended = f.moved && p.key(XK_Escape)
            && p.waitFor([&] { return (p.out.indexOf(said, from) >= 0 || through()) && p.windowCount() == 1; });
        f.moved = f.moved && !through();
        f.stopSeconds = ended && f.moved ? stop.nsecsElapsed() * 1e-9 : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pinger.stop();
        f.cancel.stallMs = pinger.longestMs();
        f.cancel.pings = pinger.pings();
        f.cancel.progress = pinger.progressShown();
        f.cancel.pictures = pinger.progressPictures();
    }
    f.cancel.seconds = t.nsecsElapsed() * 1e-9;
    end(p);
    return f;
}

int runFindRoads(const QByteArray &display, const QString &dir, int scale, int runs)
{
    std::printf("%4s %-7s %10s %7s %9s %9s %9s %8s\n", "run", "road", "stall ms", "pings", "progress", "pictures",
                "seconds", "stop s");
    bool met = true;
    for (int run = 1; run <= runs; ++run) {
        const FindRoad f = runFind(dir, display, scale);
        std::printf("%4d %-7s %10.1f %7d %9s %9d %9.2f %8s\n", run, "find", f.road.stallMs, f.road.pings,
                    f.road.progress ? "shown" : "none", f.road.pictures, f.road.seconds, f.found ? "" : "NOT FOUND");
        std::printf("%4d %-7s %10.1f %7d %9s %9d %9.2f %8.2f%s\n", run, "cancel", f.cancel.stallMs, f.cancel.pings,
                    f.cancel.progress ? "shown" : "none", f.cancel.pictures, f.cancel.seconds, f.stopSeconds,
                    f.moved ? "" : " (through before its window came up)");
        std::fflush(stdout);
        met = met && f.found && f.road.stallMs >= 0 && f.road.stallMs <= 100 && f.cancel.stallMs <= 100
            && (!f.moved || (f.stopSeconds >= 0 && f.stopSeconds <= 1.0));
    }
    std::printf("target (no stall over 100 ms, stopped within 1 s of the Cancel): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    XInitThreads(); // the pinger has a connection of its own on its own thread
    // A window can go between listing it and asking about it (a progress
    // window closing): that request fails, the bench goes on.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    QCoreApplication app(argc, argv);
    // The arguments after a leading "--busy N".
    std::vector<char *> args(argv, argv + argc);
    unsigned busy = 0;
    if (args.size() > 2 && std::strcmp(args[1], "--busy") == 0) {
        busy = unsigned(std::max(0, std::atoi(args[2])));
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    argc = int(args.size());
    argv = args.data();
    const bench::BusyLoops loops(busy);
    if (busy)
        std::printf("busy loops beside it: %u\n", loops.size());
    if (argc > 1 && std::strcmp(argv[1], "find") == 0) {
        QTemporaryDir dir(QStringLiteral("/tmp/zy-stalls-XXXXXX"));
        zytest::PrivateDisplay display;
        if (const QString error = display.start(); !dir.isValid() || !error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        return runFindRoads(display.name(), dir.path(), argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 16) : 1,
                            argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "signal") == 0) {
        QTemporaryDir dir(QStringLiteral("/tmp/zy-stalls-XXXXXX"));
        zytest::PrivateDisplay display;
        if (const QString error = display.start(); !dir.isValid() || !error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        return runSignalRows(dir.path(), display.name(), argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    }
    const bool open = argc > 3 && std::strcmp(argv[3], "open") == 0;
    const int millions = argc > 1 ? std::max(1, std::atoi(argv[1])) : open ? 1500 : 30;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const bool cancelWrite = argc > 3 && std::strcmp(argv[3], "cancel-write") == 0;
    const bool cancel = cancelWrite || (argc > 3 && std::strcmp(argv[3], "cancel") == 0);
    QTemporaryDir dir(QStringLiteral("/tmp/zy-stalls-XXXXXX"));
    if (!dir.isValid())
        return 2;
    zytest::PrivateDisplay display;
    if (const QString error = display.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    bool met = true;
    if (open) {
        std::printf("a model of %d MB of blanks\n", millions);
        std::printf("%4s %10s %7s %9s %9s %6s %8s %10s %8s %7s\n", "run", "stall ms", "pings", "progress", "pictures",
                    "moved", "stop s", "unchanged", "signal s", "order");
        for (int run = 1; run <= runs; ++run) {
            const OpenRoad o = runOpen(dir.path(), display.name(), millions);
            std::printf("%4d %10.1f %7d %9s %9d %6s %8.2f %10s %8.2f %7s\n", run, o.road.stallMs, o.road.pings,
                        o.road.progress ? "shown" : "none", o.road.pictures, o.moved ? "yes" : "no", o.stopSeconds,
                        o.unchanged ? "yes" : "NO", o.signalSeconds, o.endedInOrder ? "yes" : "NO");
            std::fflush(stdout);
            met = met && o.road.progress && o.moved && o.unchanged && o.stopSeconds >= 0 && o.stopSeconds <= 1.0
                && o.road.stallMs >= 0 && o.road.stallMs <= 100 && o.signalSeconds >= 0 && o.signalSeconds <= 1.0
                && o.endedInOrder;
        }
        std::printf("target (a progress window, no stall over 100 ms, stopped within 1 s of the Cancel, the demo "
                    "kept, ended within 1 s of SIGTERM in order): %s\n",
                    met ? "met" : "NOT met");
        return met ? 0 : 1;
    }
    std::printf("writing %d million points of XYZ text...\n", millions);
    std::fflush(stdout);
    if (!writeXyz(dir.path() + "/points.xyz", millions))
        return 2;
    std::printf("%.0f MB\n", QFileInfo(dir.path() + "/points.xyz").size() / 1e6);
    std::fflush(stdout);
    if (cancel) {
        std::printf("%4s %10s %7s %9s %9s %6s %8s %8s %10s %9s\n", "run", "stall ms", "pings", "progress", "pictures",
                    "moved", "phase", "stop s", "unchanged", "seconds");
        for (int run = 1; run <= runs; ++run) {
            const CancelRoad c = runCancel(dir.path(), display.name(), cancelWrite);
            std::printf("%4d %10.1f %7d %9s %9d %6s %8s %8.2f %10s %9.2f\n", run, c.road.stallMs, c.road.pings,
                        c.road.progress ? "shown" : "none", c.road.pictures, c.moved ? "yes" : "no",
                        c.writing ? "writing" : "reading", c.stopSeconds, c.unchanged ? "yes" : "NO", c.road.seconds);
            std::fflush(stdout);
            met = met && c.moved && c.unchanged && c.stopSeconds >= 0 && c.stopSeconds <= 1.0 && c.road.stallMs >= 0
                && c.road.stallMs <= 100;
        }
        std::printf("target (no stall over 100 ms, stopped within 1 s of the Cancel, workspace unchanged): %s\n",
                    met ? "met" : "NOT met");
        return met ? 0 : 1;
    }
    std::printf("%4s %-7s %10s %7s %9s %9s %9s\n", "run", "road", "stall ms", "pings", "progress", "pictures",
                "seconds");
    for (int run = 1; run <= runs; ++run) {
        const std::vector<Road> roads = runOnce(dir.path(), display.name(), millions);
        if (roads.size() != 4)
            met = false;
        for (const Road &r : roads) {
            std::printf("%4d %-7s %10.1f %7d %9s %9d %9.2f\n", run, r.name, r.stallMs, r.pings,
                        r.progress ? "shown" : "none", r.pictures, r.seconds);
            met = met && r.stallMs >= 0 && r.stallMs <= 200;
        }
        std::fflush(stdout);
    }
    std::printf("target (no stall over 200 ms): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
