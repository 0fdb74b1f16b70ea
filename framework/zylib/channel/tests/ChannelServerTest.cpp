#include <zylib/channel/ChannelServer.h>

#include <gtest/gtest.h>

#include <condition_variable>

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
