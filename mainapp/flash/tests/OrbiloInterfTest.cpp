// Web publishing against the scripted web movie over the real bridge
// (workers, announcement, calls into the movie, download chunks through the
// window table): registration, messages both ways, downloads in order,
// failures that leave no file, waiting requests, forgetting a client.
#include "LogCapture.h"
#include <ScriptedMovie.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>
#include <flash/web/OrbiloInterf.h>

#include <zybase/Uuid.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/Command.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Models.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/web/Base64Converter.h>
#include <zylib/web/WebModel.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zytest/EventLoopWait.h>

#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>

using namespace Zyv4m8p0i23502t0;

namespace {

const char *const kWebMovie = R"({
  "bridge": "web",
  "root": "Root",
  "classes": {
    "Root": { "accessors": ["fabridge", "session"], "methods": ["addEventListener"],
              "properties": { "fabridge": { "$new": "FABridge" }, "session": { "$new": "Session" } } },
    "Session": { "methods": ["addEventListener"] },
    "FABridge": {
      "accessors": ["messages", "messageHandlers", "registeredEvent"],
      "methods": ["removeMessage", "callMessageHandler", "dispatchEvent"],
      "properties": { "messages": { "$queue": "messages" }, "messageHandlers": [ "h0", "h1" ],
                      "registeredEvent": "registered" },
      "handlers": { "removeMessage": [ { "pop": "messages" } ],
                    "callMessageHandler": [ { "push": "handled", "value": "$args" } ],
                    "dispatchEvent": [ { "push": "dispatched", "value": "$args" } ] } },
    "Message": { "accessors": ["headers", "body"] },
    "mx.messaging.FlexClient": { "singleton": true, "accessors": ["id"], "methods": ["getInstance"],
                                 "handlers": { "getInstance": [ { "return": "$this" } ] } },
    "mx.messaging.messages.AsyncMessage": { "accessors": ["headers", "body"] },
    "mx.messaging.events.MessageEvent": {
      "accessors": ["message"], "methods": ["createEvent"],
      "handlers": { "createEvent": [ { "return": { "$new": "mx.messaging.events.MessageEvent" } } ] } },
    "dorv.webservice.DorvDownload": {
      "accessors": ["sourceUrl", "destinationFilePath"],
      "methods": ["addEventListener", "registerWithFABridge", "startDownload"],
      "handlers": { "addEventListener": [ { "push": "listeners", "value": "$args" } ],
                    "startDownload": [ { "push": "started", "value": "$this" } ] } },
    "flash.events.IOErrorEvent": { "accessors": ["IO_ERROR"], "properties": { "IO_ERROR": "ioError" } },
    "flash.events.Event": { "accessors": ["COMPLETE"], "properties": { "COMPLETE": "complete" } }
  }
})";

QJsonObject message(const QJsonObject &headers, const QJsonValue &body)
{
    return QJsonObject{{"$new", "Message"}, {"properties", QJsonObject{{"headers", headers}, {"body", body}}}};
}

void runUiQueue()
{
    getDelayedOperations().processQueue();
}

bool waitFor(const std::function<bool()> &done)
{
    return zytest::waitFor(done, 10000, runUiQueue);
}

// A web view as the download road sees it (the real views are tested with
// the program's windows).
class WebViewer : public BaseViewer, public WebMovieViewer
{
public:
    WebViewer(QString movie, CFlexBridge *bridge)
        : BaseViewer(TypeWeb, RoleWebPublishing), m_movie(std::move(movie)), m_bridge(bridge)
    {
    }
    String loadedMovieOf() const override { return String(m_movie); }
    CFlexBridge *movieBridge() const override { return m_bridge; }

private:
    QString m_movie;
    CFlexBridge *m_bridge;
};

// "Plova:ViewWeb" as the program registers it: here it opens a web view of
// the test's movie and counts.
class OpenWebCommand : public Command
{
public:
    OpenWebCommand() : Command(String(u"Plova:ViewWeb"), nullptr) {}
    SmartPtr<BaseNode> execute(StateContext *) override
    {
        ++executed;
        if (open)
            open();
        return nullptr;
    }
    int executed = 0;
    std::function<void()> open;
};

class WebPublishing : public testing::Test
{
protected:
    void SetUp() override
    {
        registerBuiltinHandlers();
        ASSERT_TRUE(startBridgeWorkers(5));
        Plova_OrbiloInterf::installDownloadHandler();
        ASSERT_TRUE(movie.loadScript(QString::fromUtf8(kWebMovie))) << movie.error().toStdString();
        index = connectFlashControl(&movie);
        movie.announce();
        bridge = bridgeOfControl(index);
        ASSERT_NE(bridge, nullptr);
        ASSERT_TRUE(dir.isValid());
        previousApp = Models::instance()->getAppInterface();
        Models::instance()->setAppInterface(&app);
    }
    void TearDown() override
    {
        Plova_OrbiloInterf::unregisterBridge(bridge);
        Models::instance()->setAppInterface(previousApp);
        setDownloadChunkHandler({});
        EXPECT_TRUE(stopBridgeWorkers());
        destroyAllBridges();
    }
    Plova_OrbiloInterf &web() { return *Plova_OrbiloInterf::instance(); }
    // The identifier the movie's Flex client holds.
    QString clientId()
    {
        const QString client = QString::fromStdString(bridge->classRef("mx.messaging.FlexClient").instance().id);
        return movie.property(client, "id").toString();
    }
    void registerClient()
    {
        CASObject event;
        Plova_OrbiloInterf::registerUser(event, bridge);
    }
    // The function id the loader registered for `type` (the latest one).
    QString listenerFor(const QString &type)
    {
        QString id;
        for (const QJsonValue &entry : movie.queue("listeners")) {
            const QJsonArray args = entry.toArray();
            if (args.at(0).toString() == type)
                id = args.at(1).toObject().value("$function").toString();
        }
        return id;
    }
    SmartPtr<FlexDownload> request(const QString &source, const QString &destination)
    {
        return SmartPtr<FlexDownload>(new FlexDownload(String(source), String(destination)));
    }
    void sendChunk(const QByteArray &bytes)
    {
        const QByteArray text = Base64Converter::encodeToBase64(bytes);
        movie.sendDownloadChunk(QString::fromLatin1(text), int(text.size()));
    }
    void fire(const QString &type)
    {
        const QString id = listenerFor(type);
        ASSERT_FALSE(id.isEmpty()) << type.toStdString();
        movie.invokeCallback(id, QJsonObject{{"type", type}});
    }

    AppObject app{u"WebTest"};
    AppInterface *previousApp = nullptr;
    ScriptedMovie movie;
    int index = -1;
    CFlexBridge *bridge = nullptr;
    QTemporaryDir dir;
};

} // namespace

// A client without identifier gets a new UUID, written back into the movie;
// a second registration keeps it, makes no second context and announces
// the registration again.
TEST_F(WebPublishing, RegisteringGivesTheClientAnIdentifierAndAContext)
{
    registerClient();
    const QString id = clientId();
    Uuid parsed;
    ASSERT_TRUE(Uuid::fromString(String(id), parsed)) << id.toStdString();
    EXPECT_TRUE(web().clientOf(bridge) == String(id));
    EXPECT_EQ(web().bridgeOf(String(id)), bridge);
    const int ctx = Models::instance()->theID(String(id));
    ASSERT_NE(ctx, -1);
    EXPECT_NE(classCast<ModelWebContext>(Models::instance()->context(ctx).get()), nullptr);
    const int contexts = Models::instance()->numContexts();

    registerClient();
    EXPECT_EQ(clientId(), id);
    EXPECT_EQ(Models::instance()->numContexts(), contexts);
    EXPECT_EQ(movie.queue("dispatched").size(), 2);

    // Closing the view forgets the client and removes its context.
    Plova_OrbiloInterf::unregisterBridge(bridge);
    EXPECT_EQ(web().bridgeOf(String(id)), nullptr);
    EXPECT_EQ(Models::instance()->theID(String(id)), -1);
}

// Each movie's context downloads into the user's own folder
// "<cache>/ZyPlova/web-downloads" (0700): made when missing, narrowed when
// open to others. A link in its place is refused: that context has no
// folder, and its "Download" messages are answered with an error.
TEST_F(WebPublishing, AMovieContextDownloadsIntoThePrivateFolder)
{
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QString cache = dir.path() + "/cache";
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString folder = cache + "/ZyPlova/web-downloads";
    const QString elsewhere = dir.path() + "/elsewhere";
    struct Case {
        const char *what;
        std::function<void()> prepare;
        bool usable;
    } cases[] = {
        {"missing", [] {}, true},
        {"open to others", [&] { QDir().mkpath(folder); ::chmod(QFile::encodeName(folder).constData(), 0755); }, true},
        {"a link elsewhere",
         [&] {
             QDir().mkpath(elsewhere);
             QDir().mkpath(cache + "/ZyPlova");
             QFile::link(elsewhere, folder);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(cache).removeRecursively();
        c.prepare();
        registerClient();
        const String id(clientId());
        auto *ctx = classCast<ModelWebContext>(Models::instance()->context(Models::instance()->theID(id)).get());
        ASSERT_NE(ctx, nullptr);
        if (c.usable) {
            EXPECT_EQ(ctx->getDownloadFolder().toQString(), folder);
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_TRUE(ctx->getDownloadFolder().isEmpty());
        }
        const int handled = int(movie.queue("handled").size());
        SmartPtr<TarqMessage> download(new TarqMessage(u"Download", MemBlock::fromText(QString())));
        download->setHeader(u"Source", u"http://127.0.0.1/data/ScanProject.dat");
        download->setHeader(u"Destination", u"ScanProject.dat");
        EXPECT_EQ(ctx->interpretMessage(download), ModelWebContext::Handled);
        const QList<QJsonValue> after = movie.queue("handled");
        ASSERT_GT(after.size(), handled);
        const QString event = after.back().toArray().at(1).toObject().value("$instance").toString();
        const QString async = movie.instanceProperty(event, "message");
        EXPECT_EQ(movie.property(async, "headers").toObject().value("Type").toString(),
                  c.usable ? "DownloadStarted" : "Error");
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        Plova_OrbiloInterf::unregisterBridge(bridge);
    }
    qputenv("XDG_CACHE_HOME", oldCache);
}

// Registration called from a bridge worker is carried to the user-interface
// thread; a bridge that never registered removes no context when it goes.
TEST_F(WebPublishing, RegistrationFromAWorkerRunsOnTheUserInterfaceThread)
{
    std::thread worker([this] { registerClient(); });
    worker.join();
    EXPECT_TRUE(web().clientOf(bridge).isEmpty());
    ASSERT_TRUE(waitFor([&] { return !web().clientOf(bridge).isEmpty(); }));

    const int contexts = Models::instance()->numContexts();
    Models::instance()->newContext(u"", false); // a context named "" must survive
    Plova_OrbiloInterf::unregisterBridge(reinterpret_cast<CFlexBridge *>(0x10));
    EXPECT_EQ(Models::instance()->numContexts(), contexts + 1);
    Models::instance()->rmContext(Models::instance()->theID(u""));
}

// Messages both ways: a queued Ping reaches the client's context with its
// headers and body, and the Pong comes back as one handler call per message
// handler, with "Recipient" among its headers. An empty body arrives as a
// block of 0 bytes; a message whose headers are no map ends the batch.
TEST_F(WebPublishing, MessagesAreRoutedByRecipientBothWays)
{
    registerClient();
    const QString id = clientId();
    movie.pushToQueue("messages", message(QJsonObject{{"Type", "Ping"}, {"MessageId", "7"}}, "hello"));
    movie.pushToQueue("messages", message(QJsonObject{{"Type", "SetProjectName"}}, ""));
    movie.pushToQueue("messages",
                      QJsonObject{{"$new", "Message"}, {"properties", QJsonObject{{"headers", "no map"}, {"body", "x"}}}});
    movie.pushToQueue("messages", message(QJsonObject{{"Type", "Ping"}}, "later"));
    CASObject event;
    Plova_OrbiloInterf::handleMessages(event, bridge);

    const QList<QJsonValue> handled = movie.queue("handled");
    ASSERT_EQ(handled.size(), 4); // two answers, two handlers each
    EXPECT_EQ(handled[0].toArray().at(0).toVariant().toInt(), 0);
    EXPECT_EQ(handled[1].toArray().at(0).toVariant().toInt(), 1);
    const QString event0 = handled[0].toArray().at(1).toObject().value("$instance").toString();
    EXPECT_EQ(event0, handled[1].toArray().at(1).toObject().value("$instance").toString());
    const QString async = movie.instanceProperty(event0, "message");
    const QJsonObject headers = movie.property(async, "headers").toObject();
    EXPECT_EQ(headers.value("Type").toString(), "Pong");
    EXPECT_EQ(headers.value("Recipient").toString(), id);
    EXPECT_EQ(headers.value("InReplyTo").toString(), "7");
    EXPECT_EQ(movie.property(async, "body").toString(), "hello");
    // The empty body: the project name is now empty, answered as such.
    const QString event2 = handled[2].toArray().at(1).toObject().value("$instance").toString();
    EXPECT_EQ(movie.property(movie.instanceProperty(event2, "message"), "body").toString(), "");
    // The broken message ended the batch; the one behind it waits.
    EXPECT_EQ(movie.queue("messages").size(), 1);

    // A response for a client that is gone is dropped.
    Plova_OrbiloInterf::unregisterBridge(bridge);
    SmartPtr<TarqMessage> late(new TarqMessage(u"Pong", MemBlock::fromText("x")));
    late->setHeader(u"Recipient", String(id));
    web().sendResponse(late);
    EXPECT_EQ(movie.queue("handled").size(), 4);
}

// The base rule of the movies that serve downloads.
TEST(WebPublishingRules, MovieBase)
{
    const struct {
        const char *movie, *base;
    } cases[] = {
        {"D:/web/app/Main.swf?lang=en", "D:/web/app"},
        {"http://host/orbilo/WebPlova.swf", "http://host/orbilo"},
        {"C:\\Programs\\Orbilo\\WebPlova.swf", "C:\\Programs\\Orbilo\\WebPlova.swf"},
        {"a/b?x=/y", "a"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Plova_OrbiloInterf::movieBase(QString::fromUtf8(c.movie)), QString::fromUtf8(c.base)) << c.movie;
}

// A download streamed in base64 chunks arrives byte for byte; a second
// request on the same movie waits and starts when the first completes.
TEST_F(WebPublishing, DownloadsArriveWholeAndRunInOrder)
{
    WebViewer view(dir.path() + "/app/Main.swf?lang=en", bridge);
    QFile::remove(dir.path() + "/out/a.bin");
    QDir().mkpath(dir.path() + "/out");
    QFile stale(dir.path() + "/out/a.bin");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old content");
    stale.close();

    auto first = request(dir.path() + "/app/data/a.bin", dir.path() + "/out/a.bin");
    auto second = request(dir.path() + "/app/data/b.bin", dir.path() + "/out/sub\\b.bin");
    web().startFlexDownload(nullptr, first);
    web().startFlexDownload(nullptr, second);
    EXPECT_EQ(web().queuedCount(bridge), 2);
    ASSERT_EQ(movie.queue("started").size(), 1); // only the first runs
    EXPECT_FALSE(QFile::exists(dir.path() + "/out/a.bin")); // never appended to an older file

    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content.append(char(i * 7));
    for (qsizetype at = 0; at < content.size(); at += 1000)
        sendChunk(content.mid(at, 1000));
    fire("complete");
    ASSERT_TRUE(waitFor([&] { return first->isDone(); }));
    QFile a(dir.path() + "/out/a.bin");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), content);
    ASSERT_EQ(movie.queue("started").size(), 2);

    sendChunk("second");
    fire("complete");
    ASSERT_TRUE(waitFor([&] { return second->isDone(); }));
    QFile b(dir.path() + "/out/sub/b.bin");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), QByteArray("second"));
    EXPECT_EQ(web().queuedCount(bridge), 0);

    // Events and chunks with no download running touch nothing.
    sendChunk("stray");
    fire("complete");
    ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));
    b.seek(0);
    EXPECT_EQ(b.readAll(), QByteArray("second"));
}

// Failures leave no file and no completion: bad base64, a file that cannot
// be written, the movie's error event. The next request still runs.
TEST_F(WebPublishing, AFailedDownloadLeavesNoFileAndNoCompletion)
{
    WebViewer view(dir.path() + "/app/Main.swf", bridge);
    struct Case {
        const char *name;
        std::function<void(const QString &destination)> breakIt;
        const char *event;
    };
    const Case cases[] = {
        {"bad base64", [&](const QString &) { movie.sendDownloadChunk("QUJD*AAA", 8); }, "complete"},
        {"unwritable", [&](const QString &destination) {
             QDir().mkpath(destination); // a folder where the file should be
             sendChunk("data");
         }, "complete"},
        {"movie error", [&](const QString &) { sendChunk("part"); }, "ioError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = dir.path() + "/fail/" + c.name;
        auto failing = request(dir.path() + "/app/x", destination);
        auto next = request(dir.path() + "/app/y", dir.path() + "/fail/next");
        web().startFlexDownload(nullptr, failing);
        web().startFlexDownload(nullptr, next);
        c.breakIt(destination);
        sendChunk("more after the failure");
        fire(c.event);
        ASSERT_TRUE(waitFor([&] { return web().queuedCount(bridge) == 1; }));
        EXPECT_FALSE(failing->isDone());
        EXPECT_FALSE(QFileInfo(destination).isFile());
        sendChunk("ok");
        fire("complete");
        ASSERT_TRUE(waitFor([&] { return next->isDone(); }));
        QDir(destination).removeRecursively();
        QFile::remove(dir.path() + "/fail/next");
    }
}

// A loader the movie cannot make fails its request at once instead of
// blocking the queue behind it.
TEST_F(WebPublishing, ALoaderThatCannotBeMadeBlocksNothing)
{
    ScriptedMovie broken;
    QJsonObject script = QJsonDocument::fromJson(kWebMovie).object();
    QJsonObject classes = script.value("classes").toObject();
    classes.remove("dorv.webservice.DorvDownload");
    script.insert("classes", classes);
    script.insert("bridge", "broken");
    ASSERT_TRUE(broken.loadScript(QString::fromUtf8(QJsonDocument(script).toJson())));
    const int brokenIndex = connectFlashControl(&broken);
    broken.announce();
    CFlexBridge *brokenBridge = bridgeOfControl(brokenIndex);
    ASSERT_NE(brokenBridge, nullptr);
    WebViewer view(dir.path() + "/app/Main.swf", brokenBridge);
    auto r = request(dir.path() + "/app/x", dir.path() + "/x");
    web().startFlexDownload(nullptr, r);
    EXPECT_EQ(web().queuedCount(brokenBridge), 0);
    EXPECT_FALSE(r->isDone());
}

// Without a web view a request opens one and waits; when three wait and a
// web movie reports its login, each is handed on once, in order. An empty
// movie base serves nothing.
TEST_F(WebPublishing, WaitingRequestsAreHandedOnOnceAfterLogin)
{
    OpenWebCommand open;
    std::unique_ptr<WebViewer> emptyBase = std::make_unique<WebViewer>(QString(), bridge);
    SmartPtr<ModelContext> none;
    std::vector<SmartPtr<FlexDownload>> requests;
    for (const char *name : {"1", "2", "3"}) {
        requests.push_back(request("http://host/site/" + QString::fromLatin1(name), dir.path() + "/w/" + name));
        web().startFlexDownload(none, requests.back());
    }
    EXPECT_EQ(open.executed, 3);
    EXPECT_EQ(web().pendingCount(), 3);
    EXPECT_EQ(web().queuedCount(bridge), 0);

    emptyBase.reset();
    WebViewer view("http://host/site/WebPlova.swf", bridge);
    std::thread worker([] {
        CASObject event;
        Plova_OrbiloInterf::processPendingDownloads(event, nullptr);
    });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return web().pendingCount() == 0; }));
    EXPECT_EQ(web().queuedCount(bridge), 3);
    EXPECT_EQ(open.executed, 3);
    for (int i = 0; i < 3; ++i) {
        sendChunk(QByteArray::number(i));
        fire("complete");
        ASSERT_TRUE(waitFor([&] { return requests[size_t(i)]->isDone(); }));
        QFile f(dir.path() + "/w/" + QString::number(i + 1));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray::number(i));
    }
}

// A client that registers again through another movie (its view was
// reopened) is served there from then on; the first movie no longer
// stands for it.
TEST_F(WebPublishing, AClientRegisteringThroughAnotherMovieMovesThere)
{
    registerClient();
    const QString id = clientId();
    ScriptedMovie second;
    QJsonObject script = QJsonDocument::fromJson(kWebMovie).object();
    QJsonObject classes = script.value("classes").toObject();
    QJsonObject client = classes.value("mx.messaging.FlexClient").toObject();
    client.insert("properties", QJsonObject{{"id", id}});
    classes.insert("mx.messaging.FlexClient", client);
    script.insert("classes", classes);
    script.insert("bridge", "second");
    ASSERT_TRUE(second.loadScript(QString::fromUtf8(QJsonDocument(script).toJson())));
    const int secondIndex = connectFlashControl(&second);
    second.announce();
    CFlexBridge *other = bridgeOfControl(secondIndex);
    ASSERT_NE(other, nullptr);
    const int contexts = Models::instance()->numContexts();
    CASObject event;
    Plova_OrbiloInterf::registerUser(event, other);
    EXPECT_EQ(web().bridgeOf(String(id)), other);
    EXPECT_TRUE(web().clientOf(other) == String(id));
    EXPECT_TRUE(web().clientOf(bridge).isEmpty());
    EXPECT_EQ(Models::instance()->numContexts(), contexts);
    Plova_OrbiloInterf::unregisterBridge(other);
}
