/*
 * Runs the program's main window: it routes commands, assembles menus and toolbars, hosts
 * documents and docked viewers, and fills the status bar. LoadFrame, called after construction,
 * creates the document area, status bar, observers and refresh timer, then assembles the menus. A
 * command id is offered to the active viewer, then to the frame's own cases, the plug-ins and last
 * the dispatcher. The kind of the current viewer, kept in m_currentViewerKind, decides which
 * toolbars show and which indicator set is installed. Closing first settles unsaved work, then
 * closes the documents and finally quits the application.
 */
#include "MainFrm.h"

#include <document/AppServices.h>
#include <document/AppDoc.h>
#include <frame/ChildFrm.h>
#include <frame/DlgAboutApp.h>
#include <frame/FloatingToolbar.h>
#include <frame/TaskMenuItems.h>
#include <frame/ViewerPane.h>

#include <zybase/File.h>
#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/PaneCommand.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/StatusText.h>
#include <zylib/ui/UserInterfaceState.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QFileInfo>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QWidgetAction>
#include <zybase/QueuedCall.h>

using namespace Zy;

namespace {

// What the plug-ins see of the program: their status controls go through the
// application interface, which takes only a control whose id names a
// command; the status bar is the frame's that set it up.
class ApplicationStatusHost : public PluginHost
{
public:
    // Set by LoadFrame and cleared by the frame's destructor; null outside that span, when
    // getStatusBar answers null.
    CMainFrame *frame = nullptr;
    bool addStatusCtrl(QWidget *control, int width, const String &caption, int position) override
    {
        AppInterface *app = AppInterface::the();
        // The interface answers 0 for success, which becomes true here; without an application the
        // control is refused.
        return app && app->addStatusCtrl(control, width, caption, position) == 0;
    }
    QWidget *getStatusBar() override { return frame ? frame->getStatusBar() : nullptr; }
};

ApplicationStatusHost &statusHost()
{
    // Made at first use and kept until the program ends, so it outlives the frame. That is why the
    // destructor has to clear the pointer.
    static ApplicationStatusHost host;
    return host;
}

// Ids of the program's resources (resource.h) the frame knows by value.
enum : int {
    // The 57xxx ids and 59393 are compared with command ids as they stand. The 45xxx toolbar ids
    // are local to the program's module and must pass through getGlobalID or getLocalID before a
    // comparison.
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_MRU_FILE1 = 57616,
    ID_WINDOW_NEW = 57648,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57651,
    ID_HELP_INDEX = 57666,
    ID_HELP_FINDER = 57667,
    ID_HELP_USING = 57668,
    ID_HELP = 57670,
    ID_DEFAULT_HELP = 57671,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VIEW_TOOLBAR2D = 45086,
    ID_VIEW_TOOLBAR_FIRST = 45131,
    ID_VIEW_TOOLBAR3D = 45293,
    ID_VIEW_TOOLBAR_EXPERIMENTAL = 45295,
    ID_VIEW_TOOLBARCORRESPONDENCEVIEW = 45622,
};

const char *const kMainMenu = "MainMenu";

// Tells the frame when the set of active UI modes (application attribute
// 142) changes; the frame rebuilds its menus later, never inside the notice.
class ModesObserver : public Observer
{
public:
    explicit ModesObserver(CMainFrame *frame) : m_frame(frame) {}
    int changedNotify(Observer *changed, Observer *source) override
    {
        auto *attr = classCast<Attribute>(changed);
        // The container that holds the attribute (a CustAttr may name
        // another owner as its location).
        if (attr && attr->getNumber() == AppInterface::AttrUIModes &&
            attr->Attribute::getLocation() == AppInterface::the()) {
            // Any thread: the rebuild is queued to the frame's thread and
            // dropped when the frame is gone by then.
            QPointer<CMainFrame> frame = m_frame;
            if (frame)
                Zy::invokeQueued(
                    frame, [frame] { if (frame) frame->OnUpdateFrameMenu(); });
            return Done;
        }
        // Changes of other attributes, or of an attribute held elsewhere, keep the base class's
        // treatment.
        return Observer::changedNotify(changed, source);
    }

private:
    QPointer<CMainFrame> m_frame;
};

// The queued title update: does nothing when the frame is gone.
class UpdateTitleFunctor : public GenericFunctor
{
public:
    UpdateTitleFunctor(CMainFrame *frame, bool flag) : m_frame(frame), m_flag(flag) {}
    void work() override
    {
        if (m_frame)
            m_frame->OnUpdateFrameTitle(m_flag);
    }

private:
    // Guarded because the functor can wait in the queue longer than the frame lives.
    QPointer<CMainFrame> m_frame;
    bool m_flag;
};

// A doubled ampersand stands for a real one, so it is parked as \x01 while the single ones are
// removed. "Save && &Close" becomes "Save \x01 Close" and then "Save & Close".
QString withoutMnemonics(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

} // namespace

// The frame as the presentation states see it. Docking bar 2k holds the
// toolbars of a side, bar 2k+1 its dock widgets (top, left, right, bottom).
class CMainFrame::Window : public PresentationWindow
{
public:
    explicit Window(CMainFrame *f) : m_f(f) {}
    bool isFrameVisible() const override { return m_f->isVisible(); }
    Qt::WindowStates frameStates() const override { return m_f->windowState(); }
    QRect frameGeometry() const override
    {
        // While the frame is maximised or full screen, geometry() is the enlarged rectangle. The
        // normal one is reported instead, so that restoreFrame can put it back.
        return m_f->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen) ? m_f->normalGeometry()
                                                                                 : m_f->geometry();
    }
    void showFullScreen() override { m_f->showFullScreen(); }
    void restoreFrame(Qt::WindowStates states, const QRect &rect) override
    {
        // The order matters: the rectangle must be set while the frame is in its normal state, so
        // that it becomes the size the frame returns to. The maximised or minimised state is put
        // on top of it afterwards.
        m_f->showNormal();
        m_f->setGeometry(rect);
        if (states & Qt::WindowMaximized)
            m_f->showMaximized();
        else if (states & Qt::WindowMinimized)
            m_f->showMinimized();
    }
    // isHidden() tells the bar's own setting. isVisible() would also be false whenever the whole
    // frame is hidden, and a bar that is switched on would be taken for one switched off.
    bool isMenuBarVisible() const override { return !m_f->menuBar()->isHidden(); }
    void setMenuBarVisible(bool on) override { m_f->menuBar()->setVisible(on); }
    // Searches for the bar because QMainWindow::statusBar() creates one when there is none, so
    // asking through it would change the answer.
    bool hasStatusBar() const override { return m_f->findChild<QStatusBar *>() != nullptr; }
    bool isStatusBarVisible() const override { return !m_f->statusBar()->isHidden(); }
    void setStatusBarVisible(bool on) override { m_f->statusBar()->setVisible(on); }
    QWidget *activeChild() const override { return m_f->m_mdi ? m_f->m_mdi->activeSubWindow() : nullptr; }
    std::vector<QWidget *> barWidgets(int bar) const override
    {
        // Both tables must keep the order top, left, right, bottom. Bar 5, for example, is side 5
        // / 2 = 2 with an odd number: the dock widgets on the right. The number must lie between 0
        // and 7, as the tables are read without a check.
        static const Qt::ToolBarArea tbAreas[] = {Qt::TopToolBarArea, Qt::LeftToolBarArea, Qt::RightToolBarArea,
                                                  Qt::BottomToolBarArea};
        static const Qt::DockWidgetArea dockAreas[] = {Qt::TopDockWidgetArea, Qt::LeftDockWidgetArea,
                                                       Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea};
        std::vector<QWidget *> out;
        const int side = bar / 2;
        if (bar % 2 == 0) {
            for (QToolBar *t : m_f->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
                if (m_f->toolBarArea(t) == tbAreas[side])
                    out.push_back(t);
        } else {
            for (QDockWidget *d : m_f->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (m_f->dockWidgetArea(d) == dockAreas[side])
                    out.push_back(d);
        }
        return out;
    }

private:
    CMainFrame *m_f;
};

namespace {
// The fixed indicator tables views address their panes by.
const int kIds2d[] = {0, 45225, 45222, 45221, 45223};
// Ids, tips and widths run in parallel: index 2 of the planar tables is pane 45222 with tip 6504
// and width 160. Entry 0 with id 0 is the message pane, so a view's own panes count from 1.
const int kTips2d[] = {0, 0, 6504, 6505, 6506};
const int kWidths2d[] = {0, 120, 160, 220, 114};
// Read like the planar tables: index 4 is pane 45523 with tip 45524 and width 148.
const int kIds3d[] = {0, 45227, 45228, 45251, 45523, 45229, 45230};
const int kTips3d[] = {0, 6507, 6508, 0, 45524, 6509, 6510};
const int kWidths3d[] = {0, 128, 128, 96, 148, 56, 56};

// The shared N makes the compiler refuse tables of different length. The set is a copy that
// addStatusCtrl may extend, while the fixed tables keep the numbering the views use.
template <size_t N>
CMainFrame::IndicatorSet makeSet(const int (&ids)[N], const int (&tips)[N], const int (&widths)[N])
{
    return {{ids, ids + N}, {tips, tips + N}, {widths, widths + N}};
}

const char *const kToolBar2d = "ToolBar2d";
const char *const kToolBar3d = "ToolBar3d";
const char *const kToolBarCorrespondence = "ToolBarCorrespondenceView";
// Shown and hidden as a group by switchViewerKind. findToolBar ignores case, so the spelling need
// only match the toolbar's name apart from that.
const char *const kModeToolBars[] = {"ToolBar#PointSelection", "ToolBar#Measurement", "ToolBar#IdentifyObjects",
                                     "ExperimentalToolbar"};
const char *const kMainToolBar = "ToolBar";

// The scanner's views, which hide the main and mode toolbars.
bool isScannerKind(int kind)
{
    return kind == BaseWindowDef::RoleScannerUI || kind == BaseWindowDef::RoleScannerAdminTree;
}

// The scan the active 2-D view shows; none for a picture's view.
SmartPtr<PtSetObject> scanOfActiveView2d()
{
    BaseViewer *v = BaseViewer::getActiveViewer();
    if (!v || v->getViewerType() != BaseWindowDef::Type2d)
        return nullptr;
    AllocMain lock(true, Models::instance()->context());
    // The cast gives null for an object that is no scan. The returned reference keeps the scan
    // alive after the lock has ended.
    return SmartPtr<PtSetObject>(classCast<PtSetObject>(v->getObject()));
}
} // namespace

CMainFrame::CMainFrame(QWidget *parent)
    : QMainWindow(parent), m_actions(this, getResourceModule()), m_presentationWindow(std::make_unique<Window>(this))
{
    setObjectName(QStringLiteral("MainFrame"));
    m_indicators2d = makeSet(kIds2d, kTips2d, kWidths2d);
    m_indicators3d = makeSet(kIds3d, kTips3d, kWidths3d);
    // A placeholder that LoadFrame replaces with the application's name, provided nobody has set
    // another title in between.
    setWindowTitle(QStringLiteral("$(APPNAME)"));
    // Menu items, buttons and accelerator keys made by m_actions enter the same route as
    // executeCommandSync, so a command behaves alike from each of them.
    m_actions.setTriggerHandler([this](int id) { OnCmdMsg(id); });
    m_actions.setStateSource([] { return currentStateContext(); });
    m_actions.setUpdateHook([this](QAction *a, int id, StateContext *state) { return updateFrameCommand(a, id, state); });
    // The menu bar and its menus take the keyboard focus while a user walks
    // them with keys; the widget they took it from keeps it in the user's eyes.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && !qobject_cast<QMenuBar *>(now) && !qobject_cast<QMenu *>(now))
            m_focusBeforeMenu = now;
    });
}

// Asked when the state of "new window" is worked out. Opening a menu can move the focus off the
// view, and the item would then be disabled just when the user looks at it.
QWidget *CMainFrame::keyboardFocusWidget() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && (qobject_cast<QMenuBar *>(focus) || qobject_cast<QMenu *>(focus)))
        return m_focusBeforeMenu;
    return focus;
}

CMainFrame::~CMainFrame()
{
    // The listener holds a plain pointer to the status bar, a child of this frame, so it must be
    // removed before the base class deletes the children.
    if (m_statusListener)
        StatusText::removeListener(m_statusListener);
    if (m_modesObserver) {
        AllocMainAll lock(true);
        if (AppInterface *app = AppInterface::the())
            if (Attribute *a = app->getAttribute(AppInterface::AttrUIModes))
                a->rmObserver(m_modesObserver.get());
    }
    // Withdraws the host only while it still serves this frame; a frame that registered itself
    // later stays connected.
    if (PluginManager::the().host() == &statusHost() && statusHost().frame == this) {
        PluginManager::the().setHost(nullptr);
        statusHost().frame = nullptr;
    }
    // m_observedTasks is set only after m_tasksObserver has been made, so the observer exists
    // whenever this test passes.
    if (m_observedTasks) {
        AllocMain lock(true);
        m_observedTasks->rmObserver(m_tasksObserver.get());
    }
}

// Takes 7/8 of the width, centred, and 4/5 of the height, with a third of the free height above. A
// work area of 1920 x 1040 at 0,0 gives width 1680, x 120, height 832 and y 2 * 104 / 3 = 69.
// Right and bottom are computed from the size because QRect::right() and bottom() are one less.
QRect CMainFrame::firstGeometry(const QRect &work)
{
    const int left = work.left(), top = work.top();
    const int right = work.left() + work.width(), bottom = work.top() + work.height();
    const int width = (right - left) * 7 / 8;
    const int x = left + (right - width - left) / 2;
    const int height = (bottom - top) * 4 / 5;
    const int y = top + 2 * ((bottom - height - top) / 2) / 3;
    return QRect(x, y, width, height);
}

bool CMainFrame::LoadFrame()
{
    // Only the untouched placeholder is replaced, so a title set before loading survives until
    // OnUpdateFrameTitle at the end.
    if (windowTitle().compare(QStringLiteral("$(APPNAME)"), Qt::CaseInsensitive) == 0)
        if (AppInterface *app = AppInterface::the())
            setWindowTitle(QString::fromUtf16(app->getAppName()));
    // Without a usable screen the frame takes a fixed size and leaves its position to the system.
    if (QScreen *screen = QGuiApplication::primaryScreen(); screen && screen->availableGeometry().isValid())
        setGeometry(firstGeometry(screen->availableGeometry()));
    else
        resize(1280, 800);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiClient"));
    // Starts with tabs; the stored application setting is applied further down and may switch to
    // separate windows.
    m_mdi->setViewMode(QMdiArea::TabbedView);
    m_mdi->setDocumentMode(true);
    m_mdi->setTabsClosable(true);
    m_mdi->setTabsMovable(true);
    watchMdiTabs();
    setCentralWidget(m_mdi);
    // Docking on all sides, nested and tabbed.
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);
    m_statusBar = new CMFCStatusBarZY(getResourceModule(), this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(m_statusBar);
    installIndicators(m_indicators2d);
    statusBar()->showMessage(tr("Ready"));
    // Status texts come from any thread; the bar shows them on its own.
    QStatusBar *bar = statusBar();
    // The text is converted in the thread that reports it, and the bar is touched only in the
    // queued call. The listener's handle is kept because the destructor needs it to remove the
    // listener.
    m_statusListener = StatusText::addListener([bar](const String &text) {
        Zy::invokeQueued(bar, [bar, t = text.toQString()] { bar->showMessage(t); });
    });
    setAcceptDrops(true);
    installMenuLook();
    // The frame is entered before the host is handed over, so a plug-in that asks for the status
    // bar at once finds it.
    statusHost().frame = this;
    PluginManager::the().setHost(&statusHost());
    if (AppInterface *app = AppInterface::the())
        setMdiTabs(app->intAttr(AppInterface::AttrTabbedDocuments) != 0);

    // The UI modes are observed; a change rebuilds menus and toolbars.
    m_modesObserver = new ModesObserver(this);
    {
        // Adding and removing this observer both happen under the AllocMainAll lock; the
        // destructor takes the same one.
        AllocMainAll lock(true);
        if (AppInterface *app = AppInterface::the())
            if (Attribute *a = app->getAttribute(AppInterface::AttrUIModes))
                a->addObserver(m_modesObserver.get(), 100, 1, true);
    }

    // Button states are polled four times a second, because nothing here tells the frame when a
    // command's state changes. Work added to the timeout must therefore stay cheap.
    m_toolBarTimer = new QTimer(this);
    m_toolBarTimer->setInterval(250);
    connect(m_toolBarTimer, &QTimer::timeout, this, &CMainFrame::updateToolBarStates);
    m_toolBarTimer->start();

    UIDispatcher::the().loadAllBindings();
    OnUpdateFrameMenu();
    OnUpdateFrameTitle();
    return true;
}

// ---- command routing

SmartPtr<StateContext> CMainFrame::currentStateContext()
{
    // Without a model context a state is still made, from null, so callers need not treat a closed
    // workspace as a case of its own.
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    if (!ctx)
        return userInterfaceState(nullptr);
    // The lock is held only while the state is made: the workspace's state
    // with the active viewer and the current selection.
    AllocMain lock(true, ctx);
    return userInterfaceState(ctx->getStateContext());
}

bool CMainFrame::OnCmdMsg(int id)
{
    // The active viewer comes first and can take an id the frame also knows, so a view may give a
    // command its own meaning.
    if (BaseViewer *viewer = BaseViewer::getActiveViewer(); viewer && viewer->onCommand(id))
        return true;
    // Two answers are told apart here: the return value says the id belongs to the frame, handled
    // says whether it did anything. A save without an open workspace ends here with false and is
    // not passed on to plug-ins or the dispatcher.
    bool handled = false;
    if (onFrameCommand(id, handled))
        return handled;
    // Any answer but 0 means that a plug-in took the command.
    if (PluginManager::the().routeCommand(unsigned(id), 0, nullptr, nullptr) != 0)
        return true;
    if (id >= UIDispatcher::FirstCommandId && id <= UIDispatcher::LastCommandId)
        return OnDispatchCommand(id);
    return false;
}

// Runs a registered command against the present state. False means that the id is unknown or the
// command is not enabled; true means that it was started, whatever came of it.
bool CMainFrame::OnDispatchCommand(int id)
{
    Command *command = UIDispatcher::the().getCommand(id);
    if (!command)
        return false;
    SmartPtr<StateContext> state = currentStateContext();
    // Evaluated again at the moment of running, because the state shown on a button may be up to a
    // timer tick old and shortcuts or code can send the id without any button.
    if (command->evaluated(state.get()).accessibility != Enabled)
        return false;
    // A framework exception raised by the command is reported when it ends;
    // it never reaches the event loop.
    runCommand(*command, state.get()); // the answered object is dropped
    return true;
}

Evaluation CMainFrame::OnUpdateDispatchCommand(int id, QAction *a, bool statusPane)
{
    SmartPtr<StateContext> state = currentStateContext();
    if (state && !statusPane)
        state->updatePointLockingState();
    return CommandActions::applyEvaluation(a, id, state.get(), statusPane);
}

QString CMainFrame::GetMessageString(int id) const
{
    return m_actions.promptText(id).toQString();
}

QString CMainFrame::GetToolTipText(int id) const
{
    return m_actions.toolTipText(id).toQString();
}

// May be called from any thread and answers when the command has ended. In the main thread it runs
// directly, since waiting there for its own event loop would never end.
bool CMainFrame::executeCommandSync(int id)
{
    if (MainThreadIdContainer::isMainThread())
        return OnCmdMsg(id);
    bool result = false;
    // The lambda writes to a local variable by reference, which holds only because the call blocks
    // until it has run. A caller must not hold a lock that the command needs, or both threads
    // would wait for each other.
    Zy::invokeBlocking(this, [this, id, &result] { result = OnCmdMsg(id); });
    return result;
}

// Ties the box to a dispatcher command. Choosing an entry or changing the edit text sends the id
// straight to OnDispatchCommand, without asking viewers or plug-ins first. Typing therefore runs
// the command at each changed character.
void CMainFrame::bindComboBox(QComboBox *box, int id)
{
    if (!box)
        return;
    CommandActions::setControlId(box, id);
    connect(box, qOverload<int>(&QComboBox::activated), this, [this, id](int) { OnDispatchCommand(id); });
    connect(box, &QComboBox::editTextChanged, this, [this, id](const QString &) { OnDispatchCommand(id); });
}

// Puts a combo box in the place of the plain button with this id. Null comes back when the toolbar
// or the button is missing or make declines, and the toolbar is then left as it was.
QComboBox *CMainFrame::toolBarComboBox(const QString &barName, int id, const std::function<QComboBox *(int id)> &make)
{
    QToolBar *bar = findToolBar(barName);
    if (!bar || id < 0)
        return nullptr;
    for (QAction *a : bar->actions()) {
        if (a->data().toInt() != id)
            continue;
        // The button was replaced by an earlier call: its box is handed out again and make is not
        // called a second time.
        if (auto *wa = qobject_cast<QWidgetAction *>(a))
            return qobject_cast<QComboBox *>(wa->defaultWidget());
        QComboBox *box = make(id);
        if (!box)
            return nullptr;
        CommandActions::setControlId(box, id);
        auto *wa = new QWidgetAction(bar);
        wa->setData(id);
        wa->setDefaultWidget(box);
        // The widget goes in before the old action comes out, because the old action marks the
        // position. The function returns right after this change and does not walk the altered
        // toolbar any further.
        bar->insertAction(a, wa);
        bar->removeAction(a);
        return box;
    }
    return nullptr;
}

void CMainFrame::updateToolBarStates()
{
    QList<QAction *> shown;
    // Hidden toolbars are left out to spare the evaluation of their commands.
    for (const auto &e : m_toolBars)
        if (e.second.bar && e.second.bar->isVisible())
            shown += e.second.bar->actions();
    if (!shown.isEmpty())
        m_actions.update(shown);
    // Outside the test above, so the task row is refreshed even while no toolbar shows.
    updateTaskMenuItems();
}

// The frame's own ids: answers true when the id is one of them.
bool CMainFrame::onFrameCommand(int id, bool &handled)
{
    // Assumed true; the cases lower it when there was nothing to act on. Only an id that is not
    // the frame's leaves with a return value of false.
    handled = true;
    switch (id) {
    case ID_FILE_NEW:
        appServices().OnFileNew();
        OnUpdateFrameTitle();
        return true;
    case ID_FILE_OPEN:
        appServices().OnFileOpen();
        return true;
    case ID_FILE_CLOSE:
        handled = GetActiveDocument() != nullptr;
        if (handled)
            fileClose();
        return true;
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
        handled = GetActiveDocument() != nullptr;
        if (handled)
            fileSave(id == ID_FILE_SAVE_AS);
        return true;
    // Without a planar view of a scan the id still counts as the frame's own, but as not handled.
    case ID_WINDOW_NEW: {
        // A second view of the scan the active 2-D view shows.
        SmartPtr<PtSetObject> scan = scanOfActiveView2d();
        handled = scan != nullptr;
        if (scan)
            appServices().createView2d(scan);
        return true;
    }
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
        handled = canArrangeWindows();
        if (handled && id == ID_WINDOW_CASCADE)
            m_mdi->cascadeSubWindows();
        else if (handled)
            m_mdi->tileSubWindows();
        return true;
    case ID_VIEW_STATUS_BAR:
        // The argument is read before the call, so this toggles the bar.
        statusBar()->setVisible(statusBar()->isHidden());
        return true;
    case ID_APP_EXIT:
        // Goes through closeEvent, where the user can still cancel.
        close();
        return true;
    case ID_HELP_INDEX:
    case ID_HELP_FINDER:
    case ID_HELP_USING:
    case ID_HELP:
    case ID_DEFAULT_HELP:
        handled = appServices().openHelp();
        return true;
    case ID_APP_ABOUT: {
        DlgAboutApp about(this);
        about.exec();
        return true;
    }
    default:
        if (id >= CTaskMenuItem::FirstId && id <= CTaskMenuItem::LastId) {
            handled = OnTaskCommand(id);
            return true;
        }
        // GetSize bounds the ids reserved for recent files, of which fewer may be in use. With a
        // size of 4, ids 57616 to 57619 mean entries 0 to 3, and 57620 is not the frame's.
        if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + appServices().recentFiles().GetSize()) {
            appServices().OnOpenRecentFile(id - ID_FILE_MRU_FILE1);
            OnUpdateFrameTitle();
            return true;
        }
        handled = false;
        return false;
    }
}

// Rebuilds the recent files around their first item, which stays in the menu as an anchor. The
// others are actions from m_actions that are taken out and inserted again at each update.
void CMainFrame::updateRecentFileMenu(QAction *first)
{
    const CRecentFileList &list = appServices().recentFiles();
    const QStringList &entries = list.entries();
    // The action may sit in several menus, and in widgets that are no menu; each menu gets its own
    // list.
    for (QObject *owner : first->associatedObjects()) {
        auto *menu = qobject_cast<QMenu *>(owner);
        if (!menu)
            continue;
        // The entries follow the first one; they are made again each time.
        for (int i = 1; i < list.GetSize(); ++i)
            if (QAction *a = m_actions.find(ID_FILE_MRU_FILE1 + i))
                menu->removeAction(a);
        // Taken after the removal, so the neighbour found below is not one of the old entries.
        const auto items = menu->actions();
        const int at = int(items.indexOf(first));
        // The item behind the anchor, or null when the anchor is last, which makes insertAction
        // append. Each entry goes in front of this same item and so keeps its order: for a, b, c
        // the anchor shows a, followed by b and c.
        QAction *before = at + 1 < items.size() ? items[at + 1] : nullptr;
        for (int i = 1; i < entries.size(); ++i) {
            QAction *a = m_actions.action(ID_FILE_MRU_FILE1 + i);
            a->setText(list.menuText(i));
            a->setEnabled(true);
            menu->insertAction(before, a);
        }
    }
    // Without entries the first item stands disabled as "Recent File".
    first->setText(entries.isEmpty() ? QStringLiteral("Recent File") : list.menuText(0));
    first->setEnabled(!entries.isEmpty());
}

// Cascade and Tile move document windows: tabbed documents have none to
// move.
bool CMainFrame::canArrangeWindows() const
{
    return m_mdi && m_mdi->viewMode() == QMdiArea::SubWindowView && !m_mdi->subWindowList().isEmpty();
}

// Sets the state of the ids the frame answers for itself and returns true for those. False tells
// the caller that the frame has no say about the id.
bool CMainFrame::updateFrameCommand(QAction *a, int id, StateContext *)
{
    // Must be caught before the range test below, because updating the first item rebuilds all the
    // others.
    if (id == ID_FILE_MRU_FILE1) {
        updateRecentFileMenu(a);
        return true;
    }
    if (id > ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + appServices().recentFiles().GetSize()) {
        // The id range covers the size of the list, but only positions that hold a file can be
        // chosen. With two files, ids 57616 and 57617 are live and 57618 is disabled.
        a->setEnabled(id - ID_FILE_MRU_FILE1 < int(appServices().recentFiles().entries().size()));
        return true;
    }
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_APP_EXIT:
    case ID_APP_ABOUT:
        a->setEnabled(true);
        return true;
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
        a->setEnabled(canArrangeWindows());
        return true;
    case ID_FILE_CLOSE:
        a->setEnabled(GetActiveDocument() != nullptr);
        return true;
    case ID_HELP_INDEX:
    case ID_HELP_FINDER:
    case ID_HELP_USING:
    case ID_HELP:
    case ID_DEFAULT_HELP:
        a->setEnabled(!appServices().helpFilePath().isEmpty());
        return true;
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS: {
        SmartPtr<ModelContext> doc = GetActiveDocument();
        a->setEnabled(doc && doc->getRoot());
        return true;
    }
    case ID_WINDOW_NEW: {
        // Only a scan's planar view opens again: a picture's view has no scan.
        BaseViewer *v = BaseViewer::getActiveViewer();
        QWidget *w = v ? v->getWindow() : nullptr;
        // Requires the focus to be in the view itself, not just an active view, using the focus as
        // it was before the menu opened.
        a->setEnabled(v && v->getViewerType() == Type2d && w && keyboardFocusWidget() == w && scanOfActiveView2d());
        return true;
    }
    case ID_VIEW_STATUS_BAR:
        a->setEnabled(true);
        a->setCheckable(true);
        a->setChecked(!statusBar()->isHidden());
        return true;
    default:
        // Other toolkit ids have no handler here.
        if (UIDispatcher::isBuildIn(id) || id >= 0xF000) {
            a->setEnabled(false);
            return true;
        }
        return false;
    }
}

// ---- menus and toolbars

QMenu *CMainFrame::findMenuItem(const QList<QAction *> &actions, int id, int &pos)
{
    // The items of each menu first, then its submenus.
    for (QAction *a : actions) {
        // An action without a submenu cannot lead to the item and is passed over; the caller hands
        // in the menu bar's top entries.
        QMenu *menu = a->menu<QMenu *>();
        if (!menu)
            continue;
        const auto items = menu->actions();
        for (int i = 0; i < items.size(); ++i)
            if (!items[i]->menu<QMenu *>() && !items[i]->isSeparator() && items[i]->data().toInt() == id) {
                pos = i;
                return menu;
            }
        // A position found deeper down belongs to the menu returned with it. pos is written only
        // on a match, so it keeps the caller's value when null is returned.
        if (QMenu *m = findMenuItem(items, id, pos))
            return m;
    }
    return nullptr;
}

// The map's keys are upper case, so "ToolBar2d" is found as "TOOLBAR2D". Code that adds an entry
// must convert the name in the same way.
QToolBar *CMainFrame::findToolBar(const QString &name) const
{
    auto it = m_toolBars.find(name.toUpper());
    return it == m_toolBars.end() ? nullptr : it->second.bar.data();
}

std::vector<QToolBar *> CMainFrame::toolBars() const
{
    std::vector<QToolBar *> out;
    for (const auto &e : m_toolBars)
        if (e.second.bar)
            out.push_back(e.second.bar);
    return out;
}

// Tells a toolbar that the menu assembly put away from one the user switched off; only the former
// comes back by itself.
bool CMainFrame::isHiddenByAssembly(const QString &name) const
{
    auto it = m_toolBars.find(name.toUpper());
    return it != m_toolBars.end() && it->second.hiddenByAssembly;
}

// Assembles menus, accelerator keys and toolbars anew for the present UI modes. Runs at start and
// after each change of the modes. Toolbars that still fit are kept, so their place and the user's
// choice to hide them survive.
void CMainFrame::OnUpdateFrameMenu()
{
    const Module *module = getResourceModule();
    UIDispatcher::the().loadAllBindings();
    SmartPtr<StateContext> state = currentStateContext();
    ResourceAssembler ra(this, state.get(), true, module);
    ra.setActions(&m_actions);

    // Presentation is left before the menus are rebuilt and entered after the toolbars are in
    // place, so neither switch works on half-built bars.
    if (!ra.getUIMode(QStringLiteral("Presentation")))
        setPresentationFlags(PresentationState::Normal);

    AcceleratorTable accels;
    ra.assembleAccelerators(accels, QString::fromLatin1(kMainMenu));
    m_actions.setAccelerators(accels);
    // Keys work also for commands that no menu or button shows.
    for (const AcceleratorEntry &e : accels.entries())
        addAction(m_actions.action(e.id));

    // The first toolbar switch marks the toolbars menu: whichever menu holds it is the one
    // searched, and the items from its position on are taken as toolbar switches.
    const int idFirst = UIDispatcher::the().getGlobalID(module, ID_VIEW_TOOLBAR_FIRST);
    // Kept across the passes, so plug-in toolbars found later are placed next to the ones before
    // them.
    QToolBar *lastPluginToolBar = nullptr;
    size_t before = 0;
    int passes = 0;
    // Repeated until a pass leaves the number of toolbars unchanged, so the last menu is assembled
    // with all toolbars present. Starting from none, a pass that makes five goes from 0 to 5, and
    // the next stays at 5 and ends the loop. At most eight passes are made, even if the number
    // never settles.
    do {
        before = m_toolBars.size();
        if (!ra.assembleMenuBar(menuBar(), QString::fromLatin1(kMainMenu)))
            break;
        int pos = -1;
        QMenu *toolbarsMenu = idFirst > 0 ? findMenuItem(menuBar()->actions(), idFirst, pos) : nullptr;
        auto menuHas = [&](int id) {
            if (!toolbarsMenu)
                return false;
            for (QAction *a : toolbarsMenu->actions())
                if (a->data().toInt() == id)
                    return true;
            return false;
        };
        for (auto it = m_toolBars.begin(); it != m_toolBars.end();) {
            QToolBar *tb = it->second.bar;
            const int cid = CommandActions::controlId(tb);
            if (!tb || !UIDispatcher::the().getCommand(cid)) {
                delete tb;
                it = m_toolBars.erase(it);
                continue;
            }
            // Only a toolbar that was showing gets the mark. One the user had hidden stays
            // unmarked and is not brought back when its menu item returns.
            if (!menuHas(cid) && !tb->isHidden()) {
                it->second.hiddenByAssembly = true;
                tb->hide();
            }
            ++it;
        }
        if (toolbarsMenu) {
            const auto items = toolbarsMenu->actions();
            for (int i = pos; i < items.size(); ++i) {
                // Separators and submenus without data give 0 and are skipped with the unknown
                // commands.
                const int id = items[i]->data().toInt();
                Command *command = id > 0 ? UIDispatcher::the().getCommand(id) : nullptr;
                if (!command)
                    continue;
                // The toolbar's name is the part of the command name after the colon:
                // "Plova:ToolBar2d" gives "ToolBar2d".
                const QString name = command->getName().toQString().section(QLatin1Char(':'), 1);
                // A command from a module other than the program's own belongs to a plug-in, which
                // decides over the toolbar's gripper and place.
                const bool plugin = UIDispatcher::the().getModule(id) != module;
                auto found = m_toolBars.find(name.toUpper());
                if (found == m_toolBars.end()) {
                    createToolBar(items[i], name, plugin, lastPluginToolBar, ra);
                    continue;
                }
                if (plugin)
                    lastPluginToolBar = found->second.bar;
                if (found->second.hiddenByAssembly) {
                    found->second.bar->show();
                    found->second.hiddenByAssembly = false;
                }
            }
        }
    } while (m_toolBars.size() != before && ++passes < 8);

    if (ra.getUIMode(QStringLiteral("Presentation")))
        setPresentationFlags(PresentationState::Presentation);
    // Comes after assembly, because actions created for new menus and toolbars have not yet had a
    // state.
    m_actions.updateAll();
    updateTaskMenuItems();
    QStringList modes = ra.activeUIModes().values();
    modes.sort();
    Log::write(Log::Info, "MainFrm", __LINE__,
               QStringLiteral("Menus assembled: %1 menus, %2 toolbars (modes %3)")
                   .arg(menuBar()->actions().size())
                   .arg(m_toolBars.size())
                   .arg(modes.join(QLatin1Char(','))));
}

// Makes the toolbar for one item of the toolbars menu, enters it in m_toolBars and places it. Null
// means that nothing could be assembled; no entry is left then.
QToolBar *CMainFrame::createToolBar(QAction *item, const QString &name, bool plugin, QToolBar *&lastPluginToolBar,
                                    ResourceAssembler &ra)
{
    const int id = item->data().toInt();
    auto *tb = new QToolBar(withoutMnemonics(item->text()), this);
    tb->setObjectName(name);
    CommandActions::setControlId(tb, id);
    // Only plug-in toolbars get a gripper.
    tb->setMovable(plugin);
    tb->setIconSize(QSize(24, 24));
    if (!ra.assembleToolBar(tb, name)) {
        delete tb;
        return nullptr;
    }
    // Entered before the search for the main toolbar below. When the main toolbar itself is being
    // made, the search finds it, and the comparison with tb sends it to the plain top position.
    m_toolBars[name.toUpper()] = ToolBarEntry{tb, false};
    const int local = UIDispatcher::the().getLocalID(id);
    // The 2-D, 3-D and correspondence toolbars are shown by the viewer kinds.
    const bool visible = plugin || local == ID_VIEW_TOOLBAR_FIRST || local == ID_VIEW_TOOLBAR_EXPERIMENTAL ||
                         !(local == ID_VIEW_TOOLBAR2D || local == ID_VIEW_TOOLBAR3D ||
                           local == ID_VIEW_TOOLBARCORRESPONDENCEVIEW);
    tb->setAllowedAreas(Qt::AllToolBarAreas);
    if (!plugin) {
        QToolBar *main = findToolBar(QStringLiteral("ToolBar"));
        if (local == ID_VIEW_TOOLBAR2D || local == ID_VIEW_TOOLBAR_FIRST || local == ID_VIEW_TOOLBAR3D || !main ||
            main == tb) {
            addToolBar(Qt::TopToolBarArea, tb);
        } else {
            // Right of the main toolbar: the new one left of it, then it left
            // of the new one.
            insertToolBar(main, tb);
            // Each new toolbar lands directly beside the main one, so of two made in turn, A and
            // B, the row reads main, B, A.
            insertToolBar(tb, main);
        }
    } else if (lastPluginToolBar) {
        // A later plug-in toolbar is inserted in front of the one made or found before it.
        insertToolBar(lastPluginToolBar, tb);
    } else {
        addToolBar(Qt::TopToolBarArea, tb);
    }
    if (plugin)
        lastPluginToolBar = tb;
    tb->setVisible(visible);
    return tb;
}

// ---- title

void CMainFrame::OnUpdateFrameTitle(bool addToTitle)
{
    bool defer = !MainThreadIdContainer::isMainThread();
    if (!defer) {
        // A nested lock means that a caller further up already holds the model. The title then
        // waits until that work is done and is not built in the middle of it.
        AllocMain lock(false, Models::instance()->context());
        defer = lock.isHeld() && lock.isNested();
    }
    if (defer) {
        // The functor calls this same method again, which repeats both tests.
        SmartPtr<GenericFunctor> f(new UpdateTitleFunctor(this, addToTitle));
        getDelayedOperations().delayOperation(f, true, "MainFrm", 1421);
        return;
    }
    // The views of the active child refresh their own captions first.
    if (QMdiSubWindow *child = m_mdi ? m_mdi->activeSubWindow() : nullptr; child && child->isVisible())
        for (BaseViewer *v : BaseViewer::getViewerList())
            if (QWidget *w = v->getWindow(); w && child->isAncestorOf(w))
                v->updateTitle();
    const QString title = buildTitle();
    if (!title.isEmpty())
        setWindowTitle(title);
}

// Joins document name, change mark and application name. "/data/Hall.v2.abc" gives "Hall.v2", with
// unsaved changes "Hall.v2*", and with an application named App "Hall.v2* - App". Without an open
// document only the application name is left.
QString CMainFrame::buildTitle() const
{
    QString title;
    if (CAppDoc *doc = appServices().findWorkspaceDocument()) {
        const String path = doc->GetPathName();
        if (!path.isEmpty())
            title = QFileInfo(path.toQString()).completeBaseName();
        // A workspace not saved yet has no path and takes its name from the resources, with a
        // different text while the scanner administration view is active.
        if (title.isEmpty()) {
            const bool admin = BaseViewer::getActiveViewer(nullptr, -1, RoleScannerAdminTree) &&
                               BaseViewer::getActiveViewer() &&
                               BaseViewer::getActiveViewer()->getViewerRole() == RoleScannerAdminTree;
            const unsigned id = admin ? 6632 : 57600;
            const QString s = getResourceModule()->loadString(id).value_or(QString());
            // The resource text has parts divided by line breaks, and the second is used:
            // "a\nb\nc" gives "b". A text without a break is taken whole.
            title = s.contains(QLatin1Char('\n')) ? s.section(QLatin1Char('\n'), 1, 1) : s;
        }
        if (!title.isEmpty())
            if (SmartPtr<ModelContext> ctx = Models::instance()->context(doc->contextId())) {
                AllocMain lock(true, ctx);
                if (ctx->isModified())
                    title += QLatin1Char('*');
            }
    }
    if (AppInterface *app = AppInterface::the()) {
        const QString name = QString::fromUtf16(app->getAppName());
        if (!name.isEmpty()) {
            if (!title.isEmpty())
                title += QStringLiteral(" - ");
            title += name;
        }
    }
    return title;
}

// ---- presentation states

bool CMainFrame::setPresentationFlags(unsigned requested)
{
    return m_presentation.apply(requested, *m_presentationWindow);
}

// ---- documents

bool CMainFrame::mdiTabsOn() const
{
    return m_mdi && m_mdi->viewMode() == QMdiArea::TabbedView;
}

void CMainFrame::setMdiTabs(bool on)
{
    if (!m_mdi)
        return;
    m_mdi->setViewMode(on ? QMdiArea::TabbedView : QMdiArea::SubWindowView);
    watchMdiTabs();
}

void CMainFrame::watchMdiTabs()
{
    // The area makes its tab bar anew for each switch to tabs. A click on
    // the tab of the active frame changes nothing there, and the focus stays
    // where it was (the tree, say): the view would not take it, and its scan
    // would not be the one the file commands act on.
    for (QTabBar *bar : m_mdi->findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
        // The method runs after each switch of the view mode. This test keeps a bar that is still
        // the same from being connected twice, which would run the handler twice per click.
        if (bar == m_watchedTabs)
            continue;
        m_watchedTabs = bar;
        connect(bar, &QTabBar::tabBarClicked, this, [this, bar](int index) {
            // Another frame's tab: the area activates that frame, which passes
            // the focus on to its view.
            if (index < 0 || index != bar->currentIndex())
                return;
            QMdiSubWindow *current = m_mdi->currentSubWindow();
            QWidget *focus = QApplication::focusWidget();
            // Focus that is already on the frame or inside it stays where it is, so a field being
            // edited in the view does not lose it.
            if (current && current != focus && !current->isAncestorOf(focus))
                current->setFocus(Qt::MouseFocusReason);
        });
    }
}

CChildFrame *CMainFrame::paneToTabbedDocument(QWidget *pane)
{
    if (!pane || !m_mdi)
        return nullptr;
    // Maximised unless the active child is shown normally.
    const int state = CChildFrame::showStateFor(-1, m_mdi->activeSubWindow());
    // The show state was read above, before this frame exists; once added, the new frame could be
    // the active one and would answer for itself.
    auto *child = new CChildFrame(pane, nullptr);
    m_mdi->addSubWindow(child);
    // A frame opened maximised still needs a normal size of its own: the
    // toolkit shows it that size when another frame is made active.
    child->resize(m_mdi->viewport()->size() * 3 / 4);
    if (state == CChildFrame::ShowMaximized)
        child->showMaximized();
    else
        child->show();
    return child;
}

// Answers the open workspace's context, or null when no document is open or the context has no
// root. The lock ends on return, so a caller that reads the model has to take it again.
SmartPtr<ModelContext> CMainFrame::GetActiveDocument() const
{
    // Whatever has the focus (a child frame or a docked tree), the file
    // commands act on the open workspace.
    if (!appServices().findWorkspaceDocument())
        return nullptr;
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    if (!ctx)
        return nullptr;
    AllocMain lock(true, ctx);
    return ctx->getRoot() ? ctx : nullptr;
}

void CMainFrame::fileClose()
{
    appServices().closeWorkspace();
}

void CMainFrame::fileSave(bool saveAs)
{
    if (CAppDoc *doc = appServices().findWorkspaceDocument())
        saveAs ? doc->saveWorkspaceAs() : doc->saveWorkspace();
    // Also run after a cancelled or failed save; the title is built from the model's state, so the
    // star goes only if the changes are really saved.
    OnUpdateFrameTitle();
}

// Opens each path in turn, through the installed handler if there is one and otherwise through the
// application services.
void CMainFrame::OnDropFiles(const QStringList &paths)
{
    activateWindow();
    for (const QString &p : paths) {
        // The whole path: a shortened one would name another file.
        if (m_openHandler)
            m_openHandler(String(p));
        else
            appServices().openOrImportFile(String(p));
    }
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    // Any kind of URL is welcome while dragging; dropEvent sorts out the local files, and a drop
    // without one is not accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &u : event->mimeData()->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // The drop returns at once; opening may ask questions.
    QPointer<CMainFrame> self = this;
    Zy::invokeQueued(
        this, [self, paths] { if (self) self->OnDropFiles(paths); });
}

void CMainFrame::changeEvent(QEvent *event)
{
    // The base class handles the event first; the viewers are told only of a change in activation,
    // not of other changes that arrive here.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        OnActivateApp(isActiveWindow());
}

void CMainFrame::OnActivateApp(bool active)
{
    for (BaseViewer *v : BaseViewer::getViewerList())
        v->onActivateApp(active);
}

// ---- status bar


void CMainFrame::installIndicators(const IndicatorSet &set)
{
    // One length is passed for three arrays, so ids, widths and tips must have equal size. makeSet
    // and addStatusCtrl keep them so.
    if (m_statusBar)
        m_statusBar->SetIndicators(set.ids.data(), static_cast<int>(set.ids.size()), set.widths.data(),
                                   set.tips.data());
}

// Moves toolbars and status panes from one viewer kind to another: first what the old kind leaves,
// then what the new one needs. From RoleScannerUI to Role2dScan, the mode toolbars and the main
// toolbar return, then the planar indicators are installed and the 2-D toolbar shows.
// m_currentViewerKind is not changed here; the caller sets it afterwards.
void CMainFrame::switchViewerKind(int newKind, int oldKind)
{
    // Equal kinds change nothing, so a caller that wants the set installed again has to pass a
    // different old kind, as addStatusCtrl does with -1.
    if (newKind == oldKind)
        return;
    auto bar = [this](const char *name) { return findToolBar(QString::fromLatin1(name)); };
    auto hideIfVisible = [](QToolBar *tb) {
        if (tb && !tb->isHidden())
            tb->hide();
    };
    auto hide = [](QToolBar *tb) {
        if (tb)
            tb->hide();
    };
    auto show = [](QToolBar *tb) {
        if (tb)
            tb->show();
    };
    auto modeBars = [&](auto op) {
        for (const char *name : kModeToolBars)
            op(bar(name));
    };
    auto isWeb = [](int k) { return k == RoleWebPublishing || k == RoleSiteSelection; };

    // Leaving the old kind.
    switch (oldKind) {
    case Role2dScan:
        hideIfVisible(bar(kToolBar2d));
        break;
    case Role3d:
        hideIfVisible(bar(kToolBar3d));
        break;
    case RoleQuickView:
        hideIfVisible(bar(kToolBar2d));
        hideIfVisible(bar(kToolBar3d));
        break;
    case RoleCorrespondence:
        hideIfVisible(bar(kToolBarCorrespondence));
        hideIfVisible(bar(kToolBar2d));
        hideIfVisible(bar(kToolBar3d));
        break;
    default:
        if (isWeb(oldKind) && !isWeb(newKind))
            modeBars(show);
        // Between the two web views the mode toolbars stay hidden.
        if ((isWeb(oldKind) || isScannerKind(oldKind)) && !isScannerKind(newKind) &&
            !(isWeb(oldKind) && isWeb(newKind))) {
            modeBars(show);
            show(bar(kMainToolBar));
        }
        // A toolbar the new kind is about to show is left alone, so it does not flicker off and
        // on.
        if (newKind != Role2dScan)
            hideIfVisible(bar(kToolBar2d));
        if (newKind != Role3d)
            hideIfVisible(bar(kToolBar3d));
        break;
    }

    // Entering the new kind.
    switch (newKind) {
    case RoleNone:
        // With no viewer left the main toolbar must be there, since a scanner view may have hidden
        // it.
        show(bar(kMainToolBar));
        break;
    case Role2dScan:
        installIndicators(m_indicators2d);
        show(bar(kToolBar2d));
        break;
    case RoleQuickView:
        installIndicators(m_indicators2d);
        show(bar(kToolBar3d));
        show(bar(kToolBar2d));
        break;
    // The correspondence view is a 3-D view with one more toolbar, so it goes on into the 3-D case
    // for the indicators and the 3-D toolbar.
    case RoleCorrespondence:
        show(bar(kToolBarCorrespondence));
        [[fallthrough]];
    case Role3d:
        installIndicators(m_indicators3d);
        show(bar(kToolBar3d));
        break;
    case RoleWebPublishing:
    case RoleSiteSelection:
        // Coming from the other web view the toolbars are already hidden, and leaving that one did
        // not show them.
        if (!isWeb(oldKind)) {
            modeBars(hide);
            hide(bar(kToolBar2d));
            hide(bar(kToolBar3d));
            hide(bar(kToolBarCorrespondence));
        }
        break;
    case RoleScannerUI:
    case RoleScannerAdminTree:
        // Between the two scanner views the toolbars are hidden already and stay so.
        if (!isScannerKind(oldKind)) {
            modeBars(hide);
            hide(bar(kMainToolBar));
        }
        break;
    default:
        break;
    }
    // The set stays for the other kinds: what the last view wrote into it
    // goes, it no longer describes anything focused.
    if (newKind != Role2dScan && newKind != RoleQuickView && newKind != Role3d && newKind != RoleCorrespondence)
        clearViewPanes();

    if (m_statusBar) {
        // The message pane sits behind the plug-ins' controls and takes the
        // free width.
        if (m_numStatusCtrls > 0)
            m_statusBar->SetPaneStyle(m_numStatusCtrls, CMFCStatusBarZY::SBPS_STRETCH);
        m_statusBar->update();
    }
}

// Translates a view's fixed pane number into the present position, which shifts when plug-in
// controls are inserted. In a 3-D view number 2 is pane 45228; with one control placed at the
// front it stands at position 3. Kinds without a set of their own get the number back unchanged.
int CMainFrame::getStatusBarIndex(int n) const
{
    const IndicatorSet *current = nullptr;
    const int *fixed = nullptr;
    int fixedCount = 0;
    if (m_currentViewerKind == Role2dScan || m_currentViewerKind == RoleQuickView) {
        current = &m_indicators2d, fixed = kIds2d, fixedCount = static_cast<int>(std::size(kIds2d));
    } else if (m_currentViewerKind == Role3d || m_currentViewerKind == RoleCorrespondence) {
        current = &m_indicators3d, fixed = kIds3d, fixedCount = static_cast<int>(std::size(kIds3d));
    } else {
        return n;
    }
    // A number outside the table falls back to entry 0, the message pane.
    const int id = fixed[n >= 0 && n < fixedCount ? n : 0];
    auto it = std::find(current->ids.begin(), current->ids.end(), id);
    return it == current->ids.end() ? -1 : static_cast<int>(it - current->ids.begin());
}

int CMainFrame::viewPaneIndex(int kind, int n) const
{
    // 1: the planar set, 2: the 3-D set, 0: none.
    const auto setOf = [](int k) {
        return k == Role2dScan || k == RoleQuickView ? 1 : k == Role3d || k == RoleCorrespondence ? 2 : 0;
    };
    // Only while the frame shows a view of the kind's set: a view still
    // drawing as it closes with its workspace writes nothing once no view is
    // focused.
    if (!m_statusBar || setOf(kind) == 0 || setOf(kind) != setOf(m_currentViewerKind))
        return -1;
    const bool planar = setOf(kind) == 1;
    const int count = planar ? int(std::size(kIds2d)) : int(std::size(kIds3d));
    // Valid numbers are 1 to 4 for the planar set and 1 to 6 for the 3-D set. Unlike
    // getStatusBarIndex, anything else answers -1 and does not fall back to the message pane.
    if (n < 1 || n >= count)
        return -1;
    // Only where the installed set holds the kind's own pane: never into
    // another kind's panes, never into the message pane.
    return m_statusBar->CommandToIndex(planar ? kIds2d[n] : kIds3d[n]);
}

void CMainFrame::clearViewPanes()
{
    if (!m_statusBar)
        return;
    for (int i = 0; i < m_statusBar->GetCount(); ++i) {
        const int id = m_statusBar->GetItemID(i);
        // Leaves out the message pane (id 0) and the panes that hold a plug-in's control; what
        // remains are the texts written by views.
        if (id != 0 && !m_statusBar->control(id) && !m_statusBar->GetPaneText(i).isEmpty())
            m_statusBar->SetPaneText(i, QString(), true);
    }
}

// Places a plug-in's control in a pane of its own. Answers 0 when done, and also for a null
// control; RC_NO_MORE_ROOM when the limit is reached; 1 when the status bar cannot take it.
int CMainFrame::addStatusCtrl(QWidget *control, int width, const String &tooltip, int position)
{
    if (!control)
        return 0;
    if (m_numStatusCtrls >= MaxStatusControls)
        return RC_NO_MORE_ROOM;
    // Pane ids count up from ID_INDICATOR_CTRL1, so each control added gets an id of its own.
    const int paneId = ID_INDICATOR_CTRL1 + m_numStatusCtrls;
    const int tipId = CommandActions::controlId(control);
    auto insert = [&](IndicatorSet &set) {
        // The highest place is the last existing index, so a new pane goes in front of at least
        // one other. With the five planar panes, position 9 becomes 4 and position -1 becomes 0.
        const int at = std::clamp(position, 0, static_cast<int>(set.ids.size()) - 1);
        set.ids.insert(set.ids.begin() + at, paneId);
        set.tips.insert(set.tips.begin() + at, tipId);
        set.widths.insert(set.widths.begin() + at, width);
    };
    // Both sets receive the pane, so the control stays in the bar when the viewer kind changes
    // between planar and 3-D.
    insert(m_indicators2d);
    insert(m_indicators3d);
    auto reapply = [this] {
        const int kind = m_currentViewerKind == -1 ? int(Role2dScan) : m_currentViewerKind;
        // Entering from "no kind" installs the set of the kind again.
        const int saved = m_currentViewerKind;
        switchViewerKind(kind, -1);
        m_currentViewerKind = saved;
        // Other kinds have no set of their own and keep the last one installed. Pane 45227 exists
        // only in the 3-D table, so finding it in the bar tells which set that was.
        if (kind != Role2dScan && kind != RoleQuickView && kind != Role3d && kind != RoleCorrespondence)
            installIndicators(m_statusBar && m_statusBar->CommandToIndex(kIds3d[1]) >= 0 ? m_indicators3d
                                                                                         : m_indicators2d);
    };
    // Installs the enlarged set first, because AddControl needs the pane to exist.
    reapply();
    if (!m_statusBar || !m_statusBar->AddControl(control, paneId, true, tooltip.toQString()))
        return 1;
    ++m_numStatusCtrls;
    const int index = m_statusBar->CommandToIndex(paneId);
    m_statusBar->SetPaneStyle(index, m_statusBar->GetPaneStyle(index) | CMFCStatusBarZY::SBPS_NOBORDERS);
    m_statusBar->SetPaneText(index, QString(), true);
    // Applied a second time because the count has gone up, and with it the position of the pane
    // that stretches.
    reapply();
    return 0;
}

QWidget *CMainFrame::getStatusBar()
{
    return m_statusBar;
}

// ---- floating toolbar

void CMainFrame::showFloatingToolbar(int variant)
{
    // A second call closes the toolbar and opens nothing, even when it asks for the other variant.
    if (m_floatingToolbar) {
        hideFloatingToolbar();
        return;
    }
    // Program-local command ids; 0 is a separator.
    static const int kStandard[] = {45109, 45565, 45110, 0, 45579, 45573, 0, 45090, 45091, 45092, 45093};
    static const int kManipulator[] = {45647, 45648, 0, 45649};
    auto *bar = new CFloatingToolbar(this);
    m_floatingToolbar = bar;
    auto add = [&](const int *ids, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (ids[i] == 0) {
                bar->addSeparator();
                continue;
            }
            // The tables hold ids local to the program's module, but actions go by global ids. An
            // id that has no global counterpart is left out of the toolbar.
            const int id = UIDispatcher::the().getGlobalID(getResourceModule(), ids[i]);
            if (id > 0)
                bar->addButton(m_actions.action(id));
        }
    };
    if (variant == 0) {
        add(kStandard, std::size(kStandard));
    } else if (variant == 1) {
        add(kManipulator, std::size(kManipulator));
        bar->keepOpen = true;
    }
    updateToolBarStates();
    bar->showAt(QCursor::pos());
}

void CMainFrame::hideFloatingToolbar()
{
    if (m_floatingToolbar)
        m_floatingToolbar->close();
}

// ---- docking panes

int CMainFrame::createViewerPane(const QString &caption, BaseViewer *viewer)
{
    if (!viewer)
        return 0;
    {
        AllocMain lock(true);
        if (AppInterface *app = AppInterface::the()) {
            // The setting is read again for each new pane, so a change made since takes effect
            // here. The area is touched only when the mode differs.
            const bool tabs = app->intAttr(AppInterface::AttrTabbedDocuments) != 0;
            if (tabs != mdiTabsOn())
                setMdiTabs(tabs);
        }
    }
    struct Kind {
        int localId;
        int icon;
        Qt::DockWidgetArea side;
    } kind{0, 0, Qt::LeftDockWidgetArea};
    // Only the three trees have a command, an icon and a side of their own. Any other viewer keeps
    // local id 0 and opens on the left without an icon.
    if (viewer->getViewerType() == TypeTree) {
        switch (viewer->getViewerRole()) {
        case RoleWorkspaceTree: kind = {45085, 6621, Qt::LeftDockWidgetArea}; break;   // ID_VIEW_WORKSPACE
        case RoleTaskTree: kind = {45508, 6620, Qt::RightDockWidgetArea}; break;       // ID_VIEW_TASKSPACE
        case RoleScannerAdminTree: kind = {45612, 6621, Qt::LeftDockWidgetArea}; break; // ID_ADMINISTRATIONVIEW
        default: break;
        }
    }
    int paneId = 0;
    if (kind.localId) {
        paneId = UIDispatcher::the().getGlobalID(getResourceModule(), kind.localId);
        // A tree whose command is not registered gets no pane at all, since the pane's id must be
        // that command's.
        if (paneId <= 0 || !UIDispatcher::the().getCommand(paneId))
            return 0;
    }
    const bool taskView = viewer->getViewerType() == TypeNone && viewer->getViewerRole() == RoleTaskView;
    // Only the size is used. QRect counts both corner points, so the task view gets 391 x 151 and
    // the others 251 x 151.
    const QRect rect = taskView ? QRect(QPoint(-70, 0), QPoint(320, 150)) : QRect(QPoint(0, 0), QPoint(250, 150));

    auto *pane = new CViewerPane(viewer, false, this);
    pane->setWindowTitle(caption);
    pane->setObjectName(caption.isEmpty() ? QStringLiteral("ViewerPane") : caption);
    CommandActions::setControlId(pane, paneId);
    pane->resize(rect.size());
    const CreateContext context{this};
    // The viewer may report success and still have no window; both cases delete the pane and
    // answer 0. The caller keeps the viewer.
    if (!viewer->create(QRect(QPoint(0, 0), rect.size()), pane, paneId, &context) || !viewer->getWindow()) {
        delete pane;
        return 0;
    }
    pane->setWidget(viewer->getWindow());
    if (kind.icon)
        if (const QString path = getResourceModule()->resourcePath(Module::Kind::Icon, unsigned(kind.icon));
            !path.isEmpty())
            pane->setWindowIcon(QIcon(path));
    pane->enableDocking(Qt::AllDockWidgetAreas);
    addDockWidget(kind.side, pane);
    pane->show();
    return 1;
}

// Closes one viewer and, if it was the last on its pane, the pane too, or the document window
// around it. A viewer without a window, or not inside a CViewerPane, is left alone.
void CMainFrame::closeViewer(BaseViewer *viewer)
{
    QWidget *w = viewer ? viewer->getWindow() : nullptr;
    if (!w)
        return;
    CViewerPane *pane = nullptr;
    // The viewer's window may be nested several widgets deep, so the parents are searched up to
    // the frame.
    for (QWidget *p = w->parentWidget(); p && p != this; p = p->parentWidget())
        if ((pane = qobject_cast<CViewerPane *>(p)))
            break;
    if (!pane)
        return;
    // Guarded because destroying the viewer's window may take the document window with it.
    QPointer<CChildFrame> child = qobject_cast<CChildFrame *>(pane->parentWidget());
    // Read while the viewer still has its window and role; the cleanup after destroyWindow needs
    // it.
    const int kind = viewerKindOf(viewer);
    viewer->destroyWindow();
    forgetViewerKind(kind);
    leaveScannerKindWhenGone();
    // Other viewers on the same pane keep it open.
    if (!BaseViewer::getViewerList(static_cast<const QWidget *>(pane)).empty())
        return;
    if (child) {
        child->close();
        return;
    }
    // This part is reached by docked panes. The pane leaves the dock layout before it is deleted.
    pane->hide();
    removeDockWidget(pane);
    delete pane;
}

// Reduces type and role to the kind that switchViewerKind understands. Any 2-D view counts as
// Role2dScan whatever its role; a 3-D view keeps its role only for quick view and correspondence
// and is Role3d otherwise; for the remaining types the role is the kind.
int CMainFrame::viewerKindOf(const BaseViewer *viewer)
{
    if (!viewer)
        return RoleNone;
    const int role = viewer->getViewerRole();
    if (viewer->getViewerType() == Type2d)
        return Role2dScan;
    if (viewer->getViewerType() == Type3d)
        return role == RoleQuickView || role == RoleCorrespondence ? role : int(Role3d);
    return role;
}

void CMainFrame::forgetViewerKind(int kind)
{
    // Texts of a kind that is not current are not in the panes, so there is nothing to clear.
    if (kind != m_currentViewerKind)
        return;
    for (BaseViewer *v : BaseViewer::getViewerList())
        if (v->getWindow() && viewerKindOf(v) == kind)
            return;
    // The last view of the shown kind is gone: its texts go with it.
    clearViewPanes();
}

void CMainFrame::leaveScannerKindWhenGone()
{
    // Several viewers closed in one go share a single check.
    if (m_scannerKindCheckPosted)
        return;
    m_scannerKindCheckPosted = true;
    // Waits for the event loop, so that the check sees the panes after closing has finished and a
    // scanner view opened in the same step still counts.
    QTimer::singleShot(0, this, [this] {
        m_scannerKindCheckPosted = false;
        if (!isScannerKind(m_currentViewerKind))
            return;
        // A pane tabbed away is still shown; one closed is hidden for itself.
        const auto shown = [this](const BaseViewer *v) {
            QWidget *w = v->getWindow();
            // One hidden widget between the view and the frame is enough to count the view as not
            // shown.
            for (QWidget *p = w; p && p != this; p = p->parentWidget())
                if (p->isHidden())
                    return false;
            return w != nullptr;
        };
        for (BaseViewer *v : BaseViewer::getViewerList())
            if (isScannerKind(viewerKindOf(v)) && shown(v))
                return;
        // Switches while the old kind is still recorded, as that is what brings the main and mode
        // toolbars back.
        switchViewerKind(RoleNone, m_currentViewerKind);
        m_currentViewerKind = RoleNone;
    });
}

// The counterpart of leaveScannerKindWhenGone: showing a pane with a scanner view makes its kind
// current. While a scanner kind is current already, nothing changes.
void CMainFrame::scannerPaneShown(const QWidget *pane)
{
    if (isScannerKind(m_currentViewerKind))
        return;
    for (BaseViewer *v : BaseViewer::getViewerList(pane))
        if (const int kind = viewerKindOf(v); isScannerKind(kind) && v->getWindow()) {
            switchViewerKind(kind, m_currentViewerKind);
            m_currentViewerKind = kind;
            return;
        }
}

void CMainFrame::closeAllViewers()
{
    for (BaseViewer *v : BaseViewer::getViewerList())
        if (BaseViewer::getViewerIndex(v) >= 0) // a closing pane may take others with it
            closeViewer(v);
}

void CMainFrame::queueDeferredPaneDestroy(CViewerPane *pane)
{
    // A pane is queued once however often it asks, since destroying it twice would use a deleted
    // pointer.
    if (!pane || std::find(m_deferredPanes.begin(), m_deferredPanes.end(), pane) != m_deferredPanes.end())
        return;
    m_deferredPanes.push_back(pane);
    if (!m_deferredDestroyPosted) {
        m_deferredDestroyPosted = true;
        // Runs once the event loop has nothing more urgent to do.
        QTimer::singleShot(0, this, [this] {
            m_deferredDestroyPosted = false;
            destroyDeferredPanes();
        });
    }
}

void CMainFrame::removeDeferredPane(CViewerPane *pane)
{
    // The queue holds plain pointers, so a pane that is deleted some other way has to be taken out
    // here first.
    std::erase(m_deferredPanes, pane);
}

void CMainFrame::destroyDeferredPanes()
{
    while (!m_deferredPanes.empty()) {
        CViewerPane *pane = m_deferredPanes.front();
        // Taken out before it is destroyed, because destroying it may change the queue. For the
        // same reason the loop starts again from the front each time and keeps no iterator.
        m_deferredPanes.erase(m_deferredPanes.begin());
        // Shown again since: in use.
        if (!pane->isHidden())
            continue;
        CViewerPane::destroyPane(pane);
    }
}

namespace {

// Ends the frame once the delayed operation that asked for the close has
// unwound; until then it queues itself again.
void finishCloseWhenUnwound(QPointer<CMainFrame> frame)
{
    DelayedAppInterfaceOperations &queue = DelayedAppInterfaceOperations::the();
    if (queue.getRecursionCounter() > 1) {
        queue.delayOperation(makeFunctor([frame] { finishCloseWhenUnwound(frame); }), false, "MainFrm", __LINE__);
        return;
    }
    if (frame)
        frame->close();
}

} // namespace

bool CMainFrame::endPrintPreview()
{
    bool ended = false;
    // Answers true when at least one visible preview was ended; hidden previews are not touched.
    for (QPrintPreviewDialog *preview : findChildren<QPrintPreviewDialog *>())
        if (preview->isVisible()) {
            preview->reject();
            ended = true;
        }
    return ended;
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    // A close while a print preview shows ends the preview only; a close
    // nobody may be asked about (a signal, blocked dialogs) goes on.
    if (endPrintPreview() && !DlgBaseBlock::isBlocked()) {
        // The preview has already been ended when this is reached; ignoring the event keeps the
        // frame itself open.
        event->ignore();
        return;
    }
    // Once the documents are closed, a later close skips the questions and goes straight to the
    // end.
    if (!m_documentsClosed) {
        // Not from inside an import, open or save: that work would go on in
        // a workspace closed under it. The close comes when it has stopped.
        if (appServices().closeWaitsForWork()) {
            // The refused close is not repeated from here; the application services are relied on
            // to bring it back.
            event->ignore();
            return;
        }
        // Observers of the root learn of the close first, also when the user
        // then cancels it.
        if (SmartPtr<ModelContext> ctx = Models::instance()->context()) {
            AllocMain lock(true, ctx);
            if (RootObject *root = ctx->getRoot())
                root->postNotice(AttrStrings::Closing);
        }
        // False means that the user cancelled or the work could not be saved. Nothing has been
        // closed up to this point, so the program simply goes on.
        if (!appServices().saveModifiedForClose()) {
            event->ignore();
            return;
        }
        // The plug-ins hear of the exit while the documents are still open, and once more after
        // the window has accepted the close.
        PluginManager::the().informPreExit();
        appServices().closeAllDocuments();
        // Set before the early return below, so the close that follows does not ask and notify
        // again.
        m_documentsClosed = true;
        // Asked from inside a delayed operation: the frame ends once that
        // operation has unwound.
        if (MainThreadIdContainer::isMainThread() && DelayedAppInterfaceOperations::the().getRecursionCounter() > 0) {
            event->ignore();
            finishCloseWhenUnwound(this);
            return;
        }
    }
    QMainWindow::closeEvent(event);
    // The application quits only if the base class has accepted the close; a refusal leaves the
    // event loop running.
    if (event->isAccepted()) {
        PluginManager::the().informExit();
        QCoreApplication::quit();
    }
}
