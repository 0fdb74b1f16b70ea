#include "RemoteOnlineVisTimer.h"
#include "ZyOpChannel_common.h"
#include "ZyScanAppInterf_requests.h"

#include <FakeScanner.h>
#include <zylib/channel/ChannelListenerBase.h>

#include <zylib/model/ThreadLocalStorage.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/PointSet.h>
#include <zylib/ui/ScanPicture.h>

#include <cmath>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <unistd.h>

namespace Zy = Zyv4m8p0i23502t0;
using namespace std::chrono_literals;

namespace {

// Records every call the channel makes into the application interface.
class FakeHost : public ScanChannelHost {
public:
    // Locked and unlocked by two separate host calls, lockModel() and unlockModel(), so no guard
    // object can hold it. It is recursive so that a thread already inside a locked stretch may
    // lock again. It is kept apart from the log's mutex, so a test waiting for a call does not
    // hold the model.
    mutable std::recursive_mutex model;
    // Recursive: count() is also called from inside waitFor's predicate.
    mutable std::recursive_mutex mutex;
    // The plain std::condition_variable accepts only a std::mutex; the recursive mutex needs the
    // _any variant. A wait unlocks the mutex once, so waitFor() must not be called by a thread
    // that already holds it, or the channel could not log in the meantime.
    std::condition_variable_any cv;
    // One text per host call, a name with its arguments where they matter, such as "signal 36
    // previous". Searches compare the whole text, so "signal 36" does not match that entry. Tests
    // clear the list directly, without the lock, and do so only after sync() or a disconnect has
    // let the channel come to rest.
    std::vector<std::string> calls;
    // Not owned. Null until the fixture's connect() sets it, and updateConnectionState() then
    // records "not connected".
    Zy::ChannelConnector *connector = nullptr;
    // Starts disconnected. Event 1 makes it idle and a lost connection sets it back; other events
    // are logged without moving it.
    int state = OpStateDisconnected;
    std::vector<bool> connectionStates;
    // Empty means that the application has no current parameters. Tests that expect a reply to be
    // read into the current object have to fill it before they connect.
    std::optional<Zy::ScannerParamText> params;
    int sendCount = 0;
    std::optional<Zy::NetworkProfilesText> profiles;
    std::optional<Zy::ModuleStatusText> moduleStatus;
    InclinometerReading inclinometer;
    std::optional<Zy::GpsFix> gps;
    bool gpsHost = true;
    // A flat copy of what the tests compare, so that nothing of the exception object has to
    // outlive the report. The info text is kept as UTF-8 to compare with plain literals.
    struct Error {
        int code;
        std::string info;
        std::string what;
        int getCode() const { return code; }
    };
    std::vector<Error> errors;
    // The folder the user would choose at the prompt; empty stands for a cancelled prompt.
    std::optional<std::string> promptAnswer;
    std::string remotePath;
    bool operatorMode = false;

    void log(std::string s)
    {
        // The entry is added and announced under the same lock that waitFor() holds while it tests
        // its predicate, so a waiter cannot miss an entry that lands between its test and its
        // sleep.
        std::lock_guard lock(mutex);
        calls.push_back(std::move(s));
        cv.notify_all();
    }
    bool waitFor(const std::function<bool()> &pred)
    {
        // The predicate runs with the mutex held, so it may read the recorded fields directly.
        // After five seconds without success the result is false, which turns a reply that does
        // not come into a failed assertion instead of a hanging run.
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, pred);
    }
    bool waitForCall(const std::string &c)
    {
        // Also true at once for an entry logged earlier. A test that repeats a command therefore
        // has to clear the log first or compare counts.
        return waitFor([&] { return std::find(calls.begin(), calls.end(), c) != calls.end(); });
    }
    std::vector<bool> states()
    {
        // Returns a copy made under the lock, because the channel's thread may append and
        // reallocate the vector while the test looks at it.
        std::lock_guard lock(mutex);
        return connectionStates;
    }
    size_t count(const std::string &c)
    {
        std::lock_guard lock(mutex);
        return size_t(std::count(calls.begin(), calls.end(), c));
    }

    void lockModel() override { model.lock(); }
    void unlockModel() override { model.unlock(); }
    int getOperationState() const override { return state; }
    void updateOperationState(int event) override
    {
        // Only event 1 changes the state here. Requests that depend on the operation state
        // therefore need either that event or a test that sets the state by hand.
        if (event == 1)
            state = OpStateIdle;
        log("event " + std::to_string(event));
    }
    void updateConnectionState() override
    {
        {
            // The state is stored before log() wakes the waiters, so a test that waits for the
            // entry "connectionState" or for the vector's size finds the matching value in place.
            std::lock_guard lock(mutex);
            connectionStates.push_back(connector && connector->isConnected());
            if (!connectionStates.back())
                state = OpStateDisconnected;
        }
        log("connectionState");
    }
    void resetConnectionData() override { log("resetConnectionData"); }
    void beginScan() override { log("beginScan"); }
    void endScan() override { log("endScan"); }
    void setOperatorMode(bool on) override
    {
        operatorMode = on;
        log("operatorMode");
    }
    std::string getRemoteHost() const override { return "scanner-host"; }
    std::string getRemotePath() const override { return remotePath; }
    void setRemotePath(const std::string &p) override { remotePath = p; }
    int getScanModeValue() const override { return 6; }
    int getParameterSendCount() const override { return sendCount; }
    void incrementParameterSendCount() override { ++sendCount; }
    std::optional<Zy::ScannerParamText> getScannerParam() const override { return params; }
    void setScannerParam(const Zy::ScannerParamText &p) override
    {
        params = p;
        log("setScannerParam");
    }
    void updateScannerParam(const Zy::ScannerParamText &p) override
    {
        params = p;
        log("updateScannerParam");
    }
    void setScannerParamAttr(int token, const Zy::RecordValue &v) override
    {
        // Without parameters the attribute has nowhere to go and is dropped, but the call is still
        // logged, so a test can see the request in either case.
        if (params)
            params->set(0, token, v);
        log("attr " + std::to_string(token));
    }
    void signalScannerParam(int key, bool previous) override
    {
        log("signal " + std::to_string(key) + (previous ? " previous" : ""));
    }
    bool isScannerParamLocalStorage() const override { return false; }
    void setCompensationDataFrom(const Zy::ScannerParamText &) override { log("compensation"); }
    std::optional<std::string> getCompensationDataText() const override { return std::string("kvc data"); }
    void backupParameter() override { log("backup"); }
    std::optional<std::string> promptScanDirectory() override { return promptAnswer; }
    void setInclinometerMeasure(const InclinometerReading &r) override
    {
        inclinometer = r;
        log("inclinometer");
    }
    void setInclinometerCalibProgress(double p, double, double, double) override
    {
        // Logged as a whole percentage, cut off and not rounded: a progress of 0.5 becomes
        // "calibProgress 50".
        log("calibProgress " + std::to_string(int(p * 100)));
    }
    bool hasGPSMeasureHost() const override { return gpsHost; }
    void setGPSData(const Zy::GpsFix &f) override
    {
        gps = f;
        log("gps");
    }
    void readModuleStatus(const Zy::ModuleStatusText &m) override
    {
        moduleStatus = m;
        log("moduleStatus");
    }
    void touchModuleStatus() override { log("touchModuleStatus"); }
    std::optional<Zy::NetworkProfilesText> getNetworkProfiles() const override { return profiles; }
    void setNetworkProfiles(const Zy::NetworkProfilesText &n, bool merged) override
    {
        profiles = n;
        log(merged ? "profiles merged" : "profiles replaced");
    }
    void showStatusText(const std::string &t) override { log("status " + t); }
    void informUser(const std::string &t, bool error) override { log((error ? "box error " : "box info ") + t); }
    void reportException(const Zy::ChannelExceptionPtr &e) override
    {
        {
            // The error goes into the list before its log entry is made. A test may thus wait for
            // "error 86" and read errors right afterwards; the other order would let it look too
            // early.
            std::lock_guard lock(mutex);
            errors.push_back({e->getCode(), e->getInfo().toUtf8(), Zy::describeChannelException(*e)});
        }
        log("error " + std::to_string(e->getCode()));
    }

    // scan recording
    Zy::SmartPtr<Zy::Scan2DataDistCalib> distCalib;
    std::vector<Zy::SmartPtr<Zy::ScanPicture>> pictures;
    Zy::SmartPtr<Zy::Scan2DataDistCalib> getDistCalib() const override { return distCalib; }
    void insertScanObject(Zy::Scan2DataR *d) override { log("insert " + d->getName().toUtf8()); }
    void renameScanObject(Zy::Scan2DataR *, const std::string &name) override { log("rename " + name); }
    void removeScanObject(Zy::Scan2DataR *d) override { log("remove " + d->getName().toUtf8()); }
    void showScanInViewer(Zy::Scan2DataR *d) override
    {
        // Stands for the viewer opening the scan: the pictures take on the scan's grid, one pixel
        // per column and row. The picture tests create theirs as 1 x 1 and depend on this step for
        // the real size.
        for (const auto &p : pictures)
            p->resize(d->columnCount(), d->rowCount());
        log("show " + d->getName().toUtf8());
    }
    // Runs whenever the channel or its timer asks for the pictures.
    std::function<void()> onPictures;
    std::vector<Zy::SmartPtr<Zy::ScanPicture>> scanPictures(Zy::Scan2DataR *) const override
    {
        // The hook runs on whichever thread asks for the pictures, in the middle of that caller's
        // work. The timer test uses this to call the timer again while it is still running.
        if (onPictures)
            onPictures();
        return pictures;
    }
    void unloadScansBeyondLimit(const Zy::Scan2DataR *) override { log("unload"); }
    void rawLineArrived() override { log("rawLine"); }
    // completion
    bool discardAnswer = false;
    void setCurrentScan(Scan2DataWriteInterfExt *w) override
    {
        // Only the release of the current scan is logged; setting a writer passes silently.
        // "current none" therefore shows that the recording let go of its scan.
        if (!w)
            log("current none");
    }
    bool completeCurrentScan() override
    {
        log("complete");
        return true;
    }
    bool askDiscardIncompleteScan() override
    {
        log("ask discard");
        return discardAnswer;
    }
    bool askTripodPosition(bool parking) override
    {
        log(parking ? "tripod parking" : "tripod operating");
        return false;
    }
    void scanFileWritten(const std::string &path) override { log("written " + path); }
};

// Tells the host when a marker command went through the channel's thread.
struct SyncListener : Zy::ChannelListenerBase {
    explicit SyncListener(FakeHost &h) : host(h) {}
    bool processReply(Zy::SockChannel &, const std::string &name, Zy::ArgReader &args, Zy::PayloadReader &) override
    {
        // Other names return false and are left to the channel's own handling.
        if (name != "SyncMarker")
            return false;
        // The arguments are logged as they came, with parentheses: the marker "SyncMarker (7;)"
        // becomes the entry "sync (7;)", the very text that sync() waits for.
        host.log("sync " + std::string(args.rest()));
        return true;
    }
    FakeHost &host;
};

// Members are destroyed in reverse order, so the host goes before the connector that calls into
// it. TearDown() disconnects ahead of that, which is why a test may leave its connection open.
// Some tests also call TearDown() and SetUp() themselves to start over with the same host.
class OpChannelTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which connect() then asks for, so runs on one
    // machine do not fight over a fixed number.
    void SetUp() override { ASSERT_TRUE(scanner.listen(0)); }
    void TearDown() override { connector.unconnect(); }

    void connect()
    {
        // The host has to know the connector and the factory must be in place before
        // connectToPort(), because the first callbacks can arrive as soon as the connection
        // stands.
        host.connector = &connector;
        connector.setChannelFactory(std::make_shared<OpChannelFactory>(&host));
        // Short, so that the test of a lost connection sees the new attempt well within the
        // five-second limit of waitFor().
        connector.setReconnectInterval(20ms);
        connector.setExceptionReporter([this](const Zy::ChannelExceptionPtr &e) { host.reportException(e); });
        // A test may connect more than once on the same connector. Without this check each round
        // would add another listener for the marker.
        if (connector.getNumListeners() == 0)
            connector.addListener(Zy::SmartPtr<SyncListener>(new SyncListener(host)));
        // Both ends are awaited: the scanner must have accepted before a test sends through it,
        // and the connector must report the connection before a test fetches the channel. The
        // assertions leave only this function, so a caller that must stop as well wraps the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(connector.connectToPort(scanner.port(), "localhost"));
        ASSERT_TRUE(scanner.waitForConnections(1));
        ASSERT_TRUE(connector.waitForConnected(true, 5s));
    }
    // Waits until the channel handled everything sent so far.
    void sync()
    {
        // Static, so the number goes on across all tests of the run and no two markers share a
        // text. An old entry in the log, say "sync (3;)", can therefore not satisfy a later wait.
        static int n = 0;
        const std::string args = "(" + std::to_string(++n) + ";)";
        // Replies are handled in the order they were sent, so once the marker is logged the
        // earlier ones are done. It says nothing about commands on their way to the scanner; those
        // need waitForCount() or waitForCommand().
        scanner.sendCommand("SyncMarker " + args);
        ASSERT_TRUE(host.waitForCall("sync " + args));
    }
    std::vector<std::string> sentTexts()
    {
        // The texts only; payloads are read from scanner.received() where a test needs them.
        std::vector<std::string> t;
        for (const auto &r : scanner.received())
            t.push_back(r.text);
        return t;
    }

    fake_scanner::FakeScanner scanner;
    Zy::ChannelConnector connector;
    FakeHost host;
};

} // namespace

// Checks the greeting in both directions: the four commands sent unasked, in this order, and then
// the host calls made from the scanner's automatic answers. The parameters are set to an empty
// object first, so that the answer is read into it and ends in "updateScannerParam".
TEST_F(OpChannelTest, StartOfConnectionRequestsAndReplies)
{
    host.params = Zy::ScannerParamText();
    connect();
    // "Test" is the last command of the greeting, so when it has arrived the other three are
    // already in the list and the count of four can be checked without further waiting.
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    const auto texts = sentTexts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].rfind("InterfaceInfo (", 0), 0u);
    EXPECT_EQ(texts[1], "RequestParam ()");
    EXPECT_EQ(texts[2], "RequestNetworkProfiles ()");
    EXPECT_EQ(texts[3], "Test (4;\"\";)");

    // The fake scanner's answers: parameters, profiles, connection, module status.
    ASSERT_TRUE(host.waitForCall("touchModuleStatus"));
    EXPECT_TRUE(host.waitForCall("updateScannerParam"));
    EXPECT_TRUE(host.waitForCall("profiles replaced"));
    EXPECT_TRUE(host.waitForCall("event 1"));
    EXPECT_EQ(host.count("event 4"), 1u);
    EXPECT_EQ(host.count("backup"), 1u);
    EXPECT_EQ(host.count("signal 36"), 1u);
    EXPECT_EQ(host.params->get(0, 3)->toText(), "FakeScanner");
    auto ch = firstOpChannel(connector);
    ASSERT_TRUE(ch);
    EXPECT_TRUE(ch->getFlag3()); // field 1 attribute 27 is 8
    EXPECT_DOUBLE_EQ(ch->getParamDouble1(), 0.25);
    EXPECT_DOUBLE_EQ(ch->getParamDouble2(), 1.5);
    EXPECT_EQ(host.moduleStatus->status, fake_scanner::defaultModuleStatus().status);
    EXPECT_EQ(*host.profiles, fake_scanner::defaultNetworkProfiles());
    EXPECT_TRUE(host.errors.empty());
}

// Both a newer interface, 2.0.1, and an older one, 0.9, are refused with 86. Versions are filled
// up to four numbers in the text, so 0.9 reads 0.9.0.0. The second greeting names no application
// version, and its last line then ends after the colon, without a line break.
TEST_F(OpChannelTest, IncompatibleVersionRaises86WithTheVersionText)
{
    const std::string plova = "Application version Plova: " + Zy::releaseNumbers(Zy::Version::current()) + "\n";
    const struct {
        const char *info;
        std::string scannerLines;
    } cases[] = {
        {"(2.0.1;3.1.4;)", "Communication version scanner: 2.0.1.0\n" + plova + "Application version scanner: 3.1.4.0\n"},
        {"(0.9;)", "Communication version scanner: 0.9.0.0\n" + plova + "Application version scanner: "},
    };
    for (const auto &c : cases) {
        host.errors.clear();
        scanner.setInterfaceInfo(c.info);
        connect();
        ASSERT_TRUE(host.waitForCall("error 86")) << c.info;
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0].info, "Communication version Plova: 1.6.2.0\n" + c.scannerLines);
        // The log is cleared only after the disconnect, when the channel no longer writes to it.
        // If "error 86" stayed in, the next round's wait would succeed before anything had
        // happened.
        connector.unconnect();
        host.calls.clear();
    }
}

// The recorded states must run true, false, true, false: connected, dropped by the scanner,
// reconnected by the connector itself, and disconnected on request. Each step waits for one more
// entry before it reads the state at that index, because the changes come from another thread.
TEST_F(OpChannelTest, ConnectionStateFollowsConnectLossAndReconnect)
{
    connect();
    ASSERT_TRUE(host.waitFor([&] { return host.connectionStates.size() >= 1; }));
    EXPECT_TRUE(host.states()[0]);
    ASSERT_TRUE(scanner.waitForCommand("Test")); // nothing unread when the scanner closes
    scanner.dropConnection();
    ASSERT_TRUE(host.waitFor([&] { return host.connectionStates.size() >= 2; }));
    EXPECT_FALSE(host.states()[1]);
    // The count runs over both connections, so two means that the connector came back by itself
    // after the 20 ms interval.
    ASSERT_TRUE(scanner.waitForConnections(2));
    ASSERT_TRUE(host.waitFor([&] { return host.connectionStates.size() >= 3; }));
    EXPECT_TRUE(host.states()[2]);
    // A new connection asks again from the start.
    ASSERT_TRUE(host.waitFor([&] { return host.count("resetConnectionData") == 2; }));
    connector.unconnect();
    ASSERT_TRUE(host.waitFor([&] { return host.connectionStates.size() >= 4; }));
    EXPECT_FALSE(host.states()[3]);
}

// Sends one reply after another over a single connection and checks, for each, the host call and
// the exact number of new errors. The order of the table matters: a refused reply follows a good
// one of its kind in several places, and the checks at the end show that the good values survived.
TEST_F(OpChannelTest, RepliesFromTheScannersBytes)
{
    // With the automatic answers off, the host calls and errors that are counted come from the
    // table alone.
    scanner.setAutoReply(false);
    host.params = Zy::ScannerParamText();
    // The same host name as in the scanner's profiles, which makes the reply "profiles merged". A
    // host without profiles gets "profiles replaced", as the first test shows.
    host.profiles = Zy::NetworkProfilesText {"fake-scanner", {}, {}, {}};
    connect();
    sync();
    auto ch = firstOpChannel(connector);
    ASSERT_TRUE(ch);
    const std::string param = fake_scanner::defaultParameters().write();
    const std::string profiles = fake_scanner::defaultNetworkProfiles().write();
    const std::string status = fake_scanner::defaultModuleStatus().write();
    std::string range = "(";
    for (int i = 1; i <= 20; ++i)
        range += std::to_string(i) + ";";
    range += ")";

    // The text goes out as it stands and the payload follows it, so the length announced in the
    // text can differ from what really comes. That is how the short, negative and huge lengths are
    // tried.
    struct Case {
        const char *what;
        std::string text;
        std::string payload;
        std::string expectCall; // empty: none expected
        int expectError;        // 0: none
    };
    const Case cases[] = {
        {"parameter", "Parameter (" + std::to_string(param.size()) + ";)", param, "updateScannerParam", 0},
        {"parameter length 0", "Parameter (0;)", "", "backup", 0},
        {"parameter longer than payload", "Parameter (500;)", "ScannerParam 1\n", "", 17},
        {"parameter negative", "Parameter (-4;)", "", "", 17},
        {"parameter corrupt", "Parameter (12;)", "garbage\n3=\"x", "backup", 17},
        {"param acknowledged", "ParamAcknowledged ()", "", "status Parameter accepted by the scanner.", 0},
        {"calib acknowledged", "CalibAcknowledged ()", "", "status Compensation data accepted by the scanner.", 0},
        {"inclinometer", "InclinometerData (0;0;1;0;0.5;1;0.01;-0.02;45;)", "", "inclinometer", 0},
        {"inclinometer short", "InclinometerData (0;0;1;)", "", "", 17},
        {"gps", "GPSData ($GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47)", "", "gps", 0},
        {"gps unreadable", "GPSData (not nmea)", "", "", 1},
        {"local scan start", "LocalScanStart (\"scan-12\";250;)", "", "attr 23", 0},
        {"local scan start bad", "LocalScanStart (\"scan-12\";-3;)", "", "", 17},
        {"range definition", "ScannerRangeDef " + range, "", "", 0},
        {"range definition short", "ScannerRangeDef (1;2;3;)", "", "", 17},
        {"calibration progress", "InclinometerCalibProgress (0.5;1;2;3;)", "", "calibProgress 50", 0},
        {"code info", "ScanPtCodeInfo (1;\"dist\" 0 20 0.001;)", "", "", 0},
        {"code info bad", "ScanPtCodeInfo (1;\"dist\" 60 20 1;)", "", "", 17},
        {"module status", "ModuleStatus (" + std::to_string(status.size()) + ";)", status, "moduleStatus", 0},
        {"module status length 0", "ModuleStatus (0;)", "", "touchModuleStatus", 0},
        {"module status truncated", "ModuleStatus (900;)", status, "touchModuleStatus", 17},
        {"connection established", "ConnectionEstablished ()", "", "event 1", 0},
        {"operator", "ScanOperatorInfo (1;)", "", "operatorMode", 0},
        {"profiles same host", "NetworkProfiles (" + std::to_string(profiles.size()) + ";)", profiles,
         "profiles merged", 0},
        {"profiles huge length", "NetworkProfiles (18446744073709551615;)", "", "", 17},
        {"profiles unreadable", "NetworkProfiles (4;)", "junk", "", 17},
        {"local progress", "LocalScanProgress (50;)", "", "", 0},
        {"echo", "MsgEcho (hello\\n;16)", "", "", 0},
        {"echo huge", "MsgEcho (hello;999999999)", "", "", 17},
        {"unbuilt reply with payload", "ScanDataStream (4;)", "abcd", "", 0},
        {"scan line without its counts", "ScanLine (4;)", "abcd", "", 17},
    };
    for (const auto &c : cases) {
        // Errors add up over the table, so each row compares with the number before it: exactly
        // one more when an error is expected, and none otherwise. The sync() of the previous row
        // has made sure that no late error is counted here.
        const size_t errorsBefore = host.errors.size();
        host.calls.clear();
        ASSERT_TRUE(scanner.sendCommand(c.text, std::string_view(c.payload))) << c.what;
        sync(); // the connection still works after every case
        if (!c.expectCall.empty()) {
            EXPECT_TRUE(host.count(c.expectCall) >= 1) << c.what;
        }
        if (c.expectError) {
            ASSERT_EQ(host.errors.size(), errorsBefore + 1) << c.what;
            EXPECT_EQ(host.errors.back().getCode(), c.expectError) << c.what << ": " << host.errors.back().what;
        } else {
            EXPECT_EQ(host.errors.size(), errorsBefore) << c.what << ": " << (host.errors.empty() ? "" : host.errors.back().what);
        }
    }
    // Still the first connection: a refused reply must not make the channel drop the line and come
    // back unnoticed.
    EXPECT_TRUE(connector.isConnected());
    EXPECT_EQ(scanner.connectionCount(), 1);
    // Effects that live in the channel.
    EXPECT_EQ(ch->getRangeTable(2)[0], 1.0); // first five values: third table
    // The twenty values are 1 to 20 in groups of five. The first group starts the third table with
    // 1, the third group starts the first table with 11, and the fourth group ends the second
    // table with 20. The short definition sent afterwards did not disturb them.
    EXPECT_EQ(ch->getRangeTable(0)[0], 11.0);
    EXPECT_EQ(ch->getRangeTable(1)[4], 20.0);
    EXPECT_EQ(ch->getScanFilePath(), "scan-12");
    // The later "LocalScanStart" with -3 lines was refused and left the 250 of the good one.
    EXPECT_EQ(ch->getLinesInScan(), 250);
    // "LocalScanProgress (50;)" gives a percentage, which the channel keeps as a fraction.
    EXPECT_DOUBLE_EQ(ch->getProgress(), 0.5);
    ASSERT_TRUE(ch->getScanPtCodeInfo());
    EXPECT_EQ(ch->getScanPtCodeInfo()->entries.size(), 1u);
    EXPECT_DOUBLE_EQ(host.inclinometer.normal[1], 0.5);
    // In the position sentence 4807.038 means 48 degrees and 7.038 minutes: 48 + 7.038 / 60 =
    // 48.1173.
    EXPECT_NEAR(host.gps->latitude, 48.1173, 1e-4);
    EXPECT_TRUE(host.operatorMode);
}

// A send count of one makes the next parameter reply the first after a send. Such a reply is read
// into a copy and compared with the current object, while later replies go straight into the
// current object. The log tells the roads apart: "setScannerParam" for a copy that takes over and
// "updateScannerParam" for a direct read.
TEST_F(OpChannelTest, FirstParameterReplyAfterASendIsReadIntoACopy)
{
    scanner.setAutoReply(false);
    host.params = fake_scanner::defaultParameters();
    host.sendCount = 1;
    connect();
    sync();
    // Same main attributes: the copy is dropped, the current object is signalled.
    const std::string same = fake_scanner::defaultParameters().write();
    scanner.sendCommand("Parameter (" + std::to_string(same.size()) + ";)", std::string_view(same));
    sync();
    EXPECT_EQ(host.count("setScannerParam"), 0u);
    EXPECT_EQ(host.count("updateScannerParam"), 0u);
    // The signal without "previous" goes to the object that stayed current; neither of the other
    // two calls was made.
    EXPECT_EQ(host.count("signal 36"), 1u);
    // The second reply goes into the current object.
    scanner.sendCommand("Parameter (" + std::to_string(same.size()) + ";)", std::string_view(same));
    sync();
    EXPECT_EQ(host.count("updateScannerParam"), 1u);

    // After a factory reset the next reply is the first again; differing main
    // attributes make the copy the current object.
    firstOpChannel(connector)->resetToFactorySettings();
    auto other = fake_scanner::defaultParameters();
    // One differing main attribute is enough: the copy replaces the current object, and the signal
    // now carries "previous".
    other.set(0, 5, 1234);
    const std::string text = other.write();
    scanner.sendCommand("Parameter (" + std::to_string(text.size()) + ";)", std::string_view(text));
    sync();
    EXPECT_EQ(host.count("setScannerParam"), 1u);
    EXPECT_EQ(host.count("signal 36 previous"), 1u);
    EXPECT_EQ(host.params->get(0, 5)->toInt(), 1234);
}

// Commands are compared character by character, since the scanner's side reads these texts. Note
// that flags are written without a semicolon, as in "ScanStop (1)", while most numbers have one,
// as in "SetMotorMode (3;)".
TEST_F(OpChannelTest, SendersWriteTheExactTexts)
{
    scanner.setAutoReply(false);
    connect();
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    // Drops the greeting, so that row i of the table is also entry i of the received commands.
    scanner.clearReceived();
    auto ch = firstOpChannel(connector);
    ASSERT_TRUE(ch);
    const struct {
        std::function<void()> send;
        const char *text;
    } cases[] = {
        {[&] { ch->scanStart(); }, "ScanStart ()"},
        {[&] { ch->scanStartWithColor(); }, "ScanStartWithColor ()"},
        {[&] { ch->scanStop(true); }, "ScanStop (1)"},
        {[&] { ch->scanStop(false); }, "ScanStop (0)"},
        {[&] { ch->prepareDataOn(); }, "PrepareDataOn ()"},
        {[&] { ch->dataOn(); }, "DataOn ()"},
        {[&] { ch->dataOff(); }, "DataOff ()"},
        {[&] { ch->scanTest(3); }, "Test (3;\"\";)"},
        {[&] { ch->inclinometerCaptureStart(); }, "InclinationCaptureStart ()"},
        {[&] { ch->resetToFactorySettings(); }, "ResetToFactorySettings (0;)"},
        {[&] { ch->setReferenceMode(2); }, "SetReferenceMode (2;)"},
        {[&] { ch->setLineSyncMode(1); }, "SetLineSyncMode (1;)"},
        {[&] { ch->setMotorMode(3); }, "SetMotorMode (3;)"},
        {[&] { ch->setFilterMode(-1); }, "SetFilterMode (-1;)"},
        {[&] { ch->requestRemoteLogFile(); }, "RequestLogFile ()"},
        {[&] { ch->clearRemoteLogFile(); }, "ClearLogFile ()"},
        {[&] { ch->stopPollingStatusParameters(); }, "StopStatusParamsPolling ()"},
        {[&] { ch->resumePollingStatusParameters(); }, "ResumeStatusParamsPolling ()"},
        {[&] { ch->stopPollingSystemMeasurements(); }, "StopPollingSystemMeasurements ()"},
        {[&] { ch->resumePollingSystemMeasurements(); }, "ResumePollingSystemMeasurements ()"},
        {[&] { ch->setRecordFlag3(false); ch->sendRecordState(); }, "RecordState (1;)"},
        {[&] { ch->sendCalib(); }, "CalibData (8;)"},
        // Last: the scanner goes down on it.
        {[&] { ch->shutdown(); }, "Shutdown (0;)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].send();
        // Waiting after every single command keeps the index right and names the first row that
        // did not arrive.
        ASSERT_TRUE(scanner.waitForCount(i + 1)) << cases[i].text;
        EXPECT_EQ(scanner.received()[i].text, cases[i].text);
    }
    // The sender also remembers the mode in the channel; the stream preview works with that stored
    // value.
    EXPECT_EQ(ch->getReferenceMode(), 2);
    // The calibration is the last row but one, just ahead of the shutdown. Its text announces 8
    // bytes, the length of the host's "kvc data". A row added behind it would shift this index.
    const auto calib = scanner.received()[std::size(cases) - 2].payload;
    EXPECT_EQ(std::string(calib.begin(), calib.end()), "kvc data");
}

TEST_F(OpChannelTest, RawDataTestAndInstallPackages)
{
    scanner.setAutoReply(false);
    connect();
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    scanner.clearReceived();
    // The process number keeps parallel runs out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("zyscan-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto ch = firstOpChannel(connector);

    ch->rawDataPath = (dir / "raw.txt").string();
    ch->scanTest(8);
    ASSERT_TRUE(scanner.waitForCount(1));
    EXPECT_EQ(scanner.received()[0].text, "Test (8;\"30000 50 30000\";)");
    EXPECT_TRUE(ch->isRawDataFileOpen());

    // The two refusals that follow differ in their code: 26 for no path at all and 13 for a file
    // that cannot be created. Neither sends a command, as the count of three received commands
    // shows at the end.
    ch->rawDataPath.clear();
    ch->scanTest(8);
    ASSERT_TRUE(host.waitForCall("error 26"));
    ch->rawDataPath = (dir / "no-such-folder" / "raw.txt").string();
    ch->scanTest(8);
    ASSERT_TRUE(host.waitForCall("error 13"));

    ch->remoteInstall((dir / "missing.pkg").string());
    std::vector<char> package(2048);
    // The step 7 shares no factor with 256, so each run of 256 bytes holds every byte value once,
    // zero and line ends included. A payload treated as text anywhere on its way would not arrive
    // equal.
    for (size_t i = 0; i < package.size(); ++i)
        package[i] = char(i * 7);
    std::ofstream(dir / "Tarqsetup.pkg", std::ios::binary).write(package.data(), std::streamsize(package.size()));
    ch->remoteInstall((dir / "Tarqsetup.pkg").string());
    // A command known to be sent, placed behind the install. When it has arrived, whatever was
    // sent before it has too, so the missing package is shown to have sent nothing.
    ch->scanStart();
    ASSERT_TRUE(scanner.waitForCommand("ScanStart"));
    const auto r = scanner.received();
    ASSERT_EQ(r.size(), 3u); // nothing for the missing file
    EXPECT_EQ(r[1].text, "Install (2048;)");
    EXPECT_EQ(std::vector<char>(r[1].payload.begin(), r[1].payload.end()), package);
    std::filesystem::remove_all(dir);
}

// "ScanIntData (n;...)" brings n first values and then n second values, four bytes each; ten pairs
// are 80 bytes. The dump joins them by position, 1 with 100 and 10 with 109. The test runs without
// a file, with one, and with one that cannot be written.
TEST_F(OpChannelTest, RawDataDumpsAndTheirFailures)
{
    scanner.setAutoReply(false);
    connect();
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    auto ch = firstOpChannel(connector);
    std::string pairs; // a = 1..10, then b = 100..109, little-endian
    for (int v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109})
        pairs += std::string{char(v), 0, 0, 0};

    // Without a file the payloads are consumed and nothing is written.
    scanner.sendCommand("ScanIntData (10;0;0;)", pairs);
    sync();
    EXPECT_TRUE(host.errors.empty());

    const auto dir = std::filesystem::temp_directory_path() / ("zyscan-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ch->rawDataPath = (dir / "raw.txt").string();
    ch->scanTest(8);
    scanner.sendCommand("ScanRawDataSection (10;2;)");
    scanner.sendCommand("ScanIntData (10;0;0;)", pairs);
    // Two pairs need 16 bytes and only 4 come. The explicit length is needed because the literal
    // holds zero bytes, where a plain conversion to a string would stop.
    scanner.sendCommand("ScanIntData (2;0;0;)", std::string("\x01\0\0\0", 4)); // shorter than announced
    scanner.sendCommand("ReadDataDone (0;0;0;0;)");
    ASSERT_TRUE(host.waitForCall("endScan"));
    // "ReadDataDone" closes the file, so the test can read the whole dump; with the file still
    // open, the end might sit in a buffer.
    EXPECT_FALSE(ch->isRawDataFileOpen());
    std::ifstream in(dir / "raw.txt");
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(dump.find("--- Section ScanlineCnt: 10 items ---"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[1 of 100] [2 of 101] "), std::string::npos) << dump;
    EXPECT_NE(dump.find("[10 of 109] \n"), std::string::npos) << "a line ends after every tenth pair";
    EXPECT_TRUE(host.waitForCall("error 17")) << "a short payload is refused";

    // A device that takes nothing: 87 with the file's name, the file is let go.
    ch->rawDataPath = "/dev/full";
    ch->scanTest(8);
    ASSERT_TRUE(ch->isRawDataFileOpen());
    scanner.sendCommand("ScanRawDataSection (3;1;)");
    scanner.sendCommand("ScanRawData (3;0;0;)", std::string("\x01\x80\x02\0\x03\0", 6));
    ASSERT_TRUE(host.waitForCall("error 87"));
    EXPECT_FALSE(ch->isRawDataFileOpen());
    EXPECT_EQ(host.errors.back().info, "/dev/full");
    std::filesystem::remove_all(dir);
}

// Calls the application's request functions first without a connection and then against a scanner
// with an older interface. A refusal returns false, either with a reported error or without one,
// and sends nothing; the six received commands at the end prove this for the refused ones.
TEST_F(OpChannelTest, RequestsOfTheApplicationInterface)
{
    ScanAppRequests requests(host, connector);
    // Disconnected: refused with 67 and the host as info.
    EXPECT_FALSE(requests.requestParam());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].getCode(), 67);
    EXPECT_EQ(host.errors[0].info, "scanner-host");
    // Missing profiles are refused with 26 even though there is no connection either: the argument
    // is checked before the connection.
    EXPECT_FALSE(requests.sendNetworkProfiles(std::nullopt));
    EXPECT_EQ(host.errors.back().getCode(), 26);

    scanner.setAutoReply(false);
    // Interface 1.6.1 is old enough to lack the network profiles but still passes the greeting.
    // The application version 3.0.5 lies below 3.1 and so selects the plain number format checked
    // further down.
    scanner.setInterfaceInfo("(1.6.1;3.0.5;)");
    connect();
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    sync();
    // Set by hand, because with the automatic answers off no "ConnectionEstablished" arrives to
    // raise event 1.
    host.state = OpStateIdle;
    scanner.clearReceived();
    EXPECT_FALSE(requests.requestNetworkProfiles()); // 1.6.1 is too old, no report
    EXPECT_FALSE(requests.sendNetworkProfiles(fake_scanner::defaultNetworkProfiles()));
    EXPECT_EQ(host.errors.back().getCode(), 86);
    EXPECT_TRUE(requests.requestDigitalCameraStatus()); // 1.6.1 is enough for the camera
    EXPECT_TRUE(requests.requestDigitalCameraPicture(false));
    EXPECT_TRUE(requests.requestParam());
    EXPECT_TRUE(requests.requestModuleParam(3, 12));

    // Parameters with an instruction; the folder exists, so no prompt.
    auto params = fake_scanner::defaultParameters();
    params.set(0, ScanAppRequests::StorageToken, std::filesystem::temp_directory_path().string());
    params.set(1, 99, 1e-5); // scanners below 3.1 read reals without exponent
    Zy::ScannerParamText instruction;
    instruction.set(0, ScanAppRequests::PromptToken, 0);
    EXPECT_TRUE(requests.sendParameter(params, instruction));
    // A missing folder with the prompt cancelled sends nothing.
    params.set(0, ScanAppRequests::StorageToken, "/nonexistent/zyscan");
    host.promptAnswer.reset();
    EXPECT_FALSE(requests.sendParameter(params, std::nullopt));
    requests.startDataTransfer({"", 10, 20, 30});
    ASSERT_TRUE(scanner.waitForCount(6));
    const auto r = scanner.received();
    EXPECT_EQ(r[0].text, "RequestDigitalCameraStatus ()");
    EXPECT_EQ(r[1].text, "RequestDigitalCameraPicture (0)");
    EXPECT_EQ(r[2].text, "RequestParam ()");
    EXPECT_EQ(r[3].text, "RequestModuleParam (3;12;)");
    const std::string first = params.write(), second = instruction.write("ScannerParamUseInstruction");
    (void)first;
    EXPECT_EQ(r[4].text.rfind("Parameter (", 0), 0u);
    int a = -1, b = -1;
    // "Parameter " is ten characters long, so the rest starts at the parenthesis. The two numbers
    // are the lengths of the parameter text and of the instruction text, which follow each other
    // in one payload.
    const std::string header = r[4].text.substr(10);
    Zy::ArgReader args(header);
    args >> a >> b;
    EXPECT_EQ(size_t(a + b), r[4].payload.size());
    EXPECT_EQ(size_t(b), second.size());
    EXPECT_EQ(std::string(r[4].payload.end() - b, r[4].payload.end()), second);
    const std::string sentParams(r[4].payload.begin(), r[4].payload.begin() + a);
    EXPECT_NE(sentParams.find("1/99=0.00001\n"), std::string::npos) << sentParams;
    // The number format is switched by a value of the current thread. If it stayed set, texts
    // written later on this thread would change as well.
    EXPECT_EQ(Zy::ThreadLocalStorage::the().getData().compatibilityWord, 0) << "the switch is restored";
    EXPECT_EQ(r[5].text, "Test (8;\"10 20 30\";)");
    // The transfer leaves the state as it is (event 6 only ends a test);
    // "ReadDataDone" ends it.
    EXPECT_TRUE(host.waitForCall("event 6"));
    EXPECT_EQ(host.sendCount, 2);
}

// Compares a whole dump with a stored text, so spacing, number bases, section headers and line
// breaks are all fixed at once. The replies cover data before any section, the section kinds 1, 2
// and 3, an unknown kind and a reply without pairs.
TEST_F(OpChannelTest, ARawDataTransferDumpsExactlyTheGoldenText)
{
    scanner.setAutoReply(false);
    connect();
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    auto ch = firstOpChannel(connector);
    const auto le16 = [](std::initializer_list<unsigned> words) {
        std::string s;
        for (unsigned w : words)
            s += std::string {char(w & 0xFF), char(w >> 8)};
        return s;
    };
    // Bytes are put together by shifting, lowest first, so the payload does not depend on the byte
    // order of the machine running the test. -16 becomes F0 FF FF FF.
    const auto le32 = [](std::initializer_list<int32_t> values) {
        std::string s;
        for (int32_t v : values)
            for (int k = 0; k < 4; ++k)
                s += char((uint32_t(v) >> (8 * k)) & 0xFF);
        return s;
    };
    // Point records: distance (signed 32), reflection, three raw distances,
    // six bytes not printed.
    const auto point = [&](int32_t distance, unsigned reflection, unsigned d0, unsigned d1, unsigned d2) {
        // 4 bytes of distance, 8 of four 16-bit words and 6 of filler make 18 bytes a point. The
        // filler is not zero, so a reader with a wrong record size would show it in the next
        // point.
        return le32({distance}) + le16({reflection, d0, d1, d2}) + std::string(6, '\x7f');
    };

    const auto dir = std::filesystem::temp_directory_path() / ("zyscan-golden-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ch->rawDataPath = (dir / "readdata.txt").string();
    ch->scanTest(8);
    ASSERT_TRUE(ch->isRawDataFileOpen());
    // Before any section: pairs in the file's first base, hexadecimal, where a
    // negative value prints as its 32-bit two's complement.
    scanner.sendCommand("ScanIntData (2;0;0;)", le32({-1, 255}) + le32({-2147483647 - 1, 16}));
    scanner.sendCommand("ScanRawDataSection (5;1;)");
    scanner.sendCommand("ScanRawData (5;0;0;)", le16({0x8001, 12, 0xFFFF, 34, 0x8002}));
    scanner.sendCommand("ScanIntData (1;0;0;)", le32({-16}) + le32({26}));
    scanner.sendCommand("ScanRawDataSection (11;2;)");
    std::string counts;
    // Eleven pairs, one more than a line of the dump holds, so both the full line and the started
    // one are compared. The pairs are 1 with 20 up to -11 with 30.
    std::initializer_list<int32_t> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11};
    std::initializer_list<int32_t> b = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    scanner.sendCommand("ScanIntData (11;0;0;)", le32(a) + le32(b));
    scanner.sendCommand("ScanRawData (2;0;0;)", le16({7, 0x8000}));
    scanner.sendCommand("ScanRawDataSection (2;3;)");
    scanner.sendCommand("ScanPtData (2;0;0;)", point(12345, 200, 1, 2, 3) + point(-5, 65535, 0, 0, 65535));
    scanner.sendCommand("ScanRawDataSection (0;9;)"); // unknown kind: no header
    scanner.sendCommand("ScanIntData (0;0;0;)");      // no pairs: nothing read
    scanner.sendCommand("ReadDataDone (0;0;0;0;)");
    ASSERT_TRUE(host.waitForCall("endScan"));
    EXPECT_FALSE(ch->isRawDataFileOpen());
    // The unknown section kind and the empty reply are passed over quietly; they are not errors.
    EXPECT_TRUE(host.errors.empty());

    std::ifstream in(dir / "readdata.txt");
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The variable ZY_TEST_SOURCE_DIR has to be set for the run, since the stored text is looked
    // up in the golden folder beneath it.
    const std::string goldenPath = std::string(std::getenv("ZY_TEST_SOURCE_DIR")) + "/golden/readdata.txt";
    std::ifstream g(goldenPath, std::ios::binary);
    ASSERT_TRUE(g.is_open()) << goldenPath;
    const std::string golden((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dump, golden);
    std::filesystem::remove_all(dir);
}

TEST_F(OpChannelTest, ReferenceCheckAndDataModeReplies)
{
    scanner.setAutoReply(false);
    connect();
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    auto ch = firstOpChannel(connector);
    // The deviation is printed six characters wide with two decimals. 1.125 has an exact binary
    // form and lies halfway between 1.12 and 1.13; 1.13 is wanted, and -1.13 for the negative
    // value. An unclosed comment is dropped while its number is kept, but a missing number refuses
    // the reply.
    const struct {
        const char *reply;
        const char *status; // empty: refused, no status text
    } rows[] = {
        {"InfoScanRecord (1.125;)", "status Ref. Distance Deviation:   1.13 mm "},
        {"InfoScanRecord (-1.125;\"tripod B\";)", "status Ref. Distance Deviation:  -1.13 mm tripod B"},
        {"InfoScanRecord (0.004;\"\";)", "status Ref. Distance Deviation:   0.00 mm "},
        {"InfoScanRecord (123.456;\"unclosed;)", "status Ref. Distance Deviation: 123.46 mm "},
        {"InfoScanRecord (;)", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.reply);
        const size_t errors = host.errors.size();
        scanner.sendCommand(r.reply);
        sync();
        // The rows all yield different texts, so a count of one belongs to the row just sent even
        // though the log is not cleared.
        if (*r.status)
            EXPECT_EQ(host.count(r.status), 1u);
        else
            EXPECT_EQ(host.errors.size(), errors + 1) << "refused with an error";
    }
    EXPECT_EQ(ch->getDataMode(), 0);
    scanner.sendCommand("AdviseDataMode (3;)");
    sync();
    EXPECT_EQ(ch->getDataMode(), 3);
}

// A channel whose progress window never goes by itself.
class ShownBarChannel : public OpChannel {
public:
    using OpChannel::OpChannel;
    // Keeps the wait for the window from ending on its own; only a stop or the time-out can then
    // finish it.
    bool progressBarShown() const override { return true; }
};

// The camera question waits for the recording's progress window, but not for
// ever: a stop of the scan or the time-out ends the wait and the user is told.
TEST_F(OpChannelTest, TheCameraQuestionsWaitForTheProgressWindowEndsOnStopOrTimeOut)
{
    struct Factory : Zy::ChannelFactory {
        explicit Factory(ScanChannelHost *h) : host(h) {}
        std::unique_ptr<Zy::SockChannel> createChannel(Zy::ChannelContainer *c) override
        {
            return std::make_unique<ShownBarChannel>(host, c);
        }
        ScanChannelHost *host;
    };
    scanner.setAutoReply(false);
    connect();
    // A new factory works only for channels created afterwards. The first connection still has a
    // plain OpChannel, so the test disconnects, connects again and checks the type of the channel
    // it gets.
    connector.setChannelFactory(std::make_shared<Factory>(&host));
    connector.unconnect();
    ASSERT_TRUE(connector.connectToPort(scanner.port(), "localhost"));
    ASSERT_TRUE(scanner.waitForConnections(2));
    ASSERT_TRUE(connector.waitForConnected(true, 5s));
    auto ch = std::dynamic_pointer_cast<ShownBarChannel>(connector.getChannel());
    ASSERT_TRUE(ch);

    // a stop from the user-interface thread ends the wait
    ch->setCameraQueryWait(std::chrono::hours(1));
    scanner.sendCommand("QueryCameraRun (1)");
    EXPECT_EQ(host.count("tripod parking"), 0u); // the window shows for an hour
    ch->scanStop(true);
    ASSERT_TRUE(host.waitForCall("tripod parking"));

    // the time-out ends it too (the value 0 asks at once)
    ch->setCameraQueryWait(0ms);
    scanner.sendCommand("QueryCameraRun ()"); // operating position: no wait at all
    scanner.sendCommand("QueryCameraRun (2)");
    // Both questions are answered before the marker: the empty argument asks for the operating
    // position, while 1 and 2 ask for parking. That makes one and, with the earlier question, two.
    sync();
    EXPECT_EQ(host.count("tripod operating"), 1u);
    EXPECT_EQ(host.count("tripod parking"), 2u);
}

// ---------------------------------------------------------------- scan recording

namespace {

// Parameters of a scan of `columns` x `rows` recorded into `folder`.
Zy::ScannerParamText scanParameters(const std::string &folder, int columns, int rows, int linesPerFile = 0)
{
    // Starts from the scanner's default parameters and overwrites just the storage and the view. A
    // linesPerFile of 0 means that the scan is not split into several files.
    Zy::ScannerParamText p = fake_scanner::defaultParameters();
    Zy::ScanStorage st;
    st.localFolder = Zy::String::fromUtf8(folder);
    st.linesPerFile = linesPerFile;
    st.writeTo(p);
    Zy::ScanViewDef v;
    v.columns = columns;
    v.rows = rows;
    v.count = uint32_t(columns);
    v.writeTo(p);
    return p;
}

std::string block(const Zy::ScanLine &l)
{
    // The line as it travels, header and points in one piece; the length is passed on because the
    // block holds zero bytes.
    return std::string(reinterpret_cast<const char *>(l.block()), l.blockBytes());
}

std::string lineText(int number, int64_t points, int64_t bytes, const char *name = "ScanLine")
{
    // Number, points and bytes are taken as given and may contradict the payload, which the tests
    // of malformed lines make use of.
    return std::string(name) + " (" + std::to_string(number) + ";" + std::to_string(points) + ";" +
           std::to_string(bytes) + ";)";
}

struct TempFolder {
    TempFolder()
    {
        // mkdtemp() writes the unique name into this array in place of the X's and creates the
        // folder, so the array has to be writable and cannot be a literal.
        char t[] = "/tmp/zy-rec-XXXXXX";
        path = ::mkdtemp(t);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

} // namespace

class ScanIntakeTest : public OpChannelTest {
protected:
    // Connected to a scanner that answers nothing by itself; the greeting is
    // in and nothing else was received.
    void connectQuietly(const Zy::ScannerParamText &params)
    {
        scanner.setAutoReply(false);
        // Set before connecting, so the channel finds the scan's parameters from its first reply
        // on.
        host.params = params;
        connect();
        ASSERT_TRUE(scanner.waitForCommand("Test"));
        sync();
        scanner.clearReceived();
    }
    // A prepared scan in column mode `mode`: "ScanToStart" answered with
    // "ScanStart2 ()".
    void prepare(int mode, int columns, int rows, int linesPerFile = 0)
    {
        ASSERT_NO_FATAL_FAILURE(connectQuietly(scanParameters(folder.path, columns, rows, linesPerFile)));
        // The first number tells where the scan is stored, the second is the length of a parameter
        // payload, here none, and the third is the column mode. The channel creates the file and
        // then answers "ScanStart2 ()".
        scanner.sendCommand("ScanToStart (0;0;" + std::to_string(mode) + ";0.5;)");
        sync();
        ASSERT_TRUE(scanner.waitForCount(1));
        ASSERT_EQ(sentTexts(), (std::vector<std::string> {"ScanStart2 ()"}));
        channel = firstOpChannel(connector);
        ASSERT_TRUE(channel && channel->writerManager().current());
        // A plain pointer taken from the writer, which does not keep the data alive. A test that
        // clears the writers has to hold a reference of its own first.
        scanData = channel->writerManager().current()->getScanData();
        ASSERT_TRUE(scanData);
    }
    // "ScanStarted" says the lines are oversampled twice; then five lines of
    // four points, line k at distance 1000 (k + 1).
    void sendOversampledLines()
    {
        Zy::ScannerParamText p = *host.params;
        Zy::ScannerHW hw = Zy::ScannerHW::from(p);
        hw.oversample = 2;
        hw.writeTo(p);
        const std::string text = p.write();
        scanner.sendCommand("ScanStarted (" + std::to_string(text.size()) + ";)", text);
        Zy::ScanLine l;
        l.resize(4);
        for (int k = 0; k < 5; ++k) {
            for (uint32_t i = 0; i < 4; ++i)
                l.setPoint(i, {int32_t(1000 * (k + 1)), uint16_t(10)});
            l.setLineNumber(k);
            scanner.sendCommand(lineText(k, 4, int64_t(l.blockBytes())), block(l));
        }
        sync();
    }
    TempFolder folder;
    std::shared_ptr<OpChannel> channel;
    Zy::Scan2DataR *scanData = nullptr;
};

// When no folder can be had, the channel has to stop the set-up and tell the scanner with
// "ScanStop (0)". The second half sends the same request on the same connection with an answered
// prompt, which shows that the failed attempt left nothing behind that blocks the next.
TEST_F(ScanIntakeTest, ACancelledFolderPromptEndsTheSetUpInsteadOfAskingForEver)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly(scanParameters(folder.path + "/missing", 10, 4)));
    host.promptAnswer.reset(); // the user cancels
    scanner.sendCommand("ScanToStart (0;0;2;0;)");
    sync();
    ASSERT_TRUE(scanner.waitForCount(1));
    EXPECT_EQ(sentTexts(), (std::vector<std::string> {"ScanStop (0)"}));
    EXPECT_EQ(host.count("error 14"), 2u) << "the file report and the channel's";
    EXPECT_EQ(host.count("insert "), 0u);

    // a folder chosen at the prompt takes the scan
    scanner.clearReceived();
    host.promptAnswer = folder.path;
    scanner.sendCommand("ScanToStart (0;0;2;0;)");
    sync();
    ASSERT_TRUE(scanner.waitForCount(1));
    EXPECT_EQ(sentTexts(), (std::vector<std::string> {"ScanStart2 ()"}));
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/Scan000.kvs"));
    // The folder chosen at the prompt is also handed to the host as the new path.
    EXPECT_EQ(host.remotePath, folder.path);
    EXPECT_EQ(host.count("insert Scan000"), 1u);
    auto ch = firstOpChannel(connector);
    EXPECT_EQ(ch->getProgressTitle(), "Recording Scan000");
}

// A folder given with separators at its end (the root folder "/" is all
// separator) names its scan files with one: the file has one spelling.
TEST_F(ScanIntakeTest, AFolderEndingInSeparatorsNamesItsFilesWithOne)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly(scanParameters(folder.path + "/missing", 10, 4)));
    host.promptAnswer = folder.path + "//";
    scanner.sendCommand("ScanToStart (0;0;2;0;)");
    sync();
    ASSERT_TRUE(scanner.waitForCount(1));
    EXPECT_EQ(sentTexts(), (std::vector<std::string> {"ScanStart2 ()"}));
    EXPECT_EQ(firstOpChannel(connector)->getScanFilePath(), folder.path + "/Scan000.kvs");
}

// The first number of "ScanToStart" is 1 or 9 here, and both mean storage on the scanner. The
// channel then keeps no writer, creates no file and does not answer with a start.
TEST_F(ScanIntakeTest, AScanStoredOnTheScannerGetsNoFileAndNoStart)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly(scanParameters(folder.path, 10, 4)));
    for (const char *mode : {"1", "9"}) {
        scanner.sendCommand(std::string("ScanToStart (") + mode + ";0;1;0.0;)");
        sync();
        auto ch = firstOpChannel(connector);
        EXPECT_TRUE(ch->isLocalStorage()) << mode;
        EXPECT_TRUE(ch->writerManager().empty());
    }
    // everything the channel sent before a probe has arrived with it
    connector.sendString("Probe ()");
    ASSERT_TRUE(scanner.waitForCommand("Probe"));
    EXPECT_EQ(sentTexts(), (std::vector<std::string> {"Probe ()"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

// Modes 0 and 3 record half-lines, so one line fills two columns: 2001 columns give 1000 lines and
// 2000 columns, and a limit of 301 gives 150 lines or 300 columns per file. Modes 1 and 2 use one
// line per column and take the limit as it is. A limit of 600 above the scan's 500 lines leaves
// 500 in the file.
TEST_F(ScanIntakeTest, LineCountsAndTheDiskRule)
{
    auto params = [](int columns, double q) {
        Zy::ScannerParamText p;
        Zy::ScanViewDef v;
        v.columns = columns;
        v.horizontalStart = 0;
        v.horizontalEnd = 1.0;
        // This value shortens the scan: with 0.1 the factor is 0.1277, and 2500, which is 10000
        // encoder steps divided by 4, times that gives 319 lines. With 1.0 it is ((2 - 8) * 0.002
        // + 8) / 2pi = 1.27, beyond a full turn, and the count of the view definition stands.
        v.betweenValue = q;
        v.writeTo(p);
        Zy::ScannerHW hw;
        hw.verticalEncoderSteps = 10000;
        hw.triggerSubsample = 4;
        hw.writeTo(p);
        return p;
    };
    const struct {
        int columns;
        double q;
        int mode, limit;
        OpChannel::LineCounts want;
    } rows[] = {
        {2001, 0, 0, 0, {1000, 0, 1000, 2000}},
        {2001, 0, 0, 301, {1000, 150, 150, 300}},
        {2001, 0, 3, 301, {1000, 150, 150, 300}},
        {2001, 0, 2, 301, {2001, 301, 301, 301}},
        {500, 0, 1, 600, {500, 600, 500, 500}},
        // q: f = (((1 - 0) * 2 - 0.1 * 8) * 0.002 + 0.8) / 2pi = 0.1277..; 2500 * f
        {2001, 0.1, 2, 0, {319, 0, 319, 319}},
        {2001, 1.0, 2, 0, {2001, 0, 2001, 2001}}, // f >= 1: the view definition's count
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.columns) + " " + std::to_string(r.mode) + " " + std::to_string(r.limit));
        const auto c = OpChannel::computeLineCounts(params(r.columns, r.q), r.mode, r.limit);
        EXPECT_EQ(c.linesInScan, r.want.linesInScan);
        EXPECT_EQ(c.linesPerFile, r.want.linesPerFile);
        EXPECT_EQ(c.linesInFile, r.want.linesInFile);
        EXPECT_EQ(c.columns, r.want.columns);
    }
    constexpr uint64_t MB = 1000000;
    // The first value is the free space and the second the need. With 100 MB free, a need of 60 is
    // too much and 50 still passes.
    EXPECT_TRUE(OpChannel::diskTooSmall(100 * MB, 60 * MB));
    EXPECT_FALSE(OpChannel::diskTooSmall(100 * MB, 50 * MB));
    EXPECT_FALSE(OpChannel::diskTooSmall(0, 60 * MB)) << "unknown free space skips the check";
    EXPECT_EQ(OpChannel::recordingTitle("/x/Scan012.kvs", 0), "Recording Scan012");
    // Both kinds of separator are cut off, whatever system the test runs on, and the file's number
    // is added only when it is not 0.
    EXPECT_EQ(OpChannel::recordingTitle("d:\\scans\\Scan012.kvs", 2), "Recording Scan012 (# 2)");
}

// Sends one line of six points with the distances 1 to 6 in each column mode and checks where they
// land. Mode 2 keeps the order and mode 1 turns it round. Modes 0 and 3 split the line: the first
// three go reversed into column 0, the others in order into column 4, half of the eight columns.
TEST_F(ScanIntakeTest, PointOrderColumnRecordsAndTheLivePicture)
{
    Zy::SmartPtr<Zy::ScanPicture> picture(new Zy::ScanPicture(1, 1));
    std::vector<QRect> repaints;
    std::mutex repaintMutex;
    picture->setRepaintCallback([&](const QRect &r) {
        // The repaint request can come from the channel's thread while the test reads the list, so
        // both sides take this lock.
        std::lock_guard g(repaintMutex);
        repaints.push_back(r);
    });
    host.pictures = {picture};
    const struct {
        int mode;
        std::vector<int> rows0; // distances of column 0, rows 0..
        std::vector<int> rowsHalf; // column columns/2 (half-lines), rows 0..
        double angle, step;     // column record 0
    } cases[] = {
        {2, {1, 2, 3, 4, 5, 6}, {}, M_PI, 1},
        {1, {6, 5, 4, 3, 2, 1}, {}, 0, -1},
        {0, {3, 2, 1}, {4, 5, 6}, 0, -1},
        {3, {3, 2, 1}, {4, 5, 6}, 0, -1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE("mode " + std::to_string(t.mode));
        // Each mode starts on a fresh connection, while the host, the picture and the folder stay
        // the same.
        TearDown();
        ASSERT_NO_FATAL_FAILURE(SetUp());
        prepare(t.mode, 8, t.mode == 0 || t.mode == 3 ? 3 : 6);
        ASSERT_EQ(picture->columns(), 8);
        Zy::ScanLine l;
        l.resize(6);
        l.setHorizontal(0.25, 0.25);
        l.columnData()[0] = 42;
        for (uint32_t i = 0; i < 6; ++i)
            l.setPoint(i, {int32_t(i + 1), uint16_t(2047)});
        scanner.sendCommand(lineText(0, 6, int64_t(l.blockBytes())), block(l));
        sync();
        for (size_t r = 0; r < t.rows0.size(); ++r)
            EXPECT_EQ(scanData->distance(0)[r], t.rows0[r]) << r;
        for (size_t r = 0; r < t.rowsHalf.size(); ++r)
            EXPECT_EQ(scanData->distance(4)[r], t.rowsHalf[r]) << r;
        const Zy::ColumnRecord &rec = scanData->columnTable()[0];
        EXPECT_DOUBLE_EQ(rec.angle1, 0.25 + t.angle);
        EXPECT_DOUBLE_EQ(rec.step1, t.step * 1.7453292519943294e-06) << "no drift: one ten-thousandth degree";
        EXPECT_EQ(rec.columnData[0], 42);
        if (!t.rowsHalf.empty()) {
            // The second half-line looks the other way, so its column has the same angle plus half
            // a turn. The line's own data is copied to both columns.
            EXPECT_DOUBLE_EQ(scanData->columnTable()[4].angle1, 0.25 + M_PI);
            EXPECT_EQ(scanData->columnTable()[4].columnData[0], 42);
        }
        // the picture shows the column; the front stays blank
        const QImage img = picture->snapshot();
        // Intensity 2047 is the top of the scale and gives white; the next column has not been
        // received and still shows the blank colour.
        EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(1, 0), Zy::ScanPicture::BlankColour);
        std::lock_guard g(repaintMutex);
        EXPECT_FALSE(repaints.empty()) << "the first line repaints its strip";
        repaints.clear();
    }
}

// For scan lines the bytes decide and not the announced number of points: 92 bytes hold the header
// and three points even when one point is announced. Refused lines report 17 once, write nothing
// and leave the connection up.
TEST_F(ScanIntakeTest, MalformedLinesAreRefusedAndNothingOverflows)
{
    prepare(2, 10, 8);
    Zy::ScanLine three;
    three.resize(3);
    for (uint32_t i = 0; i < 3; ++i)
        three.setPoint(i, {int32_t(100 + i), 7});
    const std::string b3 = block(three);
    ASSERT_EQ(b3.size(), 92u);
    const struct {
        const char *what;
        std::string text, payload;
        int error;          // 0: taken
        uint32_t points;    // points of the line written (taken lines)
    } cases[] = {
        {"92 bytes for one point: three points", lineText(0, 1, 92), b3, 0, 3},
        {"a remainder short of a point is dropped", lineText(1, 1, 96), b3 + "abcd", 0, 3},
        {"negative points", lineText(2, -1, 92), b3, 17, 0},
        {"negative bytes", lineText(2, 3, -92), b3, 17, 0},
        {"more bytes than the frame", lineText(2, 3, 200), b3, 17, 0},
        {"a count no frame could carry", lineText(2, 100000000, 0), "", 17, 0},
        {"unreadable", "ScanLine (x;1;2;)", "", 17, 0},
    };
    size_t taken = 0;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        const size_t before = host.count("error 17");
        scanner.sendCommand(t.text, t.payload);
        sync();
        EXPECT_EQ(host.count("error 17"), before + (t.error ? 1 : 0));
        if (!t.error) {
            ++taken;
            // once the writer's own thread has written what it was handed
            EXPECT_EQ(channel->writerManager().current()->drain(), 0);
            EXPECT_EQ(channel->writerManager().current()->linesWritten(), taken);
        }
    }
    EXPECT_TRUE(connector.isConnected()) << "a bad line does not end the connection";

    // raw lines: the payload must fit the announced points
    Zy::RawScanLine raw;
    raw.resize(3);
    const std::string r3(reinterpret_cast<const char *>(raw.block()), raw.blockBytes());
    // Raw lines follow the opposite rule: the payload may not be larger than the announced points
    // allow, so the same 132 bytes pass for three points and are refused for one.
    const struct {
        std::string text, payload;
        bool refused;
    } raws[] = {
        {lineText(0, 3, 132, "RawScanLine"), r3, false},
        {lineText(0, 1, 132, "RawScanLine"), r3, true}, // 132 bytes into a one-point block
        {lineText(0, -3, 132, "RawScanLine"), r3, true},
        {lineText(0, 3, -1, "RawScanLine"), r3, true},
        {lineText(0, 3, 500, "RawScanLine"), r3, true},
    };
    for (const auto &r : raws) {
        SCOPED_TRACE(r.text);
        const size_t before = host.count("error 17");
        scanner.sendCommand(r.text, r.payload);
        sync();
        EXPECT_EQ(host.count("error 17"), before + (r.refused ? 1 : 0));
    }
}

TEST_F(ScanIntakeTest, TheRawLineRingGrowsForNewLengthsAndDropsItsOldestLine)
{
    scanner.setAutoReply(false);
    connect();
    sync();
    auto ch = firstOpChannel(connector);
    ASSERT_TRUE(scanner.sendRawScanLine(0, 500));
    sync();
    ASSERT_TRUE(ch->getRawLineRing());
    EXPECT_EQ(ch->getRawLineRing()->size(), 20);
    EXPECT_EQ(ch->getRawLineRing()->filledCount(), 1);
    EXPECT_EQ(host.count("rawLine"), 1u);
    ASSERT_TRUE(scanner.sendRawScanLine(1, 600));
    sync();
    EXPECT_EQ(ch->getRawLineRing()->size(), 100);
    EXPECT_EQ(ch->getRawLineRing()->lineLength(), 600u);
    for (int k = 2; k < 103; ++k)
        scanner.sendRawScanLine(k, 600);
    sync();
    Zy::ScanLineRing &ring = *ch->getRawLineRing();
    EXPECT_EQ(ring.filledCount(), 100);
    // The read lock is held for as long as the line taken from the ring is looked at, because the
    // channel may go on filling it.
    std::lock_guard g(ring.readLock());
    auto oldest = ring.read();
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->lineNumber(), 3) << "the full ring lost its oldest lines";
    EXPECT_EQ(oldest->point(599).bytes[0], uint8_t(3 * 31 + 599 * 7));
}

// A raw line costs the memory of the bytes it brings, whatever count it
// announces; a count no frame can carry is refused; after any refusal the
// buffer and the ring take the next line whole.
TEST_F(ScanIntakeTest, RawLinesHoldWhatArrivedNotWhatTheyAnnounce)
{
    scanner.setAutoReply(false);
    connect();
    sync();
    auto ch = firstOpChannel(connector);
    Zy::RawScanLine three;
    three.resize(3);
    three.setLineNumber(7);
    three.setPoint(2, [] {
        Zy::RawScanLinePt p;
        p.setDistance(123456);
        return p;
    }());
    const std::string r3(reinterpret_cast<const char *>(three.block()), three.blockBytes());
    const std::string head(40, '\x01');
    // The bound on memory: 100 nearly empty lines and a little room. Blocks for 3.7 million points
    // would exceed it many times over, so a ring that reserved what is announced would fail here.
    const size_t small = 100 * Zy::RawScanLine::blockSize(1) + 4096; // a ring of empty lines and one short line
    const struct {
        const char *what;
        std::string text, payload;
        bool refused;
        uint32_t ringLength, points;
    } cases[] = {
        {"40 bytes announcing 3.7 million points", lineText(0, 3'700'000, 40, "RawScanLine"), head, false, 3'700'000, 0},
        {"and another count", lineText(1, 3'560'000, 40, "RawScanLine"), head, false, 3'560'000, 0},
        {"a count no frame can carry", lineText(2, 3'800'000, 40, "RawScanLine"), head, true, 3'560'000, 0},
        {"nothing but a count", lineText(3, 2'000'000'000, 0, "RawScanLine"), "", true, 3'560'000, 0},
        {"a whole line after the refusals", lineText(4, 3, int64_t(r3.size()), "RawScanLine"), r3, false, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = host.count("error 17");
        ASSERT_TRUE(scanner.sendCommand(c.text, c.payload));
        sync();
        EXPECT_EQ(host.count("error 17"), before + (c.refused ? 1 : 0));
        Zy::ScanLineRing *ring = ch->getRawLineRing();
        ASSERT_TRUE(ring);
        // Both locks are needed to look at the ring from outside, since the channel writes and a
        // viewer reads. scoped_lock takes the two without risking a deadlock.
        std::scoped_lock both(ring->readLock(), ring->writeLock());
        // A refused line must not change the ring: after 3'800'000 and 2'000'000'000 points its
        // line length is still the 3'560'000 of the last accepted line.
        EXPECT_EQ(ring->lineLength(), c.ringLength);
        EXPECT_LE(ring->heldBytes(), small);
        EXPECT_LE(ch->getCurrentRawScanLine().heldBytes(), 2 * Zy::RawScanLine::blockSize(3)); // room to grow
        EXPECT_EQ(ch->getCurrentRawScanLine().pointCount(), c.points);
    }
    Zy::ScanLineRing &ring = *ch->getRawLineRing();
    std::lock_guard g(ring.readLock());
    const auto line = ring.read();
    ASSERT_TRUE(line);
    // The number 7 comes from the block itself; the text of that reply said 4.
    EXPECT_EQ(line->lineNumber(), 7);
    EXPECT_EQ(line->pointCount(), 3u);
    EXPECT_EQ(line->point(2).distance(), 123456);
    EXPECT_TRUE(connector.isConnected());
}

// The counts are gathered in the text of the scan's hardware entry. The second is added behind a
// comma and does not replace the first.
TEST_F(ScanIntakeTest, ConfidenceCountsGoToTheHardwareText)
{
    prepare(2, 10, 4);
    scanner.sendCommand("InformConfidence (7;)");
    sync();
    EXPECT_EQ(scanData->getHardware().text.toUtf8(), "9.6 count: 7");
    scanner.sendCommand("InformConfidence (8;)");
    sync();
    EXPECT_EQ(scanData->getHardware().text.toUtf8(), "9.6 count: 7, 9.6 count: 8");
}

// The correction is 0.01 m at both supporting points, which is 100 units of 0.1 mm: 50000 becomes
// 50100 and even 1 becomes 101. Zero and negative distances mean that nothing was measured; they
// are stored as 0 and not shifted, which would make them look like real points.
TEST_F(ScanIntakeTest, DistanceCalibrationLeavesUnmeasuredPointsAlone)
{
    host.distCalib = new Zy::Scan2DataDistCalib();
    ASSERT_TRUE(host.distCalib->setPoints({{0.0, 0.01}, {100.0, 0.01}})); // +1 cm everywhere
    prepare(2, 10, 4);
    Zy::ScanLine l;
    l.resize(4);
    const int32_t d[] = {50000, 0, -20, 1};
    for (uint32_t i = 0; i < 4; ++i)
        l.setPoint(i, {d[i], 9});
    scanner.sendCommand(lineText(0, 4, int64_t(l.blockBytes())), block(l));
    sync();
    EXPECT_EQ(scanData->distance(0)[0], 50100);
    EXPECT_EQ(scanData->distance(0)[1], 0);
    EXPECT_EQ(scanData->distance(0)[2], 0) << "no measurement is stored as distance 0";
    EXPECT_EQ(scanData->distance(0)[3], 101);
}

// The scanner sends parameters with a folder and a name of its own. The folder is ignored in
// favour of the application's, and the separators in the name are replaced by underscores, so
// "../../escaped/Scan" becomes a single file name inside the chosen folder.
TEST_F(ScanIntakeTest, TheScannerChoosesNeitherTheFolderNorAPathOutsideIt)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly(scanParameters(folder.path, 10, 4)));
    TempFolder elsewhere;
    Zy::ScannerParamText sent = scanParameters(elsewhere.path, 10, 4);
    sent.set(0, 24, "../../escaped/Scan");
    const std::string payload = sent.write();
    scanner.sendCommand("ScanToStart (0;" + std::to_string(payload.size()) + ";2;0;)", payload);
    sync();
    ASSERT_TRUE(scanner.waitForCommand("ScanStart2"));
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/.._.._escaped_Scan000.kvs"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path));
    ASSERT_TRUE(host.params);
    EXPECT_EQ(Zy::ScanStorage::from(*host.params).localFolder.toUtf8(), folder.path);
}

// The same replies as in the test without a recording, but here their values must also be stored
// in the data of the running scan.
TEST_F(ScanIntakeTest, ReferenceCheckAndDataModeReachTheScanBeingRecorded)
{
    prepare(2, 10, 4);
    scanner.sendCommand("InfoScanRecord (1.5;\"tripod A\";)");
    scanner.sendCommand("AdviseDataMode (4;)");
    sync();
    EXPECT_EQ(scanData->getHardware().referenceDistanceDeviation, 1.5);
    EXPECT_EQ(scanData->getHardware().referenceComment.toUtf8(), "tripod A");
    EXPECT_EQ(scanData->getDataMode(), 4);
}

// Twenty columns from ten half-line lines: line n fills column n and column n + 10. Only two lines
// arrive, so columns 0, 1, 10 and 11 are filled. After the stop the scan is four columns wide, and
// the second halves have to follow directly at 2 and 3.
TEST_F(ScanIntakeTest, AStoppedHalfLineScanMovesItsSecondHalvesNextToTheFirst)
{
    Zy::SmartPtr<Zy::ScanPicture> picture(new Zy::ScanPicture(1, 1));
    host.pictures = {picture};
    prepare(0, 20, 2); // 10 half-line lines
    Zy::ScanLine l;
    l.resize(4);
    // Four different intensities, so a pixel taken from the wrong row or the wrong half does not
    // match by chance.
    for (uint32_t i = 0; i < 4; ++i)
        l.setPoint(i, {1000, uint16_t(500 * (i + 1))});
    for (int n = 0; n < 2; ++n) {
        scanner.sendCommand(lineText(n, 4, int64_t(l.blockBytes())), block(l));
    }
    sync();
    const QImage before = picture->snapshot();
    ASSERT_EQ(before.width(), 20);
    ASSERT_NE(before.pixel(10, 0), Zy::ScanPicture::BlankColour);
    channel->scanStop(false);
    sync();
    const QImage after = picture->snapshot();
    // columns 10 and 11 (the second halves) moved to 2 and 3; 4 on are blank
    EXPECT_EQ(after.pixel(2, 0), before.pixel(10, 0));
    EXPECT_EQ(after.pixel(3, 1), before.pixel(11, 1));
    for (int c = 4; c < 20; ++c)
        EXPECT_EQ(after.pixel(c, 0), Zy::ScanPicture::BlankColour) << c;
    EXPECT_EQ(after.pixel(0, 0), before.pixel(0, 0));
}

// Calls each operation with columns far outside a 6 x 2 picture. The intensities are 400 times the
// column number, so a grey value tells which column a pixel came from: 800 at column 0 after the
// move is the former column 2.
TEST(ScanPicture, ColumnOperationsStayInsideThePicture)
{
    Zy::ScanPicture p(6, 2);
    Zy::SmartPtr<Zy::PointSet> set(new Zy::PointSet());
    set->allocate(6, 2, Zy::FieldDistance | Zy::FieldIntensity);
    for (int c = 0; c < 6; ++c) {
        set->distance(uint32_t(c))[0] = 1;
        set->intensity(uint32_t(c))[0] = uint16_t(c * 400);
    }
    const Zy::MapColor map {0, 2047, {}};
    for (int c : {-1, 0, 1, 2, 3, 4, 5, 6, 1000})
        p.drawColumn(*set, c, map);
    QImage img = p.snapshot();
    EXPECT_EQ(qRed(img.pixel(5, 0)), map.grey(2000));
    EXPECT_EQ(img.pixel(5, 1), qRgb(0, 0, 0)) << "no measurement: black";
    p.blankColumns(4, 100);   // clamped at the right edge
    p.blankColumns(-50, 51);  // and at the left
    p.moveColumns(1, 100, -1); // clamped both ways: columns 2 to 5 go to 0 to 3
    img = p.snapshot();
    EXPECT_EQ(qRed(img.pixel(0, 0)), map.grey(800));
    EXPECT_EQ(qRed(img.pixel(1, 0)), map.grey(1200));
    EXPECT_EQ(img.pixel(2, 0), Zy::ScanPicture::BlankColour);
    EXPECT_EQ(img.pixel(5, 0), Zy::ScanPicture::BlankColour);
    std::vector<QRect> asked;
    p.setRepaintCallback([&](const QRect &r) { asked.push_back(r); });
    // The last two numbers are edges and not sizes: from -100 to 101 covers the picture, and the
    // request is cut to its six columns.
    p.redrawRect(-100, 0, 101, 2);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QRect(0, 0, 6, 2));
    p.redrawRect(200, 0, 300, 2);
    EXPECT_EQ(asked.size(), 1u) << "nothing of the picture: no repaint";
}

// ---------------------------------------------------------------- completion and stop

namespace {

// What a file looks like to the program's reader: its lines and whether it
// was closed (a file left open needs recovery) and completed.
struct FileState {
    size_t lines = 0;
    bool closed = false, completed = false;
};

FileState fileState(const std::string &path)
{
    Zy::KvsReader r;
    r.open(path);
    // The reader reports a recovery for a file that was not closed properly; whether the scan was
    // completed is found in the file's information text.
    return {size_t(r.lineCount()), !r.recovered(), r.info().find("completed=1") != std::string::npos};
}

} // namespace

// The first number of "InformScanCompleted" says whether the scan ran to its end. If it did not,
// the user is asked whether to discard it. A kept scan is acknowledged and completed, while a
// dropped one is taken out of the tree and its file is only closed, without the mark of
// completion.
TEST_F(ScanIntakeTest, CompletionAcknowledgesKeepsOrDropsTheScan)
{
    const struct Case {
        const char *name;
        int columns, linesSent;
        std::string completion;
        bool discard;
        // expected
        std::vector<std::string> sent;
        size_t removed, asked, errors94;
        FileState file;
    } cases[] = {
        {"complete", 10, 10, "InformScanCompleted (1;0;)", false, {"ScanAccepted (0;)"}, 0, 0, 0, {10, true, true}},
        {"stopped, kept", 10, 4, "InformScanCompleted (0;0;)", false, {"ScanAccepted (0;)"}, 0, 1, 0, {4, true, true}},
        // the dropped scan's writer closes its file, which stays on disk
        {"stopped, dropped", 10, 4, "InformScanCompleted (0;0;)", true, {}, 1, 1, 0, {4, true, false}},
        // a single column is no scan: 94, out of the tree, the file closed
        {"one column", 1, 1, "InformScanCompleted (1;0;)", false, {}, 1, 0, 1, {1, true, false}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        TearDown();
        ASSERT_NO_FATAL_FAILURE(SetUp());
        host.calls.clear();
        host.discardAnswer = t.discard;
        // The folder outlives the rounds of the loop. An old Scan000 would make the next recording
        // take another number, and the checks below look for that name.
        for (const auto &e : std::filesystem::directory_iterator(folder.path))
            std::filesystem::remove(e.path()); // each case records Scan000
        prepare(2, t.columns, 4);
        scanner.clearReceived();
        Zy::ScanLine l;
        l.resize(4);
        for (uint32_t i = 0; i < 4; ++i)
            l.setPoint(i, {int32_t(1000 + i), uint16_t(100)});
        for (int k = 0; k < t.linesSent; ++k) {
            l.setLineNumber(k);
            scanner.sendCommand(lineText(k, 4, int64_t(l.blockBytes())), block(l));
        }
        scanner.sendCommand(t.completion);
        sync();
        // Here the important result can be that no command was sent. The probe follows whatever
        // the channel did send, and pop_back() takes it off again.
        connector.sendString("Probe ()");
        ASSERT_TRUE(scanner.waitForCommand("Probe"));
        std::vector<std::string> sent = sentTexts();
        sent.pop_back();
        EXPECT_EQ(sent, t.sent);
        EXPECT_EQ(host.count("remove Scan000"), t.removed);
        EXPECT_EQ(host.count("ask discard"), t.asked);
        EXPECT_EQ(host.count("error 94"), t.errors94);
        // The host completes exactly the scans that are acknowledged, so the number of sent
        // commands, one or none, is also the number of these calls.
        EXPECT_EQ(host.count("complete"), t.sent.size());
        EXPECT_GE(host.count("endScan"), 1u);
        EXPECT_GE(host.count("current none"), 1u);
        EXPECT_EQ(channel->getScanNumber(), 0);
        EXPECT_EQ(channel->getLineCount(), 0);
        // nothing of the scan stays open
        EXPECT_FALSE(channel->writerManager().current() && channel->writerManager().current()->isOpen());
        const FileState f = fileState(folder.path + "/Scan000.kvs");
        EXPECT_EQ(f.lines, t.file.lines);
        EXPECT_EQ(f.closed, t.file.closed);
        EXPECT_EQ(f.completed, t.file.completed);
    }
}

// Five lines with a factor of two leave one line without a partner. It stays in the subsampler
// until the completion writes it out as a line of its own; without that step the end of the scan
// would be missing from the file.
TEST_F(ScanIntakeTest, TheLastPartialOversampledGroupIsWrittenAtCompletion)
{
    prepare(2, 10, 2);
    sendOversampledLines();
    ASSERT_EQ(channel->writerManager().current()->drain(), 0); // written by the writer's own thread
    EXPECT_EQ(fileState(folder.path + "/Scan000.kvs").lines, 2u) << "two whole groups so far";
    scanner.sendCommand("InformScanCompleted (1;0;)");
    sync();
    Zy::KvsReader r;
    r.open(folder.path + "/Scan000.kvs");
    ASSERT_EQ(r.lineCount(), 3u) << "the fifth line alone makes the third";
    EXPECT_EQ(r.line(2).distance[0], 5000);
    EXPECT_EQ(channel->getSubsampler(), nullptr);
}

// After a split the last partial group is numbered within the file being
// written: it is that file's next line, not a line beyond its grid (which
// would be refused and lost).
TEST_F(ScanIntakeTest, TheLastPartialGroupAfterASplitIsTheCurrentFilesNextLine)
{
    prepare(2, 4, 4, 2); // two stored lines per file
    sendOversampledLines();
    EXPECT_EQ(fileState(folder.path + "/Scan000.kvs").lines, 2u) << "two groups fill the first file";
    scanner.sendCommand("InformScanCompleted (1;0;)");
    sync();
    Zy::KvsReader r;
    r.open(folder.path + "/Scan001.kvs");
    ASSERT_EQ(r.lineCount(), 1u) << "the fifth line alone is the second file's first";
    EXPECT_EQ(r.line(0).distance[0], 5000);
}

// "ScanStopped" has to clear the counts, the path and both flags, or the next scan would start
// with the numbers of this one. The check before it makes sure that there was something to clear.
TEST_F(ScanIntakeTest, ScanStoppedResetsTheRecordingState)
{
    prepare(2, 10, 4);
    EXPECT_NE(channel->getLinesInScan(), 0);
    scanner.sendCommand("ScanStopped ()");
    sync();
    EXPECT_EQ(host.count("status Scanning was stopped."), 1u);
    EXPECT_EQ(host.count("endScan"), 1u);
    EXPECT_EQ(channel->getLinesInScan(), 0);
    EXPECT_EQ(channel->getLinesInFile(), 0);
    EXPECT_EQ(channel->getLinesPerFile(), 0);
    EXPECT_EQ(channel->getScanFilePath(), "");
    EXPECT_FALSE(channel->isScanPrepared());
    EXPECT_FALSE(channel->isStopRequested());
}

// The live preview's turn: at most one line per 500 ms for all channels,
// measured as an unsigned difference, so the wrap of the 32-bit count does
// not stop it.
TEST(StreamPreview, OneTurnPer500MsAcrossTheWrapOfTheCount)
{
    // The difference must exceed 500, so 1000 to 1500 is too early and 1501 is due. Across the
    // wrap, 0xFFFFFF00 to 0x100 is 0x200, or 512, and due, while 0x10 gives 272 and is not.
    const struct {
        uint32_t last, now;
        bool due;
    } cases[] = {
        {0, 501, true},          {1000, 1400, false},       {1000, 1500, false},
        {1000, 1501, true},      {0xFFFFFF00u, 0x100, true}, {0xFFFFFF00u, 0x10, false},
        {0xFFFFFFFFu, 500, true}, {0xFFFFFFFFu, 499, false},
    };
    for (const auto &c : cases) {
        OpChannel::setLastPreviewTick(c.last);
        EXPECT_EQ(OpChannel::takePreviewTurn(c.now), c.due) << c.last << " -> " << c.now;
        // A granted turn stores the new time and a refused one leaves the old. If a refusal moved
        // it too, frequent blocks would keep pushing the next turn away.
        EXPECT_EQ(OpChannel::lastPreviewTick(), c.due ? c.now : c.last);
    }
}

namespace {

// Line `index` of the scene as stream messages, its line information
// carrying the reference phase `reference`.
std::vector<uint8_t> previewLine(const fake_scanner::ScanScene &scene, int index, uint32_t reference)
{
    std::vector<uint8_t> bytes = scene.streamLine(index);
    // the first message is the line information; its reference field follows
    // the line number, point and section counts
    const size_t at = Zy::BusStream::HeaderSize + 12;
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(reference >> (8 * i));
    return bytes;
}

} // namespace

// Without a recording, a streamed block is previewed: only its newest line,
// converted with the reference phases the reference mode asks for and the
// phase offset of the parameters' distance, into the channel's raw scan line.
TEST_F(OpChannelTest, TheStreamPreviewConvertsTheNewestLineByReferenceMode)
{
    auto params = fake_scanner::defaultParameters();
    params.set(1, 82, 0.5); // the preview's phase distance (m)
    scanner.setParameters(params);
    host.params = Zy::ScannerParamText();
    connect();
    ASSERT_TRUE(host.waitForCall("updateScannerParam"));
    sync();
    auto ch = firstOpChannel(connector);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->getPreviewConverter().phaseOffset(), 0);

    fake_scanner::ScanScene scene;
    scene.columns = 8;
    scene.rows = 12;
    scene.sectionPoints = 5;
    constexpr uint32_t R = 1800;
    // The distance of one phase step is the way light travels in 4 ns divided by 65536, about
    // 0.0183 mm. Half a metre is 27325.6 steps, cut to 27325.
    const int32_t offset = int32_t(0.5 / (299792458.0 * 4e-9 / 65536.0));

    // through the wire: three lines in one reply, the newest is shown
    {
        std::vector<uint8_t> block;
        for (int l = 0; l < 3; ++l) {
            const auto b = previewLine(scene, l, R);
            block.insert(block.end(), b.begin(), b.end());
        }
        // A last turn one second ago makes the next block due, whatever earlier tests left in the
        // shared time.
        OpChannel::setLastPreviewTick(OpChannel::tickCount() - 1000);
        ASSERT_TRUE(scanner.sendCommand("ScanDataStream (" + std::to_string(block.size()) + ";)",
                                        std::string_view(reinterpret_cast<const char *>(block.data()), block.size())));
        sync();
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(ch->getCurrentRawScanLine().lineNumber(), 2);
        EXPECT_EQ(ch->getCurrentRawScanLine().pointCount(), uint32_t(scene.rows));
        EXPECT_EQ(ch->getPreviewConverter().phaseOffset(), offset);
        EXPECT_EQ(ch->getCurrentRawScanLine().userValue, 1500); // the parameters' conversion value 1.5
    }

    // each step: reference mode, line-sync mode, the table's value afterwards
    // (the line above was evaluated in mode 0 with 1/18: 0 -> 100)
    const struct Step {
        int referenceMode, lineSync;
        int32_t table;
    } steps[] = {
        {0, 0, 194},  // 1/18 again: 100 + 1700 / 18
        {0, 2, 194},  // synchronised lines: not evaluated, copied
        {1, 0, 194},  // copied only
        {2, 0, 283},  // 1/18: 194.4 + 1605.6 / 18
        {2, 2, 1800}, // weight 1 takes the line's reference
        {3, 0, 0},    // no reference
        {7, 0, 0},    // any other mode leaves the table
        {1, 0, 1800}, // the evaluation comes back
    };
    uint32_t now = 5000;
    int line = 3;
    for (const Step &s : steps) {
        SCOPED_TRACE("reference mode " + std::to_string(s.referenceMode) + ", line sync " + std::to_string(s.lineSync));
        ch->setReferenceMode(s.referenceMode);
        ch->setLineSyncMode(s.lineSync);
        const auto bytes = previewLine(scene, line % scene.columns, R);
        now += 501;
        // Sets the last turn back by 501 ms, so each step is converted without real waiting.
        OpChannel::setLastPreviewTick(now - 501);
        ASSERT_FALSE(ch->previewStreamBlock(bytes.data(), bytes.size(), now));
        const auto &table = ch->getPreviewConverter().referencePhases();
        ASSERT_EQ(table.size(), size_t(scene.rows));
        EXPECT_EQ(table[0], s.table);
        EXPECT_EQ(table[11], s.table);
        const Zy::RawScanLine &raw = ch->getCurrentRawScanLine();
        ASSERT_EQ(raw.lineNumber(), line % scene.columns);
        // the distance is the phase less the reference and the offset
        const Zy::ScanLine sent = scene.line(line % scene.columns);
        // With five points to a section, row 0 lies in the first section and row 6 in the second,
        // so the offset between sections is covered as well.
        for (uint32_t row : {0u, 6u}) {
            const auto phase = uint32_t(std::lround(sent.point(row).distance * 1e-4 / Zy::ScanPtPhaseToDistV5::fineStep()));
            // A result that is not positive becomes distance 0, as the expectation below has it.
            const int64_t steps = int64_t(phase) - s.table - offset;
            EXPECT_EQ(Zy::ScanlineConverter::distanceOf(raw.point(row)),
                      Zy::metresToDistanceUnits(steps > 0 ? double(steps) * Zy::ScanPtPhaseToDistV5::fineStep() : 0.0))
                << "row " << row;
            EXPECT_EQ(Zy::ScanlineConverter::intensityOf(raw.point(row)), sent.point(row).intensity);
        }
        ++line;
    }

    // a second block within 500 ms is not converted
    const auto bytes = previewLine(scene, 1, R);
    ASSERT_FALSE(ch->previewStreamBlock(bytes.data(), bytes.size(), now + 400));
    EXPECT_NE(ch->getCurrentRawScanLine().lineNumber(), 1);
}

namespace {

// Lines [first, first + count) of the scene as the scan-data stream, one
// stream block per line, into a streamed file's writer.
void appendStreamLines(Scan2DataWriteInterfExt &w, const fake_scanner::ScanScene &scene, int first, int count)
{
    // One block per line, so that the number of blocks in a file equals the number of lines given,
    // which the timer test checks for the file it never shows.
    for (int i = first; i < first + count; ++i) {
        const std::vector<uint8_t> bytes = scene.streamLine(i);
        ASSERT_EQ(w.appendScanDataStream(bytes.data(), uint32_t(bytes.size())), 0);
    }
    // the writer's own thread has put them into the file
    ASSERT_EQ(w.drain(), 0);
}

// A streamed file queued in the channel's writers, its stream holding the
// scene's lines [first, first + count), still open.
Scan2DataWriteInterfExt *queueStreamedFile(OpChannel &channel, Zy::Scan2DataR *data, const std::string &path,
                                           const fake_scanner::ScanScene &scene, int first, int count)
{
    Scan2DataWriteInterfExt *w = channel.writerManager().createWriter();
    w->streamed = true;
    w->firstLine = first;
    w->continuation = first != 0;
    w->columnMode = 2;
    w->setScanData(data);
    EXPECT_EQ(w->open(Zy::String::fromUtf8(path)), 0);
    w->setGrid(uint32_t(scene.rows), uint32_t(scene.columns));
    // An opened file takes stream data only from here on, with its grid set beforehand. A count of
    // 0 leaves it queued and open with an empty stream.
    EXPECT_EQ(w->startAppend(), 0);
    appendStreamLines(*w, scene, first, count);
    return w;
}

// Column c of the grid holds line `line` of the scene (through the phase
// and back: within one step of 0.1 mm); -1: nothing.
void expectColumn(const Zy::Scan2DataR &data, int c, const fake_scanner::ScanScene &scene, int line)
{
    const int32_t *d = data.distance(uint32_t(c));
    ASSERT_TRUE(d);
    for (int row = 0; row < scene.rows; ++row) {
        // A line of -1 asks for distance 0 in all rows, the mark of a column that has not been
        // filled.
        const int32_t want = line < 0 ? 0 : scene.line(line).point(uint32_t(row)).distance;
        EXPECT_NEAR(d[row], want, 1) << "column " << c << " row " << row;
    }
}

} // namespace

// The live preview of a streamed scan reads the queued files back from the
// front, one writer at a time: with three queued, the front one not yet
// begun is closed unseen; a file whose stream has nothing new yet is tried
// again without a second set-up; a file whose stream ended is drawn whole
// (the picture equals one drawn from the file) and leaves the queue; a
// callback run while another runs does nothing; the busy mark is released
// on every path; an empty queue stops the timer.
TEST_F(ScanIntakeTest, TheLivePreviewTimerShowsQueuedStreamedFilesFromTheFront)
{
    Zy::SmartPtr<Zy::ScanPicture> picture(new Zy::ScanPicture(1, 1));
    host.pictures = {picture};
    fake_scanner::ScanScene scene;
    scene.columns = 8;
    scene.rows = 6;
    scene.sectionPoints = 4; // two sections a line
    prepare(2, scene.columns, scene.rows);
    ASSERT_EQ(picture->columns(), scene.columns);
    ScanWriteInterfaceManager &writers = channel->writerManager();
    // Clearing the writers on the next line would otherwise leave scanData without an owner that
    // this test knows of, and the three new writers still need it.
    const Zy::SmartPtr<Zy::Scan2DataR> held(scanData);
    writers.reset(); // the line road's writer: this scan is streamed
    const std::string a = folder.path + "/A.kvs", b = folder.path + "/B.kvs", c = folder.path + "/C.kvs";
    queueStreamedFile(*channel, scanData, a, scene, 0, 8);
    Scan2DataWriteInterfExt *second = queueStreamedFile(*channel, scanData, b, scene, 8, 8);
    ASSERT_EQ(second->close(), 0);
    Scan2DataWriteInterfExt *third = queueStreamedFile(*channel, scanData, c, scene, 16, 0);
    // Noted now, because the timer takes the writers out of the queue, while their numbers are
    // still compared after that.
    const int secondNumber = second->instanceNumber, thirdNumber = third->instanceNumber;
    RemoteOnlineVisTimer &timer = *channel->visTimer();
    // The timer is scheduled so that its stopping can be seen at the end; the test itself calls
    // onTimer() directly and does not depend on timing.
    timer.schedule();

    struct Step {
        const char *what;
        std::function<void()> before;
        size_t queued;                 // writers left after the call
        int lastWriter;                // the writer set up last
        std::vector<int> columnLines;  // line of the scene in columns 0, 1, ... (-1: empty)
    };
    const Step steps[] = {
        {"three queued: the front is closed unseen", {}, 2, -1, {-1, -1, -1}},
        {"two queued: the front is shown", {}, 2, secondNumber, {8, 9, 10}},
        {"its stream ended: drawn whole, it leaves", {}, 1, secondNumber, {8, 9, 10}},
        {"nothing new yet: tried again later", {}, 1, thirdNumber, {-1, -1, -1}},
        {"still nothing new", {}, 1, thirdNumber, {-1, -1, -1}},
        {"new lines are shown", [&] { appendStreamLines(*third, scene, 16, 2); }, 1, thirdNumber, {16, 17, -1}},
        {"a callback within a callback does nothing",
         [&] {
             appendStreamLines(*third, scene, 18, 1);
             host.onPictures = [&] {
                 host.onPictures = nullptr;
                 // The call comes from inside the running callback. It must return without
                 // choosing another writer, and the count of 2 shows both the outer call and the
                 // test's view of the busy mark while it runs.
                 const int before = timer.lastWriterNumber();
                 timer.onTimer();
                 EXPECT_EQ(timer.lastWriterNumber(), before);
                 EXPECT_EQ(timer.busyReferences(), 2);
             };
         },
         1, thirdNumber, {16, 17, 18}},
        {"closed: drawn whole, it leaves", [&] { ASSERT_EQ(third->close(), 0); }, 0, thirdNumber, {16, 17, 18}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.before)
            s.before();
        timer.onTimer();
        EXPECT_EQ(writers.size(), s.queued);
        EXPECT_EQ(timer.lastWriterNumber(), s.lastWriter);
        // One reference is the state of rest. A path that returned without letting go would show 2
        // here, and the timer would take itself for busy from then on.
        EXPECT_EQ(timer.busyReferences(), 1);
        for (size_t k = 0; k < s.columnLines.size(); ++k)
            expectColumn(*scanData, int(k), scene, s.columnLines[k]);
        if (std::string(s.what).find("drawn whole") == 0 || std::string(s.what).find("its stream ended") == 0) {
            // the picture shows exactly the file
            Zy::KvsReader r;
            r.open(s.queued == 1 ? b : c);
            Zy::PointSet fromFile;
            Zy::readScanFile(r, fromFile);
            Zy::ScanPicture expected(scene.columns, scene.rows);
            const Zy::MapColor map {0, 2047, {}};
            for (int k = 0; k < fromFile.sizeCols(); ++k)
                expected.drawColumn(fromFile, k, map);
            EXPECT_EQ(picture->snapshot(), expected.snapshot());
        }
    }
    EXPECT_EQ(host.count("unload"), 1u) << "once, when the scan's first shown file begins";
    // the file dropped unseen was closed whole, its stream kept
    Zy::KvsReader dropped;
    ASSERT_NO_THROW(dropped.open(a));
    // Its eight lines came as one block each, so nothing was lost when the timer closed the file
    // without showing it.
    EXPECT_EQ(dropped.streamBlockCount(), 8u);
    // the queue is empty: the timer stops
    timer.onTimer();
    EXPECT_FALSE(timer.isScheduled());
    EXPECT_EQ(timer.busyReferences(), 1);
    EXPECT_TRUE(host.errors.empty());
}
