// The automatic scanner test against the scanner peer over loopback, ticks
// of a few milliseconds: the resolution sequence, two scans with the
// parameters sent on each change and the scanner shut down without a
// question at the end, and Stop in the middle of a scan ending the worker.
#include "ConnectedInterface.h"

#include <FakeScanner.h>

#include <dialogs/DlgScannerTest.h>
#include <dialogs/ScannerDialogs.h>
#include <plugin/ScanPluginRegistration.h>

#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <filesystem>

using namespace scantest;
namespace fs = std::filesystem;

namespace {

struct Registered {
    Registered() { Zy::ScanPluginRegistration::registerAll(); }
    ~Registered() { Zy::ScanPluginRegistration::unregisterAll(); }
};

// Ticks of 2 ms for one test.
struct FastTicks {
    FastTicks() { Zy::ScannerTestProcess::setDefaultTick(std::chrono::milliseconds(2)); }
    ~FastTicks() { Zy::ScannerTestProcess::setDefaultTick(std::chrono::milliseconds(1000)); }
};

// A scanner that records `scene` into a scan folder of its own.
struct ScanningPeer {
    explicit ScanningPeer(const fake_scanner::ScanScene &scene)
    {
        fs::create_directories(scans);
        auto p = fake_scanner::defaultParameters();
        p.set(0, 22, scans.string());
        scanner.setParameters(p);
        scanner.setScanScene(scene);
    }
    fake_scanner::FakeScanner scanner;
    const bool listening = scanner.listen(0);
    QTemporaryDir folder;
    const fs::path scans = fs::path(folder.path().toStdString()) / "scans";
};

Zy::DlgScannerTest *openTestDialog()
{
    ScannerDialogs dialogs;
    if (!dialogs.openScannerTest(nullptr))
        return nullptr;
    for (Zy::DlgBase *d : Zy::DlgBase::instances())
        if (auto *dlg = dynamic_cast<Zy::DlgScannerTest *>(d))
            return dlg;
    return nullptr;
}

std::vector<std::string> named(fake_scanner::FakeScanner &s, const std::string &name)
{
    std::vector<std::string> out;
    for (const auto &r : s.received())
        if (r.name == name)
            out.push_back(r.text);
    return out;
}

int triggerOf(const fake_scanner::Received &r)
{
    const std::string text(r.payload.begin(), r.payload.end());
    const auto p = Zy::ScannerParamText::parse(text.substr(0, text.find("ScannerParamUseInstruction")));
    return p ? Zy::ScannerHW::from(*p).triggerSubsample : -1;
}

} // namespace

TEST(DlgScannerTest, NextResolutionWalksTheSwitchedOnesAndWraps)
{
    Registered registered;
    Zy::DlgScannerTest dlg(nullptr, Zy::DlgTemplate {Zy::DlgScannerTest::Class()->getName(), 0},
                           Zy::getResourceModule(), 100);
    struct Row { std::vector<int> on; int current; int next; };
    const Row rows[] = {
        {{}, -1, 4}, {{}, 4, 4}, {{}, 10, 10},             // nothing on: 1/4 from the start, then it stays
        {{4}, -1, 4}, {{4}, 4, 4},                          // one on: it stays
        {{10}, 4, 10}, {{10}, 10, 10},
        {{1, 10, 20}, -1, 1}, {{1, 10, 20}, 1, 10}, {{1, 10, 20}, 10, 20}, {{1, 10, 20}, 20, 1}, // wraps after 64
        {{2, 5}, 3, 5}, {{2, 5}, 64, 2},                    // a current value without a switch
    };
    for (const Row &r : rows) {
        for (int d : Zy::DlgScannerTest::Resolutions)
            dlg.setResolution(d, false);
        for (int d : r.on)
            dlg.setResolution(d, true);
        EXPECT_EQ(dlg.nextResolution(r.current), r.next) << r.current << " with " << r.on.size() << " on";
    }
}

TEST(DlgScannerTest, TwoScansAtTheChosenResolutionsThenShutdownWithoutAQuestion)
{
    Registered registered;
    FastTicks ticks;
    fake_scanner::ScanScene scene;
    scene.columns = 12;
    scene.rows = 10;
    scene.end = fake_scanner::ScanScene::End::Completed;
    ScanningPeer peer(scene);
    ASSERT_TRUE(peer.listening);
    ConnectedInterface connected(peer.scanner, true);
    ASSERT_TRUE(connected.waitUntilIdle(peer.scanner));
    peer.scanner.clearReceived();
    int questions = 0;
    const auto previous = Zy::setMessageBoxResponder([&](const Zy::String &, const Zy::String &, unsigned) {
        ++questions;
        return Zy::IDNO;
    });

    Zy::DlgScannerTest *dlg = openTestDialog();
    ASSERT_TRUE(dlg);
    auto *start = dlg->findChild<QAbstractButton *>(QStringLiteral("36957"));
    auto *stop = dlg->findChild<QAbstractButton *>(QStringLiteral("36958"));
    ASSERT_TRUE(start && stop);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    dlg->findChild<QCheckBox *>(QStringLiteral("36963"))->setChecked(true); // 1/10 besides 1/4
    dlg->findChild<QLineEdit *>(QStringLiteral("36956"))->setText(QStringLiteral("0"));
    dlg->findChild<QLineEdit *>(QStringLiteral("37022"))->setText(QStringLiteral("2 scans"));
    dlg->findChild<QCheckBox *>(QStringLiteral("37023"))->setChecked(true);
    start->click();
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());

    ASSERT_TRUE(waitFor([&] { return !named(peer.scanner, "Shutdown").empty(); }, 20000));
    EXPECT_EQ(named(peer.scanner, "ScanStart").size(), 2u);
    // 1/4 before the first scan, 1/10 before the second, 1/4 again after it
    std::vector<int> triggers;
    for (const auto &r : peer.scanner.received())
        if (r.name == "Parameter")
            triggers.push_back(triggerOf(r));
    EXPECT_EQ(triggers, (std::vector<int> {4, 10, 4}));
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    dlg->closeDialog();
    Zy::setMessageBoxResponder(previous);
}

// Stop may come while the channel's thread still sets the scan up (its file
// being opened): the stop keeps the scan once that open has ended.
TEST(DlgScannerTest, StopDuringAScanEndsTheWorkerAtOnceWithoutTheFinish)
{
    Registered registered;
    FastTicks ticks;
    fake_scanner::ScanScene scene;
    scene.columns = 12;
    scene.rows = 10;
    scene.end = fake_scanner::ScanScene::End::Completed;
    ScanningPeer peer(scene);
    peer.scanner.setScanScene(scene, std::chrono::milliseconds(-1)); // lines held: the scan runs on
    ConnectedInterface connected(peer.scanner, true);
    ASSERT_TRUE(connected.waitUntilIdle(peer.scanner));
    Zy::DlgScannerTest *dlg = openTestDialog();
    ASSERT_TRUE(dlg);
    dlg->findChild<QCheckBox *>(QStringLiteral("37023"))->setChecked(true); // shutdown: must not happen
    dlg->OnStart();
    Zy::ScannerTestProcess *process = dlg->process();
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitFor([&] { return process->state() == Zy::ScannerTestProcess::WaitIdle; }));
    dlg->OnStop(); // joins the worker: no forced end, no message
    EXPECT_EQ(dlg->process(), nullptr);
    EXPECT_TRUE(dlg->findChild<QAbstractButton *>(QStringLiteral("36957"))->isEnabled());
    ASSERT_TRUE(peer.scanner.waitForCommand("ScanStop"));
    sentUpToProbe(peer.scanner);
    EXPECT_TRUE(named(peer.scanner, "Shutdown").empty());
    dlg->closeDialog();
}
