// The Flash host view offscreen with the scripted movie: views paired with
// the bridges of their own controls whatever order the movies announce in,
// a closed view that runs nothing, movie loading, the placeholder without a
// player, the keep-alive pump, the download route, and the scanner GUI view
// handing its movie to the scanner user interface.
#include "LogCapture.h"
#include <ScriptedMovie.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/ExternalInterface.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>
#include <flash/scanner/ScannerGuiInterf.h>
#include <flash/views/AppFlashViews.h>
#include <flash/views/ViewFlex.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <zytest/EventLoopWait.h>

#include <chrono>
#include <functional>

namespace Zy = Zyv4m8p0i23502t0;
using namespace std::chrono_literals;

namespace {

const char *const kRootMovie = R"({ "bridge": "flash", "root": "Root", "classes": { "Root": {} } })";

class TestFlexView : public ViewFlex
{
public:
    explicit TestFlexView(QString movie = {})
        : ViewFlex(Zy::BaseViewer::TypeScannerGui, Zy::BaseViewer::RoleScannerUI), m_movie(std::move(movie))
    {
    }
    Zy::String getMovieToLoad() const override { return Zy::String(m_movie); }
    void onBridgeReady(UIFlex_ASWork &work) override { ready.push_back(work.bridge); }
    ScriptedMovie *movie() const { return qobject_cast<ScriptedMovie *>(flashControl()); }

    std::vector<CFlexBridge *> ready;

private:
    QString m_movie;
};


class ViewFlexTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerBuiltinHandlers();
        ASSERT_TRUE(startBridgeWorkers(5));
        setFlashControlFactory([](QObject *parent) { return std::make_unique<ScriptedMovie>(parent); });
    }
    void TearDown() override
    {
        setFlashControlFactory({});
        setDownloadChunkHandler({});
        views.clear();
        EXPECT_TRUE(stopBridgeWorkers());
        destroyAllBridges();
    }
    TestFlexView *open(const QString &movie = {}, const char *script = kRootMovie)
    {
        auto *view = new TestFlexView(movie);
        views.emplace_back(view);
        EXPECT_TRUE(view->create(QRect(0, 0, 200, 100), &host, 1));
        if (view->movie() && script) {
            EXPECT_TRUE(view->movie()->loadScript(QString::fromUtf8(script)));
        }
        return view;
    }
    QWidget host;
    std::vector<Zy::SmartPtr<TestFlexView>> views;
};

} // namespace

// Two views whose movies announce in reverse order each get the bridge of
// their own control; the work waiting for it runs before the announcement
// returns.
TEST_F(ViewFlexTest, ViewsArePairedWithTheBridgesOfTheirOwnControls)
{
    TestFlexView *first = open();
    TestFlexView *second = open();
    ASSERT_NE(first->controlIndex(), second->controlIndex());
    second->movie()->announce();
    ASSERT_EQ(second->ready.size(), 1u);
    EXPECT_TRUE(first->ready.empty());
    first->movie()->announce();
    ASSERT_EQ(first->ready.size(), 1u);
    EXPECT_EQ(second->ready.size(), 1u);
    EXPECT_EQ(first->ready[0], bridgeOfControl(first->controlIndex()));
    EXPECT_EQ(second->ready[0], bridgeOfControl(second->controlIndex()));
    EXPECT_NE(first->ready[0], second->ready[0]);
}

// A view closed before its movie announced runs nothing, and its work does
// not take the bridge of the view opened after it.
TEST_F(ViewFlexTest, AViewClosedBeforeItsAnnouncementRunsNothing)
{
    TestFlexView *closed = open();
    const int closedIndex = closed->controlIndex();
    closed->destroyWindow();
    EXPECT_EQ(closed->getLink()->view(), nullptr);
    EXPECT_EQ(flashControlAt(closedIndex), nullptr);
    TestFlexView *next = open();
    next->movie()->announce();
    EXPECT_EQ(next->ready.size(), 1u);
    EXPECT_TRUE(closed->ready.empty());
}

// A local movie gets "hideMainMenu=true" and then "localMode=true" before it
// loads; a web address gets neither; no movie loads nothing. Every view
// counts, with or without a movie.
TEST_F(ViewFlexTest, MoviesAreLoadedWithTheirFlashVars)
{
    struct Case {
        QString movie;
        bool local;
        QString vars;
    } cases[] = {
        {QStringLiteral("ScannerGUI/FlexGui.swf"), true, QStringLiteral("localMode=true")},
        {QStringLiteral("http://example.invalid/WebPlova.swf"), false, QString()},
        {QString(), false, QString()},
    };
    for (const Case &c : cases) {
        const int before = ViewFlex::viewCounter();
        TestFlexView *view = open(c.movie, nullptr);
        EXPECT_EQ(ViewFlex::viewCounter(), before + 1);
        EXPECT_EQ(view->isLocalMovie(), c.local) << c.movie.toStdString();
        EXPECT_EQ(view->movie()->flashVars(), c.vars) << c.movie.toStdString();
        EXPECT_EQ(view->getLoadedMovie().toQString(), c.movie);
        EXPECT_EQ(view->placeholder(), nullptr);
    }
}

// Without a player the view shows the placeholder and calls answer empty.
TEST_F(ViewFlexTest, WithoutAPlayerThePlaceholderIsShown)
{
    setFlashControlFactory({});
    TestFlexView *view = open(QStringLiteral("ScannerGUI/FlexGui.swf"), nullptr);
    auto *label = qobject_cast<QLabel *>(view->placeholder());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), ViewFlex::placeholderText());
    ASSERT_NE(view->flashControl(), nullptr);
    EXPECT_FALSE(view->flashControl()->showsContent());
    EXPECT_FALSE(view->flashControl()->callFunction(QStringLiteral("<invoke name=\"getRoot\"/>")).has_value());
}

// A keep-alive runs pending events once; one arriving while it does so
// returns at once instead of pumping again inside.
TEST_F(ViewFlexTest, KeepAlivePumpsOnce)
{
    TestFlexView *view = open();
    bool firstRan = false, secondRan = false, secondRanInsideFirst = true;
    QTimer::singleShot(0, [&] {
        firstRan = true;
        view->movie()->keepAlive(); // nested: must not run the second event here
        secondRanInsideFirst = secondRan;
    });
    QTimer::singleShot(0, [&] { secondRan = true; });
    view->movie()->keepAlive();
    ASSERT_TRUE(zytest::waitFor([&] { return firstRan && secondRan; }));
    EXPECT_FALSE(secondRanInsideFirst);
}

// Download chunks go to the download receiver with the bridge of the
// movie; a declared length beyond the data is cut to the data, and a
// request without a length or without data is ignored.
TEST_F(ViewFlexTest, DownloadChunksAreClampedAndCarryTheirBridge)
{
    TestFlexView *view = open();
    view->movie()->announce();
    std::vector<std::pair<DownloadChunk, CFlexBridge *>> got;
    setDownloadChunkHandler([&](const DownloadChunk &c, CFlexBridge *b) { got.emplace_back(c, b); });
    view->movie()->sendDownloadChunk(QStringLiteral("QUJD"), 1000);
    view->movie()->sendRaw(QStringLiteral("<invoke name=\"FABridge__download\"><arguments><string>QUJD</string></arguments></invoke>"));
    view->movie()->sendRaw(QStringLiteral("<invoke name=\"FABridge__download\"><arguments><number>4</number></arguments></invoke>"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LE(size_t(got[0].first.length), got[0].first.data.size());
    EXPECT_EQ(got[0].first.data.substr(0, 4), "QUJD");
    EXPECT_EQ(got[0].second, bridgeOfControl(view->controlIndex()));
}

// A movie whose root cannot be read: the error is logged inside the
// announcement and the view is not told.
TEST_F(ViewFlexTest, ARootErrorStaysInsideTheAnnouncement)
{
    LogCapture log;
    TestFlexView *view = open({}, R"({ "bridge": "flash", "classes": {} })");
    view->movie()->announce();
    EXPECT_TRUE(view->ready.empty());
    EXPECT_TRUE(log.has("Bridge Exception Caught: \"The movie has no root object\"")) << log.lines().size();
}

// The scanner GUI view: once its movie's bridge answers it listens to the
// movie's "Communication:SendMessage" and hands the bridge on; a message
// event from the movie then updates a block (through a worker and the
// user-interface queue). Closing the view takes the bridge back.
TEST_F(ViewFlexTest, ScannerGuiViewConnectsItsMovie)
{
    const char *script = R"({
      "bridge": "scannergui", "root": "Root",
      "classes": {
        "Root": { "accessors": ["fabridge"], "properties": { "fabridge": { "$new": "FABridge" } } },
        "FABridge": { "accessors": ["messages", "messageHandlers"], "methods": ["removeMessage"],
                      "properties": { "messages": { "$queue": "messages" }, "messageHandlers": [] },
                      "handlers": { "removeMessage": [ { "pop": "messages" } ] } },
        "Message": { "accessors": ["headers", "body"] },
        "dorv.core.GlobalAppVariables": { "accessors": ["the"], "properties": { "the": { "$new": "Globals" } } },
        "Globals": { "accessors": ["communication"], "properties": { "communication": { "$new": "Communication" } } },
        "Communication": { "methods": ["addEventListener"],
                           "handlers": { "addEventListener": [ { "push": "listeners", "value": "$args" } ] } }
      } })";
    Zy::SmartPtr<CAppScannerGuiView> view(new CAppScannerGuiView);
    ASSERT_TRUE(view->create(QRect(0, 0, 200, 100), &host, 1));
    EXPECT_EQ(view->getFlashControlId(), ViewFlex::FlashControlId);
    EXPECT_TRUE(view->getLoadedMovie().toQString().endsWith(QStringLiteral("/ScannerGUI/FlexGui.swf")));
    auto *movie = qobject_cast<ScriptedMovie *>(view->flashControl());
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->loadScript(QString::fromUtf8(script)));
    movie->announce();
    CFlexBridge *bridge = bridgeOfControl(view->controlIndex());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(Zy::Plova_ScannerGuiInterf::instance()->bridge(), bridge);
    const QList<QJsonValue> listeners = movie->queue("listeners");
    ASSERT_EQ(listeners.size(), 1);
    EXPECT_EQ(listeners[0].toArray()[0].toString(), QStringLiteral("Communication:SendMessage"));
    const QString function = listeners[0].toArray()[1].toObject().value("$function").toString();
    ASSERT_FALSE(function.isEmpty());

    Zy::RemoteDataBlocks::cleanup();
    movie->pushToQueue("messages", QJsonObject{{"$new", "Message"},
                                               {"properties", QJsonObject{{"headers", QJsonObject{{"CmdKey", "DataBlock"},
                                                                                                  {"DataBlockName", "status"}}},
                                                                          {"body", "<block name=\"status\"><attr id=\"1\">hi</attr></block>"}}}});
    movie->invokeCallback(function, QJsonObject{{"type", "message"}});
    ASSERT_TRUE(zytest::waitFor([] {
        return Zy::RemoteDataBlocks::the().block(QStringLiteral("status")).attr(1) == QStringLiteral("hi");
    }));
    view->destroyWindow();
    view.reset();
    EXPECT_EQ(Zy::Plova_ScannerGuiInterf::instance()->bridge(), nullptr);
}
