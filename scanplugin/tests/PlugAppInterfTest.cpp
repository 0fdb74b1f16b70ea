// The plug-in's user-interface layer: which scans unload before a new one,
// where new scan files go, and the questions of the scan and camera
// procedures (answered through the program's message-box road).
#include "ScanTestSupport.h"

#include <plugin/ScanPlugin.h>

#include <OpChannelEx.h>
#include <ScanWriteInterfaceManager.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace scantest;
using Zy::CScanPlugin;
using Zy::PlugAppInterf;
using Zy::PtSetObject;

namespace {

class PlugAppInterfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Zy::Models::instance()->newContext(Zy::String(u"plug"), true, true);
        // The plug-in initialises itself, as when the program loads it.
        plugin = std::make_unique<CScanPlugin>(std::make_unique<RecordingChannels>(channels));
    }
    void TearDown() override
    {
        plugin->exit();
        Zy::setMessageBoxResponder({});
    }
    // A scan in the workspace's scans folder; loaded at `loadTime` (s) when
    // not negative, without points otherwise.
    Zy::SmartPtr<PtSetObject> addScan(const char *name, double loadTime)
    {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        Zy::SmartPtr<PtSetObject> obj(new PtSetObject(Zy::String(name)));
        if (loadTime >= 0) {
            Zy::SmartPtr<Zy::Scan2DataR> points(new Zy::Scan2DataR());
            points->loadTime = loadTime;
            obj->getScanDataInterf()->setPointSet(points.get());
        }
        Zy::findScansFolder(*plugin->getModelRoot(), true)->addChild(obj.get(), Zy::Object::MakeNameUnique);
        return obj;
    }
    // The scan being recorded: a writer with its scan data, the current scan.
    void startRecording()
    {
        writer = new Scan2DataWriteInterfExt();
        Zy::SmartPtr<Zy::Scan2DataR> data(new Zy::Scan2DataR());
        writer->setScanData(data.get());
        recorded = addScan("recorded", -1);
        recorded->getScanDataInterf()->setPointSet(data.get());
        plugin->setCurrentScan(writer.get());
    }
    std::vector<std::string> loadedNames()
    {
        std::vector<std::string> out;
        for (const auto &s : PlugAppInterf::collectLoadedScans(*plugin->getModelRoot()))
            out.push_back(s->getName().toUtf8());
        return out;
    }

    PrivateSettings settings;
    std::shared_ptr<RecordingChannels::Shared> channels = std::make_shared<RecordingChannels::Shared>();
    std::unique_ptr<CScanPlugin> plugin;
    Zy::SmartPtr<Scan2DataWriteInterfExt> writer;
    Zy::SmartPtr<PtSetObject> recorded;
};

} // namespace

TEST(PlugAppInterf, LoadTimeOrderAndUnloadCount)
{
    Zy::SmartPtr<PtSetObject> none(new PtSetObject(Zy::String(u"none")));
    auto loadedAt = [](double t) {
        Zy::SmartPtr<PtSetObject> o(new PtSetObject(Zy::String(u"scan")));
        Zy::SmartPtr<Zy::Scan2DataR> points(new Zy::Scan2DataR());
        points->loadTime = t;
        o->getScanDataInterf()->setPointSet(points.get());
        return o;
    };
    const auto early = loadedAt(100), late = loadedAt(200), same = loadedAt(100);
    const struct {
        const PtSetObject *a, *b;
        bool before;
    } order[] = {
        {early.get(), late.get(), true},   {late.get(), early.get(), false}, {early.get(), same.get(), false},
        // without points a scan counts as loaded at 0: a strict weak order
        {nullptr, early.get(), true},      {early.get(), nullptr, false},    {none.get(), nullptr, false},
        {nullptr, nullptr, false},         {none.get(), late.get(), true},
    };
    for (const auto &o : order)
        EXPECT_EQ(PlugAppInterf::sortScanToLoadTime(o.a, o.b), o.before);

    // a stable sort keeps equal scans in tree order
    std::vector<Zy::SmartPtr<PtSetObject>> scans {late, early, none, same};
    std::stable_sort(scans.begin(), scans.end(),
                     [](const auto &a, const auto &b) { return PlugAppInterf::sortScanToLoadTime(a.get(), b.get()); });
    EXPECT_EQ(scans, (std::vector<Zy::SmartPtr<PtSetObject>> {none, early, same, late}));

    const struct {
        int loaded, maxScans, unload;
    } counts[] = {
        {0, 2, 0}, {1, 2, 0}, {2, 2, 1}, {2, 3, 0}, {3, 3, 1}, {5, 3, 3},
        // no limit worth the name: never more than the loaded ones
        {2, 0, 2}, {2, -4, 2}, {0, 0, 0},
    };
    for (const auto &c : counts)
        EXPECT_EQ(PlugAppInterf::scansToUnload(c.loaded, c.maxScans), c.unload) << c.loaded << " " << c.maxScans;
}

TEST_F(PlugAppInterfTest, TheScansLoadedEarliestUnloadBeforeANewScan)
{
    addScan("b", 300);
    addScan("a", 100);
    addScan("never loaded", -1);
    addScan("c", 200);
    startRecording();
    Zy::AppSettings *s = plugin->getSettings();

    // "View Scans while recording" off: nothing unloads
    s->setInt(Zy::AppSettings::TokScanMode, 4);
    s->setInt(Zy::AppSettings::TokMaxScans, 2);
    EXPECT_EQ(plugin->unloadOldScans(), nullptr);
    EXPECT_EQ(loadedNames(), (std::vector<std::string> {"b", "a", "c", "recorded"}));

    // on: with the new scan at most 2 stay, so the two earliest of three go
    s->setInt(Zy::AppSettings::TokScanMode, 2);
    plugin->unloadOldScans();
    EXPECT_EQ(loadedNames(), (std::vector<std::string> {"b", "recorded"}));

    // MaxScans 0 unloads every loaded scan but never the one being recorded
    s->setInt(Zy::AppSettings::TokMaxScans, 0);
    plugin->unloadOldScans();
    EXPECT_EQ(loadedNames(), (std::vector<std::string> {"recorded"}));
}

TEST_F(PlugAppInterfTest, BeforeAStreamedFileOnlyScansWithALoadTimeCount)
{
    addScan("b", 300);
    addScan("not yet shown", 0); // points, but no load time: neither counted nor unloaded
    addScan("a", 100);
    // completed (so it has its load time) before its first file is shown:
    // the scan to come, never counted nor unloaded
    const Zy::SmartPtr<PtSetObject> shown = addScan("shown", 400);
    const auto *shownData = dynamic_cast<const Zy::Scan2DataR *>(shown->getPointSet());
    Zy::AppSettings *s = plugin->getSettings();
    const struct {
        int scanMode, maxScans;
        std::vector<std::string> loaded;
    } steps[] = {
        // "View Scans while recording" off (the inclinometer calibration
        // records so): every recorded scan stays, as on the line road
        {4, 1, {"b", "not yet shown", "a", "shown"}},
        {0, -1, {"b", "not yet shown", "a", "shown"}},
        {2, 3, {"b", "not yet shown", "a", "shown"}}, // 2 + 1 = 3 may stay
        {6, 2, {"b", "not yet shown", "shown"}},      // the earlier one goes
        {2, -1, {"not yet shown", "shown"}},          // never more than the counted ones
    };
    for (const auto &step : steps) {
        s->setInt(Zy::AppSettings::TokScanMode, step.scanMode);
        s->setInt(Zy::AppSettings::TokMaxScans, step.maxScans);
        plugin->unloadScansBeyondLimit(shownData);
        EXPECT_EQ(loadedNames(), step.loaded) << step.scanMode << " " << step.maxScans;
    }
}

TEST_F(PlugAppInterfTest, CompletingTheScanNamesItAfterItsFile)
{
    EXPECT_FALSE(plugin->completeCurrentScan()) << "no current scan";
    startRecording();
    QTemporaryDir dir;
    const QString file = dir.path() + "/Scan007.kvs";
    ASSERT_EQ(writer->open(Zy::String(file)), 0);
    ASSERT_EQ(writer->close(), 0);
    Zy::Mat4d<double> moved = Zy::Mat4d<double>::identity();
    moved.m[12] = 5;
    recorded->setTrafoOut(moved);
    EXPECT_TRUE(plugin->completeCurrentScan());
    EXPECT_EQ(recorded->getName(), Zy::String(u"Scan007"));
    EXPECT_EQ(recorded->getTrafoOut().m[12], 0);
    EXPECT_EQ(recorded->getFilePath().toQString(), file) << "an unloaded scan reloads from its file";
    EXPECT_GT(writer->getScanData()->loadTime.load(), 0) << "completed scans unload in the order they were made";
}

TEST_F(PlugAppInterfTest, NewScanFilesGoBesideASavedWorkspace)
{
    QTemporaryDir dir;
    const Zy::String configured(u"/configured/scans");
    Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    const struct {
        QString workspace;
        QString expected;
    } cases[] = {
        {"", "/configured/scans"},                         // not saved yet
        {dir.path() + "/site.kvw", dir.path() + "/Scans"}, // saved: its own folder, made
        {dir.path() + "/site.KVW", dir.path() + "/Scans"},
        {dir.path() + "/site.txt", "/configured/scans"}, // not a workspace file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.workspace.toStdString());
        ctx->setFilePath(Zy::String(c.workspace));
        EXPECT_EQ(plugin->resolveScanFilePath(configured).toQString(), c.expected);
    }
    EXPECT_TRUE(QDir(dir.path() + "/Scans").exists());
}

TEST_F(PlugAppInterfTest, QuestionsOfTheScanAndCameraProcedures)
{
    struct Asked {
        QString text;
        unsigned type;
    };
    std::vector<Asked> asked;
    int answer = Zy::IDYES;
    Zy::setMessageBoxResponder([&](const Zy::String &text, const Zy::String &, unsigned type) {
        asked.push_back({text.toQString(), type});
        return answer;
    });
    const struct {
        const char *what;
        std::function<bool()> ask;
        int answer;
        bool result;
        QString text;
        unsigned type;
    } cases[] = {
        {"keep", [&] { return plugin->askDiscardIncompleteScan(); }, Zy::IDYES, false,
         "The scan was stopped. Do you want to keep the incomplete scan?", Zy::MB_YESNO | Zy::MB_ICONQUESTION},
        {"drop", [&] { return plugin->askDiscardIncompleteScan(); }, Zy::IDNO, true,
         "The scan was stopped. Do you want to keep the incomplete scan?", Zy::MB_YESNO | Zy::MB_ICONQUESTION},
        {"retry", [&] { return plugin->askCameraRetry(); }, Zy::IDYES, true,
         "Cannot connect to digital camera. If you want to retry, please switch the camera off and on again.",
         Zy::MB_YESNO | Zy::MB_ICONQUESTION},
        {"no retry", [&] { return plugin->askCameraRetry(); }, Zy::IDNO, false,
         "Cannot connect to digital camera. If you want to retry, please switch the camera off and on again.",
         Zy::MB_YESNO | Zy::MB_ICONQUESTION},
        {"park", [&] { return plugin->askTripodPosition(true); }, Zy::IDOK, true,
         "Please wind up the tripod and move the camera into its parking position.", Zy::MB_OK},
        {"operate", [&] { return plugin->askTripodPosition(false); }, Zy::IDNO, false,
         "Please wind down the tripod and move the camera into its operating position.",
         Zy::MB_YESNO | Zy::MB_ICONQUESTION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        answer = c.answer;
        EXPECT_EQ(c.ask(), c.result);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, c.text);
        EXPECT_EQ(asked[0].type & 0xFF, c.type);
    }
    // the plain interface asks nothing
    Zy::ScanAppInterf &plain = *plugin;
    EXPECT_FALSE(plain.ScanAppInterf::askDiscardIncompleteScan());
    EXPECT_FALSE(plain.ScanAppInterf::askCameraRetry());
}

// The recording asks from the channel's thread: the real box appears on the
// user-interface thread and the user's click is the answer.
TEST_F(PlugAppInterfTest, TheStoppedScansQuestionIsARealBoxForTheChannelsThread)
{
    for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
        std::atomic<int> answer {-1};
        std::thread channel([&] { answer = plugin->askDiscardIncompleteScan() ? 1 : 0; });
        // the box runs its own loop: a timer inside it plays the user
        QString seen;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->button(button)) {
                    seen = box->text();
                    box->button(button)->click();
                }
        });
        user.start(20);
        const bool answered = waitFor([&] { return answer.load() >= 0; });
        channel.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(seen, "The scan was stopped. Do you want to keep the incomplete scan?");
        EXPECT_EQ(answer.load(), button == QMessageBox::No ? 1 : 0) << "no drops the scan";
    }
}

TEST_F(PlugAppInterfTest, ItsChannelsShowTheirProgress)
{
    auto factory = plugin->createChannelFactory();
    ASSERT_TRUE(factory);
    auto channel = factory->createChannel(nullptr);
    auto *ex = dynamic_cast<OpChannelEx *>(channel.get());
    ASSERT_TRUE(ex);
    EXPECT_TRUE(ex->hasProgressBar());
    ex->initProgressBar("Recording Scan000", 10, 2, false);
    ex->stepProgressBar();
    EXPECT_EQ(ex->progressCounts(), (std::pair<int, int> {3, 10}));
    ex->clearProgressBar();
    EXPECT_EQ(ex->progressCounts(), (std::pair<int, int> {0, -1}));
}
