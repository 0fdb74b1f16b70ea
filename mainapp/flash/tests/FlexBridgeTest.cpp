// The bridge against the scripted movie, on real threads: announcements
// and the work waiting for them, calls into the movie from the
// user-interface thread and from workers, callbacks served by the five
// workers in arrival order, failures that end only their own request, and
// the exit with a worker blocked in a call into a movie.
#include "LogCapture.h"

#include <ScriptedMovie.h>

#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/ExternalInterface.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Plays a scripted movie in the test process and checks what the bridge makes of it. A Movie
// connects its control first and gets a bridge only when it announces itself; from then on the
// tests call members through CASObject or let the movie call back. Calls made on the test thread
// are answered directly, while a call from another thread is served only when the test thread runs
// its event loop, usually through pumpUntil. Callbacks receive just a value and a bridge, so they
// report through file-level variables guarded by mutexes or atomics, and tests that use these set
// them up before provoking callbacks.
const char *const kScript = R"({
  "bridge": "scanner",
  "root": "Root",
  "classes": {
    "Root": {
      "accessors": ["title", "count"],
      "methods": ["echo", "make", "subscribe", "fail", "broken", "two", "ghost", "pair", "later"],
      "properties": { "title": "Hello", "count": 3 },
      "handlers": {
        "echo": [ { "return": "$arg0" } ],
        "make": [ { "return": { "$new": "Item" } } ],
        "subscribe": [ { "callback": 0, "value": "$arg1" }, { "return": true } ],
        "pair": [ { "push": "seen", "value": "$args" }, { "return": "$args" } ],
        "fail": [ { "error": "Access denied" } ],
        "broken": [ { "fail": true } ],
        "two": [ { "reply": "<string>a</string><string>b</string>" } ],
        "ghost": [ { "reply": "<object><property id=\"type\"><number>1</number></property><property id=\"value\"><number>424242</number></property></object>" } ],
        "later": [ { "push": "late", "value": "$arg0" } ]
      }
    },
    "Item": { "accessors": ["name"], "methods": ["describe"], "properties": { "name": "item" },
              "handlers": { "describe": [ { "return": "an item" } ] } }
  }
})";

// Runs the event loop until `done` holds or `limit` passes.
bool pumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 20s)
{
    // The condition is tested before the deadline, so one that already holds succeeds without
    // handling an event. The callers' conditions take locks or read atomics because workers change
    // what they look at.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Calls from other threads into a movie are served here, so merely sleeping in this loop
        // would leave those threads blocked until the limit. The 10 ms cap brings control back to
        // the condition even when events keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A condition other threads signal; waits are bounded.
struct Signal {
    std::mutex m;
    std::condition_variable cv;
    // Stays true once raised, so a wait that starts after the raise returns at once and several
    // waiters can pass on a single raise.
    bool set = false;
    void raise()
    {
        {
            // Changing the flag under the mutex keeps a waiter from missing the notification
            // between testing the flag and going to sleep.
            std::lock_guard lock(m);
            set = true;
        }
        cv.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m);
        // The predicate absorbs spurious wake-ups; the result is false only if the flag is still
        // unset when the limit runs out.
        return cv.wait_for(lock, limit, [&] { return set; });
    }
};

struct Movie {
    std::unique_ptr<ScriptedMovie> control = std::make_unique<ScriptedMovie>();
    // Index of the control, not of its bridge: bridges are numbered in the order of announcements,
    // so the two need not agree.
    int index = -1;
    CFlexBridge *bridge = nullptr;

    explicit Movie(const char *script = kScript)
    {
        EXPECT_TRUE(control->loadScript(QString::fromUtf8(script))) << control->error().toStdString();
        // The control has to be connected before it announces itself, since announce() looks the
        // bridge up by this index.
        index = connectFlashControl(control.get());
    }
    CFlexBridge *announce()
    {
        control->announce();
        // Looked up by control instead of taking the newest bridge, so after a repeated
        // announcement this is still the first bridge of the control.
        bridge = bridgeOfControl(index);
        return bridge;
    }
};

class FlexBridgeTest : public testing::Test
{
protected:
    // Handlers are registered before the workers start, so that no worker can take a request
    // before its handler is known.
    void SetUp() override
    {
        registerBuiltinHandlers();
        ASSERT_TRUE(startBridgeWorkers(5));
    }
    // Workers stop before the bridges go, because a running callback holds a plain pointer to its
    // bridge. The final count makes sure the next test starts with an empty registry, on which its
    // index arithmetic relies.
    void TearDown() override
    {
        EXPECT_TRUE(stopBridgeWorkers());
        destroyAllBridges();
        EXPECT_EQ(bridgeCount(), 0);
    }
};

// ---- announcements and the work waiting for them

struct RootWork : CASWork {
    // Shared with the test and with clones, so an entry reaches the test's vector whichever copy
    // of the work runs.
    std::shared_ptr<std::vector<std::string>> log;
    std::string tag;
    RootWork(std::shared_ptr<std::vector<std::string>> l, std::string t) : log(std::move(l)), tag(std::move(t)) {}
    void run() override
    {
        // The bridge member comes from CASWork and is used unchecked, so it must be set before
        // run() is called. Calling gettitle here also shows that the movie already answers while
        // its announcement is still being handled.
        const CASObject root = bridge->getRoot();
        log->push_back(tag + ":" + bridge->name() + ":" + root.debugText() + ":"
                       + root.call("gettitle").debugText());
    }
    CASWork *clone() const override { return new RootWork(log, tag); }
};

struct ThrowingWork : CASWork {
    void run() override { throw CBridgeException("work failed"); }
    CASWork *clone() const override { return new ThrowingWork; }
};

TEST_F(FlexBridgeTest, AnnouncementRunsTheWorkWaitingForItsIndexBeforeItReturns)
{
    LogCapture log;
    auto ran = std::make_shared<std::vector<std::string>>();
    // The next announcement gets this index, so work registered for first waits for movie a and
    // work for first + 1 waits for movie b, although neither bridge exists yet.
    const int first = bridgeCount();
    registerBridgeWork(std::make_unique<ThrowingWork>(), first);
    registerBridgeWork(std::make_unique<RootWork>(ran, "first"), first);
    registerBridgeWork(std::make_unique<RootWork>(ran, "second"), first + 1);

    Movie a, b, c;
    ASSERT_NE(a.announce(), nullptr);
    // Ran inside the announcement, on this thread, despite the failing item.
    ASSERT_EQ(*ran, std::vector<std::string>{"first:scanner:instance#0:s\"Hello\""});
    EXPECT_TRUE(log.has("Bridge Exception Caught: \"work failed\""));
    // The throwing item asked the movie for nothing, so the first request it sees is the getRoot
    // of the item after it.
    EXPECT_EQ(a.control->requests().front(), "<invoke name=\"getRoot\" returntype=\"xml\"><arguments /></invoke>");

    ASSERT_NE(b.announce(), nullptr);
    EXPECT_EQ(ran->size(), 2u);
    EXPECT_EQ(ran->back(), "second:scanner:instance#0:s\"Hello\"");

    // No work waits for the third: registered and usable all the same.
    ASSERT_NE(c.announce(), nullptr);
    EXPECT_EQ(ran->size(), 2u);
    EXPECT_EQ(findBridgeIndex(c.bridge), first + 2);
    EXPECT_EQ(c.bridge->getRoot().call("echo", CASObject("hi")).debugText(), "s\"hi\"");

    // A movie announcing twice: its control's bridge stays the first one.
    a.control->announce();
    // Three movies plus the repeated announcement of a make four bridges: the repeat adds a
    // registry entry, yet the lookup by control below still answers the first.
    EXPECT_EQ(bridgeCount(), first + 4);
    EXPECT_EQ(bridgeOfControl(a.index), a.bridge);

    // Malformed announcements register nothing.
    const int before = bridgeCount();
    // The three messages carry no argument at all, an empty array, and a bare string. The count is
    // compared once after all of them.
    a.control->sendRaw("<invoke name=\"FABridge__bridgeInitialized\" returntype=\"xml\"><arguments/></invoke>");
    a.control->sendRaw("<invoke name=\"FABridge__bridgeInitialized\"><arguments><array/></arguments></invoke>");
    a.control->sendRaw("<invoke name=\"FABridge__bridgeInitialized\"><arguments><string>x</string></arguments></invoke>");
    EXPECT_EQ(bridgeCount(), before);
    EXPECT_TRUE(log.has("There's no args."));
}

// ---- calls into the movie from the user-interface thread

TEST_F(FlexBridgeTest, MemberCallsFollowTheTypeCache)
{
    LogCapture log;
    Movie m;
    ASSERT_NE(m.announce(), nullptr);
    const CASObject root = m.bridge->getRoot();
    ASSERT_EQ(root.type(), CASObject::AS_INSTANCE);

    using Args = std::optional<std::vector<CASObject>>; // nullopt: no argument list
    struct Call {
        std::string member;
        Args args;
        std::string result; // debugText, or the exception's message after "!"
    };
    // The rows run in order against one movie and depend on each other: settitle stores World,
    // which both later gettitle rows read, and make answers instance#1 because the root already
    // holds 0. The pair row shows that fromInt(5) comes back as the string 5, whereas a value from
    // fromNumber stays a number.
    const std::vector<Call> calls = {
        {"gettitle", std::nullopt, "s\"Hello\""},
        {"getcount", std::nullopt, "n3"},
        {"settitle", Args{{CASObject("World")}}, "none"},
        {"gettitle", std::nullopt, "s\"World\""},
        {"gettitle", Args{{CASObject("ignored")}}, "s\"World\""},
        {"getTitle", std::nullopt, "!Method getTitle not found in type cache for type Root"},
        {"settitle", std::nullopt, "!Setter method called without an argument"},
        {"settitle", Args{{CASObject("a"), CASObject("b")}}, "!Setter method passed more than 1 argument"},
        {"echo", Args{{CASObject::fromNumber(1234567)}}, "n1234567"},
        {"echo", Args{{CASObject::fromArray({CASObject("a"), CASObject::fromBool(true)})}}, "[s\"a\", true]"},
        {"echo", Args{{CASObject::fromObject({{"k", CASObject::fromNumber(2)}})}}, "{k: n2}"},
        {"echo", std::nullopt, "none"},
        {"pair", Args{{CASObject("x"), CASObject::fromInt(5)}}, "[s\"x\", s\"5\"]"},
        {"make", std::nullopt, "instance#1"},
        {"fail", std::nullopt, "!Access denied"},
        {"broken", std::nullopt, "none"}, // the call failed: released with nothing
        {"two", std::nullopt, "none"},    // two values where one was due
        {"ghost", std::nullopt, "none"},  // an instance the movie never introduced
    };
    for (const Call &c : calls) {
        std::string got;
        try {
            CASObject result;
            // A missing argument list is passed as a null pointer, which is not the same as an
            // empty vector. Results and exception messages end up in one string, so a row that
            // throws unexpectedly fails its comparison instead of ending the test.
            m.bridge->callASMember(root, c.member, c.args ? &*c.args : nullptr, result);
            got = result.debugText();
        } catch (const CBridgeException &e) {
            got = std::string("!") + e.what();
        }
        EXPECT_EQ(got, c.result) << c.member;
    }
    // Several rows end in none for different reasons, and the value alone cannot tell them apart;
    // these log lines show that the failed call and the double reply each took their own path.
    EXPECT_TRUE(log.has("Warning: Silently ignoring args for getter method"));
    EXPECT_TRUE(log.has("Flash Error occurred: Access denied"));
    EXPECT_TRUE(log.has("m_Shockwave.CallFunction threw exception!"));
    EXPECT_TRUE(log.has("Warning: Unexpected return array size in FlexBridge: 2"));

    // A new object's class is learned from the reply; its members work.
    const CASObject item = m.bridge->create("Item");
    ASSERT_EQ(item.type(), CASObject::AS_INSTANCE);
    EXPECT_EQ(item.call("getname").debugText(), "s\"item\"");
    EXPECT_EQ(item.call("describe").debugText(), "s\"an item\"");
    // The method echo belongs to Root. Members are looked up per class, so an Item refuses it
    // although the same movie knows the name.
    EXPECT_THROW(item.call("echo"), CBridgeException);
    EXPECT_EQ(m.bridge->classRef("Item").type(), CASObject::AS_INSTANCE);
    try {
        m.bridge->create("Nope");
        FAIL();
    } catch (const CBridgeException &e) {
        EXPECT_STREQ(e.what(), "Class not found: Nope");
    }
    try {
        CASObject("not an instance").call("echo");
        FAIL();
    } catch (const CBridgeException &e) {
        EXPECT_STREQ(e.what(), "ASObject not an AS instance to call method");
    }
    // An instance whose class was never described cannot be called.
    try {
        // The null class pointer means there is no member table to search; the message then names
        // the instance id 77 where the class name would stand.
        CASObject::fromInstance(ASInstanceRef{"77", findBridgeIndex(m.bridge), nullptr}).call("echo");
        FAIL();
    } catch (const CBridgeException &e) {
        EXPECT_STREQ(e.what(), "Method echo not found in type cache for type 77");
    }
    // The exact bytes of a method call.
    root.call("echo", CASObject("q"));
    // The target travels as its numeric id, here 0 for the root, followed by the method name and
    // an array whose property ids are the argument positions.
    EXPECT_EQ(m.control->requests().back(),
              "<invoke name=\"invokeASMethod\" returntype=\"xml\"><arguments><number>0</number>"
              "<string>echo</string><array><property id=\"0\"><string>q</string></property></array>"
              "</arguments></invoke>");
}

TEST_F(FlexBridgeTest, ClassesAndProxiesKeepTheirFirstDescription)
{
    // Built directly, without an announcement or a movie, so the test feeds the class and proxy
    // tables by hand.
    CFlexBridge bridge("b", -1);
    // Builds a class description as a movie would send it; each one carries the single accessor x
    // besides the given methods.
    auto descriptor = [](const char *name, std::vector<const char *> methods) {
        CASObject::Array list;
        for (const char *m : methods)
            list.emplace_back(m);
        return CASObject::fromObject({{"name", CASObject(name)}, {"methods", CASObject::fromArray(list)},
                                      {"accessors", CASObject::fromArray({CASObject("x")})}});
    };
    // Both descriptions of C arrive in one list. The first, with only method a, is kept, so b must
    // be absent below, and the accessor x yields the two entries getx and setx.
    bridge.addTypes(CASObject::fromArray({descriptor("C", {"a"}), descriptor("C", {"a", "b"})}));
    const MemberTable *table = bridge.memberTable("C");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(*table, (MemberTable{{"a", MEMBER_METHOD}, {"getx", MEMBER_GETTER}, {"setx", MEMBER_SETTER}}));

    // Object 6 names a class without a description: it still gets a proxy, with a null type, which
    // differs from object 7, for which there is no proxy at all. The second call tries to rename
    // object 5 and must leave its type pointer unchanged.
    bridge.CreateProxies(CASObject::fromObject({{"5", CASObject("C")}, {"6", CASObject("Unknown")}}));
    bridge.CreateProxies(CASObject::fromObject({{"5", CASObject("Other")}}));
    ASSERT_TRUE(bridge.findProxy("5"));
    EXPECT_EQ(bridge.findProxy("5")->type, table);
    EXPECT_EQ(bridge.findProxy("6")->type, nullptr);
    EXPECT_FALSE(bridge.findProxy("7"));

    // Large ids stay exact: an instance 1000000 finds its proxy.
    bridge.CreateProxies(CASObject::fromObject({{"1000000", CASObject("C")}}));
    CASObject result;
    // The id arrives as a number but proxies are keyed by text. A default six-digit conversion
    // would turn 1000000 into 1e+06, which matches no proxy.
    bridge.deserializeReply(CASObject::fromObject({{"type", CASObject::fromNumber(1)},
                                                   {"value", CASObject::fromNumber(1000000)}}),
                            result);
    ASSERT_EQ(result.type(), CASObject::AS_INSTANCE);
    EXPECT_EQ(result.instance().id, "1000000");
}

// ---- callbacks served by the workers

std::mutex g_mutex;
std::vector<std::string> g_values;
std::vector<std::pair<uint64_t, int>> g_order;
// Atomic because workers set it without holding g_mutex; it records whether a callback ever ran on
// the application's thread.
std::atomic<bool> g_onMainThread{false};
// When set, recordOrder waits on it before recording. It points to a local of the test, so it may
// be cleared only after the last callback has passed it.
Signal *g_gate = nullptr;

// The texts throw and crash select a bridge exception and an ordinary one. Both leave before the
// lock and the push, so only values that got through are counted.
void recordValue(CASObject &value, CFlexBridge *bridge)
{
    if (QCoreApplication::instance()->thread() == QThread::currentThread())
        g_onMainThread = true;
    if (value.type() == CASObject::AS_STRING && value.string() == "throw")
        throw CBridgeException("boom");
    if (value.type() == CASObject::AS_STRING && value.string() == "crash")
        throw std::runtime_error("plain failure");
    std::lock_guard lock(g_mutex);
    g_values.push_back(bridge->name() + ":" + value.debugText());
}

// Pairs the number of the request being served with the value the movie sent, which lets the test
// rebuild the arrival order afterwards.
void recordOrder(CASObject &value, CFlexBridge *)
{
    if (g_gate)
        g_gate->wait();
    std::lock_guard lock(g_mutex);
    g_order.emplace_back(currentBridgeRequestNumber(), int(value.number()));
}

size_t valueCount()
{
    std::lock_guard lock(g_mutex);
    return g_values.size();
}

TEST_F(FlexBridgeTest, CallbacksRunOnWorkersAndAFailureEndsOnlyItsRequest)
{
    LogCapture log;
    {
        std::lock_guard lock(g_mutex);
        g_values.clear();
    }
    Movie m;
    ASSERT_NE(m.announce(), nullptr);
    const CASObject root = m.bridge->getRoot();

    // The same function passed twice is registered twice.
    const CASObject f(&recordValue);
    // The scripted subscribe calls the function back with the second argument and then returns
    // true, so a callback that fails on a worker does not change the answer seen here.
    EXPECT_EQ(root.call("subscribe", f, CASObject("a")).debugText(), "true");
    EXPECT_EQ(root.call("subscribe", f, CASObject("throw")).debugText(), "true");
    EXPECT_EQ(root.call("subscribe", f, CASObject("crash")).debugText(), "true");
    EXPECT_EQ(root.call("subscribe", f, CASObject("b")).debugText(), "true");
    // Each of the four requests ends: two ran, two failed on their own.
    ASSERT_TRUE(pumpUntil([&] {
        return valueCount() == 2 && log.has("Bridge Exception Caught: \"boom\"")
               && log.has("Exception in bridge request \"FABridge__invokeJSFunction\": plain failure");
    }));
    std::vector<std::string> values;
    {
        std::lock_guard lock(g_mutex);
        values = g_values;
    }
    // Different workers may finish in either order, so the values are sorted before the
    // comparison.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"scanner:s\"a\"", "scanner:s\"b\""}));
    EXPECT_FALSE(g_onMainThread);
    // All five are still running, so neither exception ended the worker that met it.
    EXPECT_EQ(runningBridgeWorkers(), 5);

    // Four calls, four different function ids.
    std::set<QString> ids;
    // This is how a function argument appears in a request; the digits between the marker and the
    // next angle bracket are its id. A set collects them, so a reused id would leave fewer than
    // four.
    const QString marker = QStringLiteral("<number>3</number></property><property id=\"value\"><number>");
    for (const QString &r : m.control->requests())
        if (const qsizetype at = r.indexOf(marker); at >= 0) {
            const qsizetype from = at + marker.size();
            ids.insert(r.mid(from, r.indexOf(QLatin1Char('<'), from) - from));
        }
    EXPECT_EQ(ids.size(), 4u);

    // A callback for an id never registered calls nothing.
    m.control->invokeCallback(QStringLiteral("987654321"), QJsonValue(QStringLiteral("x")));
    ASSERT_TRUE(pumpUntil([&] { return log.has("Bridge Exception Caught: \"Cannot find registered CPP function\""); }));
    EXPECT_EQ(valueCount(), 2u);
}

TEST_F(FlexBridgeTest, FiveWorkersServeTenThousandRequestsInArrivalOrder)
{
    Movie m;
    ASSERT_NE(m.announce(), nullptr);
    const CppInstanceRef fn = m.bridge->registerCppFunction(&recordOrder);
    {
        std::lock_guard lock(g_mutex);
        g_order.clear();
    }
    Signal gate;
    g_gate = &gate;
    // The workers block on their first requests while the rest queue up:
    // far more than 1000 wait at once.
    constexpr int kCount = 10000;
    for (int i = 0; i < kCount; ++i)
        m.control->invokeCallback(QString::fromStdString(fn.id), QJsonValue(i));
    // Each of the five workers can hold one request at the gate, which leaves at least 10000 - 5 =
    // 9995 in the queue.
    EXPECT_GE(queuedRequestCount(), size_t(kCount - 5));
    gate.raise();
    ASSERT_TRUE(pumpUntil([] {
        std::lock_guard lock(g_mutex);
        return g_order.size() == size_t(kCount);
    }, 60s));
    // All entries are recorded, and each callback reads the pointer before it records, so no
    // worker can still be using the local gate.
    g_gate = nullptr;

    std::vector<std::pair<uint64_t, int>> order;
    {
        std::lock_guard lock(g_mutex);
        order = g_order;
    }
    // Workers append in whatever order they get the mutex, so the list is sorted by request
    // number. The numbers must then run without a gap, and the value at position i must be i, the
    // i-th call the movie made.
    std::sort(order.begin(), order.end());
    const uint64_t first = order.front().first;
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(order[i].first, first + i);
        ASSERT_EQ(order[i].second, int(i)) << "taken out of order";
    }
}

// ---- callers on several threads

TEST_F(FlexBridgeTest, ThreadsCallingIntoMoviesAtOnceEachGetTheirOwnAnswer)
{
    Movie a, b;
    ASSERT_NE(a.announce(), nullptr);
    ASSERT_NE(b.announce(), nullptr);
    const CASObject rootA = a.bridge->getRoot();
    const CASObject rootB = b.bridge->getRoot();

    constexpr int kCalls = 300;
    std::atomic<int> wrong{0}, finished{0};
    // The texts are unique per thread and call, such as a0 to a299, so an answer handed to the
    // wrong caller compares unequal. Everything is caught because an exception leaving a thread
    // function would end the program.
    auto caller = [&](const CASObject &root, const std::string &tag) {
        for (int i = 0; i < kCalls; ++i) {
            const std::string text = tag + std::to_string(i);
            try {
                if (root.call("echo", CASObject(text)) != CASObject(text))
                    ++wrong;
            } catch (...) {
                ++wrong;
            }
        }
        ++finished;
    };
    std::thread t1(caller, rootA, "a"), t2(caller, rootA, "b"), t3(caller, rootB, "c");
    // Pumping has to come before the joins: joining first would block the thread that serves the
    // callers' calls. The result is asserted only after the joins, since leaving the test with a
    // joinable std::thread would end the program.
    const bool done = pumpUntil([&] { return finished == 3; }, 60s);
    t1.join();
    t2.join();
    t3.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pendingResponseCount(), 0u);
}

TEST_F(FlexBridgeTest, AnAnswerForAnUnknownIdIsIgnored)
{
    LogCapture log;
    // A false result says that nobody was waiting for this id; asking about it afterwards shows
    // that the late answer left no entry behind.
    EXPECT_FALSE(deliverResponse(123456789, "<invoke name=\"dude\"><arguments><true/></arguments></invoke>"));
    EXPECT_TRUE(log.has("Ignoring AS Response"));
    EXPECT_FALSE(isResponsePending(123456789));
}

// ---- routing of the movie's other calls

TEST_F(FlexBridgeTest, DownloadChunksAndKeepAlivesAreHandledAtOnce)
{
    Movie m;
    ASSERT_NE(m.announce(), nullptr);
    std::vector<std::pair<std::string, CFlexBridge *>> chunks;
    // The data can run on past the payload, so length decides where it ends and substr clamps it
    // to what is there. The first chunk is exactly 8 characters; the second claims 5000 and
    // therefore gets the rest of the message, closing tags included. The message without arguments
    // never reaches the handler.
    setDownloadChunkHandler([&](const DownloadChunk &chunk, CFlexBridge *bridge) {
        chunks.emplace_back(chunk.data.substr(0, size_t(chunk.length)), bridge);
    });
    m.control->sendDownloadChunk(QStringLiteral("QUJDRA=="), 8);
    m.control->sendDownloadChunk(QStringLiteral("QUJD"), 5000);
    m.control->sendRaw(QStringLiteral("<invoke name=\"FABridge__download\"><arguments></arguments></invoke>"));
    // The handler refers to the local vector, so it is removed before that goes out of scope. No
    // pumping is needed before the checks because chunks are handled within the send itself.
    setDownloadChunkHandler({});
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], std::make_pair(std::string("QUJDRA=="), m.bridge));
    EXPECT_EQ(chunks[1].first, "QUJD</string></arguments></invoke>");

    // A keep-alive lets waiting events run before it returns.
    bool ran = false;
    // Queued, so it can only run when something processes events; the check right after
    // keepAlive() shows that the call did so itself.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    m.control->keepAlive();
    EXPECT_TRUE(ran);
}

// ---- exit

Signal *g_entered = nullptr;
// The -1 means the worker's call has not come back, which keeps that case apart from a call
// released with an empty result.
std::atomic<int> g_lateResult{-1};

void callIntoMovieFromWorker(CASObject &value, CFlexBridge *bridge)
{
    const CASObject root = bridge->getRoot(); // blocks: the test does not serve the event loop
    g_lateResult = int(root.type());
}

void enterThenCall(CASObject &value, CFlexBridge *bridge)
{
    // Raised before the blocking call, so the test knows a worker has taken the request and that
    // the stop will not come before the callback starts.
    g_entered->raise();
    callIntoMovieFromWorker(value, bridge);
}

TEST_F(FlexBridgeTest, ExitWithAWorkerBlockedInACallIntoAMovieEndsAndDestroysTheBridgesAfter)
{
    Movie m;
    ASSERT_NE(m.announce(), nullptr);
    const CppInstanceRef fn = m.bridge->registerCppFunction(&enterThenCall);
    Signal entered;
    g_entered = &entered;
    g_lateResult = -1;
    const qsizetype requestsBefore = m.control->requests().size();

    m.control->invokeCallback(QString::fromStdString(fn.id), QJsonValue(1));
    ASSERT_TRUE(entered.wait());
    // The worker lists its call and waits for this thread, which does not
    // run its event loop until the exit.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Yields instead of pumping: processing events here would serve the worker's call, and no
    // blocked call would be left for the exit to release.
    while (pendingResponseCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(pendingResponseCount(), 1u);

    // Has to release the waiting call as well as stop the threads; the worker could not finish
    // otherwise, because this thread is here and not in its event loop.
    EXPECT_TRUE(stopBridgeWorkers());
    EXPECT_EQ(runningBridgeWorkers(), 0);
    EXPECT_EQ(g_lateResult, int(CASObject::AS_NONE)); // released with nothing
    destroyAllBridges();
    EXPECT_EQ(bridgeCount(), 0);

    // The call the worker had asked for finds its caller gone: the movie is not called.
    QCoreApplication::processEvents();
    // The worker's queued call is still delivered by the event processing above, after the bridges
    // are gone. An unchanged request count proves that it no longer reaches the movie.
    EXPECT_EQ(m.control->requests().size(), requestsBefore);
    EXPECT_EQ(pendingResponseCount(), 0u);
    g_entered = nullptr;
}

} // namespace

namespace {

std::mutex g_loadedMutex;
std::string g_loaded;

void projectLoaded(CASObject &value, CFlexBridge *)
{
    std::lock_guard lock(g_loadedMutex);
    g_loaded = value.debugText();
}

// The product makes the no-player control unless a player registered a
// factory; a movie loaded from its script file announces itself from the
// event loop, like a real one once it has started.
TEST_F(FlexBridgeTest, ControlsComeFromThePlayerAndMoviesFromTheirFiles)
{
    setFlashControlFactory({});
    EXPECT_FALSE(flashPlayerAvailable());
    std::unique_ptr<FlashControl> none = createFlashControl();
    EXPECT_FALSE(none->loadMovie(0, QStringLiteral("Orbilo/SelectPlova.swf")));
    EXPECT_FALSE(none->callFunction(QStringLiteral("<invoke name=\"getRoot\"/>")));

    setFlashControlFactory([](QObject *parent) { return std::make_unique<ScriptedMovie>(parent); });
    EXPECT_TRUE(flashPlayerAvailable());
    std::unique_ptr<FlashControl> control = createFlashControl();
    // Removed as soon as the control exists: the factory matters only at creation, and the next
    // test must not inherit it.
    setFlashControlFactory({});
    auto *movie = qobject_cast<ScriptedMovie *>(control.get());
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(movie->loadMovie(0, QStringLiteral("/nonexistent/movie.json")));
    EXPECT_FALSE(movie->error().isEmpty());
    EXPECT_FALSE(movie->loadScript(QStringLiteral("{\"root\": \"Missing\"}")));
    EXPECT_EQ(movie->error(), QStringLiteral("Root class Missing is not described"));

    // Connected before loading, so that the announcement coming later from the event loop finds
    // the control under this index.
    const int index = connectFlashControl(control.get());
    movie->setFlashVars(QStringLiteral("localMode=true"));
    ASSERT_TRUE(movie->loadMovie(0, QString::fromUtf8(qgetenv("ZY_TEST_SOURCE_DIR"))
                                        + QStringLiteral("/../../../tools/scripted-movie/movies/project-selection.json")))
        << movie->error().toStdString();
    EXPECT_EQ(bridgeOfControl(index), nullptr); // not before the event loop runs
    ASSERT_TRUE(pumpUntil([&] { return bridgeOfControl(index) != nullptr; }));
    CFlexBridge *bridge = bridgeOfControl(index);
    EXPECT_EQ(bridge->name(), "SelectPlova");

    const CASObject app = bridge->getRoot();
    EXPECT_EQ(app.call("getlanguage").debugText(), "s\"en\"");
    EXPECT_EQ(app.call("addEventListener", CASObject("ProjectLoaded"), CASObject(&projectLoaded)).debugText(),
              "true");
    EXPECT_EQ(movie->queue(QStringLiteral("listeners")), QList<QJsonValue>{QJsonValue(QStringLiteral("ProjectLoaded"))});
    // Registers the function by hand and wraps the resulting reference, where the listener call
    // above passes the function pointer straight to CASObject.
    const CASObject function = CASObject::fromCppInstance(bridge->registerCppFunction(&projectLoaded));
    app.call("loadProject", CASObject("Site 7"), function);
    ASSERT_TRUE(pumpUntil([] {
        std::lock_guard lock(g_loadedMutex);
        return !g_loaded.empty();
    }));
    EXPECT_EQ(g_loaded, "s\"Site 7\"");
    EXPECT_EQ(app.call("getprojectName").debugText(), "s\"Site 7\"");
    // Destroying the control empties its slot in the table, while the bridge and the app object
    // remain. A call through them then finds no control and ends with an empty result.
    control.reset();
    EXPECT_EQ(flashControlAt(index), nullptr);
    EXPECT_EQ(app.call("getlanguage").debugText(), "none"); // the control is gone: nothing is sent
}

} // namespace
