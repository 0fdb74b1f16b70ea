// The interface with the real channel layer against the scanner peer, over
// loopback only.
#include "ConnectedInterface.h"
#include "ScanTestSupport.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>
#include <ZyScanAppInterf_requests.h>

#include <Common/ScanAppChannelHost.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <zylib/ui/MessageBox.h>
#include <zylib/ui/StatusText.h>

#include "../recording/GPSData.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>

#include <QTemporaryDir>

using namespace scantest;
using Zy::AppSettings;
using Zy::ScanAppInterf;

TEST(ScannerConnection, TheStartedChannelReachesTheScannerAndItsRepliesReachTheRecords)
{
    PrivateSettings dir;
    // A workspace is open, so the model lock the channel takes is a real one.
    Zy::Models::instance()->newContext(Zy::String(u"test"), true);
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    Zy::ModuleStatusText status;
    status.status = {1, 2, 3, 4, 5};
    status.parameterStatus.assign(25, 1);
    status.revision = {"a", "b", "c", "d", "e"};
    scanner.setModuleStatus(status);

    const Zy::RegKeys key = dir.key();
    ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1")));
    ASSERT_TRUE(key.setDword(Zy::String(u"RemotePort"), uint32_t(scanner.port())));

    ASSERT_TRUE(key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));
    auto *control = new Zy::ConnectorChannelControl(Zy::ChannelConnector::the());
    ScanAppInterf app{std::unique_ptr<Zy::ScanChannelControl>(control)};
    app.init(true);
    app.startChannels(true);

    ASSERT_TRUE(scanner.waitForConnections(1));
    ASSERT_TRUE(waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; }))
        << "state " << app.getOperationState();
    // The record is shared with the channel's thread: read it under the model lock.
    const auto locked = [](const std::function<bool()> &read) {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        return read();
    };
    ASSERT_TRUE(waitFor([&] {
        return locked([&] { return app.getModuleStatus()->getRevision(4) == Zy::String(u"e"); });
    }));
    locked([&] {
        EXPECT_EQ(app.getModuleStatus()->getStatus(4), 5);
        EXPECT_EQ(app.getModuleStatus()->getRevision(1), Zy::String(u"b"));
        return true;
    });
    EXPECT_TRUE(::firstOpChannel()) << "the connector makes the plug-in's channels";
    EXPECT_GE(app.getConnectionCount(), 1);

    // A raw-data transfer started from idle: the scanner's data lands in the
    // file, "ReadDataDone" closes it and the interface is idle again (not
    // left in testing: nothing would end that).
    const std::string rawData = (std::filesystem::path(dir.path().toStdString()) / "raw.txt").string();
    std::vector<uint8_t> point(18, 0);
    point[0] = 0x10; // distance 16
    point[4] = 7;    // reflection 7
    point[6] = 1, point[8] = 2, point[10] = 3;
    scanner.setRawData({0x8001, 12, 34}, point);
    app.startDataTransfer({rawData, 10, 20, 30});
    ASSERT_TRUE(scanner.waitForCommand("Test"));
    ASSERT_TRUE(waitFor([] { return ::firstOpChannel() && !::firstOpChannel()->isRawDataFileOpen(); }));
    EXPECT_EQ(app.getOperationState(), ScanAppInterf::StateIdle);
    std::ifstream in(rawData);
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(dump.find("--- Section FIFO: 3 items ---\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("32769\n1) 12 2) 34 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("--- Section ScanPoint Data: 1 items ---\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1) 7 1 2 3 16\n"), std::string::npos) << dump;

    // Switching automatic connection off disconnects.
    app.getSettings()->setInt(AppSettings::TokOperationMode, 0);
    EXPECT_TRUE(scanner.waitForDisconnect());
    EXPECT_EQ(control->numChannels(), 0);
    app.exit();
    EXPECT_EQ(control->contactPort(), 0);
}

TEST(ScannerConnection, ErrorsOfRequestsGoTheWayOfChannelErrors)
{
    std::vector<Zy::ChannelExceptionPtr> reported;
    Zy::ChannelConnector::the().setExceptionReporter([&](const Zy::ChannelExceptionPtr &e) { reported.push_back(e); });
    const auto e = Zy::makeChannelException(Zy::ChannelCode::Failed, {}, "Failed to find a scanner.");
    Zy::ScanAppChannelHost().reportException(e);
    Zy::ChannelConnector::the().setExceptionReporter({});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], e);
}


TEST(ScannerConnection, SensorStatusAndTestRepliesReachTheRecordsAndTheStatusBar)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner);
    ScanAppInterf &app = c.app;
    ASSERT_TRUE(c.waitUntilIdle(scanner));

    // A GPS reading: the measurement host is made on first use and takes it.
    EXPECT_EQ(app.getGPSData(), nullptr);
    ASSERT_TRUE(scanner.sendCommand("GPSData ($GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47)"));
    ASSERT_TRUE(waitFor([&] { return c.locked([&] { return app.getGPSData() != nullptr; }); }));
    c.locked([&] {
        Zy::GPSData *gps = app.getGPSData();
        EXPECT_NEAR(gps->attr<Zy::DoubleAttr>(Zy::GPSData::TokLatitude)->getValue(), 48.1173, 1e-4);
        EXPECT_EQ(gps->attr<Zy::IntAttr>(Zy::GPSData::TokSatellites)->getValue(), 8);
        EXPECT_EQ(app.getGPSMeasureHost()->getName(), Zy::String(u"GPSMeasureHost"));
        return 0;
    });
    EXPECT_FALSE(c.reported(3)) << "a valid reading is not refused";

    // Parameters sent: the scanner's acknowledgement reaches the status bar.
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, ScanAppRequests::StorageToken, c.dir.path().toStdString());
    const auto shown = Zy::StatusText::count();
    ASSERT_TRUE(app.sendParameter(parameters));
    ASSERT_TRUE(waitFor([&] {
        return Zy::StatusText::count() > shown &&
               Zy::StatusText::current() == Zy::String(u"Parameter accepted by the scanner.");
    }));

    // Compensation data offered by the scanner is refused (code 3).
    ASSERT_TRUE(scanner.sendCommand("CalibData ()"));
    ASSERT_TRUE(waitFor([&] { return c.reported(3); }));

    // Test results end the test; a failure is told in a box with the error
    // icon, a success with a text goes to the status bar.
    struct Box {
        std::string text;
        unsigned type;
    };
    std::vector<Box> boxes;
    auto previous = Zy::setMessageBoxResponder([&](const Zy::String &text, const Zy::String &, unsigned type) {
        boxes.push_back({text.toUtf8(), type});
        return Zy::IDOK;
    });
    struct Table {
        int code;
        std::string text;
        std::string box;       // empty: none
        unsigned icon;
        std::string status;    // empty: no new status text
    } cases[] = {
        {2, "X", "Scanner Test Result: 'X'", Zy::MB_ICONERROR, ""},
        {1, "motor\\tslow", "Scanner Test Result: 'motor\tslow'", Zy::MB_ICONINFORMATION, ""},
        {0, "all fine", "", 0, "all fine"},
        {0, "", "", 0, ""},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.code);
        boxes.clear();
        scanner.setTestResult(t.code, t.text);
        app.updateOperationState(ScanAppInterf::EvTestStarted);
        ASSERT_EQ(app.getOperationState(), ScanAppInterf::StateTesting);
        const auto before = Zy::StatusText::count();
        ASSERT_TRUE(::firstOpChannel());
        ::firstOpChannel()->scanTest(5);
        ASSERT_TRUE(waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; }));
        if (!t.box.empty()) {
            ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
            EXPECT_EQ(boxes[0].text, t.box);
            EXPECT_EQ(boxes[0].type & 0xF0u, t.icon);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        if (!t.status.empty())
            EXPECT_EQ(Zy::StatusText::current().toUtf8(), t.status);
        else
            EXPECT_EQ(Zy::StatusText::count(), before);
    }
    Zy::setMessageBoxResponder(previous);
}

TEST(ScannerConnection, AScannerThatStopsAnsweringIsShownAsLost)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner);
    ScanAppInterf &app = c.app;
    ASSERT_TRUE(c.waitUntilIdle(scanner));

    // A round trip after the start: every answer to the start's requests is in.
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, ScanAppRequests::StorageToken, c.dir.path().toStdString());
    const auto shown = Zy::StatusText::count();
    ASSERT_TRUE(app.sendParameter(parameters));
    ASSERT_TRUE(waitFor([&] { return Zy::StatusText::count() > shown; }));

    // The scanner hangs with the connection open; the next request finds it
    // out (a short reply time-out keeps the test quick).
    Zy::ChannelConnector::the().setReplyTimeout(std::chrono::milliseconds(300));
    scanner.setSilent(true);
    ASSERT_TRUE(app.requestParam());
    ASSERT_TRUE(waitFor([&] {
        return app.getOperationState() == ScanAppInterf::StateDisconnected ||
               app.getOperationState() == ScanAppInterf::StateConnecting;
    }, 5000)) << "state " << app.getOperationState();
    // It reconnects and, once the scanner answers again, is connected again.
    Zy::ChannelConnector::the().setReplyTimeout(std::chrono::milliseconds(10000));
    scanner.setSilent(false);
    ASSERT_TRUE(scanner.waitForConnections(2));
    ASSERT_TRUE(waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; }));
}

// Parameters sent with a use instruction (as an import sends them): the
// scanner keeps the parameter record only, so what it answers on the next
// connection is one record the plug-in reads without complaint.
TEST(ScannerConnection, ParametersSentWithAnInstructionComeBackAsOneRecord)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner);
    ScanAppInterf &app = c.app;
    ASSERT_TRUE(c.waitUntilIdle(scanner));

    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, ScanAppRequests::StorageToken, c.dir.path().toStdString());
    parameters.set(0, 24, "Imported");
    Zy::ScannerParamText instruction;
    instruction.set(0, 1, 1);
    scanner.clearReceived();
    ASSERT_TRUE(app.sendParameter(parameters, instruction));
    ASSERT_TRUE(scanner.waitForCommand("Parameter"));
    const auto sent = scanner.received();
    const auto it = std::find_if(sent.begin(), sent.end(), [](const auto &r) { return r.name == "Parameter"; });
    ASSERT_NE(it, sent.end());
    const std::string payload(it->payload.begin(), it->payload.end());
    const std::string record = parameters.write();
    ASSERT_EQ(payload.substr(0, record.size()), record);
    ASSERT_GT(payload.size(), record.size()) << "the instruction follows the record";
    EXPECT_EQ(scanner.parameters(), record);
    EXPECT_TRUE(scanner.errors().empty());

    // The next connection asks for the parameters again: no complaint (17).
    scanner.dropConnection();
    ASSERT_TRUE(scanner.waitForConnections(2));
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    sentUpToProbe(scanner); // every answer of the new connection's start is in
    const std::vector<int> codes = c.reportedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 17), 0);
    c.locked([&] {
        const Zy::RecordValue *name = app.getScannerParam()->values().get(0, 24);
        EXPECT_TRUE(name && name->toText() == "Imported");
        return 0;
    });
}

// With "ParamBackupPath" set, the set the scanner sends on connecting and the
// set it accepts later are kept in that file (a folder takes the file
// "ScannerParam.txt"); unset, nothing is written anywhere; a backup that
// cannot be written says why and changes nothing else.
TEST(ScannerConnection, TheParameterBackupKeepsTheSetsTheScannerSendsAndAccepts)
{
    const QTemporaryDir work;
    const std::string here = work.path().toStdString();
    const struct Case {
        const char *what;
        std::string setting; // empty: unset
        std::string file;    // where the backup lands; empty: nowhere
    } cases[] = {
        {"a folder", here + "/backup", here + "/backup/ScannerParam.txt"},
        {"a file", here + "/site-params.txt", here + "/site-params.txt"},
        {"unset", "", ""},
        {"in a missing folder", here + "/gone/params.txt", ""},
    };
    std::filesystem::create_directories(here + "/backup");
    const auto read = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto filesUnder = [&] {
        std::vector<std::string> files;
        for (const auto &e : std::filesystem::recursive_directory_iterator(here))
            if (e.is_regular_file())
                files.push_back(e.path().string());
        return files;
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        for (const std::string &f : filesUnder())
            std::filesystem::remove(f);
        // what the program tells the user
        struct Said {
            Said()
            {
                Zy::ExceptionManager::the().setReporter([this](const Zy::ExceptionList &list) {
                    std::lock_guard lock(mutex);
                    for (const auto &e : list)
                        texts.push_back(e->getText().toUtf8());
                });
            }
            ~Said() { Zy::ExceptionManager::the().setReporter(nullptr); }
            std::mutex mutex;
            std::vector<std::string> texts;
        } said;
        fake_scanner::FakeScanner scanner;
        ASSERT_TRUE(scanner.listen(0));
        auto parameters = fake_scanner::defaultParameters();
        parameters.set(0, 22, here); // a scan folder that exists: no prompt
        parameters.set(0, 24, "Hall");
        scanner.setParameters(parameters);
        ConnectedInterface c(scanner, false, [&](const Zy::RegKeys &key) {
            key.setKey(Zy::String(u"ParamBackupPath"), Zy::String::fromUtf8(t.setting));
        });
        ASSERT_TRUE(c.waitUntilIdle(scanner));
        const auto holdsName = [&](const char *name) {
            return !t.file.empty() && read(t.file).find(std::string("24=\"") + name + "\"") != std::string::npos;
        };
        if (!t.file.empty()) {
            EXPECT_TRUE(waitFor([&] { return holdsName("Hall"); })) << read(t.file);
        }

        // a set the scanner accepts replaces the backup
        parameters.set(0, 24, "Yard");
        ASSERT_TRUE(c.app.sendParameter(parameters, std::nullopt));
        ASSERT_TRUE(waitFor([&] {
            return c.locked([&] {
                return c.app.getScannerParam()->noticeAttr()->getValue() ==
                       Zy::AttrStrings::key(ReasonParamAcknowledged);
            });
        }));
        if (!t.file.empty()) {
            EXPECT_TRUE(waitFor([&] { return holdsName("Yard"); })) << read(t.file);
            EXPECT_EQ(filesUnder(), std::vector<std::string> {t.file});
        } else {
            EXPECT_EQ(filesUnder(), std::vector<std::string> {});
            EXPECT_FALSE(std::filesystem::exists("ScannerParam.txt")) << "nothing beside the program either";
        }
        std::lock_guard lock(said.mutex);
        if (t.setting.empty() || !t.file.empty()) {
            EXPECT_EQ(said.texts, std::vector<std::string> {});
        } else {
            // each set that could not be kept says where it should have gone
            EXPECT_EQ(said.texts.size(), 2u);
            for (const std::string &s : said.texts)
                EXPECT_NE(s.find(t.setting), std::string::npos) << s;
        }
    }
}

// Bit 0 of value 23 of the scanner's parameters says the scanner stores its
// scans itself; the other bits say nothing about it. The set comes over the
// connection; a "LocalScanStart" sets the bit when the set did not say so.
TEST(ScannerConnection, BitZeroOfValue23SaysTheScannerStoresItsScans)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    Zy::ScanAppChannelHost host;
    const auto value23 = [&] {
        return c.locked([&] {
            const Zy::RecordValue *v = c.app.getScannerParam()->values().get(0, 23);
            return v ? std::optional<int64_t>(v->toInt()) : std::nullopt;
        });
    };
    const auto onScanner = [&] { return c.locked([&] { return host.isScannerParamLocalStorage(); }); };
    // the scanner's set without value 23
    ASSERT_FALSE(value23());
    EXPECT_FALSE(onScanner()) << "value 23 missing";

    const struct {
        int64_t value;
        bool onScanner;
    } rows[] = {{1, true}, {0, false}, {6, false}, {7, true}, {0x100, false}, {-1, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value);
        auto parameters = fake_scanner::defaultParameters();
        parameters.set(0, 23, r.value);
        scanner.setParameters(parameters);
        ASSERT_TRUE(scanner.sendParameters());
        ASSERT_TRUE(waitFor([&] { return value23() == r.value; }));
        EXPECT_EQ(onScanner(), r.onScanner);
    }

    // A scan begins on the scanner while its set says 6: bit 0 is added.
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, 23, 6);
    scanner.setParameters(parameters);
    ASSERT_TRUE(scanner.sendParameters());
    ASSERT_TRUE(waitFor([&] { return value23() == 6; }));
    ASSERT_TRUE(scanner.sendCommand("LocalScanStart (\"LocalScan\";10;)"));
    ASSERT_TRUE(waitFor([&] { return value23() == 7; }));
    EXPECT_TRUE(onScanner());
}
