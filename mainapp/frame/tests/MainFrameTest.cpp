// The main frame with the program's own resources and a plug-in that adds
// a menu and two toolbars: geometry, assembly per UI mode, routing, title,
// presentation, drops and the frame's commands.
#include <app/App.h>
#include <document/AppDoc.h>
#include <app/PluginLoader.h>
#include <flash/FlashControl.h>
#include <flash/views/AppFlashViews.h>
#include <frame/AppLayouter.h>
#include <frame/AppSplitterWnd.h>
#include <frame/AppTreeView.h>
#include <frame/ChildFrm.h>
#include <frame/DlgAboutApp.h>
#include <frame/MainFrameCommands.h>
#include <frame/FloatingToolbar.h>
#include <frame/MainFrm.h>
#include <frame/TaskView.h>
#include <frame/ViewerPane.h>

#include <zybase/Version.h>
#include <zylib/command/Command.h>
#include <zylib/command/CommandActions.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/Folder.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/JobManager.h>
#include <zylib/exec/Task.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Action.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DlgTaskProps.h>
#include <zylib/ui/DlgVisibilityCtrl.h>
#include <zylib/ui/TreeObject.h>
#include <zylib/ui/VisibilityManager.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ViewerPrintInterf.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/app/Plugin.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include <ScriptedMovie.h>
#include <app/AppGlobalAllocPlova.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <gtest/gtest.h>

#include <zytest/EventLoopWait.h>
#include <zytest/Files.h>

#include <functional>
#include <memory>
#include <thread>

using namespace Zy;

namespace {

// The event loop and the user-interface queue run while `cond` is awaited.
template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 10000, [] { getDelayedOperations().processQueue(); });
}

void setModes(const QStringList &modes)
{
    AllocMainAll lock(true);
    theApp().setUIModes(StringSet(modes.begin(), modes.end()));
}

class MainFrameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The application object of the suite, as main() makes it: it goes
        // in TearDownTestSuite, before the process's static objects its
        // documents notify on their way out.
        s_app = std::make_unique<CAppApp>();
        CAppApp &app = theApp();
        ASSERT_TRUE(app.AppObject::InitInstance());
        app.createDocTemplates();
        static const char16_t *argv[] = {u"mainapp_frame_tests", nullptr};
        static PluginLoader loader;
        loader.loadFolder(qEnvironmentVariable("ZY_TEST_LIB_DIR") + QStringLiteral("/menu-plugin/"), 1, argv);
        ASSERT_EQ(loader.accepted().size(), 1u) << loader.refused().join(',').toStdString();
    }
    static void TearDownTestSuite()
    {
        s_app->closeDocuments();
        s_app.reset();
    }
    void SetUp() override
    {
        setModes({});
        theApp().OnFileNew();
        frame = new CMainFrame;
        ASSERT_TRUE(frame->LoadFrame());
        theApp().setMainWnd(frame);
        frame->show();
        ASSERT_TRUE(waitFor([&] { return frame->isVisible(); }));
    }
    void TearDown() override
    {
        theApp().setMainWnd(nullptr);
        delete frame;
        setModes({});
        QCoreApplication::processEvents();
    }
    int programId(int local) const { return UIDispatcher::the().getGlobalID(getResourceModule(), local); }

    CMainFrame *frame = nullptr;
    static inline std::unique_ptr<CAppApp> s_app;
};

void collect(const QList<QAction *> &actions, QList<QAction *> &out)
{
    for (QAction *a : actions) {
        if (a->isSeparator())
            continue;
        if (QMenu *m = a->menu<QMenu *>())
            collect(m->actions(), out);
        else
            out << a;
    }
}

} // namespace

TEST(MainFrameGeometry, SevenEighthsWideFourFifthsHigh)
{
    struct Case {
        QRect work;
        QRect expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), QRect(120, 72, 1680, 864)},
        {QRect(0, 0, 1366, 738), QRect(85, 49, 1195, 590)},  // truncated, not rounded
        {QRect(100, 50, 1000, 700), QRect(162, 96, 875, 560)}, // a work area that does not start at 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(CMainFrame::firstGeometry(c.work), c.expected) << c.work.width() << "x" << c.work.height();
}

// Every menu item, button and key of the program (all modes on) and of the
// plug-in names a bound command or a toolkit id.
TEST_F(MainFrameTest, EveryMenuItemButtonAndKeyIsBound)
{
    QStringList all = ResourceAssembler::knownUIModes(getResourceModule());
    ASSERT_EQ(all, QStringList({"Measurement", "ObjectManipulation", "PointSelection", "IdentifyObjects",
                                "Experimental"}));
    setModes(all);
    ASSERT_TRUE(waitFor([&] { return frame->findToolBar(QStringLiteral("ToolBar#Measurement")); }));

    QList<QAction *> items;
    collect(frame->menuBar()->actions(), items);
    for (QToolBar *tb : frame->toolBars())
        collect(tb->actions(), items);
    for (const AcceleratorEntry &e : frame->commandActions().accelerators().entries())
        items << frame->commandActions().action(e.id);
    ASSERT_GT(items.size(), 60);
    QSet<QString> names;
    for (QAction *a : items) {
        const int id = a->data().toInt();
        const String name = UIDispatcher::the().getBindingName(id);
        EXPECT_TRUE(!name.isEmpty() || UIDispatcher::isBuildIn(id) || id == 59393)
            << a->text().toStdString() << " " << id;
        names.insert(name.toQString());
    }
    for (const char *expected : {"Plova:ToolBar#Measurement", "Plova:ExperimentalToolBar", "Plova:Presentation",
                                 "Fixture:Run", "Fixture:ToolBar#One", "Fixture:ToolBar#Two", "View2d:ZoomIn"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    // The plug-in's ids were moved into the command range, away from the program's.
    const int run = UIDispatcher::the().getGlobalID(String(u"Fixture:Run"));
    EXPECT_GE(run, int(UIDispatcher::FirstCommandId));
    EXPECT_NE(UIDispatcher::the().getGlobalID(String(u"Fixture:ToolBar#Two")), 45131);
    // A new top-level menu of a plug-in stands in front of Help.
    const auto tops = frame->menuBar()->actions();
    EXPECT_EQ(tops.last()->text(), QStringLiteral("&Help"));
    EXPECT_EQ(tops[tops.size() - 2]->text(), QStringLiteral("F&ixture"));
    // Prompts and tooltips: the two lines of the id's string, with the key.
    const QString ctrlS = QKeySequence(QStringLiteral("Ctrl+S")).toString(QKeySequence::NativeText);
    QAction *save = frame->commandActions().find(57603);
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(frame->findToolBar(QStringLiteral("ToolBar"))->actions().contains(save));
    EXPECT_EQ(save->toolTip(), "Save (" + ctrlS + ")");
    EXPECT_EQ(frame->GetMessageString(57603), "Save the active document (" + ctrlS + ")");
    EXPECT_EQ(frame->GetToolTipText(programId(45086)), QStringLiteral("Planar View Toolbar"));
    EXPECT_EQ(frame->GetToolTipText(45991), QString()); // no text: the toolkit's own

    // "$(APPNAME)" is the application's name.
    QList<QAction *> help;
    collect(tops.last()->menu<QMenu *>()->actions(), help);
    EXPECT_EQ(help.last()->text(), QStringLiteral("&About PLOVA..."));
}

TEST_F(MainFrameTest, ModeToolbarComesGoesAndComesBack)
{
    EXPECT_EQ(frame->findToolBar(QStringLiteral("toolbar#measurement")), nullptr);
    setModes({QStringLiteral("Measurement")});
    // Rebuilt later, not inside the change notice.
    EXPECT_EQ(frame->findToolBar(QStringLiteral("ToolBar#Measurement")), nullptr);
    ASSERT_TRUE(waitFor([&] { return frame->findToolBar(QStringLiteral("ToolBar#Measurement")); }));
    QToolBar *tb = frame->findToolBar(QStringLiteral("TOOLBAR#MEASUREMENT"));
    EXPECT_FALSE(tb->isHidden());
    EXPECT_FALSE(tb->isMovable()); // the program's own toolbars have no gripper

    setModes({});
    ASSERT_TRUE(waitFor([&] { return tb->isHidden(); }));
    EXPECT_TRUE(frame->isHiddenByAssembly(QStringLiteral("ToolBar#Measurement")));

    // The user closes the main toolbar; later assemblies leave it closed.
    QToolBar *main = frame->findToolBar(QStringLiteral("ToolBar"));
    ASSERT_NE(main, nullptr);
    main->hide();

    setModes({QStringLiteral("Measurement")});
    ASSERT_TRUE(waitFor([&] { return !tb->isHidden(); }));
    EXPECT_EQ(frame->findToolBar(QStringLiteral("ToolBar#Measurement")), tb); // the same one again
    EXPECT_TRUE(main->isHidden());
    EXPECT_FALSE(frame->isHiddenByAssembly(QStringLiteral("ToolBar#Measurement")));

    // Its menu entry is a pane command with a check mark.
    const int id = programId(45546);
    QAction *entry = frame->commandActions().find(id);
    ASSERT_NE(entry, nullptr);
    frame->OnUpdateDispatchCommand(id, entry);
    EXPECT_TRUE(entry->isChecked());
    EXPECT_TRUE(frame->OnCmdMsg(id));
    EXPECT_TRUE(tb->isHidden());
}

TEST_F(MainFrameTest, PluginToolbarsHaveGrippersAndChainLeftward)
{
    QToolBar *one = frame->findToolBar(QStringLiteral("ToolBar#One"));
    QToolBar *two = frame->findToolBar(QStringLiteral("ToolBar#Two"));
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->isMovable());
    EXPECT_EQ(frame->toolBarArea(one), Qt::TopToolBarArea);
    EXPECT_EQ(frame->toolBarArea(two), Qt::TopToolBarArea);
    ASSERT_TRUE(waitFor([&] { return one->geometry().width() > 0 && two->geometry().width() > 0; }));
    EXPECT_LT(two->geometry().x(), one->geometry().x()); // docked left of the previous one
    EXPECT_EQ(two->geometry().y(), one->geometry().y());
    EXPECT_FALSE(one->actions().isEmpty());
}

TEST_F(MainFrameTest, PresentationTwiceRestoresTheWindowExactly)
{
    auto *tree = new QDockWidget(QStringLiteral("Workspace"), frame);
    tree->setObjectName(QStringLiteral("WorkspaceTree"));
    frame->addDockWidget(Qt::LeftDockWidgetArea, tree);
    tree->show();
    auto *closed = new QDockWidget(QStringLiteral("Tasks"), frame);
    frame->addDockWidget(Qt::RightDockWidgetArea, closed);
    closed->hide();
    frame->setGeometry(QRect(40, 30, 900, 640));
    ASSERT_TRUE(waitFor([&] { return frame->geometry() == QRect(40, 30, 900, 640); }));

    // Geometry and what is shown, as one text.
    auto snap = [&] {
        const QRect g = frame->geometry();
        QString s = QStringLiteral("%1,%2 %3x%4 menu %5 status %6 tree %7 tasks %8")
                        .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                        .arg(!frame->menuBar()->isHidden()).arg(!frame->statusBar()->isHidden())
                        .arg(!tree->isHidden()).arg(!closed->isHidden());
        for (QToolBar *tb : frame->toolBars())
            s += QStringLiteral(" %1 %2").arg(tb->objectName()).arg(!tb->isHidden());
        return s.toStdString();
    };
    const std::string before = snap();
    const QRect beforeGeometry = frame->geometry();
    const int id = programId(45509);
    QAction *entry = frame->commandActions().find(id);
    ASSERT_NE(entry, nullptr);
    frame->OnUpdateDispatchCommand(id, entry);
    ASSERT_TRUE(entry->isEnabled());
    EXPECT_FALSE(entry->isChecked());

    ASSERT_TRUE(frame->OnCmdMsg(id));
    ASSERT_TRUE(waitFor([&] { return frame->presentationFlags() == (0xFF11u | 0x8000u); }));
    EXPECT_TRUE(frame->isFullScreen());
    EXPECT_TRUE(tree->isHidden());
    for (QToolBar *tb : frame->toolBars())
        EXPECT_TRUE(tb->isHidden()) << tb->objectName().toStdString();
    EXPECT_FALSE(frame->menuBar()->isHidden()); // menu and status bar stay
    frame->OnUpdateDispatchCommand(id, entry);
    EXPECT_TRUE(entry->isChecked());

    ASSERT_TRUE(frame->OnCmdMsg(id));
    ASSERT_TRUE(waitFor([&] { return frame->presentationFlags() == 0 && !frame->isFullScreen(); }));
    EXPECT_TRUE(waitFor([&] { return frame->geometry() == beforeGeometry; }));
    EXPECT_EQ(snap(), before);
    EXPECT_TRUE(closed->isHidden()); // hidden before, hidden after
    EXPECT_TRUE(theApp().getUIModes().isEmpty());

    // The key road: F11 switches presentation mode too.
    frame->activateWindow();
    ASSERT_TRUE(waitFor([&] { return frame->isActiveWindow(); }));
    QTest::keyClick(frame, Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return frame->presentationFlags() != 0; }));
    QTest::keyClick(frame, Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return frame->presentationFlags() == 0; }));
}

TEST_F(MainFrameTest, TitleCases)
{
    CAppDoc *doc = theApp().findWorkspaceDocument();
    ASSERT_NE(doc, nullptr);
    SmartPtr<ModelContext> ctx = Models::instance()->context(doc->contextId());
    ASSERT_TRUE(ctx);
    struct ScannerAdmin : BaseViewer {
        ScannerAdmin() : BaseViewer(TypeTree, RoleScannerAdminTree) {}
    };
    SmartPtr<ScannerAdmin> admin;
    struct Case {
        const char16_t *path;
        bool modified;
        bool adminActive;
        QString title;
    } cases[] = {
        {u"", false, false, "New - PLOVA"},
        {u"", true, false, "New* - PLOVA"},
        {u"/data/Plant Hall.kvw", false, false, "Plant Hall - PLOVA"},
        {u"/data/Plant Hall.kvw", true, false, "Plant Hall* - PLOVA"},
        {u"", false, true, "Scanner Administration - PLOVA"},
    };
    for (const Case &c : cases) {
        doc->SetPathName(String(c.path));
        ctx->setModified(c.modified);
        admin = c.adminActive ? SmartPtr<ScannerAdmin>(new ScannerAdmin) : nullptr;
        if (admin)
            admin->makeActiveViewer();
        frame->OnUpdateFrameTitle();
        EXPECT_EQ(frame->windowTitle(), c.title);
    }
    admin = nullptr;
    ctx->setModified(false);

    // From a worker thread the update is queued and arrives.
    doc->SetPathName(String(u"/data/Worker.kvw"));
    std::thread worker([&] { frame->OnUpdateFrameTitle(); });
    worker.join();
    EXPECT_NE(frame->windowTitle(), QStringLiteral("Worker - PLOVA"));
    ASSERT_TRUE(waitFor([&] { return frame->windowTitle() == QStringLiteral("Worker - PLOVA"); }));

    // Without a workspace only the application's name is left.
    theApp().closeWorkspaceDocument();
    frame->OnUpdateFrameTitle();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("PLOVA"));
}

// The "*" follows the workspace's modified flag whoever sets it, with no
// title update asked for: at once on the user-interface thread, through the
// queue from a worker.
TEST_F(MainFrameTest, TitleFollowsTheModifiedFlag)
{
    CAppDoc *doc = theApp().findWorkspaceDocument();
    ASSERT_NE(doc, nullptr);
    SmartPtr<ModelContext> ctx = Models::instance()->context(doc->contextId());
    ASSERT_TRUE(ctx);
    ASSERT_EQ(theApp().getMainWnd(), frame);
    doc->SetPathName(String(u"/data/Site.kvw"));
    ctx->setModified(false);
    frame->OnUpdateFrameTitle();
    ASSERT_EQ(frame->windowTitle(), QStringLiteral("Site - PLOVA"));
    ctx->setModified(true);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Site* - PLOVA"));
    std::thread worker([&] { ctx->setModified(false); });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return frame->windowTitle() == QStringLiteral("Site - PLOVA"); }));
}

// A queued title update whose frame is gone by the time it runs does nothing.
TEST_F(MainFrameTest, QueuedTitleUpdateOfAGoneFrameIsDropped)
{
    auto *other = new CMainFrame;
    other->LoadFrame();
    std::thread worker([&] { other->OnUpdateFrameTitle(); });
    worker.join();
    EXPECT_GE(getDelayedOperations().pendingCount(), 1);
    // So does a menu rebuild asked for by a change of the modes.
    setModes({QStringLiteral("Measurement")});
    delete other;
    EXPECT_TRUE(waitFor([] { return getDelayedOperations().pendingCount() == 0; }));
    ASSERT_TRUE(waitFor([&] { return frame->findToolBar(QStringLiteral("ToolBar#Measurement")); }));
}

// Inside a nested model lock the title waits for the queue.
TEST_F(MainFrameTest, TitleInsideANestedLockIsQueued)
{
    CAppDoc *doc = theApp().findWorkspaceDocument();
    ASSERT_NE(doc, nullptr);
    doc->SetPathName(String(u"/data/Nested.kvw"));
    {
        AllocMain outer(true, Models::instance()->context());
        AllocMain inner(true, Models::instance()->context());
        frame->OnUpdateFrameTitle();
        EXPECT_NE(frame->windowTitle(), QStringLiteral("Nested - PLOVA"));
    }
    ASSERT_TRUE(waitFor([&] { return frame->windowTitle() == QStringLiteral("Nested - PLOVA"); }));
}

TEST_F(MainFrameTest, DroppedFilesAreOpenedWholeAndInOrder)
{
    QStringList opened;
    frame->setOpenHandler([&](const String &p) { opened << p.toQString(); });
    const QString longName = QStringLiteral("/data/") + QString(300, QLatin1Char('x')) + QStringLiteral(".kvw");
    const QStringList files{QStringLiteral("/data/a.kvw"), longName, QStringLiteral("/data/scan 3.kvs")};

    // The drop road: the window takes the drop, opening follows.
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &drop);
    EXPECT_TRUE(opened.isEmpty()); // the drop returns at once
    ASSERT_TRUE(waitFor([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened, files);
    EXPECT_EQ(opened[1].size(), longName.size());
    delete mime;
}

TEST_F(MainFrameTest, RoutingEvaluatesAndExecutesOnlyWhenEnabled)
{
    const Module *module = getResourceModule();
    const int id = UIDispatcher::the().bindId(45990, String(u"FrameTest:Probe"), module);
    ASSERT_EQ(id, 45990);
    Evaluation answer{Disabled, NoMark};
    int runs = 0;
    int callContext = -1;
    FunctionCommand probe(
        u"FrameTest:Probe",
        [&](StateContext *s) {
            ++runs;
            callContext = s ? s->getCallContext() : -1;
            return SmartPtr<BaseNode>();
        },
        [&](StateContext *) { return answer; });

    EXPECT_FALSE(frame->OnDispatchCommand(id)); // disabled: not run, routing goes on
    EXPECT_EQ(runs, 0);
    answer = Evaluation{Enabled, CheckOn};
    EXPECT_TRUE(frame->OnCmdMsg(id));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(callContext, int(StateContext::CallUI));

    // A framework exception raised by the command is reported, not thrown on.
    {
        QStringList reported;
        ExceptionManager::the().setReporter([&](const ExceptionList &list) {
            for (const auto &e : list)
                reported << e->getMessage().toQString();
        });
        FunctionCommand failing(u"FrameTest:Failing", [](StateContext *) -> SmartPtr<BaseNode> {
            (new Exception(26, String(u"broken on purpose")))->raise();
        });
        const int failingId = UIDispatcher::the().bindId(45992, String(u"FrameTest:Failing"), module);
        EXPECT_TRUE(frame->OnDispatchCommand(failingId));
        // A failure the command files on the workspace root is reported too.
        FunctionCommand filing(u"FrameTest:Filing", [](StateContext *s) -> SmartPtr<BaseNode> {
            if (RootObject *root = s ? s->getRoot() : nullptr)
                root->addException(new Exception(66, String(u"filed on the root")));
            return nullptr;
        });
        const int filingId = UIDispatcher::the().bindId(45993, String(u"FrameTest:Filing"), module);
        EXPECT_TRUE(frame->OnDispatchCommand(filingId));
        ExceptionManager::the().setReporter(nullptr);
        EXPECT_EQ(reported, (QStringList{QStringLiteral("broken on purpose"), QStringLiteral("filed on the root")}));
    }

    // Without a workspace a fresh state context serves.
    theApp().closeWorkspaceDocument();
    ASSERT_FALSE(Models::instance()->context());
    EXPECT_TRUE(frame->OnDispatchCommand(id));
    EXPECT_EQ(runs, 2);

    // The active viewer gets the id first.
    struct Greedy : BaseViewer {
        int seen = 0;
        bool onCommand(int cmd) override { seen = cmd; return true; }
    };
    SmartPtr<Greedy> greedy(new Greedy);
    greedy->makeActiveViewer();
    EXPECT_TRUE(frame->OnCmdMsg(id));
    EXPECT_EQ(greedy->seen, id);
    EXPECT_EQ(runs, 2);
    greedy = nullptr;

    // Every viewer hears when the application becomes active or inactive.
    struct Listener : BaseViewer {
        int heard = 0;
        void onActivateApp(bool) override { ++heard; }
    };
    SmartPtr<Listener> listener(new Listener);
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(frame, &activation);
    EXPECT_EQ(listener->heard, 1);

    // From another thread, synchronously on the user-interface thread.
    std::atomic<bool> done{false};
    bool result = false;
    std::thread automation([&] {
        result = frame->executeCommandSync(id);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    automation.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(runs, 3);

    // Unbound ids: disabled in a menu, enabled as a status-bar pane.
    QAction item(QStringLiteral("x"));
    EXPECT_EQ(frame->OnUpdateDispatchCommand(45991, &item).accessibility, NotAvailable);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(frame->OnUpdateDispatchCommand(45991, &item, true).accessibility, Enabled);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(frame->OnDispatchCommand(45991));

    // The bound combo box runs the command on a choice.
    QComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    frame->bindComboBox(&box, id);
    emit box.activated(1);
    EXPECT_EQ(runs, 4);
}

// File Save is enabled while a docked pane has the focus. File Close leaves
// a new empty workspace, which Save and Close serve again; with no workspace
// at all they are disabled.
TEST_F(MainFrameTest, FileCommandsFollowTheWorkspace)
{
    auto *pane = new QDockWidget(QStringLiteral("Workspace"), frame);
    frame->addDockWidget(Qt::LeftDockWidgetArea, pane);
    pane->setFocus();
    QAction *save = frame->commandActions().action(57603);
    QAction *close = frame->commandActions().action(57602);
    frame->commandActions().update({save, close});
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(close->isEnabled());
    CAppDoc *before = theApp().findWorkspaceDocument();
    before->SetPathName(String(u"/data/Closed.kvw"), false);
    ASSERT_TRUE(frame->OnCmdMsg(57602));
    CAppDoc *fresh = theApp().findWorkspaceDocument();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->GetPathName().isEmpty());
    frame->commandActions().update({save, close});
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(close->isEnabled());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("New - PLOVA"));

    theApp().closeWorkspaceDocument();
    frame->commandActions().update({save, close});
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(close->isEnabled());
}

// The Help menu's About entry opens the real box modally; its texts are read
// while it is up and it is closed with its OK button.
TEST_F(MainFrameTest, AboutBoxShowsNameVersionAndNotices)
{
    QList<QAction *> all;
    collect(frame->menuBar()->actions(), all);
    QAction *about = nullptr;
    for (QAction *a : all)
        if (a->text().remove(QLatin1Char('&')) == QStringLiteral("About PLOVA..."))
            about = a;
    ASSERT_NE(about, nullptr);
    frame->commandActions().update({about});
    EXPECT_TRUE(about->isEnabled());

    QString title, version, build;
    QStringList legal;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<DlgAboutApp *>(QApplication::activeModalWidget());
        if (!box || seen)
            return;
        seen = true;
        title = box->windowTitle();
        version = box->findChild<QLabel *>(DlgAboutApp::VersionLabel)->text();
        build = box->findChild<QLabel *>(DlgAboutApp::BuildLabel)->text();
        for (QLabel *l : box->findChildren<QLabel *>(QStringLiteral("legal")))
            legal << l->text();
        QPushButton *ok = box->findChild<QPushButton *>();
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    poll.start(10);
    about->trigger();
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, QStringLiteral("About PLOVA..."));
    const VersionNum v = Version::current();
    EXPECT_EQ(version, QStringLiteral("PLOVA Version %1.%2.%3.%4").arg(v.number(0)).arg(v.number(1)).arg(v.number(2)).arg(v.number(3)));
    EXPECT_EQ(build, QStringLiteral("64bit"));
    ASSERT_EQ(legal.size(), 4);
    EXPECT_TRUE(legal[0].contains(QStringLiteral("ZyPlova")));
    for (const char *lib : {"Qt", "libzip", "Eigen"})
        EXPECT_TRUE(legal.join('\n').contains(QLatin1String(lib))) << lib;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Point-set classes of a small hierarchy: Fine and Other both derive from Coarse.
class TestScanCoarse : public PointSet
{
    ZY_DECLARE_CLASS(TestScanCoarse)
};
class TestScanFine : public TestScanCoarse
{
    ZY_DECLARE_CLASS(TestScanFine)
};
class TestScanOther : public TestScanCoarse
{
    ZY_DECLARE_CLASS(TestScanOther)
};
ZY_IMPLEMENT_CLASS(TestScanCoarse, PointSet, u"TestScanCoarse")
ZY_IMPLEMENT_CLASS(TestScanFine, TestScanCoarse, u"TestScanFine")
ZY_IMPLEMENT_CLASS(TestScanOther, TestScanCoarse, u"TestScanOther")

// The assembler's preparation through the framework: point-set UI modes of
// the selection's closest common class, option 2, and the selection and
// context-object texts.
TEST_F(MainFrameTest, UIAssemblyFollowsTheSelection)
{
    auto scan = [](const char16_t *name, PointSet *points) {
        auto *obj = new PtSetObject(String(name));
        obj->getScanDataInterf()->setPointSet(points);
        return SmartPtr<Object>(obj);
    };
    const SmartPtr<Object> fine1 = scan(u"North", new TestScanFine);
    const SmartPtr<Object> fine2 = scan(u"South", new TestScanFine);
    const SmartPtr<Object> other = scan(u"East", new TestScanOther);
    const SmartPtr<Object> unloaded(new PtSetObject(String(u"West")));
    const SmartPtr<Object> folder(new Folder(String(u"Folder")));

    struct Case {
        const char *what;
        std::vector<SmartPtr<Object>> selection;
        QStringList modesOn;
        QString selObjs;
    };
    const std::vector<Case> cases = {
        {"two scans of one class", {fine1, fine2}, {"TestScanFine", "TestScanCoarse"}, "2 objects"},
        {"two classes: their common base", {fine1, other}, {"TestScanCoarse"}, "2 objects"},
        {"one scan", {other}, {"TestScanOther", "TestScanCoarse"}, "East"},
        {"scan and non-scan", {fine1, folder}, {}, "2 objects"},
        {"scan without points", {fine1, unloaded}, {}, "2 objects"},
        {"three objects", {fine1, fine2, folder}, {}, "3 objects"},
        {"nothing", {}, {}, ""},
    };
    const QStringList all = {"TestScanFine", "TestScanOther", "TestScanCoarse", "PointSet", "BaseNode"};
    for (const Case &c : cases) {
        SmartPtr<StateContext> state(new StateContext);
        state->setSelectedObjects(c.selection);
        if (!c.selection.empty())
            state->setDropTarget(c.selection.back().get());
        ResourceAssembler ra(frame, state.get(), true, getResourceModule());
        ra.getUIMode(QStringLiteral("PointSet")); // prepares through the framework
        EXPECT_TRUE(ra.getUIOption(2)) << c.what;
        for (const QString &mode : all)
            EXPECT_EQ(ra.getUIMode(mode), c.modesOn.contains(mode)) << c.what << " " << mode.toStdString();
        EXPECT_EQ(ra.getUIVariable(QStringLiteral("SELOBJS")).toQString(), c.selObjs) << c.what;
        EXPECT_EQ(ra.getUIVariable(QStringLiteral("CTXOBJS")).toQString(),
                  c.selection.empty() ? QString() : c.selection.back()->getDisplayName().toQString())
            << c.what;
    }
    ResourceAssembler none(frame, nullptr, true, getResourceModule());
    none.getUIMode(QStringLiteral("PointSet"));
    EXPECT_TRUE(none.getUIOption(2));
    EXPECT_EQ(none.getUIVariable(QStringLiteral("SELOBJS")).toQString(), QString());
    EXPECT_EQ(none.getUIVariable(QStringLiteral("CTXOBJS")).toQString(), QString());
}

// The six help commands follow the located manual: all disabled without one,
// all open its start page with one.
TEST_F(MainFrameTest, HelpCommandsFollowTheManual)
{
    QTemporaryDir bare, installed;
    ASSERT_TRUE(bare.isValid() && installed.isValid());
    ASSERT_TRUE(QDir(installed.path()).mkpath(QStringLiteral("docs/help")));
    QFile page(installed.filePath(QStringLiteral("docs/help/index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>Help</body></html>");
    page.close();
    EXPECT_EQ(CAppApp::locateHelpFile(bare.path()), QString());
    EXPECT_EQ(CAppApp::locateHelpFile(QString()), QString());
    const QString manual = CAppApp::locateHelpFile(installed.path());
    EXPECT_EQ(QFileInfo(manual), QFileInfo(page.fileName()));

    // The menu's contents entry is a dispatched command, the other five are the frame's.
    const int contents = programId(45180);
    const std::vector<int> ids = {57666, 57667, 57668, 57670, 57671, contents};
    auto enabled = [&](int id) {
        QAction *a = frame->commandActions().action(id);
        if (id == contents)
            frame->OnUpdateDispatchCommand(id, a);
        else
            frame->commandActions().update({a});
        return a->isEnabled();
    };

    // The desktop's opener, first on the search path, notes what it is asked
    // to open (it is started on a thread of its own).
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString opened = bin.filePath(QStringLiteral("opened.txt"));
    ASSERT_TRUE(zytest::writeOpener(bin.path()));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    auto urls = [&] {
        QFile f(opened);
        QList<QUrl> list;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    list << QUrl(QString::fromUtf8(line));
        return list;
    };
    const QString before = theApp().helpFilePath();
    theApp().setHelpFilePath(QString());
    for (int id : ids) {
        EXPECT_FALSE(enabled(id)) << id;
        frame->OnCmdMsg(id);
    }
    EXPECT_TRUE(urls().isEmpty());

    theApp().setHelpFilePath(manual);
    for (int id : ids) {
        EXPECT_TRUE(enabled(id)) << id;
        EXPECT_TRUE(frame->OnCmdMsg(id)) << id;
    }
    const bool all = waitFor([&] { return urls().size() >= int(ids.size()); });
    qputenv("PATH", path);
    theApp().setHelpFilePath(before);
    ASSERT_TRUE(all) << urls().size();
    EXPECT_EQ(urls().size(), int(ids.size()));
    for (const QUrl &url : urls())
        EXPECT_EQ(url, QUrl::fromLocalFile(manual));
}

TEST_F(MainFrameTest, TabbedDocumentsFollowTheFrame)
{
    const int id = programId(45555);
    QAction *entry = frame->commandActions().action(id);
    frame->setMdiTabs(true);
    frame->OnUpdateDispatchCommand(id, entry);
    EXPECT_TRUE(entry->isChecked());
    ASSERT_TRUE(frame->OnCmdMsg(id));
    EXPECT_FALSE(frame->mdiTabsOn());
    EXPECT_EQ(theApp().intAttr(AppInterface::AttrTabbedDocuments), 0);
    // The mark follows the frame, not the stored value.
    frame->setMdiTabs(true);
    frame->OnUpdateDispatchCommand(id, entry);
    EXPECT_TRUE(entry->isChecked());
    ASSERT_TRUE(frame->OnCmdMsg(id));
    ASSERT_TRUE(frame->OnCmdMsg(id));
    EXPECT_TRUE(frame->mdiTabsOn());
    EXPECT_EQ(theApp().intAttr(AppInterface::AttrTabbedDocuments), 1);

    // From another thread it queues itself.
    std::thread worker([&] {
        Command *c = UIDispatcher::the().getCommand(id);
        SmartPtr<StateContext> state(new StateContext);
        c->execute(state.get());
    });
    worker.join();
    EXPECT_TRUE(frame->mdiTabsOn());
    ASSERT_TRUE(waitFor([&] { return !frame->mdiTabsOn(); }));

    // A pane becomes a tabbed document.
    auto *pane = new QWidget;
    pane->setWindowTitle(QStringLiteral("Scan 001"));
    CChildFrame *child = frame->paneToTabbedDocument(pane);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("Scan 001"));
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 1);

    // Cascade and Tile have windows to arrange only without tabs.
    for (const bool tabs : {true, false}) {
        frame->setMdiTabs(tabs);
        for (const int arrange : {57650, 57651}) {
            QAction *a = frame->commandActions().action(arrange);
            frame->commandActions().update({a});
            EXPECT_EQ(a->isEnabled(), !tabs) << arrange;
        }
    }
}

TEST_F(MainFrameTest, DevelopmentCommandsOnlyInDevelopmentBuilds)
{
    const int experimental = programId(45295);
    const int createTask = programId(45595);
    SmartPtr<StateContext> state = CMainFrame::currentStateContext();
    struct Case {
        int kind;
        int accessibility;
    } cases[] = {{0, NotAvailable}, {4, Enabled}};
    for (const Case &c : cases) {
        Commands::setReleaseKind(c.kind);
        Evaluation e = UIDispatcher::the().getCommand(createTask)->evaluated(state.get());
        EXPECT_EQ(e.accessibility, c.accessibility) << c.kind;
        e = UIDispatcher::the().getCommand(experimental)->evaluated(state.get());
        if (c.kind == 0) {
            EXPECT_EQ(e.accessibility, NotAvailable);
            EXPECT_EQ(e.switchability, CheckOff);
        }
    }
    // The demonstration task goes to the workspace's task manager.
    ASSERT_TRUE(frame->OnCmdMsg(createTask));
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    ASSERT_TRUE(ctx);
    JobManager *tasks = ctx->getJobManagerInterface()->getTaskManager();
    EXPECT_TRUE(tasks->waitIdle(std::chrono::seconds(10)));
    // ... which shows it in a task view.
    EXPECT_TRUE(waitFor([&] { return frame->findChild<QTabWidget *>(QStringLiteral("DlgTaskPropSheet")) != nullptr; }));
    Commands::setReleaseKind(-1);
    EXPECT_FALSE(frame->OnCmdMsg(createTask)); // this build is a release build

    // The overview map needs its member object.
    const int overview = programId(45559);
    EXPECT_EQ(UIDispatcher::the().getCommand(overview)->evaluated(state.get()).accessibility, Disabled);
    ctx->setMemberObject(String(Commands::kOverviewMapMember), new StateContext);
    EXPECT_EQ(UIDispatcher::the().getCommand(overview)->evaluated(state.get()).accessibility, Enabled);
    EXPECT_TRUE(UIDispatcher::the().getCommand(overview)->getCommandInputDescription()->hasInputKind(44));
}

// A named context menu: shown, an item chosen the way a user does it, its
// command evaluated with call context 2 and run.
TEST_F(MainFrameTest, ContextMenuRunsTheChosenCommand)
{
    QTemporaryDir dir;
    const QString runs = dir.filePath(QStringLiteral("runs"));
    qputenv("ZY_FIXTURE_RUNS", runs.toUtf8());
    auto count = [&] {
        QFile f(runs);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    SmartPtr<StateContext> state(new StateContext);
    QString seen;
    QTimer::singleShot(0, [&] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction *a : popup->actions())
            seen += a->text() + QLatin1Char('|');
        popup->setActiveAction(popup->actions().value(0));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(popup, &enter);
    });
    theApp().runContextMenu(state.get(), String(u"FixturePopup"), frame->mapToGlobal(QPoint(20, 20)), frame);
    EXPECT_EQ(seen, QStringLiteral("Run on 'PLOVA'|Toolbar One|"));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(state->getCallContext(), int(StateContext::CallContextMenu));

    // Chosen by the caller: the pane command toggles its toolbar.
    QToolBar *one = frame->findToolBar(QStringLiteral("ToolBar#One"));
    ASSERT_NE(one, nullptr);
    const bool wasHidden = one->isHidden();
    theApp().runContextMenu(state.get(), String(u"FixturePopup"), QPoint(), frame,
                            [](QMenu *m) { return m->actions().value(1); });
    EXPECT_NE(one->isHidden(), wasHidden);
    // No such menu: nothing runs.
    EXPECT_EQ(theApp().runContextMenu(state.get(), String(u"NoSuchMenu"), QPoint(), frame,
                                      [](QMenu *m) { return m->actions().value(0); }),
              nullptr);
    EXPECT_EQ(count(), 1);
    qunsetenv("ZY_FIXTURE_RUNS");
}

TEST_F(MainFrameTest, ViewerKindsSwitchToolbarsAndIndicators)
{
    setModes({QStringLiteral("Measurement")});
    ASSERT_TRUE(waitFor([&] { return frame->findToolBar(QStringLiteral("ToolBar#Measurement")); }));
    const char *names[] = {"ToolBar2d", "ToolBar3d", "ToolBarCorrespondenceView", "ToolBar", "ToolBar#Measurement"};
    QToolBar *bars[5];
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(bars[i] = frame->findToolBar(QString::fromLatin1(names[i])), nullptr) << names[i];
    CMFCStatusBarZY *sb = frame->statusBarZY();
    ASSERT_NE(sb, nullptr);

    // Kinds switched through from -1 with every toolbar shown and the 3-D
    // indicators installed; expected visibility of the five toolbars above
    // and the indicator set then installed ('2', '3').
    struct Case {
        std::vector<int> kinds;
        const char *visible;
        char set;
    };
    const Case cases[] = {
        {{-1}, "11111", '3'},       {{0}, "00111", '3'},      {{1}, "00111", '3'},
        {{2}, "00111", '3'},        {{3}, "10111", '2'},      {{4}, "00111", '3'},
        {{5}, "01111", '3'},        {{6}, "11111", '2'},      {{7}, "00111", '3'},
        {{8}, "01111", '3'},        {{9}, "00111", '3'},      {{10}, "00111", '3'},
        {{11}, "00111", '3'},       {{12}, "00010", '3'},     {{13}, "00010", '3'},
        {{14}, "00100", '3'},       {{15}, "00100", '3'},
        // From a 2-D view to a 3-D view and back.
        {{3, 5}, "01111", '3'},     {{5, 3}, "10111", '2'},
        // Between the web views the mode toolbars stay hidden; a 2-D view
        // brings them back.
        {{12, 13}, "00010", '3'},   {{12, 13, 3}, "10011", '2'},
        // Leaving the scanner views brings the main toolbar back.
        {{14, 15}, "00100", '3'},   {{15, 0}, "00111", '3'},
        {{8, 3}, "10011", '2'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.kinds));
        frame->switchViewerKind(5, -1);
        for (QToolBar *tb : bars)
            tb->show();
        int old = -1;
        for (int k : c.kinds) {
            frame->switchViewerKind(k, old);
            old = k;
        }
        QString got;
        for (QToolBar *tb : bars)
            got += tb->isHidden() ? u'0' : u'1';
        EXPECT_EQ(got, QString::fromLatin1(c.visible));
        EXPECT_EQ(sb->GetCount(), c.set == '2' ? 5 : 7);
    }
}

TEST_F(MainFrameTest, IndicatorSetsCarryIdsWidthsTooltipsAndSizingTexts)
{
    frame->switchViewerKind(3, -1);
    CMFCStatusBarZY *sb = frame->statusBarZY();
    ASSERT_EQ(sb->GetCount(), 5);
    EXPECT_EQ(sb->GetItemID(3), 45221);
    EXPECT_EQ(sb->GetPaneWidth(3), 220);
    EXPECT_EQ(sb->GetPaneTooltip(3), QStringLiteral("Scan Point Cartesian Coordinates"));
    EXPECT_EQ(sb->GetPaneStyle(0), unsigned(CMFCStatusBarZY::SBPS_STRETCH));

    frame->switchViewerKind(5, 3);
    ASSERT_EQ(sb->GetCount(), 7);
    EXPECT_EQ(sb->GetItemID(4), 45523);
    // The resource text sizes the pane and is never shown.
    EXPECT_EQ(sb->sizingText(4), QStringLiteral("Detail: 000% | Subsample 0000"));
    EXPECT_EQ(sb->GetPaneText(4), QString());
    EXPECT_GE(sb->displayWidth(4), sb->paneWidget(4)->fontMetrics().horizontalAdvance(sb->sizingText(4)));
    EXPECT_EQ(sb->GetPaneTooltip(4).left(23), QStringLiteral("Percentage of loaded po"));
    EXPECT_EQ(sb->GetPaneWidth(6), 56);
    // Status messages land in the message pane.
    sb->showMessage(QStringLiteral("Loading"));
    EXPECT_EQ(sb->GetPaneText(0), QStringLiteral("Loading"));

    // On a window narrower than the 3-D set the bar does not hold the window
    // wide: the panes that do not fit are hidden whole, the others shown in
    // full inside the bar.
    int all = 0;
    for (int i = 0; i < sb->GetCount(); ++i)
        all += sb->displayWidth(i);
    const int narrow = std::max(frame->minimumSizeHint().width(), 400);
    ASSERT_LT(narrow, all);
    frame->resize(narrow, frame->height());
    ASSERT_TRUE(waitFor([&] { return frame->width() == narrow; })) << frame->width();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    int hidden = 0;
    for (int i = 0; i < sb->GetCount(); ++i) {
        SCOPED_TRACE(i);
        QWidget *pane = sb->paneWidget(i);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->isVisible(), !sb->isPaneHidden(i));
        hidden += sb->isPaneHidden(i);
        if (pane->isVisible())
            EXPECT_LE(pane->geometry().right(), sb->width() - 1);
    }
    EXPECT_GT(hidden, 0);
    EXPECT_FALSE(sb->isPaneHidden(0)); // the message pane stays
}

TEST_F(MainFrameTest, PluginControlsShiftTheIndicatorsViewsStillFindTheirPanes)
{
    frame->switchViewerKind(3, -1);
    frame->m_currentViewerKind = 3;
    // Through the host the plug-ins see, and through the application: a
    // control is taken when its id names a command; without one (or
    // without a control) it is refused (26) and the bar stays as it was.
    ASSERT_NE(PluginManager::the().host(), nullptr);
    CMFCStatusBarZY *bar = frame->statusBarZY();
    const int panes = bar->GetCount();
    auto *stray = new QLabel(QStringLiteral("stray"));
    EXPECT_FALSE(PluginManager::the().host()->addStatusCtrl(stray, 40, String(u"Stray"), 0));
    EXPECT_EQ(theApp().addStatusCtrl(stray, 40, String(u"Stray"), 0), 26);
    EXPECT_EQ(theApp().addStatusCtrl(nullptr, 40, String(u"None"), 0), 26);
    EXPECT_EQ(bar->GetCount(), panes);
    delete stray;
    auto *lamp = new QLabel(QStringLiteral("lamp"));
    auto *button = new QPushButton(QStringLiteral("connect"));
    CommandActions::setControlId(lamp, UIDispatcher::the().getGlobalID(String(u"Plova:ToolBar")));
    CommandActions::setControlId(button, UIDispatcher::the().getGlobalID(String(u"Plova:ToolBar2d")));
    EXPECT_TRUE(PluginManager::the().host()->addStatusCtrl(lamp, 40, String(u"Lamp"), 0));
    EXPECT_EQ(theApp().addStatusCtrl(button, 60, String(u"Connection"), 0), 0);

    CMFCStatusBarZY *sb = frame->statusBarZY();
    ASSERT_EQ(sb->GetCount(), 7);
    EXPECT_EQ(sb->paneWidget(0), button); // the second control went in front
    EXPECT_EQ(sb->paneWidget(1), lamp);
    EXPECT_EQ(sb->GetItemID(1), CMainFrame::ID_INDICATOR_CTRL1);
    EXPECT_EQ(sb->GetItemID(0), CMainFrame::ID_INDICATOR_CTRL1 + 1);
    EXPECT_EQ(lamp->toolTip(), QStringLiteral("Lamp"));
    EXPECT_TRUE(sb->GetPaneStyle(1) & CMFCStatusBarZY::SBPS_NOBORDERS);
    EXPECT_EQ(frame->getStatusBarIndex(1), 3);
    EXPECT_EQ(theApp().getStatusBarIndex(1), 3);
    EXPECT_EQ(sb->GetItemID(2), 0);
    EXPECT_TRUE(sb->GetPaneStyle(2) & CMFCStatusBarZY::SBPS_STRETCH);

    // The 3-D set got them too; a number outside the table answers the
    // message pane.
    frame->switchViewerKind(5, 3);
    frame->m_currentViewerKind = 5;
    ASSERT_EQ(sb->GetCount(), 9);
    EXPECT_EQ(sb->paneWidget(1), lamp);
    EXPECT_EQ(frame->getStatusBarIndex(9), 2);
    EXPECT_EQ(frame->getStatusBarIndex(6), 8);
    frame->m_currentViewerKind = 0;
    EXPECT_EQ(frame->getStatusBarIndex(9), 9);

    // A view writes only its own kind's panes of the installed set, never
    // the message pane in place of a number outside its table.
    frame->m_currentViewerKind = 5;
    const struct {
        int kind, n, pane;
    } writes[] = {{5, 1, 3}, {5, 6, 8}, {5, 7, -1}, {5, 9, -1}, {5, 0, -1}, {8, 5, 7}, {3, 1, -1}, {6, 4, -1}, {0, 1, -1}};
    for (const auto &w : writes)
        EXPECT_EQ(frame->viewPaneIndex(w.kind, w.n), w.pane) << w.kind << ", " << w.n;
    // Their texts go when no view of a kind is focused; the message pane
    // keeps its text.
    sb->SetPaneText(3, QStringLiteral("View: 0gon"));
    sb->showMessage(QStringLiteral("Ready"));
    frame->switchViewerKind(0, 5);
    frame->m_currentViewerKind = 0;
    EXPECT_EQ(sb->GetPaneText(3), QString());
    EXPECT_EQ(sb->GetPaneText(2), QStringLiteral("Ready"));
    // A view still drawing as it closes writes nothing into the set left
    // installed.
    EXPECT_EQ(frame->viewPaneIndex(5, 1), -1);
    EXPECT_EQ(frame->viewPaneIndex(8, 5), -1);
    // A status text with no view focused reaches the message pane, not the
    // control in front of it that logical indicator 0 names then.
    EXPECT_EQ(theApp().setStatusText(String(u"Placed")), 0);
    EXPECT_TRUE(waitFor([&] { return sb->GetPaneText(2) == QStringLiteral("Placed"); })) << sb->GetPaneText(2).toStdString();
    frame->switchViewerKind(5, 0);
    frame->m_currentViewerKind = 5;

    // A control asked behind the end goes just before the last indicator.
    EXPECT_EQ(frame->addStatusCtrl(new QLabel, 10, String(), 99), 0);
    const auto &ids2d = frame->indicators2d().ids;
    EXPECT_EQ(ids2d[ids2d.size() - 2], CMainFrame::ID_INDICATOR_CTRL1 + 2);
    EXPECT_EQ(frame->indicators2d().ids.back(), 45223);

    // Fifteen at most; the sixteenth changes nothing.
    for (int i = 3; i < 15; ++i)
        ASSERT_EQ(frame->addStatusCtrl(new QLabel, 10, String(), 0), 0) << i;
    const auto before = frame->indicators2d().ids;
    auto *extra = new QLabel;
    EXPECT_EQ(frame->addStatusCtrl(extra, 10, String(), 0), 119);
    EXPECT_EQ(frame->indicators2d().ids, before);
    EXPECT_EQ(extra->parent(), nullptr);
    delete extra;
    EXPECT_EQ(frame->addStatusCtrl(nullptr, 10, String(), 0), 0);
}

// Each new workspace gets its tree, docked, in place of the last one's.
TEST_F(MainFrameTest, NewWorkspaceShowsItsTreeInThePane)
{
    auto liveTrees = [] {
        std::vector<CAppTreeView *> out;
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree))
            if (auto *t = dynamic_cast<CAppTreeView *>(v); t && t->getWindow() && t->getWindow()->isVisible())
                out.push_back(t);
        return out;
    };
    for (int round = 0; round < 2; ++round) {
        theApp().OnFileNew();
        ASSERT_TRUE(waitFor([&] { return liveTrees().size() == 1; })) << round;
        CAppTreeView *tree = liveTrees().front();
        EXPECT_NE(qobject_cast<CViewerPane *>(tree->getWindow()->parentWidget()), nullptr);
        ASSERT_NE(tree->treeModel(), nullptr);
        EXPECT_EQ(tree->treeModel()->rowCount(), 1) << "the workspace root";
    }
    // Closing the workspace takes its tree along.
    theApp().closeAllDocuments();
    EXPECT_TRUE(waitFor([&] { return liveTrees().empty(); }));
    theApp().OnFileNew();
}

TEST_F(MainFrameTest, WorkspaceTreePaneIsDockedAndToggledByItsCommand)
{
    BaseViewer tree(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree);
    ASSERT_EQ(frame->createViewerPane(QStringLiteral("Structure"), &tree), 1);
    ASSERT_TRUE(tree.isCreated());
    auto *pane = qobject_cast<CViewerPane *>(tree.getWindow()->parentWidget());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(frame->dockWidgetArea(pane), Qt::LeftDockWidgetArea);
    EXPECT_EQ(pane->widget(), tree.getWindow());
    EXPECT_FALSE(pane->windowIcon().isNull());
    EXPECT_EQ(CViewerPane::findLiveViewer(pane), &tree);

    // "Show Workspace" finds the pane by its command's id and toggles it.
    const int id = programId(45085);
    EXPECT_EQ(CommandActions::controlId(pane), id);
    ASSERT_TRUE(frame->OnCmdMsg(id));
    EXPECT_TRUE(pane->isHidden());
    ASSERT_TRUE(frame->OnCmdMsg(id));
    EXPECT_FALSE(pane->isHidden());
    // A tree pane is not destroyed when hidden.
    EXPECT_EQ(frame->deferredPaneCount(), 0);

    // The task tree docks on the right; the pane goes with its last viewer.
    BaseViewer tasks(BaseWindowDef::TypeTree, BaseWindowDef::RoleTaskTree);
    ASSERT_EQ(frame->createViewerPane(QStringLiteral("Tasks"), &tasks), 1);
    QPointer<QWidget> taskPane = tasks.getWindow()->parentWidget();
    EXPECT_EQ(frame->dockWidgetArea(qobject_cast<QDockWidget *>(taskPane.data())), Qt::RightDockWidgetArea);
    frame->closeViewer(&tasks);
    EXPECT_FALSE(tasks.isCreated());
    EXPECT_TRUE(taskPane.isNull());
    frame->closeAllViewers();
    EXPECT_EQ(tree.getWindow(), nullptr);
}

TEST_F(MainFrameTest, DocumentPaneHiddenTwiceIsDestroyedOnceAtIdle)
{
    BaseViewer view(BaseWindowDef::Type3d, BaseWindowDef::Role3d);
    QPointer<CViewerPane> pane = new CViewerPane(&view, true, frame);
    ASSERT_TRUE(view.create(QRect(0, 0, 200, 100), pane, 0));
    pane->setWidget(view.getWindow());
    frame->addDockWidget(Qt::LeftDockWidgetArea, pane);
    pane->show();
    int destroyed = 0;
    QObject::connect(pane, &QObject::destroyed, [&] { ++destroyed; });

    pane->hide();
    pane->show();
    pane->hide();
    EXPECT_EQ(frame->deferredPaneCount(), 1);
    EXPECT_FALSE(pane.isNull()); // not inside the hiding
    ASSERT_TRUE(waitFor([&] { return pane.isNull(); }));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(frame->deferredPaneCount(), 0);
    EXPECT_EQ(view.getWindow(), nullptr);

    // Shown again before the idle step: kept.
    QPointer<CViewerPane> back = new CViewerPane(&view, true, frame);
    frame->addDockWidget(Qt::LeftDockWidgetArea, back);
    back->show();
    back->hide();
    back->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(back.isNull());
    delete back.data();
}

TEST_F(MainFrameTest, ClickInAPaneFocusesTheWidgetUnderTheCursor)
{
    BaseViewer view(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan);
    auto *pane = new CViewerPane(&view, false, frame);
    ASSERT_TRUE(view.create(QRect(0, 0, 200, 100), pane, 0));
    auto *inner = new QLineEdit(view.getWindow());
    inner->setGeometry(10, 10, 80, 20);
    pane->setWidget(view.getWindow());
    frame->addDockWidget(Qt::LeftDockWidgetArea, pane);
    pane->show();
    frame->activateWindow();
    ASSERT_TRUE(waitFor([&] { return inner->isVisible() && frame->isActiveWindow(); }));
    QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitFor([&] { return inner->hasFocus(); }));
    // Focus given to the pane goes on to its viewer.
    pane->setFocus();
    EXPECT_TRUE(waitFor([&] { return view.getWindow()->hasFocus(); }));
    frame->closeViewer(&view);
}

TEST(FloatingToolbarFade, OpacityByCursorDistance)
{
    const QRect r(100, 100, 50, 20); // right edge 150, bottom edge 120 (exclusive)
    struct Case {
        QPoint cursor;
        bool wasInside;
        int alpha; // -1: closes
    } cases[] = {
        {{110, 110}, false, 255},  {{110, 110}, true, 255},
        {{238, 110}, true, 127},   // 88 px right after having been inside
        {{320, 110}, true, 51},    // 170 px: the floor
        {{326, 110}, true, 0},     // at the limit
        {{327, 110}, true, -1},    // beyond: closes
        {{110, 120 + 176}, true, 0},
        {{145, 100 - 44}, false, 0},
        {{150 + 45, 110}, false, -1}, // never inside: 45 px closes
        {{150 + 22, 120 + 20}, false, 127}, // the larger distance counts
    };
    for (const Case &c : cases) {
        bool inside = c.wasInside;
        EXPECT_EQ(CFloatingToolbar::fadeAlpha(r, c.cursor, inside), c.alpha)
            << c.cursor.x() << "," << c.cursor.y() << " inside before " << c.wasInside;
    }
    bool inside = false;
    CFloatingToolbar::fadeAlpha(r, {120, 105}, inside);
    EXPECT_TRUE(inside);
}

TEST_F(MainFrameTest, FloatingToolbarOpensClosesAndNeverTakesTheFocus)
{
    // The view that has the focus keeps it.
    auto *view = new QLineEdit(frame);
    frame->setCentralWidget(view);
    frame->activateWindow();
    view->setFocus();
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));

    const int f9 = programId(45562);
    ASSERT_TRUE(frame->OnCmdMsg(f9));
    QPointer<CFloatingToolbar> bar = frame->floatingToolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->toolBar()->actions().size(), 11); // eight buttons, three separators
    ASSERT_TRUE(frame->OnCmdMsg(f9)); // F9 again closes it
    ASSERT_TRUE(waitFor([&] { return bar.isNull(); }));
    EXPECT_EQ(frame->floatingToolbar(), nullptr);

    // A click on a button runs the command, keeps the view's focus and
    // closes the standard toolbar.
    frame->showFloatingToolbar(0);
    bar = frame->floatingToolbar();
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
    QWidget *button = bar->toolBar()->widgetForAction(bar->toolBar()->actions().first());
    ASSERT_NE(button, nullptr);
    bar->toolBar()->actions().first()->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    // Nothing in the toolbar takes the focus, and it never becomes the
    // active window.
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(!focus || !bar->isAncestorOf(focus));
    EXPECT_NE(QApplication::activeWindow(), bar.data());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bar->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(bar->closeRequested());
    ASSERT_TRUE(waitFor([&] { return bar.isNull(); }));

    // The manipulator variant stays open after a command.
    frame->showFloatingToolbar(1);
    bar = frame->floatingToolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->keepOpen);
    EXPECT_EQ(bar->toolBar()->actions().size(), 4);
    bar->toolBar()->actions().first()->trigger();
    EXPECT_FALSE(bar->closeRequested());
    EXPECT_FALSE(bar.isNull());

    // The hide command's id is spelled differently in the two resource
    // files; both name the same command.
    const int hide = programId(45651);
    EXPECT_EQ(UIDispatcher::the().getGlobalID(String(u"Plova:HideFloatingToolbar")), hide);
    ASSERT_TRUE(frame->OnCmdMsg(hide));
    ASSERT_TRUE(waitFor([&] { return bar.isNull(); }));
}

TEST_F(MainFrameTest, VisibilitySettingsOfTheActiveCanvasView)
{
    // A 3-D view that notes the frame its window is made for.
    struct View : Base3dViewer {
        QWidget *frame = nullptr;
        bool create(const QRect &r, QWidget *parent, int id, const CreateContext *context) override
        {
            frame = context ? context->frame : nullptr;
            return Base3dViewer::create(r, parent, id, context);
        }
    };
    SmartPtr<View> view(new View);
    ASSERT_EQ(frame->createViewerPane(QStringLiteral("3D View"), view.get()), 1);
    EXPECT_EQ(view->frame, frame); // docked: made for the main window
    SmartPtr<BaseViewer> tree(new BaseViewer(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree));
    const int menuId = programId(45178), propertiesId = programId(45196); // ID_VISIBILITYCTRL, ID_3DPROPERTIES
    Command *cmd = UIDispatcher::the().getCommand(String(u"View:VisibilityManager"));
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(UIDispatcher::the().getCommand(menuId), cmd);
    EXPECT_EQ(UIDispatcher::the().getCommand(propertiesId), cmd);
    EXPECT_TRUE(cmd->getCommandInputDescription()->hasInputKind(37));

    // Enabled only for a canvas view that has a visibility manager.
    struct Case {
        BaseViewer *active;
        int accessibility;
    } cases[] = {{nullptr, Disabled}, {tree.get(), Disabled}, {view.get(), Enabled}};
    // The frame's commands see the active viewer with a window, else the
    // viewers the workspace's state names.
    StateContext *shared = Models::instance()->context(-1)->getStateContext();
    for (const Case &c : cases) {
        if (c.active && c.active->getWindow())
            c.active->makeActiveViewer();
        else
            shared->setViewers(c.active);
        EXPECT_EQ(frame->OnUpdateDispatchCommand(menuId, nullptr).accessibility, c.accessibility);
    }
    SmartPtr<StateContext> state = CMainFrame::currentStateContext();
    view->destroyVisibilityManager();
    EXPECT_EQ(frame->OnUpdateDispatchCommand(propertiesId, nullptr).accessibility, Disabled);
    VisibilityManager *vm = view->updateVisibilityManager();
    ASSERT_NE(vm, nullptr);

    // Run from another thread, the command only queues itself; the user-
    // interface thread then opens the view's settings.
    std::thread worker([&] { EXPECT_EQ(cmd->execute(state.get()), nullptr); });
    worker.join();
    EXPECT_EQ(DlgVisibilityCtrl::findFor(vm), nullptr);
    ASSERT_TRUE(waitFor([&] { return DlgVisibilityCtrl::findFor(vm) != nullptr; }));
    QPointer<DlgVisibilityCtrl> dlg = DlgVisibilityCtrl::findFor(vm);
    dlg->close();
    ASSERT_TRUE(waitFor([&] { return dlg.isNull(); }));

    // From the menu, through the frame's routing.
    ASSERT_TRUE(frame->OnCmdMsg(menuId));
    dlg = DlgVisibilityCtrl::findFor(vm);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->parentWidget(), view->getWindow());
    state->setViewers(nullptr);
    frame->closeViewer(view.get());
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(MainFrameTest, CreateTaskDocksTheTaskViewWithOnePage)
{
    Commands::setReleaseKind(4); // a development build
    const int before = BaseViewer::getNumViewers();
    ASSERT_TRUE(frame->OnCmdMsg(programId(45595)));
    // The task manager shows the task; the view comes on the user-interface
    // thread.
    QDockWidget *pane = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pane = frame->findChild<QDockWidget *>(QStringLiteral("TaskView"))); }));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("TaskView"));
    EXPECT_EQ(frame->dockWidgetArea(pane), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(pane->isVisible());
    // A framework viewer of type 0 and role 11, with its own class record,
    // whose window is the sheet.
    auto *view = dynamic_cast<CAppTaskView *>(BaseViewer::getViewerOfWindow(pane->widget()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewerType(), BaseWindowDef::TypeNone);
    EXPECT_EQ(view->getViewerRole(), BaseWindowDef::RoleTaskView);
    EXPECT_TRUE(view->getClassType()->isDerivedFrom(BaseViewer::Class()));
    EXPECT_EQ(ZyClass::lookup(String(u"CAppTaskView")), CAppTaskView::Class());
    EXPECT_EQ(BaseViewer::getViewerList(0, BaseWindowDef::RoleTaskView), std::vector<BaseViewer *>{view});
    CAppTaskPropSheet *sheet = view->sheet();
    QTabWidget *tabs = sheet->tabWidget();
    ASSERT_EQ(view->getWindow(), tabs);
    ASSERT_EQ(sheet->GetPageCount(), 1);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Task"));
    auto *page = dynamic_cast<DlgTaskProps *>(sheet->GetPage(0));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->hasWindow()) << page->formError().toStdString();
    EXPECT_EQ(page->getTask(), sheet->getTask());
    auto text = [&](int id) { return page->item<QLabel>(id) ? page->item<QLabel>(id)->text() : QString(); };
    EXPECT_EQ(text(DlgTaskProps::IdInputs).count(u'\n'), 3); // four inputs
    // One page per task, however often it is asked for.
    EXPECT_EQ(sheet->addTaskPage(), page);
    EXPECT_EQ(tabs->count(), 1);

    // The page follows the task as the task manager runs it.
    ASSERT_TRUE(waitFor([&] { return text(DlgTaskProps::IdState) == QStringLiteral("Finished"); }));
    EXPECT_EQ(text(DlgTaskProps::IdProgress), QStringLiteral("100%"));
    EXPECT_TRUE(text(DlgTaskProps::IdStatus).contains(QStringLiteral("String Result #1")))
        << text(DlgTaskProps::IdStatus).toStdString();
    EXPECT_TRUE(text(DlgTaskProps::IdInputs).contains(QStringLiteral("Input3_String: String Result #2")));
    // The picture of the manual (docs/zyplova.md).
    EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-task-view.png")));

    // Closed like a tree: the pane goes with it, and the view after its window.
    QPointer<QDockWidget> gone(pane);
    EXPECT_EQ(view->destroyWindowFrame(), 0);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(waitFor([&] { return BaseViewer::getNumViewers() == before; }));
    Commands::setReleaseKind(-1);
}

TEST_F(MainFrameTest, TaskViewFactoryWithoutTaskOrWithoutMainWindow)
{
    const int before = BaseViewer::getNumViewers();
    // Without a task: the view still docks, with one page that shows none.
    auto *view = dynamic_cast<CAppTaskView *>(theApp().createTaskView(SmartPtr<TaskBase>()));
    ASSERT_NE(view, nullptr);
    CAppTaskPropSheet *sheet = view->sheet();
    EXPECT_EQ(sheet->getTask(), nullptr);
    ASSERT_EQ(sheet->GetPageCount(), 1);
    ASSERT_TRUE(sheet->GetPage(0)->hasWindow());
    EXPECT_FALSE(sheet->GetPage(0)->window()->isEnabled());
    frame->closeViewer(view);
    ASSERT_TRUE(waitFor([&] { return BaseViewer::getNumViewers() == before; }));

    // No main window to dock it in: no view, nothing left behind.
    theApp().setMainWnd(nullptr);
    SmartPtr<TaskBase> task(new TaskBase);
    task->init(0, nullptr);
    EXPECT_EQ(theApp().createTaskView(task), nullptr);
    theApp().setMainWnd(frame);
    EXPECT_TRUE(waitFor([&] { return BaseViewer::getNumViewers() == before; }));
    EXPECT_EQ(frame->findChild<QTabWidget *>(QStringLiteral("DlgTaskPropSheet")), nullptr);
}

// The application's pane factory on the real main frame: flags without 0x02
// or 0x08 make nothing; 0x37 makes a tabbed document whose pane holds a
// placeholder, 0x38 a docked pane; the frames list the tabbed one and hand
// out its layouter; a failed placement closes the tab and reaches the
// workspace root; without a workspace the factory reports 26 "document".
TEST_F(MainFrameTest, ViewerLayoutsOfThePaneFactory)
{
    auto panes = [&] { return frame->findChildren<CViewerPane *>().size(); };
    const auto tabs = [&] { return frame->mdiArea()->subWindowList().size(); };
    const qsizetype panes0 = panes(), tabs0 = tabs();
    for (int flags : {0x00, 0x01, 0x10, 0x35}) {
        EXPECT_FALSE(theApp().createViewerLayout(flags)) << flags;
        EXPECT_EQ(panes(), panes0);
    }

    BaseLayouter::Ptr tab = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tabs(), tabs0 + 1);
    auto *child = qobject_cast<CChildFrame *>(frame->mdiArea()->subWindowList().last());
    ASSERT_TRUE(child);
    auto *pane = qobject_cast<CViewerPane *>(child->pane());
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->documentFlag() && pane->dockingEnabled() && pane->destroysWhenHidden());
    EXPECT_TRUE(qobject_cast<CAppPlaceholderWnd *>(pane->widget()));
    EXPECT_EQ(static_cast<AppLayouter *>(tab.get())->pane(), pane->widget());
    EXPECT_EQ(static_cast<AppLayouter *>(tab.get())->createContext().currentDoc, theApp().findWorkspaceDocument());
    tab.reset();
    EXPECT_EQ(tabs(), tabs0 + 1) << "an empty layout stays";

    const auto frames = BaseFrame::getFrameList();
    ASSERT_NE(std::find(frames.begin(), frames.end(), static_cast<BaseFrame *>(child)), frames.end());
    BaseLayouter::Ptr again = child->createLayouter();
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<AppLayouter *>(again.get())->pane(), pane->widget());
    again.reset();

    BaseLayouter::Ptr docked = theApp().createViewerLayout(CAppApp::PaneForTree);
    ASSERT_TRUE(docked);
    EXPECT_EQ(tabs(), tabs0 + 1);
    QObject *dockedPane = static_cast<AppLayouter *>(docked.get())->host();
    EXPECT_EQ(frame->dockWidgetArea(qobject_cast<QDockWidget *>(static_cast<QWidget *>(dockedPane))),
              Qt::RightDockWidgetArea);
    docked.reset();

    // A placement that fails leaves no half-built tab.
    RootObject *root = Models::instance()->theRoot(-1);
    ASSERT_TRUE(root);
    root->clearExceptions();
    BaseLayouter::Ptr failing = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    ASSERT_TRUE(failing);
    QPointer<QMdiSubWindow> failingTab = frame->mdiArea()->subWindowList().last();
    EXPECT_EQ(failing->createView2d(nullptr), nullptr);
    failing.reset();
    EXPECT_TRUE(failingTab.isNull());
    EXPECT_EQ(tabs(), tabs0 + 1);
    ASSERT_EQ(root->getNumExceptions(), 1);
    EXPECT_EQ(root->getException(0)->getCode(), 26);
    EXPECT_TRUE(root->getException(0)->getInfo() == String(u"scan"));
    root->clearExceptions();

    theApp().closeWorkspaceDocument();
    ExceptionHandler caught;
    EXPECT_FALSE(theApp().createViewerLayout(CAppApp::PaneForDocumentView));
    ASSERT_EQ(caught.getExceptions().size(), 1u);
    EXPECT_EQ(caught.getExceptions()[0]->getCode(), 26);
    EXPECT_TRUE(caught.getExceptions()[0]->getInfo() == String(u"document"));
    caught.takeExceptions();
}

namespace {
// A 2-D scan view or a picture view, by its role.
class OpenTestView : public BaseViewer
{
    ZYLIB_CLASS(OpenTestView)
public:
    OpenTestView() : BaseViewer(Type2d, Role2dScan) {}
};
} // namespace
ZY_IMPLEMENT_CLASS(OpenTestView, BaseViewer, u"OpenTestView")

// openView2d finds the tab that shows the scan in a 2-D scan view, brings it
// to the front and makes no new pane; a scan shown only in a picture view,
// or in no view, gets a new pane (which, without a 2-D view class, fails
// and leaves no tab behind).
TEST_F(MainFrameTest, OpenView2dBringsTheExistingViewToTheFront)
{
    SmartPtr<PtSetObject> scan(new PtSetObject), pictured(new PtSetObject);
    auto placeIn = [&](PtSetObject *obj, int role) {
        BaseLayouter::Ptr l = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
        BaseViewer *v = static_cast<AppLayouter *>(l.get())->placeView(OpenTestView::Class());
        v->setViewerRole(role);
        v->setObject(obj);
        return v;
    };
    BaseViewer *scanView = placeIn(scan.get(), BaseViewer::Role2dScan);
    QMdiSubWindow *scanTab = frame->mdiArea()->subWindowList().last();
    placeIn(pictured.get(), BaseViewer::RolePicture);
    ASSERT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() != scanTab; }));
    const auto tabs = frame->mdiArea()->subWindowList().size();

    EXPECT_EQ(theApp().openView2d(scan), scanView);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs);
    EXPECT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() == scanTab; }));

    // The same through the open action a double-click in the tree writes.
    frame->mdiArea()->activateNextSubWindow();
    ASSERT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() != scanTab; }));
    EXPECT_EQ(scan->runAction(AttrStrings::Open), int(Action::Done));
    EXPECT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() == scanTab; }));
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs);

    for (PtSetObject *other : {pictured.get(), static_cast<PtSetObject *>(nullptr)}) {
        EXPECT_EQ(theApp().openView2d(other), nullptr);
        EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs);
    }
    Models::instance()->theRoot(-1)->clearExceptions();
}

// The view factories on the real frame: a view that cannot be made leaves no
// tab and reaches the workspace root; an overview map asked to follow a
// 2-D view answers null and records nothing; the workspace stays unmodified.
TEST_F(MainFrameTest, ViewFactoriesLeaveNoHalfBuiltFrames)
{
    RootObject *root = Models::instance()->theRoot(-1);
    ASSERT_TRUE(root);
    root->clearExceptions();
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    ctx->setModified(false);
    const auto tabs = frame->mdiArea()->subWindowList().size();
    const auto panes = frame->findChildren<CViewerPane *>().size();
    SmartPtr<Object> obj(new Object);
    // A correspondence view opens in a tab of its own, or, without OpenGL,
    // fails with nothing left behind and its failure on the workspace root.
    Base3dViewer *correspondence = theApp().createCorrespondenceView(obj);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs + (correspondence ? 1 : 0));
    if (correspondence)
        frame->closeViewer(correspondence);
    else
        EXPECT_GE(root->getNumExceptions(), 1);
    EXPECT_FALSE(ctx->isModified());
    root->clearExceptions();

    SmartPtr<Base2dViewer> view2d(new Base2dViewer);
    EXPECT_EQ(theApp().createOverviewMap(view2d.get()), nullptr);
    EXPECT_EQ(theApp().createOverviewMap(nullptr), nullptr);
    EXPECT_EQ(root->getNumExceptions(), 0);
    EXPECT_FALSE(ctx->isModified());
    // Nothing failed, so the two empty overview panes stay, docked.
    EXPECT_EQ(frame->findChildren<CViewerPane *>().size(), panes + 2);

    // A 3-D view opens in a tab of its own (or, without OpenGL, fails with
    // nothing left behind); either way the workspace stays unmodified.
    Base3dViewer *view3d = theApp().createView3d(obj, nullptr);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs + (view3d ? 1 : 0));
    EXPECT_FALSE(ctx->isModified());
    if (view3d)
        frame->closeViewer(view3d);
    root->clearExceptions();
}

// The tree factories on the real frame: the scanner-administration tree
// docks with its caption; openViewTree makes a workspace tree once and then
// brings that one back, never taking the place of an open document view;
// resetViewTree fills the active tree again from the model.
TEST_F(MainFrameTest, TreeFactoriesDockTreesAndOpenBringsThemBack)
{
    RootObject *root = Models::instance()->theRoot(-1);
    ASSERT_TRUE(root);
    SmartPtr<Folder> admin(new Folder(u"Scanners"));
    auto *adminTree = dynamic_cast<CAppTreeView *>(theApp().createViewScannerAdmin(admin, nullptr));
    ASSERT_NE(adminTree, nullptr);
    EXPECT_EQ(adminTree->getViewerRole(), BaseViewer::RoleScannerAdminTree);
    EXPECT_EQ(adminTree->getObject(), admin.get());
    auto paneOf = [](BaseViewer *v) -> QDockWidget * {
        for (QWidget *w = v ? v->getWindow() : nullptr; w; w = w->parentWidget())
            if (auto *d = qobject_cast<QDockWidget *>(w))
                return d;
        return nullptr;
    };
    ASSERT_NE(paneOf(adminTree), nullptr);
    EXPECT_EQ(paneOf(adminTree)->windowTitle(), QStringLiteral("Scanner Administration"));

    // A document view in a tab: opening the tree leaves it in place.
    SmartPtr<PtSetObject> scan(new PtSetObject(u"S1"));
    BaseLayouter::Ptr l = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    BaseViewer *tabView = static_cast<AppLayouter *>(l.get())->placeView(OpenTestView::Class());
    ASSERT_NE(tabView, nullptr);
    tabView->setObject(scan.get());
    l.reset();
    const auto tabs = frame->mdiArea()->subWindowList().size();

    BaseViewer *tree = theApp().openViewTree(SmartPtr<Object>(root));
    ASSERT_NE(dynamic_cast<CAppTreeView *>(tree), nullptr);
    EXPECT_EQ(tree->getObject(), root);
    EXPECT_NE(paneOf(tree), nullptr);
    EXPECT_NE(tabView->getWindow(), nullptr);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs);
    const auto panes = frame->findChildren<QDockWidget *>().size();
    paneOf(tree)->hide();
    EXPECT_EQ(theApp().openViewTree(SmartPtr<Object>(root)), tree);
    EXPECT_TRUE(paneOf(tree)->isVisible());
    EXPECT_EQ(frame->findChildren<QDockWidget *>().size(), panes);

    SmartPtr<Folder> later(new Folder(u"Later"));
    {
        AllocMain lock(true);
        root->addChild(later.get());
    }
    tree->makeActiveViewer();
    theApp().resetViewTree(SmartPtr<Object>(root));
    EXPECT_NE(TreeLinkedObject::treeObject(later.get(), static_cast<CAppTreeView *>(tree)->treeModel()), nullptr);
    EXPECT_EQ(root->getNumExceptions(), 0);
    {
        AllocMain lock(true);
        root->rmChild(later.get());
    }
}

// The Flash-hosted views: without a Flash player they open all the same and
// show the placeholder in place of the movie; a Flex path other than NIL
// becomes the application's. With a player (the scripted movie) the views
// host it and show no placeholder.
TEST_F(MainFrameTest, FlashViewsOpenWithOrWithoutAPlayer)
{
    RootObject *root = Models::instance()->theRoot(-1);
    root->clearExceptions();
    ASSERT_FALSE(flashPlayerAvailable());
    const auto tabs = frame->mdiArea()->subWindowList().size();
    SmartPtr<Object> obj(new Object);
    theApp().setFlexPath(String(u"kept.swf"));
    struct Case {
        std::function<BaseViewer *()> make;
        int type, role;
        QString title;
    } cases[] = {
        {[&] { return theApp().createViewWeb(obj, nullptr, String::NIL); }, BaseViewer::TypeWeb,
         BaseViewer::RoleWebPublishing, QStringLiteral("Orbilo")},
        {[&] { return theApp().createViewSiteSelection(obj, nullptr); }, BaseViewer::TypeSiteSelection,
         BaseViewer::RoleSiteSelection, QStringLiteral("Project Selection")},
        {[&] { return theApp().createViewScannerGui(obj, nullptr); }, BaseViewer::TypeScannerGui,
         BaseViewer::RoleScannerUI, QString()},
    };
    for (bool player : {false, true}) {
        if (player)
            setFlashControlFactory([](QObject *parent) { return std::make_unique<ScriptedMovie>(parent); });
        for (const Case &c : cases) {
            auto *view = dynamic_cast<ViewFlex *>(c.make());
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->getViewerType(), c.type);
            EXPECT_EQ(view->getViewerRole(), c.role);
            EXPECT_EQ(qobject_cast<ScriptedMovie *>(view->flashControl()) != nullptr, player);
            EXPECT_EQ(view->placeholder() != nullptr, !player);
            EXPECT_NE(view->parentChildFrame(), nullptr);
            if (!c.title.isEmpty()) {
                EXPECT_EQ(view->parentChildFrame()->windowTitle(), c.title);
            }
        }
    }
    // A flex path is loaded by one web view, which clears it.
    EXPECT_TRUE(theApp().getFlexPath().isEmpty());
    auto *web = dynamic_cast<ViewFlex *>(theApp().createViewWeb(obj, nullptr, String(u"movie.swf")));
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(web->getLoadedMovie() == String(u"movie.swf"));
    EXPECT_TRUE(theApp().getFlexPath().isEmpty());
    // The start view's command opens the project selection.
    Command *start = UIDispatcher::the().getCommand(String(u"Plova:ViewSiteSelection"));
    ASSERT_NE(start, nullptr);
    SmartPtr<StateContext> state(new StateContext);
    EXPECT_TRUE(dynamic_cast<CAppSiteSelectionView *>(start->execute(state.get()).get()));
    setFlashControlFactory({});
    // Without a player the scanner GUI's command opens its view with the placeholder.
    Command *gui = UIDispatcher::the().getCommand(String(u"Plova:ViewScannerGui"));
    ASSERT_NE(gui, nullptr);
    auto *view = dynamic_cast<CAppScannerGuiView *>(gui->execute(state.get()).get());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->placeholder(), nullptr);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs + 9);
    EXPECT_EQ(root->getNumExceptions(), 0);
    root->clearExceptions();
}

// The main toolbar carries the project selector. Its button is enabled with
// no view open and opens the project selection on the program's common road
// (command, creation command, factory, layouter), which loads the view's
// movie with no model lock held.
TEST_F(MainFrameTest, MainToolbarOpensTheProjectSelection)
{
    QToolBar *main = frame->findToolBar(QStringLiteral("ToolBar"));
    ASSERT_NE(main, nullptr);
    const int id = programId(45597);
    QAction *button = frame->commandActions().find(id);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(main->actions().contains(button));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Project Selector"));
    EXPECT_EQ(UIDispatcher::the().getBindingName(id).toQString(), QStringLiteral("Plova:ViewSiteSelection"));
    // Its refresh leaves the workspace's selection alone.
    SmartPtr<Object> picked(new Object);
    {
        AllocMain lock(true);
        Models::instance()->context(-1)->getStateContext()->setSelectedObjects({picked});
    }
    frame->OnUpdateDispatchCommand(id, button);
    EXPECT_TRUE(button->isEnabled());
    {
        AllocMain lock(true);
        EXPECT_EQ(Models::instance()->context(-1)->getStateContext()->getSelectedObjects(),
                  std::vector<SmartPtr<Object>>{picked});
    }

    // A player that notes the locks held while its movie is loaded.
    struct Loaded {
        QString url;
        size_t locksHeld = 0;
        int count = 0;
    };
    auto loaded = std::make_shared<Loaded>();
    struct LockNotingMovie : ScriptedMovie {
        LockNotingMovie(QObject *parent, std::shared_ptr<Loaded> loaded) : ScriptedMovie(parent), m_loaded(std::move(loaded)) {}
        bool loadMovie(int layer, const QString &url) override
        {
            m_loaded->url = url;
            m_loaded->locksHeld = heldContextLocks().size();
            ++m_loaded->count;
            return ScriptedMovie::loadMovie(layer, url);
        }
        std::shared_ptr<Loaded> m_loaded;
    };
    setFlashControlFactory([loaded](QObject *parent) { return std::make_unique<LockNotingMovie>(parent, loaded); });
    const size_t before = BaseViewer::getViewerList(BaseViewer::TypeSiteSelection).size();
    button->trigger();
    ASSERT_TRUE(waitFor([&] { return BaseViewer::getViewerList(BaseViewer::TypeSiteSelection).size() > before; }));
    setFlashControlFactory({});
    auto *view = dynamic_cast<CAppSiteSelectionView *>(BaseViewer::getViewerList(BaseViewer::TypeSiteSelection).back());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewerRole(), BaseViewer::RoleSiteSelection);
    EXPECT_NE(view->parentChildFrame(), nullptr);
    EXPECT_EQ(view->placeholder(), nullptr);
    EXPECT_EQ(loaded->count, 1);
    EXPECT_TRUE(loaded->url.endsWith(QLatin1String("Orbilo/SelectPlova.swf"))) << loaded->url.toStdString();
    EXPECT_EQ(loaded->locksHeld, 0u);
}

namespace {

bool waitLong(const std::function<bool()> &cond)
{
    return zytest::waitFor(cond, 30000, [] { getDelayedOperations().processQueue(); });
}

// An input mode that records what the views tell it.
struct Probe : EventHandler {
    explicit Probe(CMainFrame *frame) : EventHandler(900), frame(frame) {}
    bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
    bool isViewerSupported(const EventTarget &) const override { return supports; }
    bool OnActiveViewChanged() override
    {
        ++activeNotices;
        kindAtActiveNotice = frame->m_currentViewerKind;
        activeAtNotice = BaseViewer::getActiveViewer();
        return false;
    }
    bool OnInputViewChanged() override
    {
        ++inputNotices;
        return false;
    }
    bool OnSetCursor(QWidget *window, int hitTest, int message) override
    {
        cursorAsked = {window, hitTest, message};
        return claimsCursor;
    }
    CMainFrame *frame;
    bool supports = true;
    bool claimsCursor = false;
    int activeNotices = 0, inputNotices = 0;
    int kindAtActiveNotice = -2;
    BaseViewer *activeAtNotice = nullptr;
    struct Asked {
        QWidget *window = nullptr;
        int hitTest = 0, message = 0;
    } cursorAsked;
};

// A test of the Flash views in the real main window: the workspace's input
// stack emptied, and what the test changes put back.
struct FlashViewsScope {
    FlashViewsScope() : stack(EventHandlerStack::of(Models::instance()->context(-1).get())) { clear(); }
    ~FlashViewsScope()
    {
        setFlashControlFactory({});
        BaseViewer::setLayoutChanging(false);
        clear();
    }
    void clear()
    {
        while (stack && !stack->empty())
            stack->pop();
    }
    std::shared_ptr<EventHandlerStack> stack;
};

// The Flash views as the application's factories open them.
ViewFlex *openWeb() { return dynamic_cast<ViewFlex *>(theApp().createViewWeb(nullptr, nullptr, String::NIL)); }
ViewFlex *openSiteSelection() { return dynamic_cast<ViewFlex *>(theApp().createViewSiteSelection(nullptr, nullptr)); }
ViewFlex *openScannerGui() { return dynamic_cast<ViewFlex *>(theApp().createViewScannerGui(nullptr, nullptr)); }

// Takes the focus away from the view and gives it back: one focus-in.
void focusView(CMainFrame *frame, ViewFlex *view)
{
    frame->activateWindow();
    ASSERT_TRUE(waitLong([&] { return QApplication::activeWindow() == frame; }));
    view->getWindow()->clearFocus();
    view->getWindow()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitLong([&] { return view->getWindow()->hasFocus(); }));
}

} // namespace

// Each view switches the main window to its viewer kind and makes itself the
// active viewer, in its own order: the scanner user interface and the web
// view switch first (and not while the panes are re-arranged), the project
// selection takes its input mode first and always switches.
TEST_F(MainFrameTest, FlashViewsFocusSwitchesTheKindInEachViewsOrder)
{
    FlashViewsScope scope;
    const std::shared_ptr<EventHandlerStack> &stack = scope.stack;
    ASSERT_TRUE(stack);
    struct Case {
        const char *name;
        std::function<ViewFlex *()> open;
        bool layoutChanging;
        int kindAfter;         // the main window's kind after the focus
        int kindAtNotice;      // its kind when the input modes heard of the new active view
    };
    const int before = BaseViewer::Role2dScan;
    const Case cases[] = {
        {"web", [&] { return openWeb(); }, false, BaseViewer::RoleWebPublishing, BaseViewer::RoleWebPublishing},
        {"web, panes re-arranged", [&] { return openWeb(); }, true, before, before},
        {"scanner", [&] { return openScannerGui(); }, false, BaseViewer::RoleScannerUI, BaseViewer::RoleScannerUI},
        {"scanner, panes re-arranged", [&] { return openScannerGui(); }, true, before, before},
        {"project selection", [&] { return openSiteSelection(); }, false, BaseViewer::RoleSiteSelection, before},
        {"project selection, panes re-arranged", [&] { return openSiteSelection(); }, true,
         BaseViewer::RoleSiteSelection, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFlex *view = c.open();
        ASSERT_NE(view, nullptr);
        auto probe = std::make_shared<Probe>(frame);
        stack->push(probe);
        frame->switchViewerKind(before, frame->m_currentViewerKind);
        frame->m_currentViewerKind = before;
        BaseViewer::setLayoutChanging(c.layoutChanging);
        focusView(frame, view);
        BaseViewer::setLayoutChanging(false);
        EXPECT_EQ(frame->m_currentViewerKind, c.kindAfter);
        ASSERT_GE(probe->activeNotices, 1);
        EXPECT_EQ(probe->kindAtActiveNotice, c.kindAtNotice);
        EXPECT_EQ(probe->activeAtNotice, view);
        EXPECT_EQ(BaseViewer::getActiveViewer(), view);
        stack->pop();
    }
}

// A top input mode that cannot serve the view gives way to the view's
// default handler when that one can; otherwise it stays.
TEST_F(MainFrameTest, FlashViewsFocusFallsBackToTheDefaultInputMode)
{
    FlashViewsScope scope;
    const std::shared_ptr<EventHandlerStack> &stack = scope.stack;
    ASSERT_TRUE(stack);
    for (bool defaultServes : {true, false}) {
        SCOPED_TRACE(defaultServes ? "default serves" : "default does not serve");
        ViewFlex *view = openWeb();
        ASSERT_NE(view, nullptr);
        auto tool = std::make_shared<Probe>(frame);
        tool->supports = false;
        auto fallback = std::make_shared<Probe>(frame);
        fallback->supports = defaultServes;
        view->setDefaultHandler(fallback);
        stack->push(tool);
        focusView(frame, view);
        EXPECT_EQ(stack->top(), defaultServes ? std::shared_ptr<EventHandler>(fallback)
                                              : std::shared_ptr<EventHandler>(tool));
        EXPECT_EQ(BaseViewer::getActiveViewer(), view);
        while (!stack->empty())
            stack->pop();
    }
}

// The pointer over a view makes it the input viewer; the view shows its
// cursor over its own window unless the top input mode sets one, and leaves
// the placeholder (a window inside it) its own.
TEST_F(MainFrameTest, FlashViewsTheCursorOverAView)
{
    FlashViewsScope scope;
    const std::shared_ptr<EventHandlerStack> &stack = scope.stack;
    ASSERT_TRUE(stack);
    struct Case {
        const char *name;
        bool player;
        bool modeClaims;
        QEvent::Type event;
        bool viewCursorShown;
    };
    const Case cases[] = {
        {"placeholder under the pointer", false, false, QEvent::Enter, false},
        {"the view's own window", true, false, QEvent::Enter, true},
        {"moving over the view's own window", true, false, QEvent::MouseMove, true},
        {"the input mode sets the cursor", true, true, QEvent::MouseMove, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setFlashControlFactory(c.player ? FlashControlFactory([](QObject *parent) {
            return std::make_unique<ScriptedMovie>(parent);
        })
                                        : FlashControlFactory());
        ViewFlex *view = openWeb();
        ASSERT_NE(view, nullptr);
        QWidget *w = view->getWindow();
        ASSERT_EQ(view->placeholder() != nullptr, !c.player);
        const QPoint middle = w->rect().center();
        if (view->placeholder()) {
            ASSERT_TRUE(waitLong([&] { return view->placeholder()->geometry().contains(middle); }));
        }
        auto probe = std::make_shared<Probe>(frame);
        probe->claimsCursor = c.modeClaims;
        stack->push(probe);
        view->pushCursor(CursorShape(CursorShape::IdHand));
        w->unsetCursor();
        if (c.event == QEvent::Enter) {
            const QPointF local(middle);
            QEnterEvent enter(local, local, QPointF(w->mapToGlobal(middle)));
            QCoreApplication::sendEvent(w, &enter);
        } else {
            QMouseEvent move(QEvent::MouseMove, QPointF(middle), QPointF(w->mapToGlobal(middle)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &move);
        }
        EXPECT_EQ(BaseViewer::getInputViewer(), view);
        EXPECT_GE(probe->inputNotices, 1);
        EXPECT_EQ(probe->cursorAsked.window, c.player ? w : view->placeholder());
        EXPECT_EQ(probe->cursorAsked.hitTest, ViewFlex::HitClient);
        EXPECT_EQ(probe->cursorAsked.message, ViewFlex::MsgMouseMove);
        EXPECT_EQ(w->testAttribute(Qt::WA_SetCursor), c.viewCursorShown);
        if (c.viewCursorShown) {
            EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
        }
        stack->pop();
    }
}

// A click in a view makes it the active view of its frame, the frame the
// active window of the work area, and gives the view the focus; a click
// whose top-level window is not the view's, or takes no activation, changes
// nothing.
TEST_F(MainFrameTest, FlashViewsAClickActivatesTheViewAndItsFrame)
{
    FlashViewsScope scope;
    const std::shared_ptr<EventHandlerStack> &stack = scope.stack;
    ASSERT_TRUE(stack);
    ViewFlex *a = openWeb();
    ViewFlex *b = openSiteSelection();
    ASSERT_TRUE(a && b);
    auto frameOf = [](ViewFlex *v) { return qobject_cast<QMdiSubWindow *>(v->parentChildFrame()); };
    ASSERT_TRUE(frameOf(a) && frameOf(b));
    ASSERT_NE(frameOf(a), frameOf(b));
    focusView(frame, a);
    // The focus on the view's window or a window inside it (a click hands
    // it on to the window under the pointer).
    auto focusIn = [](ViewFlex *v) {
        QWidget *f = QApplication::focusWidget();
        return f && (f == v->getWindow() || v->getWindow()->isAncestorOf(f));
    };
    QMdiArea *area = frameOf(a)->mdiArea();
    ASSERT_NE(area, nullptr);

    // Through the view's window, as a click arrives.
    QWidget *bw = b->getWindow();
    const QPoint middle = bw->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(middle), QPointF(bw->mapToGlobal(middle)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bw, &press);
    EXPECT_TRUE(waitLong([&] { return focusIn(b); }));
    EXPECT_EQ(area->activeSubWindow(), frameOf(b));
    EXPECT_EQ(BaseViewer::getActiveViewer(), b);

    // Straight to the view: back to the first, then the refused ones.
    EXPECT_EQ(a->onMouseActivate(frame, ViewFlex::HitClient, ViewFlex::MsgLeftButtonDown), ViewFlex::MouseActivate);
    EXPECT_TRUE(waitLong([&] { return focusIn(a); }));
    EXPECT_EQ(area->activeSubWindow(), frameOf(a));
    EXPECT_EQ(BaseViewer::getActiveViewer(), a);

    QWidget foreign;
    QWidget noFocus(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    struct Refused {
        const char *name;
        QWidget *topLevel;
        int answer;
    } refused[] = {
        {"another top-level window", &foreign, ViewFlex::MouseActivate},
        {"a window that takes no activation", &noFocus, ViewFlex::MouseNoActivate},
        {"no window", nullptr, ViewFlex::MouseActivate},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(b->onMouseActivate(r.topLevel, ViewFlex::HitClient, ViewFlex::MsgLeftButtonDown), r.answer);
        QCoreApplication::processEvents();
        EXPECT_TRUE(focusIn(a));
        EXPECT_EQ(area->activeSubWindow(), frameOf(a));
        EXPECT_EQ(BaseViewer::getActiveViewer(), a);
    }
}

// Closing the active view: the input modes hear that the active viewer went,
// and commands no longer reach the view.
TEST_F(MainFrameTest, FlashViewsClosingTheActiveViewGivesUpItsRole)
{
    FlashViewsScope scope;
    const std::shared_ptr<EventHandlerStack> &stack = scope.stack;
    ASSERT_TRUE(stack);
    SmartPtr<ViewFlex> view(openSiteSelection());
    ASSERT_TRUE(view);
    focusView(frame, view.get());
    ASSERT_EQ(BaseViewer::getActiveViewer(), view.get());
    auto probe = std::make_shared<Probe>(frame);
    stack->push(probe);
    EXPECT_EQ(view->destroyWindowFrame(), 0);
    ASSERT_TRUE(waitLong([&] { return !view->getWindow(); }));
    EXPECT_GE(probe->activeNotices, 1);
    EXPECT_NE(BaseViewer::getActiveViewer(), view.get());
    EXPECT_FALSE(view->isCreated());
    EXPECT_FALSE(view->onCommand(ViewFlex::IdFilePrint));
}

namespace {
// A document view that prints one page naming itself.
class PrintTestView : public BaseViewer, public ViewerPrintInterf
{
    ZYLIB_CLASS(PrintTestView)
public:
    PrintTestView() : BaseViewer(Type2d, Role2dScan) {}
    bool preparePrinting(PrintInfo &info) override
    {
        info.maxPage = 1;
        return true;
    }
    void beginPrinting(QPainter *, PrintInfo &) override {}
    void endPrinting(QPainter *, PrintInfo &) override {}
    void print(QPainter *dc, PrintInfo &info) override
    {
        theApp().setPagePrinted();
        dc->setFont(QFont(QStringLiteral("Sans"), 14));
        dc->drawText(info.drawRect.adjusted(100, 100, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Printed test view"));
    }
    void endPrintPreview(QPainter *, PrintInfo &, QPoint, QWidget *) override {}
    void prepareDC(QPainter *, PrintInfo &) override {}
};
} // namespace
ZY_IMPLEMENT_CLASS(PrintTestView, BaseViewer, u"PrintTestView")

// A print request prints every open view that can print, without a dialog;
// with none nothing is printed and the caller learns so.
TEST_F(MainFrameTest, PrintRequestPrintsTheViewsThatCanPrint)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("views.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);

    EXPECT_EQ(theApp().printOpenViews(&printer), 0);
    EXPECT_FALSE(theApp().pagePrinted());
    EXPECT_FALSE(QFile::exists(pdf));

    BaseLayouter::Ptr l = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    ASSERT_TRUE(l);
    ASSERT_TRUE(static_cast<AppLayouter *>(l.get())->placeView(PrintTestView::Class()));
    l.reset();
    EXPECT_EQ(theApp().printOpenViews(&printer), 1);
    EXPECT_TRUE(theApp().pagePrinted());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Printed test view")));
}

// File menu: the recent files follow the first entry, latest first; one
// chosen is opened, one whose file is gone is reported and leaves the list.
TEST_F(MainFrameTest, RecentFilesInTheFileMenu)
{
    QTemporaryDir dir;
    CRecentFileList &list = theApp().recentFiles();
    while (!list.entries().isEmpty())
        list.Remove(0);
    const int first = 57616;
    auto showFileMenu = [&] {
        int pos = -1;
        QMenu *menu = CMainFrame::findMenuItem(frame->menuBar()->actions(), first, pos);
        if (menu)
            emit menu->aboutToShow();
        return menu;
    };
    QMenu *menu = showFileMenu();
    ASSERT_TRUE(menu);
    QAction *firstItem = frame->commandActions().find(first);
    ASSERT_TRUE(firstItem);
    EXPECT_FALSE(firstItem->isEnabled());
    EXPECT_EQ(firstItem->text(), QStringLiteral("Recent File"));

    const QString a = dir.filePath(QStringLiteral("a.kvw")), b = dir.filePath(QStringLiteral("b&c.kvw"));
    CAppDoc *doc = theApp().findWorkspaceDocument();
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->storeWorkspace(String(a)));
    list.Add(String(a));
    list.Add(String(b)); // never written
    showFileMenu();
    QStringList texts;
    for (QAction *item : menu->actions())
        if (int id = item->data().toInt(); id >= first && id < first + 10)
            texts << item->text();
    EXPECT_EQ(texts, (QStringList{"&1 " + dir.filePath(QStringLiteral("b&&c.kvw")), "&2 " + a}));

    std::vector<QString> boxes;
    MessageBoxResponder old = setMessageBoxResponder([&](const String &text, const String &, unsigned) {
        boxes.push_back(text.toQString());
        return IDNO;
    });
    frame->commandActions().find(first)->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("no longer exists")));
    EXPECT_EQ(list.entries(), QStringList{a});

    showFileMenu();
    frame->commandActions().find(first)->trigger();
    setMessageBoxResponder(old);
    ASSERT_TRUE(theApp().findWorkspaceDocument());
    EXPECT_EQ(theApp().findWorkspaceDocument()->GetPathName().toQString(), a);
    EXPECT_TRUE(frame->windowTitle().startsWith(QStringLiteral("a"))) << frame->windowTitle().toStdString();
    while (!list.entries().isEmpty())
        list.Remove(0);
}

// A new child frame opens maximised unless the active child is shown
// normally; an explicit state is kept.
TEST_F(MainFrameTest, ChildFramesOpenMaximisedUnlessTheActiveOneIsNormal)
{
    frame->setMdiTabs(false);
    EXPECT_EQ(CChildFrame::showStateFor(-1, nullptr), CChildFrame::ShowMaximized);
    EXPECT_EQ(CChildFrame::showStateFor(CChildFrame::ShowNormal, nullptr), CChildFrame::ShowNormal);

    CChildFrame *first = frame->paneToTabbedDocument(new QWidget);
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() == first; }));
    EXPECT_TRUE(first->isMaximized());
    EXPECT_EQ(CChildFrame::showStateFor(-1, first), CChildFrame::ShowMaximized);
    CChildFrame *second = frame->paneToTabbedDocument(new QWidget);
    ASSERT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() == second; }));
    EXPECT_TRUE(second->isMaximized());

    second->showNormal();
    EXPECT_EQ(CChildFrame::showStateFor(-1, second), CChildFrame::ShowNormal);
    CChildFrame *third = frame->paneToTabbedDocument(new QWidget);
    ASSERT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() == third; }));
    EXPECT_FALSE(third->isMaximized());
    third->activateFrame(CChildFrame::ShowNormal);
    EXPECT_FALSE(third->isMaximized());
    for (CChildFrame *c : {first, second, third})
        c->close();
    frame->setMdiTabs(true);
}

// Closing a child frame closes its viewers and its pane once, also when the
// close of its last viewer asks to close the frame again; the focus given to
// the frame goes on to its viewer.
TEST_F(MainFrameTest, ChildFrameClosesOnceWithItsViewersAndPane)
{
    BaseLayouter::Ptr l = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    ASSERT_TRUE(l);
    BaseViewer *view = static_cast<AppLayouter *>(l.get())->placeView(OpenTestView::Class());
    ASSERT_TRUE(view);
    l.reset();
    QPointer<CChildFrame> child = qobject_cast<CChildFrame *>(frame->mdiArea()->subWindowList().last());
    ASSERT_TRUE(child);
    QPointer<QWidget> pane = child->pane(), window = view->getWindow();
    ASSERT_TRUE(pane && window);

    frame->activateWindow();
    child->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(waitFor([&] { return window && window->hasFocus(); }));

    EXPECT_TRUE(child->close());
    EXPECT_TRUE(child->isClosing());
    EXPECT_FALSE(child->close()); // a second request does nothing
    EXPECT_FALSE(window);
    EXPECT_FALSE(pane);
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return child.isNull();
    }));
}

// The active frame gives its view the focus back when it is activated again
// or its tab is clicked, though the area itself does nothing then; while the
// menu bar holds the focus, the view counts as the focused widget.
TEST_F(MainFrameTest, ActiveFrameGivesItsViewTheFocusBack)
{
    frame->setMdiTabs(true);
    BaseLayouter::Ptr l = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    ASSERT_TRUE(l);
    BaseViewer *view = static_cast<AppLayouter *>(l.get())->placeView(OpenTestView::Class());
    ASSERT_TRUE(view);
    l.reset();
    QPointer<CChildFrame> child = qobject_cast<CChildFrame *>(frame->mdiArea()->subWindowList().last());
    ASSERT_TRUE(child);
    QPointer<QWidget> window = view->getWindow();
    ASSERT_TRUE(window);
    auto *dock = new QDockWidget(QStringLiteral("Elsewhere"), frame);
    auto *edit = new QLineEdit(dock);
    dock->setWidget(edit);
    frame->addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->show();
    frame->activateWindow();
    QApplication::setActiveWindow(frame);
    auto focusElsewhere = [&] {
        edit->setFocus(Qt::MouseFocusReason);
        return waitFor([&] { return edit->hasFocus(); });
    };

    ASSERT_TRUE(focusElsewhere());
    ASSERT_EQ(frame->mdiArea()->activeSubWindow(), child.data());
    child->activateFrame();
    EXPECT_TRUE(waitFor([&] { return window && window->hasFocus(); }));

    ASSERT_TRUE(focusElsewhere());
    auto *tabs = frame->mdiArea()->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(tabs);
    int tab = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == child->windowTitle())
            tab = i;
    ASSERT_GE(tab, 0);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
    EXPECT_TRUE(waitFor([&] { return window && window->hasFocus(); }));

    EXPECT_EQ(frame->keyboardFocusWidget(), window.data());
    frame->menuBar()->setFocus(Qt::MenuBarFocusReason);
    ASSERT_TRUE(waitFor([&] { return frame->menuBar()->hasFocus(); }));
    EXPECT_EQ(frame->keyboardFocusWidget(), window.data());
    ASSERT_TRUE(focusElsewhere());
    EXPECT_EQ(frame->keyboardFocusWidget(), edit);

    delete dock;
    if (child)
        child->close();
}

// Print preview hides the menu, status bar and docking bars and maximises
// the active child; a close of the main frame meanwhile ends the preview,
// and everything is as before.
TEST_F(MainFrameTest, PrintPreviewRestoresThePresentation)
{
    BaseLayouter::Ptr l = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    ASSERT_TRUE(l);
    auto *view = static_cast<PrintTestView *>(static_cast<AppLayouter *>(l.get())->placeView(PrintTestView::Class()));
    ASSERT_TRUE(view);
    l.reset();
    auto *child = qobject_cast<CChildFrame *>(frame->mdiArea()->subWindowList().last());
    ASSERT_TRUE(child);
    const unsigned before = frame->presentationFlags();
    ASSERT_FALSE(frame->menuBar()->isHidden());
    ASSERT_FALSE(frame->statusBar()->isHidden());

    CChildFrame::setPreviewMode(true);
    EXPECT_EQ(CChildFrame::savedPreviewFlags(), before);
    EXPECT_EQ(frame->presentationFlags() & 0xFF16u, 0xFF16u);
    EXPECT_TRUE(frame->menuBar()->isHidden());
    EXPECT_TRUE(frame->statusBar()->isHidden());
    CChildFrame::setPreviewMode(false);
    EXPECT_EQ(frame->presentationFlags(), before);
    EXPECT_EQ(CChildFrame::savedPreviewFlags(), unsigned(-1));
    EXPECT_FALSE(frame->menuBar()->isHidden());
    EXPECT_FALSE(frame->statusBar()->isHidden());

    // The real preview: the frame is asked to close while it shows.
    bool sawPreview = false, hiddenDuring = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview || !preview->isVisible())
            return;
        sawPreview = true;
        hiddenDuring = frame->menuBar()->isHidden();
        poll.stop();
        frame->close();
    });
    poll.start(20);
    EXPECT_TRUE(child->printPreview(view));
    poll.stop();
    EXPECT_TRUE(sawPreview);
    EXPECT_TRUE(hiddenDuring);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->presentationFlags(), before);
    EXPECT_FALSE(frame->menuBar()->isHidden());
    child->close();
}

// The program's class records that nothing creates by name are known by
// name from start-up on, each under its parent; none makes an object.
TEST(ProgramClassRecords, KnownByNameUnderTheirParents)
{
    const struct
    {
        const char16_t *name;
        const char16_t *parent; // null: a record of its own
    } records[] = {
        {u"DlgAboutApp", u"DlgBase"},
        {u"CChildFrame", u"BaseFrame"},
        {u"ToolbarComboboxButtonObserver", u"Observer"},
        {u"ViewpointsComboboxObserver", u"ToolbarComboboxButtonObserver"},
        {u"OverviewCameraObserver", nullptr},
        {u"OverviewViewerListener", nullptr},
        {u"AppGlobalAllocPlova", u"BaseNode"},
        {u"DlgFlex", u"DlgBase"},
    };
    for (const auto &r : records) {
        SCOPED_TRACE(QString::fromUtf16(r.name).toStdString());
        const ZyClass *record = ZyClass::lookup(String(r.name));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getModule(), getResourceModule());
        if (r.parent) {
            ASSERT_NE(record->getParent(), nullptr);
            EXPECT_TRUE(record->getParent()->getName() == String(r.parent));
        } else {
            EXPECT_EQ(record->getParent(), nullptr);
        }
        EXPECT_EQ(record->create(), nullptr);
    }
    EXPECT_EQ(ZyClass::lookup(String(u"CChildFrame")), CChildFrame::Class());
}

// The application's render-lock holder is made on any thread, holds a lock
// with no viewer and is of the program's class; the application's thread is
// the user-interface thread whoever asks. The fixture makes the application
// object the question is put to.
TEST_F(MainFrameTest, GlobalRenderLockHolderAndTheApplicationsThread)
{
    SmartPtr<AppGlobalAllocPlova> holder;
    ThreadId askedFromWorker = 0;
    std::thread worker([&] {
        holder = CAppApp::createGlobalAllocPlova();
        askedFromWorker = theApp().getThreadId();
    });
    worker.join();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->getClassType(), ZyClass::lookup(String(u"AppGlobalAllocPlova")));
    EXPECT_NE(holder->getLock(), nullptr);
    EXPECT_EQ(holder->refCount(), 1);
    EXPECT_EQ(askedFromWorker, getCurrentThreadId());
    EXPECT_EQ(theApp().getThreadId(), getCurrentThreadId());
}


// File > New leaves the frame with no viewer kind: the toolbars of the kind
// that was shown go with the workspace.
TEST_F(MainFrameTest, FileNewHidesTheToolbarsOfTheViewerKindShown)
{
    frame->switchViewerKind(BaseWindowDef::Role3d, frame->m_currentViewerKind);
    frame->m_currentViewerKind = BaseWindowDef::Role3d;
    QToolBar *bar3d = frame->findToolBar(QStringLiteral("ToolBar3d"));
    ASSERT_NE(bar3d, nullptr);
    ASSERT_FALSE(bar3d->isHidden());
    QAction *fileNew = frame->commandActions().find(57600);
    ASSERT_NE(fileNew, nullptr);
    fileNew->trigger();
    ASSERT_TRUE(waitFor([&] { return frame->m_currentViewerKind == 0; }));
    EXPECT_TRUE(bar3d->isHidden());
}
