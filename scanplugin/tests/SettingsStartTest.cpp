/*
 * Starts a ScanAppInterf on a private settings key with channels that only record their calls,
 * then checks what the key holds and which calls were made, in order. A test first creates the
 * private settings, writes the values it needs, and then builds Started, whose constructor runs
 * init and so reads the key. The channels open later, through the start timer or a direct
 * startChannels call. Leaving the scope runs exit, which writes the settings back, so values
 * placed in the key from outside belong before init or after exit.
 */
#include "ScanTestSupport.h"

#include <plugin/ScanPlugin.h>

using namespace scantest;
using Zy::AppSettings;
using Zy::ScanAppInterf;

namespace {

struct Started {
    // Shared with the RecordingChannels object that app takes over, so the calls stay readable
    // after exit. It is declared before app because the constructor passes it on.
    std::shared_ptr<RecordingChannels::Shared> channels = std::make_shared<RecordingChannels::Shared>();
    std::unique_ptr<ScanAppInterf> app;
    explicit Started(bool connectAnyHost = true)
    {
        app = std::make_unique<ScanAppInterf>(std::make_unique<RecordingChannels>(channels));
        app->init(connectAnyHost);
    }
    ~Started()
    {
        // A test that has already called exit resets app, which keeps exit from running a second
        // time here.
        if (app)
            app->exit();
    }
};

} // namespace

TEST(SettingsStart, FirstStartWritesEveryDefaultAndTheNextStartReadsTheKey)
{
    PrivateSettings dir;
    const Zy::RegKeys key = dir.key();
    ASSERT_FALSE(key.hasValue(Zy::String(u"RemoteHost")));
    {
        // The inner scope ends this start before the key is changed below; its exit writes the
        // settings and would otherwise overwrite those changes.
        Started first;
        EXPECT_EQ(key.queryKey(Zy::String(u"RemoteHost")), Zy::String(u"localhost"));
        EXPECT_EQ(key.queryKey(Zy::String(u"RemotePort")), Zy::String(u"8765"));
        EXPECT_EQ(key.queryKey(Zy::String(u"MaxScans")), Zy::String(u"2"));
        EXPECT_EQ(key.queryValue(Zy::String(u"RemotePath")).type, Zy::RegType::String);
        EXPECT_EQ(key.queryKey(Zy::String(u"ScanMode")), Zy::String(u"6"));
        EXPECT_EQ(key.queryKey(Zy::String(u"OperationMode")), Zy::String(u"1"));
        EXPECT_TRUE(key.hasValue(Zy::String(u"ParamBackupPath")));
    }
    // Changed outside the plug-in between two starts.
    ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"scanner.lan")));
    ASSERT_TRUE(key.setKey(Zy::String(u"RemotePort"), Zy::String(u"-1")));
    // The first start left MaxScans as text, now it is a dword: reading accepts both forms.
    ASSERT_TRUE(key.setDword(Zy::String(u"MaxScans"), 7));
    ASSERT_TRUE(key.setKey(Zy::String(u"ParamBackupPath"), Zy::String(u"/var/backup")));
    Started second;
    AppSettings &s = *second.app->getSettings();
    EXPECT_EQ(s.textValue(AppSettings::TokRemoteHost), Zy::String(u"scanner.lan"));
    EXPECT_EQ(s.intValue(AppSettings::TokRemotePort), -1);
    EXPECT_EQ(s.intValue(AppSettings::TokMaxScans), 7);
    EXPECT_EQ(second.app->getParamBackupPath(), Zy::String(u"/var/backup"));
    EXPECT_TRUE(second.channels->calls.empty()) << "reading the settings connects nothing";
}

TEST(SettingsStart, UnreadableValuesKeepTheDefaultsAndAreWrittenBackSound)
{
    PrivateSettings dir;
    const Zy::RegKeys key = dir.key();
    // With a host in the key this is not a first start, so the bad values below are met by the
    // ordinary reading.
    ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"localhost")));
    ASSERT_TRUE(key.setKey(Zy::String(u"RemotePort"), Zy::String(u"not a port")));
    // Two raw bytes are neither text nor a dword, so MaxScans falls back to 2.
    ASSERT_TRUE(key.setBinary(Zy::String(u"MaxScans"), QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(key.setKey(Zy::String(u"ScanMode"), Zy::String(u"4")));
    {
        Started start;
        AppSettings &s = *start.app->getSettings();
        EXPECT_EQ(s.intValue(AppSettings::TokRemotePort), 8765);
        EXPECT_EQ(s.intValue(AppSettings::TokMaxScans), 2);
        EXPECT_EQ(s.intValue(AppSettings::TokScanMode), 4) << "a number written as text is read";
    }
    EXPECT_EQ(key.queryKey(Zy::String(u"RemotePort")), Zy::String(u"8765"));
}

TEST(SettingsStart, OperationModeZeroDeactivatesAndOpensOnlyTheContactChannel)
{
    PrivateSettings dir;
    ASSERT_TRUE(dir.key().setKey(Zy::String(u"RemoteHost"), Zy::String(u"localhost")));
    ASSERT_TRUE(dir.key().setDword(Zy::String(u"OperationMode"), 0));
    // The plug-in object: it has no connection button during its set-up, so
    // nothing moves the state on from deactivated.
    auto channels = std::make_shared<RecordingChannels::Shared>();
    // The plug-in owns the channels object, while the test keeps the shared record to read the
    // calls from.
    Zy::CScanPlugin plugin(std::make_unique<RecordingChannels>(channels));
    EXPECT_EQ(plugin.getOperationState(), ScanAppInterf::StateDeactivated);
    plugin.startChannels(true);
    EXPECT_EQ(channels->calls, (std::vector<std::string>{"contact 8775", "factory"}));
}

// Which connection the channel start asks for.
TEST(SettingsStart, ChannelStartConnectsAsConfigured)
{
    struct Case {
        bool anyHost;
        const char16_t *host;
        int port;
        int mode;
        std::vector<std::string> connects;
    };
    // Port -1 drops the configured host as well: scanner.lan with -1 connects to localhost:8765.
    // Without anyHost, scanner.lan is refused, but LOCALHOST passes whatever its case and is
    // handed on as written. Modes 1 and 3 connect, 0 and 2 do not.
    const Case cases[] = {
        {true, u"localhost", 8765, 1, {"connect localhost:8765"}},
        {true, u"scanner.lan", 9000, 1, {"connect scanner.lan:9000"}},
        {true, u"scanner.lan", -1, 1, {"connect localhost:8765"}},
        {false, u"scanner.lan", 9000, 1, {}},
        {false, u"LOCALHOST", 9000, 1, {"connect LOCALHOST:9000"}},
        {true, u"localhost", 8765, 0, {}},
        {true, u"localhost", 8765, 2, {}},
        {true, u"localhost", 8765, 3, {"connect localhost:8765"}},
    };
    for (const Case &c : cases) {
        // A fresh key for each row keeps values from leaking into the next. Declared before start,
        // it is also still there when exit writes the settings.
        PrivateSettings dir;
        const Zy::RegKeys key = dir.key();
        ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(c.host)));
        ASSERT_TRUE(key.setKey(Zy::String(u"RemotePort"), Zy::String::number(c.port)));
        ASSERT_TRUE(key.setDword(Zy::String(u"OperationMode"), uint32_t(c.mode)));
        Started start(c.anyHost);
        start.app->startChannels(c.anyHost);
        start.app->startChannels(c.anyHost); // once only
        EXPECT_EQ(connects(start.channels->calls), c.connects) << Zy::String(c.host).toUtf8() << " " << c.port;
        // The contact channel opens in every row, even where no connection is made, and stays on
        // 8775 when RemotePort is 9000. A count of 1 also shows that the second startChannels call
        // opened nothing.
        EXPECT_EQ(std::count(start.channels->calls.begin(), start.channels->calls.end(), "contact 8775"), 1);
    }
}

TEST(SettingsStart, TheTimerStartsTheChannelsOnceHalfASecondAfterSetUp)
{
    PrivateSettings dir;
    Started start;
    Zy::DelayStartChannels *timer = start.app->getStartTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getInterval(), 500);
    EXPECT_TRUE(timer->isScheduled());
    EXPECT_FALSE(start.app->channelsPrepared());
    ASSERT_TRUE(waitFor([&] { return start.app->channelsPrepared(); }));
    // The timer fires once and does not schedule itself again.
    EXPECT_FALSE(timer->isScheduled());
    EXPECT_EQ(start.channels->calls,
              (std::vector<std::string>{"contact 8775", "factory", "connect localhost:8765"}));
}

// A second init replaces the pending start: the first one is called off
// (it held itself while scheduled) and the channels start once.
TEST(SettingsStart, ASecondInitCallsTheFirstStartOff)
{
    PrivateSettings dir;
    Started start;
    // This extra reference keeps the first timer alive after init replaces it. Without it, the
    // isScheduled check could read a destroyed object, and the new timer could reuse the same
    // address and defeat the comparison.
    const Zy::SmartPtr<Zy::DelayStartChannels> first(start.app->getStartTimer());
    ASSERT_TRUE(first && first->isScheduled());
    // Passing false still allows the connection expected below, because the default host is
    // localhost.
    ASSERT_TRUE(start.app->init(false));
    EXPECT_FALSE(first->isScheduled());
    Zy::DelayStartChannels *second = start.app->getStartTimer();
    ASSERT_NE(second, first.get());
    EXPECT_TRUE(second->isScheduled());
    ASSERT_TRUE(waitFor([&] { return start.app->channelsPrepared(); }));
    EXPECT_EQ(start.channels->calls,
              (std::vector<std::string>{"contact 8775", "factory", "connect localhost:8765"}));
}

TEST(SettingsStart, SettingsNeedTheRecordsAndTheKey)
{
    PrivateSettings dir;
    // Built without Started, so init has not run yet and there are no settings records to read or
    // write; exit must be called by hand.
    ScanAppInterf bare(std::make_unique<RecordingChannels>(std::make_shared<RecordingChannels::Shared>()));
    EXPECT_FALSE(bare.readSettings());
    EXPECT_FALSE(bare.writeSettings());
    bare.init(true);
    EXPECT_TRUE(bare.writeSettings());
    bare.exit();
    EXPECT_FALSE(bare.readSettings());
    EXPECT_FALSE(bare.writeSettings());
}

TEST(SettingsStart, ExitWritesTheSettingsAndRemovesTheChannels)
{
    PrivateSettings dir;
    Started start;
    start.app->getSettings()->setInt(AppSettings::TokMaxScans, 9);
    // Drops whatever was recorded so far, so the comparison below covers the calls of exit alone.
    // The test never calls startChannels, yet exit still makes all three.
    start.channels->calls.clear();
    start.app->exit();
    EXPECT_EQ(dir.key().queryKey(Zy::String(u"MaxScans")), Zy::String(u"9"));
    EXPECT_EQ(start.channels->calls, (std::vector<std::string>{"close contact", "unconnect", "removeAll"}));
    EXPECT_EQ(start.app->getSettings(), nullptr);
    // Leaves app null, so the destructor of Started skips its own exit.
    start.app.reset();
}

TEST(SettingsStart, TheContactChannelListensWhereTheKeySays)
{
    PrivateSettings dir;
    ASSERT_TRUE(dir.key().setKey(Zy::String(u"RemoteHost"), Zy::String(u"localhost")));
    ASSERT_TRUE(dir.key().setKey(Zy::String(u"ContactBindAddress"), Zy::String(u" 127.0.0.1 ")));
    Started start;
    start.app->startChannels(true);
    ASSERT_FALSE(start.channels->calls.empty());
    EXPECT_EQ(start.channels->calls.front(), "contact 127.0.0.1:8775");
}

// A key without a host gets the defaults it lacks; what it holds is kept.
TEST(SettingsStart, AKeyWithoutAHostKeepsTheValuesItHolds)
{
    PrivateSettings dir;
    ASSERT_TRUE(dir.key().setKey(Zy::String(u"RemotePort"), Zy::String(u"9400")));
    ASSERT_TRUE(dir.key().setKey(Zy::String(u"OperationMode"), Zy::String(u"0")));
    Started start;
    EXPECT_EQ(dir.key().queryKey(Zy::String(u"RemoteHost")), Zy::String(u"localhost"));
    EXPECT_EQ(dir.key().queryKey(Zy::String(u"RemotePort")), Zy::String(u"9400"));
    // A stored 0 counts as present and is not replaced by the default of 1.
    EXPECT_EQ(dir.key().queryKey(Zy::String(u"OperationMode")), Zy::String(u"0"));
    EXPECT_EQ(start.app->getSettings()->intValue(AppSettings::TokRemotePort), 9400);
}
