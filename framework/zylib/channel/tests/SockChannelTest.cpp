/*
 * Tests the channel code over real loopback sockets, most of them with a ChannelConnector and a
 * scripted peer at the other end. Incoming commands run the handlers of a test channel, which
 * records what it saw under a mutex and wakes the test through a condition variable, so the tests
 * wait with a time bound instead of sleeping. Errors reach the tests by the connector's exception
 * reporter. Listeners, scanner announcements sent as datagrams and the arming of reply waits are
 * covered the same way. A test must wait for the event it checks, since the handlers do not run on
 * its thread.
 */
#include <FakeScanner.h>
#include <zylib/channel/BroadCastChannels.h>
#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/HeardScanners.h>
#include <zylib/channel/ChannelListenerBase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zy = Zyv4m8p0i23502t0;
using namespace std::chrono_literals;

namespace {

// A channel that records what its handlers saw; "Skip" never reads its payload.
class RecordingChannel : public Zy::SockChannel {
public:
    using SockChannel::SockChannel;
    // One successful "Read": the length given as its argument and the payload text that was really
    // read.
    struct Seen {
        std::string name;
        int announced = 0;
        std::string payload;
    };
    // The base class registers its commands first and the test commands are added to them; the
    // connection still needs the base ones, such as "EndConnNoReconnect".
    void setCommandHash() override
    {
        SockChannel::setCommandHash();
        commandTable_insert("Skip", [] { return nullptr; });
        commandTable_insert("Read", [this] {
            int n = -1;
            args() >> n;
            std::string text;
            // A negative length is refused before the cast, as -1 would become a huge size_t. A
            // length beyond the payload makes readText fail, and nothing is recorded then.
            if (n < 0 || !getInputStream()->readText(size_t(n), text))
                return Zy::makeChannelException(Zy::ChannelCode::ReadFailed, "short payload");
            record({"Read", n, text});
            return Zy::ChannelExceptionPtr();
        });
        // The exception leaves the handler on purpose: the channel has to catch it and pass it on
        // as a report.
        commandTable_insert("Throw", []() -> Zy::ChannelExceptionPtr { throw std::runtime_error("handler failed"); });
    }
    void record(Seen s)
    {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
        cv.notify_all();
    }
    // Counts all records since the channel was made, not new ones, so a caller that wants one more
    // must pass the old count plus one. Gives false after 5 s.
    bool waitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return seen.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Seen> seen;
};

// Each new channel is a RecordingChannel with an empty record, which is what makes the cast in
// current() valid.
struct RecordingFactory : Zy::ChannelFactory {
    std::unique_ptr<Zy::SockChannel> createChannel(Zy::ChannelContainer *c) override
    {
        return std::make_unique<RecordingChannel>(c);
    }
};

// Errors reported by the connector. They are kept outside the channel, so they outlive a lost
// connection and its channel.
struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Zy::ChannelExceptionPtr> list;
    void add(const Zy::ChannelExceptionPtr &e)
    {
        std::lock_guard lock(mutex);
        list.push_back(e);
        cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return list.size() >= n; });
    }
    // Joins all reports so far, one per line. The list is never cleared, so a search in the text
    // also finds messages of earlier steps.
    std::string messages()
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto &e : list)
            all += Zy::describeChannelException(*e) + "\n";
        return all;
    }
};

class SockChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scanner.listen(0));
        // The factory and the reporter are set before connectToPort, so that the very first
        // connection already uses them.
        connector.setChannelFactory(std::make_shared<RecordingFactory>());
        // Short, so that tests which lose the connection see the next one well within their wait
        // bounds.
        connector.setReconnectInterval(20ms);
        connector.setExceptionReporter([this](const Zy::ChannelExceptionPtr &e) { reports.add(e); });
        ASSERT_TRUE(connector.connectToPort(scanner.port(), "127.0.0.1"));
        ASSERT_TRUE(scanner.waitForConnections(1));
        ASSERT_TRUE(connector.waitForConnected(true, 5s));
        // Nothing of ours is left unread at the scanner, so its close is a clean one.
        ASSERT_TRUE(scanner.waitForCommand("InterfaceInfo"));
    }
    // The channel of the current connection; held, since a lost connection's
    // channel is destroyed on the connection thread.
    std::shared_ptr<RecordingChannel> current() { return std::static_pointer_cast<RecordingChannel>(connector.getChannel()); }

    fake_scanner::FakeScanner scanner;
    Zy::ChannelConnector connector;
    Reports reports;
};

} // namespace

TEST_F(SockChannelTest, VersionsAreExchangedAtConnection)
{
    ASSERT_TRUE(scanner.waitForCommand("InterfaceInfo"));
    EXPECT_EQ(scanner.received().front().text,
              "InterfaceInfo (1.6.2.0;" + Zy::releaseNumbers(Zy::Version::current()) + ";)");
    auto ch = current();
    // An empty Read serves as a marker: waiting for its record gives the scanner's version message
    // time to be handled before the versions are looked at.
    scanner.sendCommand("Read (0;)");
    ASSERT_TRUE(ch->waitFor(1));
    ASSERT_TRUE(ch->getRemoteCommVersion());
    EXPECT_EQ(*ch->getRemoteCommVersion(), Zy::VersionNum(1, 6, 2));
    EXPECT_EQ(*ch->getRemoteAppVersion(), Zy::VersionNum(3, 1, 0));
    EXPECT_TRUE(ch->isRemoteVersionCompatible(true));
}

TEST_F(SockChannelTest, UnreadPayloadAndFailingHandlersDoNotDesynchronise)
{
    // The payload is 9 bytes that look like a command, while the 5 is only an argument. The
    // channel must skip by the payload length of the frame, or it would go on reading in the
    // middle of this text.
    scanner.sendCommand("Skip (5;)", std::string_view("Read (3;)"));
    scanner.sendCommand("Throw ()", std::string_view("junk"));
    // Asks for 9 bytes of a payload of 5, so this Read fails with "short payload" and leaves no
    // record.
    scanner.sendCommand("Read (9;)", std::string_view("short"));
    scanner.sendCommand("Unknown (1;)", std::string_view("x"));
    scanner.sendCommand("Read (3;)", std::string_view("abc"));
    auto ch = current();
    // One record is enough to wait for: only the last Read gets as far as record(), so seen[0]
    // must be "abc".
    ASSERT_TRUE(ch->waitFor(1));
    EXPECT_EQ(ch->seen[0].payload, "abc");
    // One report comes from "Throw" and one from the Read that was too long.
    ASSERT_TRUE(reports.waitFor(2));
    const std::string all = reports.messages();
    EXPECT_NE(all.find("handler failed"), std::string::npos) << all;
    EXPECT_NE(all.find("short payload"), std::string::npos) << all;
    EXPECT_TRUE(connector.isConnected());
}

TEST_F(SockChannelTest, MalformedInputGivesAClearErrorAndKeepsOrClosesCleanly)
{
    // One malformed input. `closes` tells whether the connection has to be replaced or must
    // survive, and `expected` is a part of the report's text.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool closes;
        const char *expected;
    };
    // Builds the 12-byte frame header: four magic bytes, then the text length and the payload
    // length, each as four bytes with the highest first. A text length of 5 becomes 0, 0, 0, 5.
    auto header = [](const char *magic, uint32_t t, uint32_t p) {
        std::vector<uint8_t> h(magic, magic + 4);
        for (uint32_t v : {t, p})
            for (int s = 24; s >= 0; s -= 8)
                h.push_back(uint8_t(v >> s));
        return h;
    };
    // The frame itself is well formed, with 5 announced and 5 present bytes; only its text is no
    // command. The start of the next frame is therefore known and the connection can stay.
    std::vector<uint8_t> badText = header("ZYC1", 5, 0);
    badText.insert(badText.end(), {'1', 'b', 'a', 'd', '\n'});
    // The last two cases are refused by the header alone. 0x7FFFFFFF is 2147483647, the number
    // looked for in the report.
    const Case cases[] = {
        {"bad command text", badText, false, "malformed command skipped"},
        {"wrong magic", header("HTTP", 4, 0), true, "malformed frame"},
        {"payload above limit", header("ZYC1", 4, 0x7FFFFFFF), true, "payload of 2147483647"},
    };
    // Starts at 1 for the connection made in SetUp; the waits below compare with totals, not with
    // new connections.
    int connections = 1;
    for (const auto &c : cases) {
        // Reports pile up over the cases, so each case waits for one more than there were before
        // its bytes were sent.
        size_t before;
        {
            std::lock_guard lock(reports.mutex);
            before = reports.list.size();
        }
        scanner.sendRaw(c.bytes);
        ASSERT_TRUE(reports.waitFor(before + 1)) << c.what;
        EXPECT_NE(reports.messages().find(c.expected), std::string::npos) << c.what << "\n" << reports.messages();
        if (c.closes) {
            // The connector drops the connection and connects again.
            ASSERT_TRUE(scanner.waitForConnections(++connections)) << c.what;
            // The scanner can see the new connection before the connector has its channel in
            // place, and current() below must not return the old one.
            ASSERT_TRUE(connector.waitForChannelsAdded(connections, 5s));
            ASSERT_TRUE(scanner.waitForCommand("InterfaceInfo"));
        }
        auto ch = current();
        ASSERT_TRUE(ch);
        // A kept connection goes on with its old channel and record, a new one starts empty, so
        // the count is read here rather than assumed.
        size_t seen;
        {
            std::lock_guard lock(ch->mutex);
            seen = ch->seen.size();
        }
        // A normal command with payload must still get through, which shows that the stream is in
        // step again after the bad input.
        scanner.sendCommand("Read (2;)", std::string_view("ok"));
        ASSERT_TRUE(ch->waitFor(seen + 1)) << c.what;
    }
}

TEST_F(SockChannelTest, TruncatedFrameThenLossIsReportedAndReconnected)
{
    std::vector<uint8_t> frame;
    Zy::ChannelFrame::encode("Read (10;)", reinterpret_cast<const uint8_t *>("0123456789"), 10, frame);
    // The header still announces 10 payload bytes, but the last four bytes of the frame never
    // come, so the loss falls inside a frame.
    frame.resize(frame.size() - 4);
    scanner.sendRaw(frame);
    scanner.dropConnection();
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_NE(reports.messages().find("inside a frame"), std::string::npos) << reports.messages();
    ASSERT_TRUE(scanner.waitForConnections(2));
    ASSERT_TRUE(connector.waitForChannelsAdded(2, 5s));
}

TEST_F(SockChannelTest, EndConnNoReconnectEndsForGood)
{
    scanner.sendCommand("EndConnNoReconnect ()");
    ASSERT_TRUE(connector.waitForConnected(false, 5s));
    ASSERT_TRUE(scanner.waitForDisconnect());
    // The reconnect interval is only 20 ms, so ending for good has to mean that no attempt is
    // under way and the scanner has counted just the first connection.
    EXPECT_FALSE(connector.isConnecting());
    EXPECT_EQ(scanner.connectionCount(), 1);
}

TEST_F(SockChannelTest, PayloadPiecesLeaveAsOneCommand)
{
    auto ch = connector.getChannel();
    // Four calls make one command: this one opens it with the text, the next two add "abc" and
    // "de" as payload, and the empty one with `true` ends it.
    ASSERT_TRUE(ch->sendString("Parameter (3;2;)", false, 1));
    ASSERT_TRUE(ch->sendString("abc", false, 0));
    ASSERT_TRUE(ch->sendString("de", false, 0));
    ASSERT_TRUE(ch->sendString({}, true, 1));
    EXPECT_FALSE(ch->sendData("x", 1, true)); // no command open
    // Sent after the refused sendData, this command shows that the refused byte did not slip into
    // the stream: its payload must be empty.
    ASSERT_TRUE(ch->sendString("ScanStart ()"));
    ASSERT_TRUE(scanner.waitForCommand("ScanStart"));
    auto r = scanner.received();
    // Entry 0 is the "InterfaceInfo" of the connection set-up, so the two commands of this test
    // are entries 1 and 2.
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[1].text, "Parameter (3;2;)");
    EXPECT_EQ(std::string(r[1].payload.begin(), r[1].payload.end()), "abcde");
    EXPECT_EQ(r[2].text, "ScanStart ()");
    EXPECT_TRUE(r[2].payload.empty());
}

namespace {
// Takes one "LogFile" reply and then stops listening, or notes that its time ran out.
struct TestListener : Zy::ChannelListenerBase {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> replies;
    bool expired = false;
    // Returns false for any other command name to say that the reply was not taken. The payload is
    // read by its remaining size, not by the number in the arguments.
    bool processReply(Zy::SockChannel &, const std::string &name, Zy::ArgReader &args, Zy::PayloadReader &input) override
    {
        if (name != "LogFile")
            return false;
        std::string text;
        input.readText(input.remaining(), text);
        // Comes before the reply is published, because the test checks isListening and the number
        // of listeners as soon as it wakes up.
        stopListening();
        std::lock_guard lock(mutex);
        replies.push_back(text);
        cv.notify_all();
        return true;
    }
    // There is no stopListening here, yet the test expects the listening to be over once `expired`
    // is seen.
    void timedOut() override
    {
        std::lock_guard lock(mutex);
        expired = true;
        cv.notify_all();
    }
    // The predicate runs with the mutex held, so it may read `replies` and `expired` directly but
    // must not lock again.
    bool wait(const std::function<bool()> &pred)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, pred);
    }
};
} // namespace

TEST_F(SockChannelTest, ListenersTakeRepliesOrTimeOut)
{
    Zy::SmartPtr<TestListener> listener(new TestListener);
    connector.addListener(listener);
    scanner.sendCommand("LogFile (4;)", std::string_view("line"));
    ASSERT_TRUE(listener->wait([&] { return !listener->replies.empty(); }));
    EXPECT_EQ(listener->replies[0], "line");
    EXPECT_FALSE(listener->isListening());
    EXPECT_EQ(connector.getNumListeners(), 0u);

    Zy::SmartPtr<TestListener> waiting(new TestListener);
    // A time-out of zero is a real one that runs out at once, not a way to say "no time-out".
    waiting->setTimeOut(0.0);
    connector.addListener(waiting);
    ASSERT_TRUE(waiting->wait([&] { return waiting->expired; }));
    EXPECT_FALSE(waiting->isListening());

    Zy::SmartPtr<TestListener> none(new TestListener);
    // NaN must be turned into a negative value: every comparison with a stored NaN is false, so
    // the check below would fail on it.
    none->setTimeOut(std::nan(""));
    EXPECT_LT(none->getTimeOut(), 0.0);
}

TEST(BroadCastChannels, AnnouncementsFromLoopbackAreCollected)
{
    struct Factory : Zy::ContactChannelClientFactory {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Zy::ScannerContact> seen;
        void contact(const Zy::ScannerContact &c) override
        {
            std::lock_guard lock(mutex);
            seen.push_back(c);
            cv.notify_all();
        }
    };
    auto factory = std::make_shared<Factory>();
    Zy::BroadCastChannels contacts;
    // Port 0 lets the system choose a free port; boundPort() tells the sender which one it became.
    ASSERT_TRUE(contacts.open(factory, 0, "127.0.0.1"));

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(contacts.boundPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto send = [&](const std::vector<uint8_t> &bytes) {
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    // The magic is right, but only two of the eight length bytes follow, so the datagram ends
    // inside the header.
    std::vector<uint8_t> junk = {'Z', 'Y', 'C', '1', 0, 0};
    std::vector<uint8_t> good;
    Zy::ChannelFrame::encode("ScannerContact (\"S-7\";8765;\"1.6.2\";)", nullptr, 0, good);
    // The junk goes first: when the good announcement arrives, the junk has been dealt with, and a
    // count of 1 shows that it was dropped without stopping the receiver.
    send(junk);
    send(good);
    ::close(fd);
    std::unique_lock lock(factory->mutex);
    ASSERT_TRUE(factory->cv.wait_for(lock, 5s, [&] { return !factory->seen.empty(); }));
    EXPECT_EQ(factory->seen.size(), 1u);
    EXPECT_EQ(factory->seen[0].name, "S-7");
    EXPECT_EQ(factory->seen[0].port, 8765);
    EXPECT_EQ(factory->seen[0].address, "127.0.0.1");
}

// Anyone on the network can announce: a flood of announcements from many
// senders (here the addresses of the loopback network) and many ports of one
// sender must not keep a real scanner out, and a scanner not heard from any
// more leaves the list.
TEST(BroadCastChannels, AFloodOfAnnouncementsNeverHidesARealScanner)
{
    // Counts every announcement handed to the list, also those the list does not keep. The base
    // class runs before the count goes up, so a test that sees the new count also sees the updated
    // list.
    struct Counted : Zy::HeardScanners {
        using HeardScanners::HeardScanners;
        std::mutex mutex;
        std::condition_variable cv;
        int count = 0;
        void contact(const Zy::ScannerContact &c) override
        {
            HeardScanners::contact(c);
            std::lock_guard lock(mutex);
            ++count;
            cv.notify_all();
        }
    };
    // A clock the test moves by hand, so that ForgetAfter passes without waiting. It is atomic
    // because contact() and the test use it from different threads.
    std::atomic<std::chrono::steady_clock::rep> ticks {0};
    auto heard = std::make_shared<Counted>([&] {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load()));
    });
    Zy::BroadCastChannels contacts;
    ASSERT_TRUE(contacts.open(heard, 0, "127.0.0.1"));

    // One datagram from `from`, and wait until the list has taken it.
    auto announce = [&](const std::string &from, const std::string &name, int port) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in own {};
        own.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &own.sin_addr);
        // Binding to `from` sets the sender address the receiver will see; port 0 leaves the
        // sending port to the system. If the address cannot be bound, the announcement counts as
        // failed.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0) {
            ::close(fd);
            return false;
        }
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(contacts.boundPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<uint8_t> bytes;
        Zy::ChannelFrame::encode("ScannerContact (\"" + name + "\";" + std::to_string(port) + ";\"1.6.2\";)", nullptr,
                                 0, bytes);
        // The count is read before the datagram leaves, and contact() cannot raise it until the
        // wait releases this mutex, so the arrival cannot be missed.
        std::unique_lock lock(heard->mutex);
        const int before = heard->count;
        const bool sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to)
                          == ssize_t(bytes.size());
        ::close(fd);
        return sent && heard->cv.wait_for(lock, 10s, [&] { return heard->count > before; });
    };
    auto names = [&] {
        std::vector<std::string> n;
        for (const Zy::ScannerContact &c : heard->heard())
            n.push_back(c.name);
        return n;
    };
    auto has = [&](const std::string &name) {
        const auto n = names();
        return std::find(n.begin(), n.end(), name) != n.end();
    };

    struct Flood {
        const char *what;
        int senders, portsEach;
    };
    // Both floods send 20 announcements more than the list holds: the first from as many
    // addresses, the second from one address with a different port each time.
    for (const Flood &flood : {Flood {"many senders", int(Zy::HeardScanners::MaxHeard) + 20, 1},
                               Flood {"many ports of one sender", 1, int(Zy::HeardScanners::MaxHeard) + 20}}) {
        SCOPED_TRACE(flood.what);
        for (int i = 0; i < flood.senders; ++i)
            for (int p = 0; p < flood.portsEach; ++p)
                ASSERT_TRUE(announce("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250),
                                     "flood-" + std::to_string(i) + "-" + std::to_string(p), 9000 + p));
        const auto after = names();
        EXPECT_LE(after.size(), Zy::HeardScanners::MaxHeard);
        // A single sender is held to its own smaller share, so it cannot fill the list by changing
        // ports.
        if (flood.senders == 1) {
            EXPECT_LE(after.size(), Zy::HeardScanners::MaxPerSender);
        }

        // Announced only after the flood, when the list is under the most pressure; the newcomer
        // must still get a place.
        ASSERT_TRUE(announce("127.0.0.1", "Real", 8765));
        EXPECT_TRUE(has("Real"));
        ASSERT_TRUE(announce("127.0.0.1", "Real", 8765)); // heard again: still one place
        const auto again = names();
        EXPECT_EQ(std::count(again.begin(), again.end(), std::string("Real")), 1);

        // Time passes; only the scanner that keeps announcing stays.
        ticks += std::chrono::duration_cast<std::chrono::steady_clock::duration>(Zy::HeardScanners::ForgetAfter
                                                                                 + 1s).count();
        EXPECT_TRUE(names().empty());
        ASSERT_TRUE(announce("127.0.0.1", "Real", 8765));
        EXPECT_EQ(names(), std::vector<std::string> {"Real"});
        // Lets "Real" be forgotten too, so that the next flood starts with an empty list.
        ticks += std::chrono::duration_cast<std::chrono::steady_clock::duration>(Zy::HeardScanners::ForgetAfter
                                                                                 + 1s).count();
    }
}

// Every program on a machine listens on the one contact port, and so does
// every test that runs one at the same time: a channel on a port another
// channel holds opens too, on the same address or on all of them.
TEST(BroadCastChannels, ChannelsShareTheirPort)
{
    struct Quiet : Zy::ContactChannelClientFactory {
        void contact(const Zy::ScannerContact &) override {}
    };
    auto factory = std::make_shared<Quiet>();
    Zy::BroadCastChannels first, second, anyAddress;
    ASSERT_TRUE(first.open(factory, 0, "127.0.0.1"));
    // Asks for the exact number the first channel was given; another 0 would just get a different
    // port and prove nothing.
    EXPECT_TRUE(second.open(factory, first.boundPort(), "127.0.0.1"));
    EXPECT_EQ(second.boundPort(), first.boundPort());
    EXPECT_TRUE(anyAddress.open(factory, first.boundPort(), "0.0.0.0"));
}

namespace {
// A channel that asks with "Ask ()" and waits for "Answer ()"; `armed` runs
// where the channel decides to wait for the answer.
class AskingChannel : public Zy::SockChannel {
public:
    using SockChannel::SockChannel;
    void setCommandHash() override
    {
        SockChannel::setCommandHash();
        commandTable_insert("Answer", [this] {
            std::lock_guard lock(mutex);
            ++answers;
            cv.notify_all();
            return Zy::ChannelExceptionPtr();
        });
    }
    // Called while a command is being sent. Only texts that begin with "Ask" wait for a reply, so
    // the hook does not run for the set-up commands.
    bool expectsReply(std::string_view text) const override
    {
        if (text.rfind("Ask", 0) != 0)
            return false;
        // The hook runs before the answer `true` is given, so a reply handled inside it arrives
        // while the sending call is still busy with its wait.
        if (armed)
            armed();
        return true;
    }
    bool waitForAnswers(int n)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return answers >= n; });
    }
    std::function<void()> armed;
    std::mutex mutex;
    std::condition_variable cv;
    int answers = 0;
};

// The scanner's end of the connection, in the test's own hands.
struct RawPeer {
    // Listens on a loopback port chosen by the system. `port` stays 0 if any step fails, and the
    // test checks that before it connects.
    RawPeer()
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(listenFd, 1) == 0 &&
            ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~RawPeer()
    {
        for (int fd : {fd, listenFd})
            if (fd >= 0)
                ::close(fd);
    }
    // The poll bounds the wait to 5 s, as a plain accept would block for ever if nobody connected.
    bool accept()
    {
        pollfd p {listenFd, POLLIN, 0};
        fd = ::poll(&p, 1, 5000) == 1 ? ::accept(listenFd, nullptr, nullptr) : -1;
        return fd >= 0;
    }
    // Bytes are waiting to be read now.
    bool pending() const
    {
        // A time-out of 0 makes this a look without waiting.
        pollfd p {fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // Reads until a command of that name has come (bounded).
    bool readUntil(const std::string &name)
    {
        // Commands that arrive in the same read behind the wanted one are dropped with this list,
        // so a test should ask only for the last one it needs.
        std::vector<Zy::FrameDecoder::Item> items;
        uint8_t buffer[4096];
        for (;;) {
            for (const auto &i : items)
                if (i.line.name == name)
                    return true;
            items.clear();
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // The test for n <= 0 comes first, so an error or a closed connection never reaches
            // the cast to size_t.
            if (n <= 0 || decoder.feed(buffer, size_t(n), items) != Zy::FrameDecoder::Status::Ok)
                return false;
        }
    }
    bool send(std::string_view text)
    {
        std::vector<uint8_t> frame;
        return Zy::ChannelFrame::encode(text, nullptr, 0, frame) &&
               ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }
    int listenFd = -1, fd = -1, port = 0;
    // Kept between calls of readUntil, so that a frame split over several reads is put together.
    Zy::FrameDecoder decoder;
};
} // namespace

// A scanner may answer a request before the sending call has returned (over
// loopback the bytes are there as soon as they are written). The answer
// disarms the wait for it; a wait armed only after the answer would stay and
// end a healthy connection one reply time-out later, which a busy machine
// made happen. Here the answer is given at the very moment the channel arms
// its wait, whenever the request has left by then.
TEST(SockChannelReplies, AnAnswerGivenBeforeTheSendReturnsLeavesNoWait)
{
    struct Factory : Zy::ChannelFactory {
        std::unique_ptr<Zy::SockChannel> createChannel(Zy::ChannelContainer *c) override
        {
            return std::make_unique<AskingChannel>(c);
        }
    };
    RawPeer peer;
    ASSERT_GT(peer.port, 0);
    Zy::ChannelConnector connector;
    connector.setChannelFactory(std::make_shared<Factory>());
    // Far longer than the test runs, so a wait left behind shows up in replyDeadline() and does
    // not end the connection first.
    connector.setReplyTimeout(60s);
    ASSERT_TRUE(connector.connectToPort(peer.port, "127.0.0.1"));
    ASSERT_TRUE(peer.accept());
    // Takes the greeting off the socket; otherwise pending() below would be true before "Ask" has
    // left.
    ASSERT_TRUE(peer.readUntil("InterfaceInfo"));
    ASSERT_TRUE(connector.waitForConnected(true, 5s));
    auto ch = std::static_pointer_cast<AskingChannel>(connector.getChannel());
    ASSERT_TRUE(ch);

    bool answeredEarly = false;
    // Runs inside sendString. If the request has not left yet there is nothing to answer, and the
    // code after sendString gives the answer instead.
    ch->armed = [&] {
        if (!peer.pending())
            return;
        answeredEarly = true;
        EXPECT_TRUE(peer.readUntil("Ask") && peer.send("Answer ()"));
        // Blocks the sending thread until "Answer" has been handled on the connection's thread,
        // which forces the order under test: answer first, return of sendString after it.
        EXPECT_TRUE(ch->waitForAnswers(1));
    };
    ASSERT_TRUE(ch->sendString("Ask ()"));
    if (!answeredEarly) {
        ASSERT_TRUE(peer.readUntil("Ask"));
        ASSERT_TRUE(peer.send("Answer ()"));
        ASSERT_TRUE(ch->waitForAnswers(1));
    }
    EXPECT_FALSE(ch->replyDeadline()) << "the answer came, yet the channel still waits for one";
    // The hook refers to local variables of this test, so it is removed before the channel can
    // outlive them.
    ch->armed = nullptr;
    connector.unconnect();
}
