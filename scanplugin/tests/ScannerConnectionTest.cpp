// The interface with the real channel layer against the scanner peer, over
// loopback only.
#include "ScanTestSupport.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>
#include <ZyScanAppInterf_requests.h>

#include <Common/ScanAppChannelHost.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <filesystem>
#include <functional>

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

    // A raw-data transfer started from idle puts the interface into testing.
    const std::string rawData = (std::filesystem::path(dir.path().toStdString()) / "raw.txt").string();
    Zy::ScanAppChannelHost host;
    ScanAppRequests(host, Zy::ChannelConnector::the()).startDataTransfer({rawData, 10, 20, 30});
    EXPECT_EQ(app.getOperationState(), ScanAppInterf::StateTesting);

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
