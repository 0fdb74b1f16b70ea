#include <zylib/channel/ChannelServer.h>

#include <gtest/gtest.h>

#include <zylib/channel/PeerCredentials.h>

#include <condition_variable>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Zy = Zyv4m8p0i23502t0;
using namespace std::chrono_literals;

namespace {

// Server side: answers "Ping (n;)" with "Pong (n;)".
class EchoChannel : public Zy::SockChannel
{
public:
    using SockChannel::SockChannel;
    void setCommandHash() override
    {
        SockChannel::setCommandHash();
        commandTable_insert("Ping", [this] {
            int n = -1;
            args() >> n;
            sendString("Pong (" + std::to_string(n) + ";)");
            return Zy::ChannelExceptionPtr();
        });
    }
};

struct EchoFactory : Zy::ChannelFactory
{
    std::unique_ptr<Zy::SockChannel> createChannel(Zy::ChannelContainer *c) override
    {
        return std::make_unique<EchoChannel>(c);
    }
};

// Client side: collects the numbers of "Pong" replies.
class PongChannel : public Zy::SockChannel
{
public:
    using SockChannel::SockChannel;
    void setCommandHash() override
    {
        SockChannel::setCommandHash();
        commandTable_insert("Pong", [this] {
            int n = -1;
            args() >> n;
            std::lock_guard lock(mutex);
            pongs.push_back(n);
            cv.notify_all();
            return Zy::ChannelExceptionPtr();
        });
    }
    bool waitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return pongs.size() >= n; });
    }
    std::vector<int> received()
    {
        std::lock_guard lock(mutex);
        return pongs;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> pongs;
};

struct PongFactory : Zy::ChannelFactory
{
    std::unique_ptr<Zy::SockChannel> createChannel(Zy::ChannelContainer *c) override
    {
        return std::make_unique<PongChannel>(c);
    }
};

} // namespace

TEST(ChannelServer, ServesEveryClientOnItsOwnChannelAndClosesThemAll)
{
    Zy::ChannelServer server;
    server.init(0, 0);
    server.setChannelFactory(std::make_shared<EchoFactory>());
    ASSERT_TRUE(server.listenToPort(0));
    ASSERT_GT(server.port(), 0);

    Zy::ChannelConnector a, b;
    for (Zy::ChannelConnector *c : {&a, &b}) {
        c->setChannelFactory(std::make_shared<PongFactory>());
        c->setReconnectInterval(10s);
        ASSERT_TRUE(c->connectToPort(server.port(), "127.0.0.1"));
        ASSERT_TRUE(c->waitForConnected(true, 5s));
    }
    ASSERT_TRUE(server.waitForConnected(true, 5s));

    ASSERT_TRUE(a.sendString("Ping (1;)"));
    ASSERT_TRUE(b.sendString("Ping (2;)"));
    // Shared, not raw: the connectors' threads drop their channels when the
    // server closes them below.
    const auto pa = std::static_pointer_cast<PongChannel>(a.getChannel());
    const auto pb = std::static_pointer_cast<PongChannel>(b.getChannel());
    ASSERT_TRUE(pa && pb);
    ASSERT_TRUE(pa->waitFor(1));
    ASSERT_TRUE(pb->waitFor(1));
    EXPECT_EQ(pa->received(), std::vector<int>{1});
    EXPECT_EQ(pb->received(), std::vector<int>{2});

    // No new connections after stopListen; open ones stay until removeAll.
    const int port = server.port();
    server.stopListen();
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(server.getNumChannels(), 2);
    server.removeAll();
    EXPECT_EQ(server.getNumChannels(), 0);
    EXPECT_TRUE(a.waitForConnected(false, 5s));
    EXPECT_TRUE(b.waitForConnected(false, 5s));
    a.unconnect();
    b.unconnect();

    Zy::ChannelServer again;
    EXPECT_TRUE(again.listenToPort(port)) << "the port is free again";
}

TEST(ChannelServer, ListensOnLoopbackByDefaultAndRefusesBadAddresses)
{
    Zy::ChannelServer server;
    EXPECT_FALSE(server.listenToPort(0, "not an address"));
    EXPECT_FALSE(server.listenToPort(70000));
    ASSERT_TRUE(server.listenToPort(0));
    Zy::ChannelServer second;
    EXPECT_FALSE(second.listenToPort(server.port())) << "one listener per port";
    EXPECT_NE(second.error(), 0);
}

namespace {

// A plain TCP client that connects and then says nothing.
int connectIdle(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server closed the connection within the bound; what it
// sent before (its greeting, an answer) is counted into `received`.
bool closedByServer(int fd, int boundMs = 10000, size_t *received = nullptr)
{
    char buffer[4096];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, boundMs) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return n == 0;
        if (received)
            *received += size_t(n);
    }
}

} // namespace

TEST(ChannelServer, IdleConnectionsGiveTheirSlotsBack)
{
    Zy::ChannelServer server;
    server.setChannelFactory(std::make_shared<EchoFactory>());
    server.setOwnUserOnly(true);
    server.setIdleTimeout(300ms);
    ASSERT_TRUE(server.listenToPort(0));

    // 17 clients that say nothing: 16 fill the slots, the 17th takes the
    // slot of the first; all of them end by the idle time.
    std::vector<int> idle;
    for (int i = 0; i < 17; ++i) {
        const int fd = connectIdle(server.port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    for (int fd : idle) {
        EXPECT_TRUE(closedByServer(fd)) << "an idle connection is closed after the idle time";
        ::close(fd);
    }

    // The 18th is served (given time to speak).
    server.setIdleTimeout(60s);
    Zy::ChannelConnector client;
    client.setChannelFactory(std::make_shared<PongFactory>());
    client.setReconnectInterval(10s);
    ASSERT_TRUE(client.connectToPort(server.port(), "127.0.0.1"));
    ASSERT_TRUE(client.waitForConnected(true, 5s));
    const auto pong = std::static_pointer_cast<PongChannel>(client.getChannel());
    ASSERT_TRUE(pong);
    ASSERT_TRUE(client.sendString("Ping (18;)"));
    ASSERT_TRUE(pong->waitFor(1));
    EXPECT_EQ(pong->pongs, std::vector<int>{18});
    client.unconnect();
}

// With every slot taken by clients that say nothing, a new client is served
// at once: it takes the slot of the connection that finished no frame for
// the longest time. Bytes of an unfinished frame are no activity.
TEST(ChannelServer, ANewClientTakesTheSlotOfTheConnectionIdleLongest)
{
    Zy::ChannelServer server;
    server.setChannelFactory(std::make_shared<EchoFactory>());
    server.setOwnUserOnly(true);
    ASSERT_EQ(server.getIdleTimeout(), 60s) << "the default idle time would hold the slots for a minute";
    ASSERT_TRUE(server.listenToPort(0));

    // The oldest connection, but the one that speaks last.
    Zy::ChannelConnector talker;
    talker.setChannelFactory(std::make_shared<PongFactory>());
    talker.setReconnectInterval(60s);
    ASSERT_TRUE(talker.connectToPort(server.port(), "127.0.0.1"));
    ASSERT_TRUE(talker.waitForConnected(true, 5s));
    const auto talk = std::static_pointer_cast<PongChannel>(talker.getChannel());
    ASSERT_TRUE(talk);

    // 15 silent clients fill the other slots.
    std::vector<int> silent;
    for (int i = 0; i < 15; ++i) {
        const int fd = connectIdle(server.port());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // Every one of them is served (greeted) before the talker speaks.
    for (int fd : silent) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
    }
    ASSERT_TRUE(talker.sendString("Ping (1;)"));
    ASSERT_TRUE(talk->waitFor(1));
    // The first silent client now starts a frame and stops half way.
    std::vector<uint8_t> frame;
    ASSERT_TRUE(Zy::ChannelFrame::encode("Ping (9;)", nullptr, 0, frame, nullptr));
    ASSERT_EQ(::send(silent[0], frame.data(), 3, MSG_NOSIGNAL), 3);

    // Five more clients, four silent and one that asks: each takes the slot
    // of the longest silent one, the half-frame sender first.
    std::vector<int> late;
    for (int i = 0; i < 4; ++i) {
        const int fd = connectIdle(server.port());
        ASSERT_GE(fd, 0);
        late.push_back(fd);
    }
    Zy::ChannelConnector asker;
    asker.setChannelFactory(std::make_shared<PongFactory>());
    asker.setReconnectInterval(60s);
    ASSERT_TRUE(asker.connectToPort(server.port(), "127.0.0.1"));
    ASSERT_TRUE(asker.waitForConnected(true, 5s));
    const auto ask = std::static_pointer_cast<PongChannel>(asker.getChannel());
    ASSERT_TRUE(ask);
    ASSERT_TRUE(asker.sendString("Ping (21;)"));
    ASSERT_TRUE(ask->waitFor(1)) << "the 21st client is served at once";
    EXPECT_EQ(ask->received(), std::vector<int>{21});

    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(closedByServer(silent[i])) << "silent client " << i << " gave its slot";
    // The talker kept its slot (it would not reconnect within a minute).
    ASSERT_TRUE(talker.sendString("Ping (2;)"));
    ASSERT_TRUE(talk->waitFor(2));
    EXPECT_EQ(talk->received(), (std::vector<int>{1, 2}));
    // The others are still open: nothing arrives on them but their greeting.
    for (size_t i = 5; i < silent.size(); ++i) {
        pollfd p{silent[i], POLLRDHUP, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "silent client " << i << " is still open";
    }
    for (int fd : silent)
        ::close(fd);
    for (int fd : late)
        ::close(fd);
    talker.unconnect();
    asker.unconnect();
}

TEST(ChannelServer, ServesOnlyTheProcessesOfItsOwnUser)
{
    Zy::ChannelServer server;
    server.setChannelFactory(std::make_shared<EchoFactory>());
    server.setOwnUserOnly(true);
    ASSERT_TRUE(server.listenToPort(0));

    // Our own connection's peer socket is ours.
    const int mine = connectIdle(server.port());
    ASSERT_GE(mine, 0);
    EXPECT_EQ(Zy::loopbackPeerUid(mine), std::optional<uid_t>(::geteuid()));
    ::close(mine);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a connection of another user needs root to make";
    // A child that has become another user connects and asks; it must be
    // closed without an answer.
    std::vector<uint8_t> frame; // made before fork: the child only makes system calls
    ASSERT_TRUE(Zy::ChannelFrame::encode("Ping (7;)", nullptr, 0, frame, nullptr));
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFd[0]);
        char verdict = 'x';
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int fd = connectIdle(server.port());
            if (fd >= 0) {
                [[maybe_unused]] auto w = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
                size_t received = 0;
                verdict = closedByServer(fd, 10000, &received) && received == 0 ? 'c' : 'a';
            }
        }
        [[maybe_unused]] auto w = ::write(pipeFd[1], &verdict, 1);
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    char verdict = 0;
    pollfd p {pipeFd[0], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 15000), 0);
    ASSERT_EQ(::read(pipeFd[0], &verdict, 1), 1);
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(verdict, 'c') << "another user's connection is closed unanswered";
}

TEST(PeerCredentials, FindsTheSocketWhoseLocalEndIsThePeer)
{
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F8E 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:1F8E 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:C350 0100007F:1F8E 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
        "   3: garbage\n";
    EXPECT_EQ(Zy::findSocketOwner(table, "0100007F:C350", "0100007F:1F8E"), std::optional<uid_t>(1001));
    EXPECT_EQ(Zy::findSocketOwner(table, "0100007F:C351", "0100007F:1F8E"), std::nullopt);
    EXPECT_EQ(Zy::findSocketOwner("", "0100007F:C350", "0100007F:1F8E"), std::nullopt);
}
