// The three Flash views against the scripted movies: movie choice, what
// each registers when its bridge is ready, titles, opening a project from
// the project selection, forgetting a client when the view closes, and the
// commands that open the views without a workspace.
#include <ScriptedMovie.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>
#include <document/AppDoc.h>
#include <flash/views/AppFlashViews.h>
#include <flash/web/OrbiloInterf.h>

#include <zylib/app/AppObject.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/Models.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/ViewParam.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <zytest/EventLoopWait.h>

#include <functional>
#include <memory>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::String;

namespace {

// A web or project-selection movie: root with session, Flex client and
// FABridge as web publishing uses them; every listener, login and language
// call is recorded.
const char *const kOrbiloMovie = R"({
  "bridge": "orbilo", "root": "Root",
  "classes": {
    "Root": { "accessors": ["fabridge", "session", "currentUrl"],
              "methods": ["addEventListener", "login", "setlocalOrbiloPath", "adoptLanguageFromPLOVA"],
              "properties": { "fabridge": { "$new": "FABridge" }, "session": { "$new": "Session" } },
              "handlers": { "addEventListener": [ { "push": "rootListeners", "value": "$args" } ],
                            "login": [ { "push": "logins", "value": "$args" } ],
                            "setlocalOrbiloPath": [ { "push": "paths", "value": "$arg0" } ],
                            "adoptLanguageFromPLOVA": [ { "push": "languages", "value": "$arg0" } ] } },
    "Session": { "methods": ["addEventListener"],
                 "handlers": { "addEventListener": [ { "push": "sessionListeners", "value": "$args" } ] } },
    "FABridge": { "accessors": ["messages", "messageHandlers", "registeredEvent"],
                  "methods": ["removeMessage", "callMessageHandler", "dispatchEvent"],
                  "properties": { "messages": [], "messageHandlers": [], "registeredEvent": "registered" } },
    "mx.messaging.FlexClient": { "singleton": true, "accessors": ["id"], "methods": ["getInstance"],
                                 "handlers": { "getInstance": [ { "return": "$this" } ] } }
  } })";

QStringList firstArgs(const QList<QJsonValue> &calls)
{
    QStringList out;
    for (const QJsonValue &c : calls)
        out << c.toArray().at(0).toString();
    return out;
}

// "Plova:ViewWeb" as registered in the program opens the program's web
// view through the application; here it records that it ran.
struct ViewWebRecorder : Zy::Command {
    ViewWebRecorder() : Zy::Command(String(u"ViewWeb:Create"), nullptr) {}
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *) override
    {
        ++executed;
        return nullptr;
    }
    int executed = 0;
};

class FlashViews : public testing::Test
{
protected:
    void SetUp() override
    {
        registerBuiltinHandlers();
        ASSERT_TRUE(startBridgeWorkers(5));
        setFlashControlFactory([](QObject *parent) { return std::make_unique<ScriptedMovie>(parent); });
        previousApp = Zy::Models::instance()->getAppInterface();
        Zy::Models::instance()->setAppInterface(&app);
        app.setFlexPath(String::EMPTY);
        app.setLanguage(u"de");
    }
    void TearDown() override
    {
        views.clear();
        Zy::Models::instance()->setAppInterface(previousApp);
        setFlashControlFactory({});
        EXPECT_TRUE(stopBridgeWorkers());
        destroyAllBridges();
    }
    template <class View>
    View *open(const char *script = kOrbiloMovie)
    {
        auto *view = new View;
        views.emplace_back(view);
        EXPECT_TRUE(view->create(QRect(0, 0, 200, 100), &host, 1));
        auto *movie = qobject_cast<ScriptedMovie *>(view->flashControl());
        if (movie && script) {
            EXPECT_TRUE(movie->loadScript(QString::fromUtf8(script)));
            movie->announce();
        }
        return view;
    }
    static ScriptedMovie *movieOf(ViewFlex *view) { return qobject_cast<ScriptedMovie *>(view->flashControl()); }

    Zy::AppObject app{u"FlashViewsTest"};
    Zy::AppInterface *previousApp = nullptr;
    QWidget host;
    std::vector<Zy::SmartPtr<ViewFlex>> views;
};

} // namespace

// Which movie each view loads; a flex path is loaded by one web view only.
TEST_F(FlashViews, MovieChoice)
{
    const QString folder = QCoreApplication::applicationDirPath();
    EXPECT_EQ(open<CAppScannerGuiView>(nullptr)->getLoadedMovie().toQString(), folder + "/ScannerGUI/FlexGui.swf");
    EXPECT_EQ(open<CAppSiteSelectionView>(nullptr)->getLoadedMovie().toQString(), folder + "/Orbilo/SelectPlova.swf");
    app.setFlexPath(u"http://127.0.0.1/site/Project.swf");
    EXPECT_EQ(open<CAppWebView>(nullptr)->getLoadedMovie().toQString(), "http://127.0.0.1/site/Project.swf");
    EXPECT_TRUE(app.getFlexPath().isEmpty());
    EXPECT_EQ(open<CAppWebView>(nullptr)->getLoadedMovie().toQString(), folder + "/Orbilo/WebPlova.swf");
    // Without an application the web view loads nothing.
    Zy::Models::instance()->setAppInterface(nullptr);
    EXPECT_TRUE(open<CAppWebView>(nullptr)->getLoadedMovie().isEmpty());
}

// What the views register with their movies when the bridge is ready.
TEST_F(FlashViews, BridgeReadyRegistrations)
{
    auto *site = open<CAppSiteSelectionView>();
    ScriptedMovie *movie = movieOf(site);
    EXPECT_EQ(firstArgs(movie->queue("rootListeners")), QStringList{"goButtonClicked"});
    EXPECT_EQ(firstArgs(movie->queue("sessionListeners")), (QStringList{"Session:RegisterUser", "Session:SendMessage"}));
    ASSERT_EQ(movie->queue("logins").size(), 1);
    EXPECT_EQ(movie->queue("logins")[0].toArray(), (QJsonArray{"PLOVA", ""}));
    EXPECT_EQ(movie->queue("paths"), QList<QJsonValue>{QDir::toNativeSeparators(QCoreApplication::applicationDirPath())});
    EXPECT_EQ(movie->queue("languages"), QList<QJsonValue>{"de"});
    EXPECT_NE(site->getBridge(), nullptr);

    auto *local = open<CAppWebView>();
    movie = movieOf(local);
    ASSERT_TRUE(local->isLocalMovie());
    EXPECT_EQ(firstArgs(movie->queue("rootListeners")), QStringList{"ProjectLoaded"});
    EXPECT_EQ(firstArgs(movie->queue("sessionListeners")), (QStringList{"Session:RegisterUser", "Session:SendMessage"}));
    EXPECT_EQ(movie->queue("logins")[0].toArray(), (QJsonArray{"", ""}));
    EXPECT_EQ(movie->queue("languages"), QList<QJsonValue>{"de"});

    app.setFlexPath(u"http://127.0.0.1/orbilo/WebPlova.swf");
    auto *remote = open<CAppWebView>();
    movie = movieOf(remote);
    EXPECT_TRUE(movie->queue("rootListeners").isEmpty());
    EXPECT_EQ(firstArgs(movie->queue("sessionListeners")), QStringList{"userLogin"});
    EXPECT_TRUE(movie->queue("logins").isEmpty());
    remote->updateTitle();
    EXPECT_EQ(remote->getViewerName().toQString(), "Orbilo");
}

// Titles: the scanner folder's name, the fixed texts, the web client's
// project name; a client without a web context leaves the title alone.
TEST_F(FlashViews, Titles)
{
    auto *gui = open<CAppScannerGuiView>(nullptr);
    EXPECT_EQ(gui->getViewerName().toQString(), "Initializing View..."); // the movie never announced
    Zy::SmartPtr<Zy::FileSystemObject> folder(new Zy::FileSystemObject(u"/scanners/Unit7", Zy::FileSystemObject::KindFolder));
    gui->setObject(Zy::SmartPtr<Zy::Object>(folder.get()));
    gui->updateTitle();
    EXPECT_EQ(gui->getViewerName().toQString(), "Administration " + folder->getDisplayName().toQString());
    gui->setObject(nullptr);
    gui->updateTitle();
    EXPECT_EQ(gui->getViewerName().toQString(), "Scanner Administration");

    auto *site = open<CAppSiteSelectionView>();
    site->updateTitle();
    EXPECT_EQ(site->getViewerName().toQString(), "Project Selection");

    auto *web = open<CAppWebView>();
    web->updateTitle(); // the client has no identifier, so no context: unchanged
    EXPECT_EQ(web->getViewerName().toQString(), "Initializing View...");
    CASObject event;
    Zy::Plova_OrbiloInterf::registerUser(event, web->getBridge());
    const String id = Zy::Plova_OrbiloInterf::instance()->clientOf(web->getBridge());
    auto *ctx = Zy::classCast<Zy::ModelWebContext>(
        Zy::Models::instance()->context(Zy::Models::instance()->theID(id)).get());
    ASSERT_NE(ctx, nullptr);
    ctx->setProjectName(u"Bridge over the Aare");
    // The movie's "ProjectLoaded" renews the title on the user-interface thread.
    std::thread worker([] {
        CASObject e;
        CAppWebView::cb_projectLoadComplete(e, nullptr);
    });
    worker.join();
    ASSERT_TRUE(zytest::waitFor([&] { return web->getViewerName().toQString() == "Bridge over the Aare"; }, 10000,
                                [] { Zy::getDelayedOperations().processQueue(); }));
    // Closing the view removes its client's context.
    web->destroyWindow();
    EXPECT_EQ(Zy::Models::instance()->theID(id), -1);
}

// The user picks a project: its URL becomes the flex path and the web view
// opens; a movie that names no project opens nothing.
TEST_F(FlashViews, OpeningASiteOpensTheWebViewOnIt)
{
    ViewWebRecorder create;
    auto *site = open<CAppSiteSelectionView>();
    ScriptedMovie *movie = movieOf(site);
    const QString openSite = movie->queue("rootListeners")[0].toArray().at(1).toObject().value("$function").toString();
    ASSERT_FALSE(openSite.isEmpty());
    movie->invokeCallback(openSite, QJsonObject{{"type", "goButtonClicked"}});
    // No current URL: nothing opens.
    auto urlAsked = [movie] { return movie->requests().filter(QStringLiteral("currentUrl")).size(); };
    ASSERT_TRUE(zytest::waitFor([&] { return urlAsked() == 1; }, 10000,
                                [] { Zy::getDelayedOperations().processQueue(); }));
    EXPECT_EQ(create.executed, 0);

    site->getBridge()->getRoot().call("setcurrentUrl", CASObject("http://127.0.0.1/orbilo/p1/Main.swf"));
    movie->invokeCallback(openSite, QJsonObject{{"type", "goButtonClicked"}});
    ASSERT_TRUE(zytest::waitFor([&] { return create.executed >= 1; }, 10000,
                                [] { Zy::getDelayedOperations().processQueue(); }));
    EXPECT_EQ(create.executed, 1);
    EXPECT_EQ(app.getFlexPath().toQString(), "http://127.0.0.1/orbilo/p1/Main.swf");
}

// The six commands: each names its creation command, and all are accessible
// without a workspace whenever the creation command is.
TEST_F(FlashViews, CommandsFindTheirCreationCommands)
{
    const struct {
        const char16_t *command, *create;
    } cases[] = {
        {u"Plova:ViewWeb", u"ViewWeb:Create"},
        {u"Plova:PreviewWeb", u"PreviewWeb:Create"},
        {u"Plova:ViewSiteSelection", u"ViewSiteSelection:Create"},
        {u"Plova:PreviewSiteSelection", u"PreviewSiteSelection:Create"},
        {u"Plova:ViewScannerGui", u"ViewScannerGui:Create"},
        {u"Plova:ScannerGui", u"ScannerGui:Create"},
    };
    ASSERT_EQ(Zy::Models::instance()->context(-1), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.command).toStdString());
        auto *command = dynamic_cast<Commands::PlovaCommand_FlashView *>(Zy::UIDispatcher::the().getCommand(String(c.command)));
        ASSERT_NE(command, nullptr);
        ASSERT_NE(command->getCreateCommand(), nullptr);
        EXPECT_TRUE(command->getCreateCommand()->getName() == String(c.create));
        Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext);
        int accessibility = -1, switchability = -1;
        command->evaluate(state.get(), accessibility, switchability);
        EXPECT_EQ(accessibility, Zy::Enabled);
    }
}

// Opening a web project: inside a scan repository the web view opens on the
// workspace; elsewhere the project's data is fetched first (no web view is
// open, so the request waits and the web view is asked for).
TEST_F(FlashViews, OpeningAWebProject)
{
    ViewWebRecorder create;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("repo/Scans"));
    Zy::Models *models = Zy::Models::instance();
    const int id = models->newContext(u"webproject", true);
    models->context(id)->setFilePath(String(dir.path() + "/work/site.kvw"));

    CAppDoc::openWebProject(String(dir.path() + "/repo/project.xml"));
    EXPECT_EQ(create.executed, 1);
    EXPECT_EQ(app.getFlexPath().toQString(), dir.path() + "/work/site.kvw");
    EXPECT_EQ(Zy::Plova_OrbiloInterf::instance()->pendingCount(), 0);

    app.setFlexPath(String::EMPTY);
    CAppDoc::openWebProject(String(dir.path() + "/elsewhere/project.xml"));
    EXPECT_EQ(create.executed, 2);
    EXPECT_EQ(Zy::Plova_OrbiloInterf::instance()->pendingCount(), 1);
    // The waiting request is handed on at the next login and still finds no
    // web view: it waits again.
    CASObject event;
    Zy::Plova_OrbiloInterf::processPendingDownloads(event, nullptr);
    EXPECT_EQ(Zy::Plova_OrbiloInterf::instance()->pendingCount(), 1);
    EXPECT_EQ(create.executed, 3);
    models->rmContext(id);
}

// A title refresh queued for a web view that closes before it runs finds
// the view gone and does nothing.
TEST_F(FlashViews, ATitleRefreshOutlivesItsView)
{
    auto *web = open<CAppWebView>();
    std::thread worker([] {
        CASObject e;
        CAppWebView::cb_projectLoadComplete(e, nullptr);
    });
    worker.join();
    ASSERT_EQ(Zy::getDelayedOperations().pendingCount(), 1);
    web->destroyWindow();
    views.clear();
    EXPECT_EQ(Zy::BaseViewer::getViewerList(Zy::BaseViewer::TypeWeb).size(), 0u);
    EXPECT_EQ(Zy::getDelayedOperations().processQueue(), 1);
}

// Without a player no movie announces itself: the views are titled at once.
TEST_F(FlashViews, WithoutAPlayerTheViewsAreTitledAtOnce)
{
    setFlashControlFactory({});
    EXPECT_EQ(open<CAppScannerGuiView>(nullptr)->getViewerName().toQString(), "Scanner Administration");
    EXPECT_EQ(open<CAppSiteSelectionView>(nullptr)->getViewerName().toQString(), "Project Selection");
    EXPECT_EQ(open<CAppWebView>(nullptr)->getViewerName().toQString(), "Orbilo");
}

// A scanner movie played in the web view registers the client through the
// scanner movie's communication object (read through "getthe", as the
// scanner view does) and nothing else.
TEST_F(FlashViews, AScannerMovieInTheWebView)
{
    const char *script = R"({
      "bridge": "flexgui", "root": "Root",
      "classes": {
        "Root": { "methods": ["flexBridgeInitialized", "addEventListener"],
                  "handlers": { "flexBridgeInitialized": [ { "push": "initialized", "value": true } ],
                                "addEventListener": [ { "push": "rootListeners", "value": "$args" } ] } },
        "dorv.core.GlobalAppVariables": { "accessors": ["the"], "properties": { "the": { "$new": "Globals" } } },
        "Globals": { "accessors": ["communication"], "properties": { "communication": { "$new": "Communication" } } },
        "Communication": { "methods": ["addEventListener"],
                           "handlers": { "addEventListener": [ { "push": "listeners", "value": "$args" } ] } }
      } })";
    app.setFlexPath(String(QCoreApplication::applicationDirPath() + "/ScannerGUI/FlexGui.swf"));
    auto *web = open<CAppWebView>(script);
    ScriptedMovie *movie = movieOf(web);
    EXPECT_EQ(movie->queue("initialized").size(), 1);
    EXPECT_EQ(firstArgs(movie->queue("listeners")), (QStringList{"Communication:Initialized", "Communication:SendMessage"}));
    EXPECT_TRUE(movie->queue("rootListeners").isEmpty());
}

// The view parameters are made once; the scanner user interface and the web
// view ask the trees to follow them, the project selection does not.
TEST_F(FlashViews, ViewParametersAreMadeOnceWithTheFollowFlags)
{
    struct Case {
        const char *name;
        ViewFlex *view;
        int followFlags;
    };
    const Case cases[] = {
        {"scanner", open<CAppScannerGuiView>(nullptr), 3},
        {"project selection", open<CAppSiteSelectionView>(nullptr), 0},
        {"web", open<CAppWebView>(nullptr), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Zy::SmartPtr<Zy::BaseViewParam> param = c.view->getBaseViewParam();
        ASSERT_TRUE(param);
        EXPECT_EQ(param->viewerType(), c.view->getViewerType());
        auto *flags = param->attr<Zy::IntAttr>(Zy::BaseViewParam::AttrFollowFlags);
        auto *value = param->attr<Zy::IntAttr>(Zy::BaseViewParam::AttrFollowValue);
        ASSERT_TRUE(flags && value);
        EXPECT_EQ(flags->getValue(), c.followFlags);
        EXPECT_EQ(value->getValue(), 0);
        // Later calls answer the same record and leave what others wrote.
        flags->setValue(1);
        EXPECT_EQ(c.view->getBaseViewParam().get(), param.get());
        EXPECT_EQ(flags->getValue(), 1);
    }
}
