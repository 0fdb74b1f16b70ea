#include "CommandCrawl.h"

#include <document/AppServices.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>

#include <zybase/Log.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/CommandActions.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zy3d/OglViewer.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/DesktopOpen.h>
#include <zylib/ui/StatusText.h>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <pthread.h>
#include <time.h>
#include <zybase/QueuedCall.h>

// QtGui's entry for a key from the window system (QTest's road for keys):
// the program's held modifiers follow it, as they follow the keyboard.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString &text = QString(), bool autorep = false, ushort count = 1);

using namespace Zy;

namespace {

constexpr const char *kSource = "Crawl";
// The program's Exit (resource.h): the crawl ends through the same close.
constexpr int kAppExit = 57665;

// A menu or button text as the user reads it: no mnemonic marks, no shortcut
// column.
QString plain(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.simplified();
}

// The current workspace's context by its id (a new context may be made where
// a closed one was); -1 without one.
int contextId()
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    return ctx ? ctx->getID() : -1;
}

bool waitUntil(const std::function<bool()> &done, int boundMs = 10000)
{
    return UnitTest::waitUntil(done, boundMs);
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        getDelayedOperations().processQueue();
    }
}

void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press gives the keyboard focus as the platform's own press does (Qt
// does it for spontaneous presses only): to the first widget from the one
// pressed outward that takes the focus by a click.
void focusByPress(QWidget *w)
{
    for (QWidget *f = w; f; f = f->parentWidget()) {
        if (f->isEnabled() && (f->focusPolicy() & Qt::ClickFocus)) {
            f->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (f->isWindow())
            return;
    }
}

void click(QWidget *w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QPointer<QWidget> alive(w);
    focusByPress(w);
    if (!alive)
        return;
    mouse(w, QEvent::MouseButtonPress, at, button, button);
    if (!alive)
        return;
    mouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

void key(QWidget *w, int k)
{
    if (!w)
        return;
    QPointer<QWidget> alive(w);
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    if (alive) {
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
}

QString windowName(const QWidget *w)
{
    const QString title = oneLine(w->windowTitle());
    return title.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : title;
}

// The windows a user sees besides menus and tooltips.
std::set<QWidget *> shownWindows()
{
    std::set<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<QMenu *>(w))
            continue;
        const Qt::WindowType t = w->windowType();
        if (t == Qt::ToolTip || t == Qt::Popup || t == Qt::Desktop)
            continue;
        out.insert(w);
    }
    return out;
}

// The views open at one moment, to tell later which are new. A viewer is
// known by its window's guard, not by its address alone: a closed view's
// viewer is freed later (a replaced workspace's tree at the next turn of the
// event loop) and a view opened meanwhile may be given its address.
struct SeenViewer {
    BaseViewer *viewer = nullptr;
    QPointer<QWidget> window;
};
using SeenViewers = std::vector<SeenViewer>;

SeenViewers openViewers()
{
    SeenViewers out;
    for (BaseViewer *v : BaseViewer::viewerList())
        if (QWidget *w = v->getWindow())
            out.push_back({v, w});
    return out;
}

// Whether `v`, open now, is one of `seen`: the same viewer with the same
// window, still alive.
bool among(const SeenViewers &seen, const BaseViewer *v)
{
    QWidget *w = v ? v->getWindow() : nullptr;
    return w && std::any_of(seen.begin(), seen.end(),
                            [&](const SeenViewer &s) { return s.viewer == v && s.window && s.window == w; });
}

// Answers boxes and modal dialogs as a user in a hurry does (the default
// button, else Cancel), and hands context menus and drop-downs that open
// inside their own event loop to whoever waits for them.
class WindowWatcher : public QObject
{
public:
    WindowWatcher() { qApp->installEventFilter(this); }
    ~WindowWatcher() override { qApp->removeEventFilter(this); }

    QStringList seen; // "message <text>" and "dialog <title>" since the last take
    std::function<void(QMenu *)> onMenu;

    QStringList take() { return std::exchange(seen, {}); }

    static void answer(QWidget *w)
    {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (QPushButton *b = box->defaultButton())
                b->click();
            else if (QAbstractButton *esc = box->escapeButton())
                esc->click();
            else
                box->reject();
        } else if (auto *dlg = qobject_cast<QDialog *>(w)) {
            dlg->reject();
        } else {
            w->close();
        }
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Show || !o->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (!w->isWindow())
            return false;
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            if (onMenu) {
                auto handler = std::exchange(onMenu, nullptr);
                QTimer::singleShot(0, menu, [handler, menu] { handler(menu); });
            }
            return false;
        }
        if (w->windowModality() == Qt::NonModal && !(qobject_cast<QDialog *>(w) && w->isModal()))
            return false;
        // A progress window is left to the work the user asked for: when it
        // comes up depends on the machine's speed, what the item does must not.
        if (qobject_cast<QProgressDialog *>(w))
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(w))
            seen << QStringLiteral("message ") + oneLine(box->text());
        else
            seen << QStringLiteral("dialog ") + windowName(w);
        QPointer<QWidget> p(w);
        QTimer::singleShot(0, w, [p] {
            if (p && p->isVisible())
                answer(p);
        });
        return false;
    }
};

// Pings the user-interface thread from a thread of its own (every 20 ms,
// so that the longest wait for an answer while an item runs is its stall,
// give or take a ping's spacing). A ping left
// unanswered for 2 s while that thread was busy (1 s of its own processor
// time in the wait: a machine short of processors delays the answer but not
// the thread's own work) or for 30 s in any case is a freeze of the item
// being run. The sanitizers' instrumentation makes the thread's own work
// several times slower: the bounds stretch by the factor the test that runs
// the crawl gives every bound of its own (ZY_TEST_TIMEOUT_SCALE), and by at
// least three in those builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBuildFreezeScale = 3;
#else
constexpr int kBuildFreezeScale = 1;
#endif

double testTimeScale()
{
    return double(std::max(kBuildFreezeScale, qEnvironmentVariableIntValue("ZY_TEST_TIMEOUT_SCALE")));
}

class Responsiveness
{
public:
    Responsiveness() : m_ui(pthread_self())
    {
        pthread_getcpuclockid(m_ui, &m_clock);
        m_thread = std::thread([this] { run(); });
    }
    ~Responsiveness()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void setItem(const QString &item)
    {
        std::lock_guard lock(m_mutex);
        m_item = item;
    }
    QStringList takeFreezes()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_freezes, {});
    }
    // The longest wait for an answer while measuring, and the thread's
    // processor time within it (seconds): a busy thread, or a machine short
    // of processors.
    struct Stall {
        double waited = 0, busy = 0;
    };
    // Starts (clearing what was measured) or stops measuring stalls.
    void measure(bool on)
    {
        std::lock_guard lock(m_mutex);
        if (on && !m_measuring) {
            m_stall = {};
            ++m_measurement;
        }
        m_measuring = on;
    }
    Stall stall()
    {
        std::lock_guard lock(m_mutex);
        return m_stall;
    }

private:
    static double cpuSeconds(clockid_t clock)
    {
        timespec ts {};
        clock_gettime(clock, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    double uiCpuSeconds() const { return cpuSeconds(m_clock); }
    void run()
    {
        using namespace std::chrono;
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // The ping owns only what it sets: it may run after the crawl.
            struct Answer {
                std::atomic<bool> given{false};
                std::atomic<double> cpu{0}; // the thread's processor time when answered
                std::atomic<steady_clock::rep> at{0};
            };
            auto answer = std::make_shared<Answer>();
            const clockid_t clock = m_clock;
            const auto sent = steady_clock::now();
            const double cpuAtSend = uiCpuSeconds();
            const bool measuring = m_measuring;
            const unsigned measurement = m_measurement;
            Zy::invokeQueued(qApp, [answer, clock] {
                answer->cpu.store(cpuSeconds(clock));
                answer->at.store(steady_clock::now().time_since_epoch().count());
                answer->given.store(true);
            });
            bool reported = false;
            while (!m_stop && !answer->given.load()) {
                m_cv.wait_for(lock, milliseconds(10), [this] { return m_stop; });
                const double waited = duration<double>(steady_clock::now() - sent).count();
                const double busy = uiCpuSeconds() - cpuAtSend;
                if (!reported && !m_item.isEmpty()
                    && ((waited > 2.0 * m_scale && busy > 1.0 * m_scale) || waited > 30.0 * m_scale)) {
                    m_freezes << QStringLiteral("%1 (no answer for %2 s, %3 s busy)")
                                     .arg(m_item).arg(waited, 0, 'f', 1).arg(busy, 0, 'f', 1);
                    reported = true;
                }
            }
            if (answer->given.load() && measuring && m_measuring && measurement == m_measurement) {
                const double waited =
                    duration<double>(steady_clock::time_point(steady_clock::duration(answer->at.load())) - sent).count();
                if (waited > m_stall.waited)
                    m_stall = {waited, std::max(0.0, answer->cpu.load() - cpuAtSend)};
            }
            m_cv.wait_for(lock, milliseconds(20), [this] { return m_stop; });
        }
    }

    const double m_scale = testTimeScale();
    pthread_t m_ui;
    clockid_t m_clock {};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    QString m_item;
    QStringList m_freezes;
    bool m_measuring = false;
    unsigned m_measurement = 0; // counts the items measured
    Stall m_stall;
    std::thread m_thread;
};

struct Item {
    QString place;      // "menu", "toolbar", "context"
    QStringList path;   // the menus (or the toolbar and its button) leading to it
    QString text;
    int id = 0;
    bool enabled = false;
    QString checked;    // "1", "0", or "-" when the item has no mark
    QString shortcut;
    bool submenu = false;

    QString where() const { return (path + QStringList{text}).join(QLatin1Char('/')); }
};

// What a user can see of the program, to tell what an item did.
struct Snapshot {
    std::set<QWidget *> windows;
    SeenViewers viewers;
    // The id, not the address: a new workspace's context can be allocated
    // where the closed one's was.
    int context = -1;
    bool modified = false;
    int objects = 0;
    QByteArray stored; // the workspace's stored form (its model text, a digest), empty without one
    QString status, title;
    unsigned presentation = 0;
    bool editing = false; // a label editor open in the tree
    bool hasRoot = false;
    QStringList bars;     // shown toolbars, docked panes and the status bar
    std::map<int, bool> marks; // the check marks of the window's actions
    int tabbed = -1;
    // ---- what else a user sees change (judged by judgeVisible)
    unsigned long long statusTexts = 0; // StatusText::count(): texts shown, a repeated one too
    QString messagePane;                // the status bar's message pane as shown
    QStringList treeSelection;          // the selected rows of the workspace tree
    QByteArray picture;                 // the state's view as drawn (a digest), empty without one
};

class Crawl
{
public:
    Crawl(CMainFrame *frame, QString state, QString recordPath)
        : m_frame(frame), m_state(std::move(state)), m_recordPath(std::move(recordPath))
    {
    }

    QString run();

private:
    // ---- the state
    bool reachState(QString &why);
    bool stillInState() const;
    // The state without its "modes-" prefix (every UI mode on, set by the
    // caller in the settings): the state reached the same way.
    QString baseState() const;
    // The scanner administration's pane an item showed (it hides the main
    // toolbar while shown) is closed as its user closes it before the state
    // is walked again.
    void closeScannerAdministration();
    // The states with a scan: "scanner-scanning" while it runs,
    // "scanner-scanned" once it ended.
    bool isScannerState() const;
    bool scannerItemEnabled(const QString &text) const;
    bool stopRunningScan(QString &why);
    // Waits until a scan can be started (connected, nothing under way).
    bool scannerIdle();
    bool startScan(QString &why);
    bool scannerStateHolds() const;
    bool refocus();
    bool resetWorkspace(QString &why);
    // The state walked again from its very start: in the states with the
    // scanner connected it is connected anew (its connection button double-clicked off and on, as
    // its user does), which brings its parameters and compensation again.
    bool reachAfresh(QString &why);
    // The modes of the state's 3-D view (its toolbars' radio switches that
    // were on when it was reached), and choosing again, as a user clicks the
    // button, those an item left off (a tool waiting for a click, another
    // navigation, the other projection).
    void rememberModes();
    void restoreModes();
    QTreeView *tree() const;
    QModelIndex row(const QString &name) const;
    bool clickRow(const QString &name, QString &why);
    bool openFromRowMenu(const QString &rowName, const QStringList &path, int role, QString &why);
    bool openFromMainMenu(const QStringList &path, int type, int role, QString &why);
    bool openByDoubleClick(const QString &rowName, int role, QString &why);
    bool focusView(BaseViewer *v);
    bool waitForObjectInTheMiddle(QString &why);
    BaseViewer *newViewer(const SeenViewers &before, int type, int role) const;
    QWidget *inputWidget(BaseViewer *v) const;
    QString objectName(const char *kind) const;
    QLineEdit *labelEditor() const;

    // ---- looking
    void lookAtMenu(QMenu *menu, const QString &place, const QStringList &path);
    void lookAtMainMenu();
    // With ZY_CRAWL_CONTROL: the menu "Crawl Control", whose items change
    // what the workspace stores without marking it (the control of the
    // stored-form rule); put back when the frame rebuilt its menus.
    void ensureControlMenu();
    void lookAtToolBars();
    void lookAtContextMenu();
    bool openContextMenu(const std::function<void(QMenu *)> &handler);
    Item describe(QAction *a, const QString &place, const QStringList &path) const;

    // ---- running
    bool activate(QMenu *top, const QStringList &subPath, const Item &item);
    bool runItem(const Item &item, QString &why);
    QString runAndJudge(const Item &item);
    // `marks`: also the items' check marks, as the next menu would show
    // them (their commands evaluated).
    Snapshot snapshot(bool marks) const;
    QString judge(const Snapshot &before, const Snapshot &after, const QStringList &seen) const;
    // ---- what else counts as visible: status texts, the tree's selection,
    // a context menu's check mark
    void snapshotVisible(Snapshot &s) const;
    QStringList judgeVisible(const Snapshot &before, const Snapshot &after) const;
    // The check mark a context-menu item shows when its menu opens again:
    // "1", "0", or empty when the menu or item is not there.
    QString contextMark(const Item &item);
    void cleanUp(const Snapshot &before, const Item &item);

    // What the item did to the workspace's stored form, against its mark
    // (the record's column "stored"): "-" not judged (no run, another
    // workspace), "same", "marked" (changed and marked modified) or
    // "unmarked" (changed, the mark not set).
    static QString storedEffect(const Snapshot &before, const Snapshot &after);
    void write(const Item &item, const QString &result);
    void fault(const QString &f) { m_faults << f; }

    CMainFrame *m_frame;
    QString m_state, m_recordPath;
    QFile m_record;
    QString m_workspace, m_pristine;
    WindowWatcher m_watcher;
    std::vector<Item> m_items;
    QStringList m_faults;
    Responsiveness *m_responsive = nullptr;
    // The item just run: how long it took (ms; -1: not run) and the
    // user-interface thread's longest stall meanwhile.
    struct Timing {
        qint64 runMs = -1;
        Responsiveness::Stall stall;
    } m_timing;
    // The view the state focuses (null: none), held: the item being run may
    // close it (a replaced workspace closes its 3-D views through the
    // user-interface queue), and the crawl still asks it for its window.
    SmartPtr<BaseViewer> m_view;
    int m_context = -1;           // the workspace's context the state was reached in
    QString m_row;                // the tree row the state selects (empty: none)
    bool m_lost = false;          // the state could not be reached again
    const bool m_control = !qEnvironmentVariableIsEmpty("ZY_CRAWL_CONTROL");
    std::vector<int> m_modes;     // the ids of the radio switches on when the state was reached
    QString m_stored = QStringLiteral("-"); // the last run item's storedEffect
};

QString Crawl::objectName(const char *kind) const
{
    const QString k = QString::fromLatin1(kind);
    if (k == QLatin1String("workspace") || k == QLatin1String("scanfolder")) {
        RootObject *root = Models::instance()->theRoot();
        if (!root)
            return {};
        SmartPtr<ModelContext> ctx = Models::instance()->context();
        AllocMain lock(ctx.get());
        if (k == QLatin1String("workspace"))
            return root->getName().toQString();
        Object *scans = findScansFolder(*root, false);
        return scans ? scans->getName().toQString() : QString();
    }
    static const std::map<QString, QString> names = {
        {QStringLiteral("scan"), QStringLiteral("Scan000")},     {QStringLiteral("transform"), QStringLiteral("Station 1")},
        {QStringLiteral("measure"), QStringLiteral("Measurement")}, {QStringLiteral("picture"), QStringLiteral("Photo")},
        {QStringLiteral("cluster"), QStringLiteral("Cluster 1")}};
    const auto it = names.find(k);
    return it == names.end() ? QString() : it->second;
}

QTreeView *Crawl::tree() const
{
    for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree)) {
        QWidget *w = v->getWindow();
        auto *t = qobject_cast<QTreeView *>(w);
        if (!t && w)
            t = w->findChild<QTreeView *>();
        if (t && t->isVisible())
            return t;
    }
    return nullptr;
}

// Where a user clicks a row: on its text, past the icon (right of the text
// is blank area, where a click empties the selection).
QPoint labelPoint(const QTreeView *t, const QModelIndex &i)
{
    const QRect r = t->visualRect(i);
    return QPoint(r.left() + 26, r.center().y());
}

QModelIndex Crawl::row(const QString &name) const
{
    QTreeView *t = tree();
    if (!t || !t->model() || name.isEmpty())
        return {};
    QAbstractItemModel &model = *t->model();
    const QModelIndex found = treeRowNamed(model, name);
    // The workspace's own row is the tree's first, whatever it reads.
    if (!found.isValid() && name == objectName("workspace") && model.rowCount() > 0)
        return model.index(0, 0);
    return found;
}

bool Crawl::clickRow(const QString &name, QString &why)
{
    QModelIndex i;
    waitUntil([&] { return (i = row(name)).isValid(); });
    QTreeView *t = tree();
    if (!t || !i.isValid()) {
        why = QStringLiteral("no tree row \"%1\"").arg(name);
        return false;
    }
    t->scrollTo(i);
    QApplication::setActiveWindow(m_frame);
    click(t->viewport(), labelPoint(t, i));
    if (!waitUntil([&] {
            const QModelIndex cur = row(name);
            return tree() && tree()->selectionModel()->isSelected(cur);
        })) {
        why = QStringLiteral("a click on the row \"%1\" did not select it").arg(name);
        return false;
    }
    return true;
}

QLineEdit *Crawl::labelEditor() const
{
    if (QTreeView *t = tree())
        for (QLineEdit *e : t->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
    return nullptr;
}

QWidget *Crawl::inputWidget(BaseViewer *v) const
{
    QWidget *w = v ? v->getWindow() : nullptr;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
        return area->viewport();
    return w;
}

BaseViewer *Crawl::newViewer(const SeenViewers &before, int type, int role) const
{
    for (BaseViewer *v : BaseViewer::getViewerList(type, role))
        if (v->getWindow() && !among(before, v))
            return v;
    return nullptr;
}

// The view's sub-window is activated as a click on its tab (or, without
// tabs, its title) does; the program itself gives the view the focus.
bool Crawl::focusView(BaseViewer *v)
{
    QWidget *w = v ? v->getWindow() : nullptr;
    if (!w)
        return false;
    QApplication::setActiveWindow(m_frame);
    QMdiSubWindow *sub = nullptr;
    for (QWidget *p = w; p && !sub; p = p->parentWidget())
        sub = qobject_cast<QMdiSubWindow *>(p);
    QMdiArea *area = sub ? sub->mdiArea() : nullptr;
    QTabBar *tabs = area && area->viewMode() == QMdiArea::TabbedView
                        ? area->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly)
                        : nullptr;
    int tab = -1;
    if (tabs)
        for (int i = 0; i < tabs->count() && tab < 0; ++i)
            if (tabs->tabText(i) == sub->windowTitle())
                tab = i;
    if (tab >= 0) {
        const QPoint at = tabs->tabRect(tab).center();
        mouse(tabs, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(tabs, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    } else if (sub) {
        // A press on the title bar gives the frame the focus.
        focusByPress(sub);
        if (area)
            area->setActiveSubWindow(sub);
    } else {
        focusByPress(w);
    }
    return waitUntil(
        [&] {
            QWidget *focus = QApplication::focusWidget();
            return BaseViewer::getActiveViewer() == v && (focus == w || w->isAncestorOf(focus));
        },
        5000);
}

bool Crawl::openFromRowMenu(const QString &rowName, const QStringList &path, int role, QString &why)
{
    if (!clickRow(rowName, why))
        return false;
    const SeenViewers before = openViewers();
    const QModelIndex i = row(rowName);
    QTreeView *t = tree();
    Item target;
    target.path = path.mid(0, path.size() - 1);
    target.text = path.last();
    target.id = -1;
    bool chosen = false;
    m_watcher.onMenu = [&](QMenu *menu) { chosen = activate(menu, target.path, target); };
    click(t->viewport(), labelPoint(t, i), Qt::RightButton);
    waitUntil([&] { return !m_watcher.onMenu && !QApplication::activePopupWidget(); });
    m_watcher.onMenu = nullptr;
    if (!chosen) {
        why = QStringLiteral("the context menu of \"%1\" has no enabled \"%2\"").arg(rowName, path.join('/'));
        return false;
    }
    waitUntil([&] { return newViewer(before, -1, role) != nullptr; });
    m_view = newViewer(before, -1, role);
    if (!m_view) {
        why = QStringLiteral("\"%1\" of \"%2\" opened no view").arg(path.join('/'), rowName);
        return false;
    }
    return focusView(m_view.get()) || (why = QStringLiteral("the new view does not take the focus"), false);
}

// A double click on the row opens its object's planar view: a scan's or a
// picture's.
bool Crawl::openByDoubleClick(const QString &rowName, int role, QString &why)
{
    if (!clickRow(rowName, why))
        return false;
    const SeenViewers before = openViewers();
    QTreeView *t = tree();
    const QPoint at = labelPoint(t, row(rowName));
    focusByPress(t->viewport());
    mouse(t->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(t->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    waitUntil([&] { return newViewer(before, BaseWindowDef::Type2d, role) != nullptr; });
    m_view = newViewer(before, BaseWindowDef::Type2d, role);
    if (!m_view) {
        why = QStringLiteral("a double click on the row \"%1\" opened no view").arg(rowName);
        return false;
    }
    return focusView(m_view.get()) || (why = QStringLiteral("the new view does not take the focus"), false);
}

// A 3-D view's state is the view showing its scan: the context menu is the
// one of what lies under the middle of the view, where the crawl clicks. The
// view finds it only once it has drawn the loaded scan, which takes several
// times longer under the sanitizers.
bool Crawl::waitForObjectInTheMiddle(QString &why)
{
    QPointer<QWidget> w = inputWidget(m_view.get());
    if (!w) {
        why = QStringLiteral("the view has no window");
        return false;
    }
    const bool found = waitUntil(
        [&] { return w && m_view && !m_view->inqObjectsAt(QPoint(w->width() / 2, w->height() / 2)).empty(); },
        int(10000 * testTimeScale()));
    if (!found)
        why = QStringLiteral("the view shows nothing in its middle");
    return found;
}

bool Crawl::openFromMainMenu(const QStringList &path, int type, int role, QString &why)
{
    const SeenViewers before = openViewers();
    Item target;
    target.place = QStringLiteral("menu");
    target.path = path.mid(0, path.size() - 1);
    target.text = path.last();
    target.id = -1;
    if (!runItem(target, why))
        return false;
    waitUntil([&] { return newViewer(before, type, role) != nullptr; });
    m_view = newViewer(before, type, role);
    if (!m_view) {
        why = QStringLiteral("%1 opened no view").arg(path.join('/'));
        return false;
    }
    return focusView(m_view.get()) || (why = QStringLiteral("the new view does not take the focus"), false);
}

bool Crawl::reachState(QString &why)
{
    m_view = nullptr;
    m_row.clear();
    m_context = contextId();
    m_frame->show();
    QApplication::setActiveWindow(m_frame);
    if (!waitUntil([&] { return m_frame->isVisible() && tree(); })) {
        why = QStringLiteral("the main window shows no workspace tree");
        return false;
    }
    const QString s = baseState();
    closeScannerAdministration();
    if (s == QLatin1String("noview") || s.startsWith(QLatin1String("scanner"))) {
        // A click on the empty workspace area takes the focus from the tree.
        if (QMdiArea *area = m_frame->mdiArea()) {
            QWidget *target = area->viewport() ? area->viewport() : area;
            click(target, QPoint(target->width() / 2, target->height() / 2));
            target->setFocus(Qt::MouseFocusReason);
        }
        if (s.startsWith(QLatin1String("scanner-")) && s != QLatin1String("scanner-off")) {
            // The plug-in connects on its own; its Start Scan turns usable.
            const int start = UIDispatcher::the().getGlobalID(String(u"ScanPlugin:Start"));
            bool connected = waitUntil(
                [&] {
                    for (QAction *a : m_frame->menuBar()->actions())
                        if (plain(a->text()) == QLatin1String("Scanner") && a->menu()) {
                            emit a->menu()->aboutToShow();
                            // Connected: a scan can be started, or one runs.
                            for (QAction *i : a->menu()->actions())
                                if ((plain(i->text()) == QLatin1String("Start Scan") ||
                                     plain(i->text()) == QLatin1String("Stop Scan") ||
                                     (start > 0 && i->data().toInt() == start)) &&
                                    i->isEnabled())
                                    return true;
                        }
                    return false;
                },
                30000);
            if (!connected) {
                why = QStringLiteral("the scanner did not connect (Scanner/Start Scan and Stop Scan stay grey)");
                return false;
            }
        }
        if ((isScannerState() || s == QLatin1String("scanner-on")) && !stopRunningScan(why))
            return false;
        if (isScannerState())
            return startScan(why);
        if (s == QLatin1String("scanner-on") && !scannerIdle()) {
            why = QStringLiteral("Scanner/Start Scan stays grey: the scanner stays busy");
            return false;
        }
        return true;
    }
    if (s.startsWith(QLatin1String("tree-"))) {
        m_row = objectName(s.mid(5).toLatin1().constData());
        if (m_row.isEmpty()) {
            why = QStringLiteral("no object kind \"%1\"").arg(s.mid(5));
            return false;
        }
        return clickRow(m_row, why);
    }
    if (s == QLatin1String("view2d"))
        return openByDoubleClick(objectName("scan"), BaseWindowDef::Role2dScan, why);
    if (s == QLatin1String("pictureview"))
        return openByDoubleClick(objectName("picture"), BaseWindowDef::RolePicture, why);
    if (s == QLatin1String("view3d"))
        return openFromMainMenu({QStringLiteral("View"), QStringLiteral("3D View")}, BaseWindowDef::Type3d, -1, why) &&
               waitForObjectInTheMiddle(why);
    if (s == QLatin1String("view3d-scan"))
        return openFromRowMenu(objectName("scan"), {QStringLiteral("View"), QStringLiteral("3D View")},
                               BaseWindowDef::Role3d, why) &&
               waitForObjectInTheMiddle(why);
    if (s == QLatin1String("quickview"))
        return openFromRowMenu(objectName("scan"), {QStringLiteral("View"), QStringLiteral("Quick View")},
                               BaseWindowDef::RoleQuickView, why);
    if (s == QLatin1String("correspondence"))
        return openFromRowMenu(objectName("cluster"), {QStringLiteral("View"), QStringLiteral("Correspondence View")},
                               BaseWindowDef::RoleCorrespondence, why);
    if (s == QLatin1String("overview")) {
        if (!openFromMainMenu({QStringLiteral("View"), QStringLiteral("3D View")}, BaseWindowDef::Type3d, -1, why))
            return false;
        return openFromMainMenu({QStringLiteral("View"), QStringLiteral("Overview Map")}, -1,
                                BaseWindowDef::RoleOverviewMap, why);
    }
    why = QStringLiteral("unknown state \"%1\"").arg(s);
    return false;
}

bool Crawl::stillInState() const
{
    // A replaced workspace is another state, even where a view stayed open.
    if (contextId() != m_context)
        return false;
    if (m_view) {
        const std::vector<BaseViewer *> all = BaseViewer::viewerList();
        if (std::find(all.begin(), all.end(), m_view.get()) == all.end() || !m_view->getWindow())
            return false;
    }
    if (!m_row.isEmpty() && !row(m_row).isValid())
        return false;
    if (isScannerState() && !scannerStateHolds())
        return false;
    // Connected and idle: a scan can be started.
    if (baseState() == QLatin1String("scanner-on") && !scannerItemEnabled(QStringLiteral("Start Scan")))
        return false;
    return Models::instance()->theRoot() != nullptr && tree() != nullptr;
}

void Crawl::closeScannerAdministration()
{
    bool closed = false;
    for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::TypeTree, BaseWindowDef::RoleScannerAdminTree))
        for (QWidget *w = v->getWindow(); w; w = w->parentWidget())
            if (auto *dock = qobject_cast<QDockWidget *>(w)) {
                if (dock->isVisible()) {
                    dock->close();
                    closed = true;
                }
                break;
            }
    if (closed)
        settle();
}

QString Crawl::baseState() const
{
    static const QLatin1String modes("modes-");
    return m_state.startsWith(modes) ? m_state.mid(modes.size()) : m_state;
}

// ---- the states with a scan

bool Crawl::isScannerState() const
{
    return m_state == QLatin1String("scanner-scanning") || m_state == QLatin1String("scanner-scanned");
}

// An item of the Scanner menu as the menu shows it once it is opened.
bool Crawl::scannerItemEnabled(const QString &text) const
{
    for (QAction *a : m_frame->menuBar()->actions())
        if (plain(a->text()) == QLatin1String("Scanner") && a->menu()) {
            emit a->menu()->aboutToShow();
            for (QAction *i : a->menu()->actions())
                if (plain(i->text()) == text)
                    return i->isEnabled();
        }
    return false;
}

namespace {
// An item of the Scanner menu, run by its text.
Item scannerMenuItem(const QString &text)
{
    Item item;
    item.place = QStringLiteral("menu");
    item.path = QStringList{QStringLiteral("Scanner")};
    item.text = text;
    item.id = -1;
    return item;
}
} // namespace

// Scanner > Start Scan as a user chooses it; the scan opens a 2-D view of
// its own, which the state focuses. "scanner-scanning" holds while Stop
// Scan is usable (the scanner holds the scan's lines) and the view shows the
// scan, "scanner-scanned" once the scanner has sent them all, Start Scan is
// usable again and the scan's view has shown every line.
// A scan still running from before the state was lost (or started by an
// item) is stopped first, as a user stops it before going on.
bool Crawl::stopRunningScan(QString &why)
{
    const int bound = int(30000 * testTimeScale());
    // A scan the peer ends on its own is left to end.
    if (m_state != QLatin1String("scanner-scanning"))
        waitUntil([&] { return !scannerItemEnabled(QStringLiteral("Stop Scan")); }, bound / 3);
    if (scannerItemEnabled(QStringLiteral("Stop Scan"))) {
        if (!runItem(scannerMenuItem(QStringLiteral("Stop Scan")), why))
            return false;
        settle();
        if (!waitUntil([&] { return scannerItemEnabled(QStringLiteral("Start Scan")); }, bound)) {
            why = QStringLiteral("Scanner/Start Scan stays grey after Stop Scan");
            return false;
        }
    }
    return true;
}

bool Crawl::scannerIdle()
{
    return waitUntil([&] { return scannerItemEnabled(QStringLiteral("Start Scan")); }, int(30000 * testTimeScale()));
}

bool Crawl::startScan(QString &why)
{
    const int bound = int(30000 * testTimeScale());
    const SeenViewers before = openViewers();
    if (!runItem(scannerMenuItem(QStringLiteral("Start Scan")), why))
        return false;
    waitUntil([&] { return newViewer(before, BaseWindowDef::Type2d, -1) != nullptr; }, bound);
    m_view = newViewer(before, BaseWindowDef::Type2d, -1);
    if (!m_view) {
        why = QStringLiteral("Scanner/Start Scan opened no view of the scan");
        return false;
    }
    if (!waitUntil([&] { return scannerStateHolds(); }, bound)) {
        why = m_state == QLatin1String("scanner-scanning") ? QStringLiteral("Scanner/Stop Scan stays grey after Start Scan")
                                                           : QStringLiteral("the scan did not end");
        return false;
    }
    return focusView(m_view.get()) || (why = QStringLiteral("the scan's view does not take the focus"), false);
}

bool Crawl::scannerStateHolds() const
{
    const bool stop = scannerItemEnabled(QStringLiteral("Stop Scan"));
    const bool scanning = m_state == QLatin1String("scanner-scanning");
    if (scanning != stop || (!scanning && !scannerItemEnabled(QStringLiteral("Start Scan"))))
        return false;
    if (!m_view)
        return true;
    AllocMain lock(true);
    auto *scan = classCast<PtSetObject>(m_view->getObject());
    PointSet *points = scan ? scan->getPointSet() : nullptr;
    if (!points)
        return false;
    // The test's scanner streams: its scan's view shows it once the preview
    // has begun, and the points are then this thread's to use too (what the
    // view's commands act on). A scan is done once the scanner has sent every
    // line and the view has shown them all: the recording lets go of them.
    return scanning ? points->isAvailableToThread() : !(points->stateFlags() & PointSet::Loading);
}

// The state's last click again (its view activated, its row clicked).
bool Crawl::refocus()
{
    QString why;
    if (m_view)
        return focusView(m_view.get());
    if (!m_row.isEmpty())
        return clickRow(m_row, why);
    return reachState(why);
}

// The workspace as the test made it, opened again, and the state walked again.
bool Crawl::resetWorkspace(QString &why)
{
    if (SmartPtr<ModelContext> ctx = Models::instance()->context()) {
        AllocMain lock(ctx.get());
        ctx->setModified(false);
    }
    m_frame->closeAllViewers();
    appServices().closeAllDocuments();
    settle();
    if (!m_pristine.isEmpty()) {
        const QDir from(m_pristine), to(QFileInfo(m_workspace).absolutePath());
        for (const QFileInfo &f : from.entryInfoList(QDir::Files)) {
            QFile::remove(to.filePath(f.fileName()));
            QFile::copy(f.absoluteFilePath(), to.filePath(f.fileName()));
        }
    }
    int rc = 0;
    if (!appServices().OpenDocumentFile(String(m_workspace), &rc)) {
        why = QStringLiteral("the workspace could not be opened again (%1)").arg(rc);
        return false;
    }
    settle();
    if (!reachState(why))
        return false;
    rememberModes();
    return true;
}

void Crawl::rememberModes()
{
    m_modes.clear();
    if (!dynamic_cast<Base3dViewer *>(m_view.get()))
        return;
    // The frame's own refresh of its toolbars (its timer's work).
    m_frame->updateToolBarStates();
    for (QToolBar *bar : m_frame->toolBars())
        if (bar && bar->isVisible())
            for (QAction *a : bar->actions())
                if (a->isCheckable() && a->isChecked() && a->property("zyRadio").toBool())
                    m_modes.push_back(a->data().toInt());
}

void Crawl::restoreModes()
{
    if (m_modes.empty())
        return;
    for (int id : m_modes) {
        m_frame->updateToolBarStates();
        QAction *a = m_frame->commandActions().find(id);
        if (!a || a->isChecked() || !a->isEnabled())
            continue;
        for (QToolBar *bar : m_frame->toolBars())
            if (auto *button = bar && bar->isVisible() ? qobject_cast<QToolButton *>(bar->widgetForAction(a)) : nullptr) {
                click(button, button->rect().center());
                settle();
                break;
            }
    }
}

bool Crawl::reachAfresh(QString &why)
{
    const QString s = baseState();
    if (s.startsWith(QLatin1String("scanner-")) && s != QLatin1String("scanner-off")) {
        QWidget *button = m_frame->findChild<QWidget *>(QStringLiteral("IDD_STATBUTTON_CTRL"));
        if (!button) {
            why = QStringLiteral("no connection button in the status bar");
            return false;
        }
        const auto doubleClick = [&] {
            const QPoint at = button->rect().center();
            mouse(button, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            mouse(button, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            mouse(button, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
            mouse(button, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            settle();
        };
        doubleClick(); // off: the connection ends
        if (!waitUntil(
                [&] {
                    return !scannerItemEnabled(QStringLiteral("Start Scan")) &&
                           !scannerItemEnabled(QStringLiteral("Stop Scan"));
                },
                10000)) {
            why = QStringLiteral("a double click on the connection button left the scanner connected");
            return false;
        }
        doubleClick(); // on: it connects again
    }
    return resetWorkspace(why);
}

// ---- looking

Item Crawl::describe(QAction *a, const QString &place, const QStringList &path) const
{
    Item it;
    it.place = place;
    it.path = path;
    it.text = plain(a->text());
    if (it.text.isEmpty())
        it.text = plain(a->toolTip());
    it.id = a->data().toInt();
    it.enabled = a->isEnabled();
    it.checked = a->isCheckable() ? (a->isChecked() ? QStringLiteral("1") : QStringLiteral("0")) : QStringLiteral("-");
    it.shortcut = a->shortcut().toString(QKeySequence::PortableText);
    it.submenu = a->menu() != nullptr;
    return it;
}

// Records a shown menu and, through the keys a user presses, each of its
// sub-menus as it opens.
void Crawl::lookAtMenu(QMenu *menu, const QString &place, const QStringList &path)
{
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        Item it = describe(a, place, path);
        if (QMenu *sub = a->menu()) {
            if (a->isEnabled()) {
                menu->setActiveAction(a);
                key(menu, Qt::Key_Right);
                if (waitUntil([&] { return sub->isVisible(); }, 5000)) {
                    lookAtMenu(sub, place, path + QStringList{it.text});
                    key(sub, Qt::Key_Left);
                    waitUntil([&] { return !sub->isVisible(); }, 5000);
                    sub->hide();
                    continue;
                }
            }
            m_items.push_back(it); // a grey sub-menu
            continue;
        }
        m_items.push_back(it);
    }
}

namespace {

// Changes the active workspace with `change` and clears its modified mark,
// as a command that forgets to mark would.
void changeUnmarked(const std::function<void(RootObject &)> &change)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    if (!ctx)
        return;
    AllocMain lock(ctx.get());
    if (RootObject *root = ctx->getRoot())
        change(*root);
    ctx->setModified(false);
}

// The first object below `root` that `pick` takes.
Object *firstObject(RootObject &root, const std::function<bool(Object *)> &pick)
{
    Object *found = nullptr;
    LambdaVisitor visit([&](Object *o) {
        if (!found && o != &root && pick(o))
            found = o;
        return 0;
    });
    root.structureVisitor(visit);
    return found;
}

} // namespace

void Crawl::ensureControlMenu()
{
    if (!m_control)
        return;
    QMenuBar *bar = m_frame->menuBar();
    for (QAction *a : bar->actions())
        if (a->menu() && a->menu()->objectName() == QLatin1String("crawlControl"))
            return;
    auto *menu = new QMenu(QStringLiteral("Crawl Control"), bar);
    menu->setObjectName(QStringLiteral("crawlControl"));
    menu->addAction(QStringLiteral("Change an Attribute Unmarked"), [] {
        changeUnmarked([](RootObject &root) {
            if (Object *scan = firstObject(root, [](Object *o) { return classCast<PtSetObject>(o) != nullptr; }))
                if (Attribute *a = scan->getAttribute(String(u"placementtype")))
                    a->assignFrom(String::number(a->getValueString().toQString().toInt() + 1));
        });
    });
    menu->addAction(QStringLiteral("Change a Flag Unmarked"), [] {
        changeUnmarked([](RootObject &root) {
            if (Object *scan = firstObject(root, [](Object *o) { return classCast<PtSetObject>(o) != nullptr; }))
                scan->setObjFlags(scan->getObjFlags() ^ unsigned(Object::Locked));
        });
    });
    menu->addAction(QStringLiteral("Change the Placement Unmarked"), [] {
        changeUnmarked([](RootObject &root) {
            Mat4d<double> m;
            if (Object *placed = firstObject(root, [&](Object *o) { return o->getLocalTrafo(m); })) {
                m.m[12] += 1.0; // a metre along x
                placed->setLocalTrafo(m);
            }
        });
    });
    bar->addMenu(menu);
}

void Crawl::lookAtMainMenu()
{
    ensureControlMenu();
    QMenuBar *bar = m_frame->menuBar();
    for (QAction *top : bar->actions()) {
        QMenu *menu = top->menu();
        if (!menu || !top->isVisible())
            continue;
        QApplication::setActiveWindow(m_frame);
        bar->setActiveAction(top);
        if (!waitUntil([&] { return menu->isVisible(); }, 5000)) {
            m_items.push_back(describe(top, QStringLiteral("menu"), {}));
            continue;
        }
        lookAtMenu(menu, QStringLiteral("menu"), {plain(top->text())});
        key(menu, Qt::Key_Escape);
        menu->hide();
        settle();
    }
}

void Crawl::lookAtToolBars()
{
    // The frame's own refresh of the shown toolbars' buttons (its timer's work).
    m_frame->updateToolBarStates();
    for (QToolBar *bar : m_frame->toolBars()) {
        if (!bar || !bar->isVisible())
            continue;
        const QString name = bar->windowTitle().isEmpty() ? bar->objectName() : bar->windowTitle();
        for (QAction *a : bar->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            if (auto *wa = qobject_cast<QWidgetAction *>(a)) {
                Item it = describe(a, QStringLiteral("toolbar"), {name});
                if (QWidget *w = wa->defaultWidget())
                    it.enabled = w->isEnabled();
                it.submenu = true; // a field: typed into, not clicked
                m_items.push_back(it);
                continue;
            }
            Item it = describe(a, QStringLiteral("toolbar"), {name});
            auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a));
            QMenu *drop = a->menu() ? a->menu() : (button ? button->menu() : nullptr);
            if (drop && button && button->isEnabled()) {
                bool looked = false;
                m_watcher.onMenu = [&](QMenu *m) {
                    lookAtMenu(m, QStringLiteral("toolbar"), {name, it.text});
                    m->hide();
                    looked = true;
                };
                button->showMenu();
                if (!looked && drop->isVisible() && m_watcher.onMenu) {
                    m_watcher.onMenu = nullptr;
                    lookAtMenu(drop, QStringLiteral("toolbar"), {name, it.text});
                    drop->hide();
                    looked = true;
                }
                waitUntil([&] { return looked; }, 5000);
                m_watcher.onMenu = nullptr;
                if (a->menu()) // a button that only opens its drop-down
                    continue;
            }
            m_items.push_back(it);
        }
    }
}

// Opens the context menu of what the state focuses, as a right click there
// does; `handler` gets the menu once it shows. False when none showed.
bool Crawl::openContextMenu(const std::function<void(QMenu *)> &handler)
{
    QWidget *target = nullptr;
    QPoint at;
    if (m_view) {
        target = inputWidget(m_view.get());
        if (target)
            at = QPoint(target->width() / 2, target->height() / 2);
    } else if (!m_row.isEmpty()) {
        if (QTreeView *t = tree()) {
            target = t->viewport();
            at = labelPoint(t, row(m_row));
        }
    }
    if (!target)
        return false;
    // Shift held as the click opens the menu, as a user holds it for the
    // "Special" menu; let go once the menu shows.
    QPointer<QWindow> window = target->window()->windowHandle();
    bool held = false;
    auto letGo = [&] {
        if (held && window)
            qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
        held = false;
    };
    bool shown = false;
    m_watcher.onMenu = [&](QMenu *m) {
        shown = true;
        letGo();
        handler(m);
    };
    if (window) {
        qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        held = true;
    }
    click(target, at, Qt::RightButton);
    waitUntil([&] { return shown && !QApplication::activePopupWidget(); }, 10000);
    m_watcher.onMenu = nullptr;
    letGo();
    if (QWidget *p = QApplication::activePopupWidget())
        p->close();
    return shown;
}

void Crawl::lookAtContextMenu()
{
    if (!m_view && m_row.isEmpty())
        return;
    const bool shown = openContextMenu([this](QMenu *m) {
        lookAtMenu(m, QStringLiteral("context"), {});
        m->hide();
    });
    if (!shown)
        Log::write(Log::Info, kSource, __LINE__, QStringLiteral("%1: no context menu").arg(m_state));
}

// ---- running

// In the shown menu `top`, opens the sub-menus of `subPath` with the keys and
// chooses the item with Enter.
bool Crawl::activate(QMenu *top, const QStringList &subPath, const Item &item)
{
    QMenu *menu = top;
    auto findAction = [](QMenu *m, const QString &text, int id) -> QAction * {
        for (QAction *a : m->actions())
            if (!a->isSeparator() && a->isVisible() && plain(a->text()) == text && (id < 0 || a->data().toInt() == id))
                return a;
        return nullptr;
    };
    // Every open level closes, the top one too: a context menu's exec()
    // returns only when the top closes, and the crawl would wait forever.
    const auto giveUp = [top] {
        for (QWidget *p = QApplication::activePopupWidget(); p; p = QApplication::activePopupWidget())
            p->close();
        top->close();
        return false;
    };
    for (const QString &title : subPath) {
        QAction *a = findAction(menu, title, -1);
        if (!a || !a->menu() || !a->isEnabled())
            return giveUp();
        menu->setActiveAction(a);
        key(menu, Qt::Key_Right);
        QMenu *sub = a->menu();
        if (!waitUntil([&] { return sub->isVisible(); }, 5000))
            return giveUp();
        menu = sub;
    }
    QAction *leaf = findAction(menu, item.text, item.id > 0 ? item.id : -1);
    if (!leaf || !leaf->isEnabled() || leaf->menu())
        return giveUp();
    menu->setActiveAction(leaf);
    key(menu, Qt::Key_Return);
    return true;
}

bool Crawl::runItem(const Item &item, QString &why)
{
    if (item.place == QLatin1String("menu")) {
        ensureControlMenu();
        QMenuBar *bar = m_frame->menuBar();
        for (QAction *top : bar->actions()) {
            if (!top->menu() || plain(top->text()) != item.path.value(0))
                continue;
            QApplication::setActiveWindow(m_frame);
            bar->setActiveAction(top);
            if (!waitUntil([&] { return top->menu()->isVisible(); }, 5000))
                break;
            if (activate(top->menu(), item.path.mid(1), item))
                return true;
            break;
        }
        why = QStringLiteral("no enabled item at %1").arg(item.where());
        return false;
    }
    if (item.place == QLatin1String("key")) {
        // Typed where the keyboard focus is, as a keyboard does.
        const QKeySequence seq = QKeySequence::fromString(item.shortcut, QKeySequence::PortableText);
        if (seq.isEmpty()) {
            why = QStringLiteral("no key");
            return false;
        }
        const QKeyCombination combo = seq[0];
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_frame;
        QPointer<QWidget> alive(target);
        QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
        QApplication::sendEvent(target, &press);
        if (alive) {
            QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers());
            QApplication::sendEvent(alive, &release);
        }
        return true;
    }
    if (item.place == QLatin1String("toolbar")) {
        m_frame->updateToolBarStates();
        for (QToolBar *bar : m_frame->toolBars()) {
            const QString name = bar && !bar->windowTitle().isEmpty() ? bar->windowTitle() : (bar ? bar->objectName() : QString());
            if (!bar || !bar->isVisible() || name != item.path.value(0))
                continue;
            for (QAction *a : bar->actions()) {
                auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a));
                if (!button)
                    continue;
                if (item.path.size() == 1) {
                    if (a->data().toInt() != item.id || plain(a->text().isEmpty() ? a->toolTip() : a->text()) != item.text)
                        continue;
                    if (!button->isEnabled())
                        break;
                    click(button, button->rect().center());
                    return true;
                }
                const QString buttonText = plain(a->text().isEmpty() ? a->toolTip() : a->text());
                if (buttonText != item.path.value(1))
                    continue;
                bool chosen = false, handled = false;
                m_watcher.onMenu = [&](QMenu *m) {
                    chosen = activate(m, item.path.mid(2), item);
                    handled = true;
                };
                button->showMenu();
                if (m_watcher.onMenu) {
                    m_watcher.onMenu = nullptr;
                    if (QMenu *m = a->menu() ? a->menu() : button->menu(); m && m->isVisible())
                        chosen = activate(m, item.path.mid(2), item);
                    handled = true;
                }
                // The handler refers to this frame's locals: it has run before they go.
                waitUntil([&] { return handled; }, 10000);
                if (chosen)
                    return true;
                break;
            }
        }
        why = QStringLiteral("no enabled button at %1").arg(item.where());
        return false;
    }
    bool chosen = false;
    const bool shown = openContextMenu([&](QMenu *m) { chosen = activate(m, item.path, item); });
    if (!chosen)
        why = shown ? QStringLiteral("no enabled item at %1").arg(item.where()) : QStringLiteral("no context menu");
    return chosen;
}

Snapshot Crawl::snapshot(bool marks) const
{
    Snapshot s;
    for (QToolBar *bar : m_frame->findChildren<QToolBar *>())
        if (bar->isVisible())
            s.bars << QStringLiteral("toolbar ") + windowName(bar);
    for (QDockWidget *dock : m_frame->findChildren<QDockWidget *>())
        if (dock->isVisible())
            s.bars << QStringLiteral("pane ") + windowName(dock);
    if (m_frame->statusBar() && m_frame->statusBar()->isVisible())
        s.bars << QStringLiteral("status bar");
    if (QMdiArea *area = m_frame->mdiArea())
        s.tabbed = area->viewMode() == QMdiArea::TabbedView;
    if (marks) {
        CommandActions &actions = m_frame->commandActions();
        actions.updateAll();
        for (int id : actions.ids())
            if (QAction *a = actions.find(id); a && a->isCheckable())
                s.marks[id] = a->isChecked();
    }
    s.windows = shownWindows();
    s.viewers = openViewers();
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    s.context = ctx ? ctx->getID() : -1;
    if (ctx) {
        AllocMain lock(ctx.get());
        s.modified = ctx->isModified();
        if (RootObject *root = ctx->getRoot()) {
            s.hasRoot = true;
            int n = 0;
            LambdaVisitor count([&](Object *) {
                ++n;
                return 0;
            });
            root->structureVisitor(count);
            s.objects = n;
            std::ostringstream text;
            WriteContextBase writing;
            if (filterErrorCode(root->writeTo(text, &writing)) == 0) {
                const std::string t = text.str();
                s.stored = QCryptographicHash::hash(QByteArrayView(t.data(), qsizetype(t.size())), QCryptographicHash::Md5);
            }
        }
    }
    s.status = m_frame->statusBar() ? m_frame->statusBar()->currentMessage() : QString();
    s.title = m_frame->windowTitle();
    s.presentation = m_frame->presentationFlags();
    s.editing = labelEditor() != nullptr;
    snapshotVisible(s);
    return s;
}

// The picture of a 3-D view once its render thread has drawn all it was
// asked for (a camera move ended, nothing left to refine): the crawl waits
// for its frames, the user-interface thread going on meanwhile. Null when
// the thread does not come to rest within the bound (the picture keeps
// changing) or the view gave its viewer up.
QImage settledFrame(Base3dViewer &view)
{
    QPointer<Zy3dv4m8p0i23502t0::OglViewer> ogl = view.getOglViewer();
    const auto resting = [&] { return ogl && ogl->isRenderThreadRunning() && ogl->waitForRenderSleep(false, 0); };
    if (!ogl)
        return {};
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(ogl, &Zy3dv4m8p0i23502t0::OglViewer::frameReady, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(ogl, &QObject::destroyed, &loop, &QEventLoop::quit);
    bound.start(int(5000 * testTimeScale()));
    while (ogl && !resting() && bound.isActive())
        loop.exec();
    return resting() ? ogl->lastFrame() : QImage();
}

void Crawl::snapshotVisible(Snapshot &s) const
{
    s.statusTexts = StatusText::count();
    if (CMFCStatusBarZY *bar = m_frame->statusBarZY())
        s.messagePane = bar->GetPaneText(bar->CommandToIndex(0));
    if (QTreeView *t = tree(); t && t->selectionModel())
        for (const QModelIndex &i : t->selectionModel()->selectedRows())
            s.treeSelection << i.data().toString();
    // A picture that changes on its own (points still arriving) tells
    // nothing: it counts only when two looks agree. A 3-D view draws on its
    // render thread: its picture is the frame that thread draws once all
    // asked for before is in (a camera move ended), not the last one shown.
    if (QWidget *w = m_view ? m_view->getWindow() : nullptr; w && w->isVisible()) {
        auto *view3d = dynamic_cast<Base3dViewer *>(m_view.get());
        const auto look = [w, view3d] {
            const QImage image = view3d ? settledFrame(*view3d) : w->grab().toImage();
            if (image.isNull())
                return QByteArray();
            return QCryptographicHash::hash(
                QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()),
                QCryptographicHash::Md5);
        };
        const QByteArray first = look();
        settle();
        if (!first.isEmpty() && look() == first)
            s.picture = first;
    }
}

QStringList Crawl::judgeVisible(const Snapshot &before, const Snapshot &after) const
{
    QStringList what;
    // A text the program showed, also one that stood there already.
    if (after.statusTexts != before.statusTexts && !StatusText::current().isEmpty())
        what << QStringLiteral("status ") + oneLine(StatusText::current().toQString());
    else if (after.messagePane != before.messagePane && !after.messagePane.isEmpty())
        what << QStringLiteral("status ") + oneLine(after.messagePane);
    if (after.treeSelection != before.treeSelection && after.context == before.context)
        what << QStringLiteral("tree selection ") + oneLine(after.treeSelection.join(QStringLiteral(", ")));
    if (!before.picture.isEmpty() && !after.picture.isEmpty() && after.picture != before.picture)
        what << QStringLiteral("picture");
    return what;
}

QString Crawl::contextMark(const Item &item)
{
    if (item.place != QLatin1String("context") || item.checked == QLatin1String("-") || !stillInState() || !refocus())
        return {};
    QString mark;
    openContextMenu([&](QMenu *top) {
        QMenu *menu = top;
        for (const QString &title : item.path) {
            QAction *sub = nullptr;
            for (QAction *a : menu->actions())
                if (a->menu() && a->isVisible() && a->isEnabled() && plain(a->text()) == title)
                    sub = a;
            if (!sub)
                break;
            menu->setActiveAction(sub);
            key(menu, Qt::Key_Right);
            if (!waitUntil([&] { return sub->menu()->isVisible(); }, 5000))
                break;
            menu = sub->menu();
        }
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && !a->menu() && plain(a->text()) == item.text && a->data().toInt() == item.id)
                mark = a->isCheckable() ? (a->isChecked() ? QStringLiteral("1") : QStringLiteral("0")) : QString();
        for (QWidget *p = QApplication::activePopupWidget(); p; p = QApplication::activePopupWidget())
            p->close();
        top->close();
    });
    return mark;
}

QString Crawl::judge(const Snapshot &before, const Snapshot &after, const QStringList &seen) const
{
    QStringList what = seen;
    for (QWidget *w : after.windows)
        if (!before.windows.count(w))
            what << QStringLiteral("window ") + windowName(w);
    QStringList opened;
    for (const SeenViewer &v : after.viewers)
        if (!among(before.viewers, v.viewer))
            opened << QString::number(v.viewer->getViewerRole());
    if (!opened.isEmpty())
        what << QStringLiteral("view ") + opened.join(QLatin1Char(','));
    // Closed: its window is gone, or the viewer is no longer the one seen.
    int closed = 0;
    for (const SeenViewer &v : before.viewers)
        if (!v.window || std::none_of(after.viewers.begin(), after.viewers.end(), [&](const SeenViewer &a) {
                return a.viewer == v.viewer && a.window == v.window;
            }))
            ++closed;
    if (closed)
        what << QStringLiteral("closed %1 view(s)").arg(closed);
    if (!after.hasRoot)
        what << QStringLiteral("no workspace");
    if (after.editing && !before.editing)
        what << QStringLiteral("label editor");
    if (after.context != before.context)
        what << QStringLiteral("workspace replaced");
    else if (after.objects != before.objects)
        what << QStringLiteral("objects %1 -> %2").arg(before.objects).arg(after.objects);
    else if (after.modified != before.modified)
        what << QStringLiteral("workspace modified");
    const QStringList more = judgeVisible(before, after);
    what << more;
    if (more.filter(QRegularExpression(QStringLiteral("^status "))).isEmpty() && after.status != before.status &&
        !after.status.isEmpty())
        what << QStringLiteral("status ") + oneLine(after.status);
    if (after.title != before.title)
        what << QStringLiteral("title ") + oneLine(after.title);
    if (after.presentation != before.presentation)
        what << QStringLiteral("presentation %1").arg(after.presentation);
    for (const QString &b : after.bars)
        if (!before.bars.contains(b))
            what << QStringLiteral("shown ") + b;
    for (const QString &b : before.bars)
        if (!after.bars.contains(b))
            what << QStringLiteral("hidden ") + b;
    if (after.tabbed != before.tabbed)
        what << (after.tabbed ? QStringLiteral("tabbed documents") : QStringLiteral("windowed documents"));
    for (const auto &[id, on] : after.marks)
        if (const auto it = before.marks.find(id); it != before.marks.end() && it->second != on)
            what << QStringLiteral("%1 %2").arg(on ? QStringLiteral("checked") : QStringLiteral("unchecked"),
                                               UIDispatcher::the().getBindingName(id).toQString());
    return what.isEmpty() ? QStringLiteral("nothing") : what.join(QStringLiteral("; "));
}

void Crawl::cleanUp(const Snapshot &before, const Item &item)
{
    for (QWidget *p = QApplication::activePopupWidget(); p; p = QApplication::activePopupWidget()) {
        p->close();
        settle();
        if (QApplication::activePopupWidget() == p) {
            p->hide();
            break;
        }
    }
    if (QLineEdit *editor = labelEditor())
        key(editor, Qt::Key_Escape);
    // Windows the item opened are closed as their user closes them.
    for (QWidget *w : shownWindows()) {
        if (before.windows.count(w))
            continue;
        QPointer<QWidget> p(w);
        if (w->windowModality() != Qt::NonModal)
            WindowWatcher::answer(w);
        else
            w->close();
        if (!waitUntil([&] { return !p || !p->isVisible(); }, 5000))
            fault(QStringLiteral("%1: %2 left the window \"%3\" that does not close").arg(m_state, item.where(), windowName(w)));
    }
    // Views it opened are closed again, the state's own view stays.
    for (BaseViewer *v : BaseViewer::viewerList())
        if (v != m_view.get() && v->getWindow() && v->getViewerType() != BaseWindowDef::TypeTree &&
            !among(before.viewers, v))
            m_frame->closeViewer(v);
    if (m_frame->presentationFlags() != before.presentation)
        m_frame->setPresentationFlags(before.presentation);
    settle();
}

QString Crawl::runAndJudge(const Item &item)
{
    m_timing = {};
    if (item.id == kAppExit)
        return QStringLiteral("not run: ends the program (the crawl ends through the same close)");
    if (item.submenu)
        return QStringLiteral("not run: a field or sub-menu");
    // One item or a few, to look into what they do alone.
    static const QRegularExpression only(
        QRegularExpression::anchoredPattern(qEnvironmentVariable("ZY_CRAWL_ONLY", QStringLiteral(".*"))));
    if (!only.match(item.place + QLatin1Char(':') + item.where()).hasMatch())
        return QStringLiteral("not run: left out");
    QString why;
    // In scanner-on a scan an item started (Start Scan, the automatic scans)
    // ends before the next item, as its user lets it end or stops it.
    if (baseState() == QLatin1String("scanner-on") && !stopRunningScan(why))
        why.clear(); // the state is then lost, and reached again below
    if (!stillInState() || !refocus()) {
        if (!resetWorkspace(why)) {
            fault(QStringLiteral("%1: the state cannot be reached again before %2: %3").arg(m_state, item.where(), why));
            m_lost = true;
            return QStringLiteral("not run: state lost");
        }
    }
    // A key's own evaluation is what is tested: nothing refreshes the
    // actions before it.
    const bool marks = item.place != QLatin1String("key");
    if (marks)
        restoreModes();
    // A context menu's switch is judged against its mark just before the run:
    // an item run since the menus were looked at may have turned it (placing
    // fixes scans).
    const bool contextSwitch = item.place == QLatin1String("context") && item.checked != QLatin1String("-");
    QString markBefore = contextSwitch ? contextMark(item) : QString();
    if (markBefore.isEmpty())
        markBefore = item.checked;
    // The mark is judged per item: whatever an item before it changed was
    // marked then. The title loses its '*' on a queued update: let it come
    // before the snapshot, or the item is credited with the new title.
    bool unmarked = false;
    if (SmartPtr<ModelContext> ctx = Models::instance()->context()) {
        AllocMain lock(ctx.get());
        unmarked = ctx->isModified();
        ctx->setModified(false);
    }
    if (unmarked)
        settle();
    const Snapshot before = snapshot(marks);
    m_watcher.take();
    QString label = QStringLiteral("%1 %2 %3").arg(m_state, item.place, item.where());
    std::printf("crawl: run %s\n", qPrintable(label));
    std::fflush(stdout);
    Log::write(Log::Info, kSource, __LINE__, QStringLiteral("run %1").arg(label));
    m_responsive->setItem(label);
    bool ran = false;
    QElapsedTimer took;
    took.start();
    m_responsive->measure(true);
    try {
        ran = runItem(item, why);
        settle();
        // A page handed to the desktop's opener is the item's until the
        // opener ended: a failure it tells is what the item showed.
        waitUntil([] { return !openOnDesktopPending(); }, int(10000 * testTimeScale()));
        settle();
        waitUntil([] { return !QApplication::activeModalWidget(); }, 20000);
        settle();
        // In scanner-on the scan or test an item started is let end (the
        // scanner peer ends it at once): what it showed is judged then.
        if (ran && baseState() == QLatin1String("scanner-on")) {
            waitUntil([&] { return scannerItemEnabled(QStringLiteral("Start Scan")); }, int(10000 * testTimeScale()));
            settle();
        }
    } catch (const std::exception &e) {
        fault(QStringLiteral("%1: an exception left the command: %2").arg(label, QString::fromUtf8(e.what())));
    } catch (...) {
        fault(QStringLiteral("%1: an exception left the command").arg(label));
    }
    m_responsive->measure(false);
    if (ran)
        m_timing = {took.elapsed(), m_responsive->stall()};
    if (QWidget *stuck = QApplication::activeModalWidget())
        fault(QStringLiteral("%1: the modal window \"%2\" does not close").arg(label, windowName(stuck)));
    QString result = QStringLiteral("not run: ") + why;
    if (ran) {
        const Snapshot after = snapshot(marks);
        result = judge(before, after, m_watcher.take());
        m_stored = storedEffect(before, after);
    }
    // A context menu's switch shows its new mark when the menu opens again.
    if (ran && contextSwitch) {
        const QString mark = contextMark(item);
        if (!mark.isEmpty() && mark != markBefore) {
            const QString turned = QStringLiteral("%1 %2").arg(
                mark == QLatin1String("1") ? QStringLiteral("checked") : QStringLiteral("unchecked"), item.text);
            result = result == QLatin1String("nothing") ? turned : result + QStringLiteral("; ") + turned;
        }
    }
    // A switch the item turned is turned back, as its user would.
    if (ran && item.checked != QLatin1String("-")) {
        QString again;
        m_responsive->setItem(label + QStringLiteral(" (back)"));
        refocus();
        runItem(item, again);
        settle();
        waitUntil([] { return !QApplication::activeModalWidget(); }, 20000);
    }
    m_responsive->setItem(QString());
    cleanUp(before, item);
    for (const QString &f : m_responsive->takeFreezes())
        fault(QStringLiteral("the user-interface thread froze: ") + f);
    return result;
}

QString Crawl::storedEffect(const Snapshot &before, const Snapshot &after)
{
    if (before.context != after.context || before.stored.isEmpty() || after.stored.isEmpty())
        return QStringLiteral("-");
    if (before.stored == after.stored)
        return QStringLiteral("same");
    return after.modified ? QStringLiteral("marked") : QStringLiteral("unmarked");
}

void Crawl::write(const Item &item, const QString &result)
{
    const String command = item.id > 0 ? UIDispatcher::the().getBindingName(item.id) : String();
    const bool registered = item.id > 0 && UIDispatcher::the().getCommand(item.id) != nullptr;
    QTextStream out(&m_record);
    out << m_state << '\t' << item.place << '\t' << oneLine(item.where()) << '\t'
        << (command.isEmpty() ? QStringLiteral("#%1").arg(item.id) : command.toQString()) << '\t'
        << (registered ? '1' : '0') << '\t' << (item.enabled ? '1' : '0') << '\t' << item.checked << '\t'
        << oneLine(item.text) << '\t' << item.shortcut << '\t' << oneLine(result);
    // How long it ran and the user-interface thread's longest stall
    // meanwhile, with that thread's processor time in the stall (ms).
    if (m_timing.runMs >= 0)
        out << '\t' << m_timing.runMs << '\t' << qRound64(m_timing.stall.waited * 1000) << '\t'
            << qRound64(m_timing.stall.busy * 1000);
    else
        out << "\t\t\t";
    out << '\t' << std::exchange(m_stored, QStringLiteral("-")) << '\n';
    m_timing = {};
    out.flush();
    m_record.flush();
}

QString Crawl::run()
{
    m_workspace = qEnvironmentVariable("ZY_CRAWL_WORKSPACE");
    m_pristine = qEnvironmentVariable("ZY_CRAWL_PRISTINE");
    const bool runItems = qEnvironmentVariable("ZY_CRAWL_RUN", QStringLiteral("1")) != QLatin1String("0");
    m_record.setFileName(m_recordPath);
    if (!m_record.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return QStringLiteral("the record %1 cannot be written").arg(m_recordPath);
    Responsiveness responsive;
    m_responsive = &responsive;

    // The state itself is the record's first line; whether a state a user
    // cannot reach is a fault is the caller's to judge.
    QString why;
    Item stateLine;
    stateLine.place = QStringLiteral("state");
    stateLine.text = QStringLiteral("reached");
    stateLine.checked = QStringLiteral("-");
    stateLine.enabled = reachState(why);
    write(stateLine, stateLine.enabled ? QStringLiteral("reached") : QStringLiteral("not reached: ") + why);
    if (!stateLine.enabled) {
        m_record.close();
        m_frame->closeAllViewers();
        return {};
    }
    const std::set<QWidget *> startWindows = shownWindows();
    rememberModes();

    // The accelerators first, while no menu has been opened in the state: a
    // key evaluates its command when pressed.
    std::vector<Item> keys;
    for (int id : m_frame->commandActions().ids()) {
        QAction *a = m_frame->commandActions().find(id);
        if (!a || a->shortcut().isEmpty() || id == kAppExit)
            continue;
        Item it = describe(a, QStringLiteral("key"), {});
        it.path = QStringList{it.shortcut};
        it.checked = QStringLiteral("-");
        keys.push_back(it);
    }
    for (Item &it : keys) {
        // What a user sees of the item when the key is pressed does not
        // matter to the key: it is always pressed.
        const bool shownEnabled = it.enabled;
        it.enabled = true;
        const QString result = runItems ? runAndJudge(it) : QStringLiteral("not run");
        it.enabled = shownEnabled;
        write(it, result);
        if (m_lost)
            break;
    }
    if (!stillInState() || !refocus()) {
        QString again;
        if (!resetWorkspace(again))
            return QStringLiteral("%1: the state is not reached again after the keys: %2").arg(m_state, again);
    }

    // What the user finds, before anything runs.
    lookAtMainMenu();
    refocus();
    lookAtToolBars();
    refocus();
    lookAtContextMenu();
    Log::write(Log::Info, kSource, __LINE__, QStringLiteral("%1: %2 items").arg(m_state).arg(m_items.size()));

    for (const Item &item : m_items) {
        QString result = QStringLiteral("not run: grey");
        if (item.enabled && runItems && m_lost)
            result = QStringLiteral("not run: state lost");
        else if (item.enabled && runItems) {
            result = runAndJudge(item);
            // Made grey by an item before it (the compensation data cleared,
            // say): tried once more in the state walked from its start.
            if (!m_lost && (result.startsWith(QLatin1String("not run: no enabled")) ||
                            result == QLatin1String("not run: no context menu"))) {
                QString why;
                if (reachAfresh(why))
                    result = runAndJudge(item);
                else
                    result += QStringLiteral(" (and the state walked from its start: %1)").arg(why);
            }
        }
        else if (item.enabled)
            result = QStringLiteral("not run");
        write(item, result);
    }

    // Nothing but what the state began with stays open.
    settle();
    for (QWidget *w : shownWindows())
        if (!startWindows.count(w) && w != m_frame)
            fault(QStringLiteral("%1: the window \"%2\" is left open").arg(m_state, windowName(w)));
    m_responsive = nullptr;
    m_record.close();
    return m_faults.join(QLatin1Char('\n'));
}

} // namespace

QString runCommandCrawl(CMainFrame *frame)
{
    const QString state = qEnvironmentVariable("ZY_CRAWL_STATE");
    const QString record = qEnvironmentVariable("ZY_CRAWL_RECORD");
    if (!frame || state.isEmpty() || record.isEmpty())
        return QStringLiteral("the crawl needs the main window, ZY_CRAWL_STATE and ZY_CRAWL_RECORD");
    Crawl crawl(frame, state, record);
    return crawl.run();
}
