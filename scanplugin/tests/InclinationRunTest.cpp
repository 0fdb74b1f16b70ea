// The guided inclinometer calibration against the scanner peer over
// loopback: the whole run with its boxes answered by script (the peer's
// mount tilted when the run asks for inclination 2), the failure paths and
// their texts, a cancel in the middle and a second run refused while one
// runs.
#include "ConnectedInterface.h"

#include <FakeScanner.h>

#include <Common/AppSettings_common.h>
#include <plugin/ScanPluginRegistration.h>
#include <recording/InclinationRunCompensationV6.h>

#include <zylib/algo/InclinometerField.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/scan/ScanRecords.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <functional>

using namespace scantest;
namespace fs = std::filesystem;
using IncRun = Zy::InclinationRunCompensationV6;

namespace {

constexpr double Rad = 3.141592653589793 / 180.0;

struct Registered {
    Registered() { Zy::ScanPluginRegistration::registerAll(); }
    ~Registered() { Zy::ScanPluginRegistration::unregisterAll(); }
};

// The calibration sector of the front wall with its targets.
fake_scanner::ScanScene calibrationScene()
{
    return fake_scanner::ScanScene::calibrationSector();
}

// A scanner with the scene and a sensor error, the interface connected to it
// with a workspace, and the boxes answered by script.
struct Calibration {
    explicit Calibration(const fake_scanner::ScanScene &s = calibrationScene()) : scene(s)
    {
        previous = Zy::setMessageBoxResponder([this](const Zy::String &text, const Zy::String &, unsigned) {
            texts.push_back(text.toUtf8());
            if (onBox)
                onBox(texts.back());
            return Zy::IDOK;
        });
        // The run must never need the folder prompt: a prompt here is a failure, not a modal dialog left open.
        previousPrompt = Zy::PromptFilename::setPromptResponder([this](Zy::PromptFilename &) {
            texts.push_back("<folder prompt>");
            return 2;
        });
    }
    bool prepare()
    {
        fs::create_directories(scans);
        auto p = fake_scanner::defaultParameters();
        p.set(0, 22, scans.string());
        p.set(0, IncRun::CaptureRateToken, 600.0);
        p.set(0, IncRun::CaptureCountToken, 1200);
        scanner.setParameters(p);
        scanner.setScanScene(scene);
        scanner.setInclinometer(sensor);
        return true;
    }
    ~Calibration()
    {
        Zy::PromptFilename::setPromptResponder(previousPrompt);
        Zy::setMessageBoxResponder(previous);
    }
    // Idle, and the scanner's parameters with its scan folder have reached the interface (they may come after
    // idle: a run started before them finds no folder).
    bool ready()
    {
        return listening && connected.waitUntilIdle(scanner) && waitFor([this] {
                   Zy::AllocMain lock(true);
                   const Zy::ScannerParam *p = app.getScannerParam();
                   return p && Zy::ScanStorage::from(p->values()).localFolder.toUtf8() == scans.string();
               });
    }
    IncRun &run()
    {
        IncRun *r = app.getInclinationRun();
        r->setTiming({std::chrono::milliseconds(5), 4000});
        return *r;
    }
    // The mount follows the run's requests.
    void mountOnRequest(double tiltDeg = 15, double leveledDeg = 0)
    {
        onBox = [this, tiltDeg, leveledDeg](const std::string &text) {
            if (text.find("inclination 1") != std::string::npos)
                tilt(leveledDeg);
            else if (text.find("inclination 2") != std::string::npos)
                tilt(tiltDeg);
        };
    }
    void tilt(double deg)
    {
        scene.mountTilt = deg * Rad;
        scanner.setScanScene(scene);
    }
    std::vector<std::string> scanNames()
    {
        return connected.locked([&] {
            std::vector<std::string> names;
            Zy::RootObject *root = app.getModelRoot();
            if (Zy::PtSetFolder *f = root ? Zy::findScansFolder(*root, false) : nullptr)
                for (int i = 0; i < f->numChildren(); ++i)
                    names.push_back(f->getChild(i)->getName().toUtf8());
            return names;
        });
    }
    int scanMode()
    {
        Zy::SmartPtr<Zy::ScanModeParam> p(new Zy::ScanModeParam);
        app.getSettings()->getScanModeParam(p.get());
        return p->scanMode;
    }
    bool shown(const std::string &part) const
    {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.find(part) != std::string::npos; });
    }

    fake_scanner::ScanScene scene;
    fake_scanner::FakeScanner::InclinometerSensor sensor {0.3, 1.025, 0.0012, -0.0007};
    fake_scanner::FakeScanner scanner;
    QTemporaryDir folder;
    const fs::path scans = fs::path(folder.path().toStdString()) / "scans";
    // The scanner has its parameters before the interface connects and asks for them.
    const bool prepared = prepare();
    const bool listening = prepared && scanner.listen(0);
    ConnectedInterface connected {scanner, true};
    ScanAppInterf &app = connected.app;
    Zy::MessageBoxResponder previous;
    Zy::PromptFilename::Responder previousPrompt;
    std::vector<std::string> texts;
    std::function<void(const std::string &)> onBox;
};

} // namespace

TEST(InclinationRun, CaptureTimeOutFollowsRateAndCount)
{
    struct Row { double rate; long long count; int polls; };
    const Row rows[] = {{600, 1200, 240}, {60, 0, 120}, {7, 10, 205}, {0, 1200, -1}, {-5, 10, -1}, {std::nan(""), 1, -1}};
    for (const Row &r : rows)
        EXPECT_EQ(IncRun::captureTimeoutPolls(r.rate, r.count), r.polls) << r.rate << " " << r.count;
}

TEST(InclinationRun, AWholeRunRecoversTheTiltAndTheSensorError)
{
    Registered registered;
    Calibration c;
    ASSERT_TRUE(c.ready());
    c.mountOnRequest();
    IncRun &run = c.run();
    EXPECT_TRUE(c.app.checkInclinometerCompensate());
    bool refused = false;
    const auto mount = c.onBox;
    c.onBox = [&](const std::string &text) {
        mount(text);
        // a second run while this one runs is refused, and so is the command
        refused = run.run() == IncRun::Busy && !c.app.checkInclinometerCompensate();
    };
    EXPECT_EQ(run.run(), IncRun::Finished);
    EXPECT_TRUE(refused);
    EXPECT_EQ(c.scanNames().size(), 4u);
    ASSERT_TRUE(c.shown("Sufficient quality of scan fit")) << (c.texts.empty() ? "" : c.texts.back());
    EXPECT_TRUE(c.shown("Parameters sent to scanner, inclination calibration completed."));
    EXPECT_EQ(run.step(), 9);
    EXPECT_EQ(c.scanMode(), 2);
    EXPECT_FALSE(run.isRunning());
    // the calibration reached the scanner
    ASSERT_TRUE(c.scanner.waitForCommand("Parameter"));
    const auto p = Zy::ScannerParamText::parse(c.scanner.parameters());
    ASSERT_TRUE(p);
    const Zy::InclinometerField f = Zy::InclinometerField::from(*p);
    EXPECT_EQ(f.errorCode, 0);
    EXPECT_NEAR(f.gain, c.sensor.gain, 0.005);
    EXPECT_NEAR(f.baseAngle, c.sensor.baseAngle, 0.005);
    EXPECT_NEAR(f.tilt / Rad, 15.0, 0.05);
    EXPECT_NEAR(f.zeroX, c.sensor.zeroX, 1e-9);
}

TEST(InclinationRun, FailurePathsTellTheUserAndSendNothing)
{
    Registered registered;
    struct Row {
        const char *what;
        bool targets;
        double leveled, tilted;
        bool scanning;
        int scanTimeoutPolls;
        const char *text;
    };
    const Row rows[] = {
        {"no targets", false, 0, 15, true, 4000, "Too few (<5) checkerboard targets found. Please check visibility "},
        {"leveled too steep", true, 0.5, 15, true, 4000,
         "Inclinometer calibration failed, inclination for 0 deg-scan too large (>0.3 deg), Error Code: 10"},
        {"tilted too flat", true, 0, 10, true, 4000,
         "Inclinometer calibration failed, inclination for 15 deg-scan too small (<14 deg), Error Code: 11"},
        {"a scan that never ends", true, 0, 15, false, 20, "Timeout when performing the scan, Scannerstatus-code: 5"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fake_scanner::ScanScene scene = calibrationScene();
        scene.targets = r.targets;
        if (!r.targets) { // a coarse scan is enough to find nothing
            scene.columns = 60;
            scene.rows = 60;
        }
        Calibration c(scene);
        ASSERT_TRUE(c.ready());
        if (!r.scanning)
            c.scanner.setAutoReply(false); // takes the start and never scans
        c.mountOnRequest(r.tilted, r.leveled);
        IncRun &run = c.run();
        run.setTiming({std::chrono::milliseconds(5), r.scanTimeoutPolls});
        c.scanner.clearReceived();
        EXPECT_EQ(run.run(), IncRun::Finished);
        ASSERT_FALSE(c.texts.empty());
        EXPECT_EQ(c.texts.back(), r.text);
        EXPECT_EQ(run.message().toUtf8(), r.text);
        EXPECT_FALSE(c.shown("Parameters sent"));
        EXPECT_EQ(c.scanMode(), 2);
        // the calibration never went out
        const auto p = Zy::ScannerParamText::parse(c.scanner.parameters());
        EXPECT_TRUE(!p || !p->get(0, Zy::InclinometerField::ErrorCode));
    }
}

TEST(InclinationRun, CancelInTheMiddleLeavesScanModeTwoAndNoRun)
{
    Registered registered;
    Calibration c;
    ASSERT_TRUE(c.ready());
    IncRun &run = c.run();
    c.onBox = [&](const std::string &text) {
        if (text.find("inclination 1") != std::string::npos)
            run.cancel(); // as the progress window's cancel does
    };
    EXPECT_EQ(run.run(), IncRun::Cancelled);
    EXPECT_EQ(run.step(), 9);
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(c.scanMode(), 2);
    EXPECT_TRUE(c.app.checkInclinometerCompensate());
    EXPECT_FALSE(c.shown("Parameters sent"));
}
