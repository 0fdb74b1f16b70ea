// The inclinometer dialog and its pages: the gauge geometry (ranges, the dot
// on the ellipse, the bar markers, the calibration circle's scale), and the
// dialog against the scanner peer over loopback: the calibration command
// with its progress, the calibration loaded from the parameters the
// scanner sends, polling with one request out at a time and a stop when a
// scan starts, both pages rendered with pixel checks.
#include "ConnectedInterface.h"

#include <FakeScanner.h>

#include <dialogs/DlgInclinometer.h>
#include <dialogs/InclinometerGauge.h>
#include <dialogs/ScannerDialogs.h>
#include <plugin/ScanPluginRegistration.h>

#include <zylib/ui/ProgressBar.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cmath>

using namespace scantest;
namespace G = Zy::InclinometerGauge;

namespace {

constexpr double Rad = 3.141592653589793 / 180.0;

struct Registered {
    Registered() { Zy::ScanPluginRegistration::registerAll(); }
    ~Registered() { Zy::ScanPluginRegistration::unregisterAll(); }
};

void screenshot(QWidget *w, const char *name)
{
    const QString folder = qEnvironmentVariable("ZY_DIALOG_SCREENSHOTS");
    if (!folder.isEmpty())
        w->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

Zy::DlgInclinometer *openInclinometer()
{
    ScannerDialogs dialogs;
    if (!dialogs.openInclinometer(nullptr))
        return nullptr;
    for (Zy::DlgBase *d : Zy::DlgBase::instances())
        if (auto *dlg = dynamic_cast<Zy::DlgInclinometer *>(d))
            return dlg;
    return nullptr;
}

int countOf(fake_scanner::FakeScanner &s, const std::string &name)
{
    int n = 0;
    for (const auto &r : s.received())
        n += r.name == name;
    return n;
}

} // namespace

TEST(InclinometerGauge, RangeDotAndMarkersFollowTheTilts)
{
    struct RangeRow { double x, y, range; };
    for (const RangeRow &r : {RangeRow {0.4, -0.6, 2.5}, RangeRow {0, 0, 1.5}, RangeRow {0.49, -0.49, 1.5},
                              RangeRow {-1.5, 0, 3.5}, RangeRow {0, 1.49, 2.5}})
        EXPECT_EQ(G::autoRange(r.x, r.y), r.range) << r.x << " " << r.y;

    const QRect frame(10, 20, 200, 164); // s = 164, r = 8
    struct DotRow { double x, y; QPoint dot; };
    const DotRow dots[] = {
        {0, 0, {92, 102}},        // the centre
        {3.5, 0, {92 + 75, 102}}, // the range's end: ex = 82 - 8 + 1
        {9.0, 0, {92 + 75, 102}}, // beyond the range: on the ellipse's edge
        {0, 3.5, {92, 102 - 73}}, // upwards: ey = 82 - 8 - 1
        {-1.75, 0, {92 - 37, 102}}, // half way: 92 - 37.5 = 54.5 rounds away from zero
        {9, 9, {92 + G::R(75 * std::cos(std::atan2(-73.0 * 9, 75.0 * 9))), 102 + G::R(73 * std::sin(std::atan2(-73.0 * 9, 75.0 * 9)))}},
    };
    for (const DotRow &d : dots) {
        const G::Circle c = G::levelCircle(frame, d.x, d.y, 3.5);
        EXPECT_EQ(c.square, QRect(10, 20, 164, 164));
        EXPECT_EQ(c.dotRadius, 8);
        EXPECT_EQ(c.dot, d.dot) << d.x << " " << d.y;
    }
    const QRect circle(10, 20, 164, 164);
    // X beyond the range: the marker's tip at the bar's right end
    const G::Bar h = G::horizontalBar(QRect(0, 200, 180, 12), circle, 5.0, 3.5);
    EXPECT_EQ(h.rect.left(), 92 - 82);
    EXPECT_EQ(h.marker[0], QPoint(h.rect.left() + (h.rect.right() - h.rect.left()), h.rect.bottom()));
    EXPECT_EQ(h.longTicks.size(), 6u);
    EXPECT_EQ(G::horizontalBar(QRect(0, 200, 180, 12), circle, 0, 3.5).marker[0].x(), 92);
    // Y positive: the marker above the centre
    const G::Bar v = G::verticalBar(QRect(0, 0, 12, 100), circle, 1.0, 2.0);
    EXPECT_LT(v.marker[0].y(), v.rect.top() + (v.rect.bottom() - v.rect.top()) / 2);
}

TEST(InclinometerGauge, CalibrationCircleScalesToTheFarthestPoint)
{
    const QRect frame(0, 0, 210, 172); // s = 172, a = 5
    // radius 0 with points at distance 1 and 3: radius 2, scale 172 / 6
    const G::CalibrationView v = G::calibrationView(frame, {{1, 0}, {0, -3}}, 0);
    EXPECT_DOUBLE_EQ(v.radius, 2.0);
    EXPECT_DOUBLE_EQ(v.scale, 172.0 / 6);
    EXPECT_EQ(v.circle, QRect(86 - 57, 86 - 57, 114, 114));
    EXPECT_EQ(v.points[1], QPoint(86, 86 + 86));
    EXPECT_EQ(v.pointRadius, 5);
    // no points, and all at the origin: the default circle, no division by 0
    for (const auto &pts : {std::vector<QPointF> {}, std::vector<QPointF> {{0, 0}, {0, 0}}}) {
        const G::CalibrationView d = G::calibrationView(frame, pts, 0);
        EXPECT_EQ(d.circle, QRect(0, 0, 172, 172));
        EXPECT_EQ(d.points.size(), pts.size());
    }
    // a single point: drawn, and its distance is the radius
    const G::CalibrationView one = G::calibrationView(frame, {{0, 0.5}}, 0);
    EXPECT_DOUBLE_EQ(one.radius, 0.5);
    EXPECT_EQ(one.points.size(), 1u);
}

TEST(DlgInclinometer, CalibratesPollsOneAtATimeAndShowsTheTilt)
{
    Registered registered;
    Zy::DlgInclinometer::setPollIntervalMs(5);
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    fake_scanner::ScanScene scene;
    scene.mountTilt = 1.2 * Rad; // the scanner stands a little tilted
    scene.mountHinge = 0.7;
    scanner.setScanScene(scene);
    scanner.setInclinometer({0.2, 1.0, 0.001, -0.0005});
    QTemporaryDir folder; // the scan folder the parameters name (nothing asks for one)
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, 22, folder.path().toStdString());
    scanner.setParameters(parameters);
    ConnectedInterface connected(scanner);
    ASSERT_TRUE(connected.waitUntilIdle(scanner));

    Zy::DlgInclinometer *dlg = openInclinometer();
    ASSERT_TRUE(dlg);
    // no calibration yet: Start does nothing
    EXPECT_FALSE(dlg->hasCalibration());
    dlg->OnStart();
    EXPECT_FALSE(dlg->isMeasuring());

    // the scanner calibrates and sends its parameters with the turn
    dlg->OnGo();
    ASSERT_TRUE(waitFor([&] { return dlg->hasCalibration(); }));
    const auto names = scanner.receivedNames();
    const auto calib = std::find(names.begin(), names.end(), "InclinometerCalib");
    ASSERT_NE(calib, names.end());
    EXPECT_EQ(*(calib + 1), "RequestParam");
    EXPECT_EQ(dlg->progressBar(), nullptr); // gone with the load
    const Zy::InclinoDataPackage &pkg = dlg->calibration()->package();
    EXPECT_NEAR(pkg.radius, 1.2 * Rad, 1e-9);
    EXPECT_NEAR(pkg.centreX, 0.001, 1e-9);
    EXPECT_EQ(pkg.measurements.size(), size_t(fake_scanner::FakeScanner::ReadingsPerTurn));

    // a scanner that does not answer: ticks go by, one request stays out
    scanner.setAutoReply(false);
    scanner.clearReceived();
    dlg->OnStart();
    EXPECT_TRUE(dlg->isMeasuring());
    ASSERT_TRUE(waitFor([&] { return countOf(scanner, "InclinometerMeasure") == 1; }));
    const int before = dlg->measureRequests();
    const int ticks = dlg->ticks();
    ASSERT_TRUE(waitFor([&] { return dlg->ticks() >= ticks + 5; }));
    EXPECT_EQ(dlg->measureRequests(), before);
    EXPECT_EQ(countOf(scanner, "InclinometerMeasure"), 1);
    // the answers come: readings flow, one request per answer
    scanner.setAutoReply(true);
    scanner.sendCommand("InclinometerData (0;0;1;0;0;1;0;0;0;)");
    ASSERT_TRUE(waitFor([&] { return dlg->measureRequests() >= before + 3; }));
    sentUpToProbe(scanner);
    EXPECT_LE(countOf(scanner, "InclinometerMeasure"), dlg->measureRequests() - before + 1);
    // the shown tilt is the mounting's
    const auto &level = dlg->sheet().level;
    ASSERT_TRUE(waitFor([&] { return std::hypot(level.xTilt, level.yTilt) > 1.0; }));
    EXPECT_NEAR(std::hypot(level.xTilt, level.yTilt), 1.2, 0.01);

    // pixels: the dot is blue, the bar yellow; the calibration's points green
    dlg->OnStop();
    auto *tabs = dlg->sheet().tabWidget();
    ASSERT_TRUE(tabs);
    QWidget *page = dlg->sheet().level.window();
    ASSERT_TRUE(page);
    const QImage shot = page->grab().toImage();
    QWidget *frame = dlg->sheet().level.control(Zy::DlgInclinometerPage::IdCircle);
    const G::Circle c = G::levelCircle(QRect(frame->mapTo(page, QPoint()), frame->size()), level.xTilt, level.yTilt,
                                       level.range());
    EXPECT_EQ(QColor(shot.pixel(c.dot)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shot.pixel(c.centre + QPoint(c.dotRadius + 3, 0))), QColor(Qt::black)); // the target ring
    QWidget *bar = dlg->sheet().level.control(Zy::DlgInclinometerPage::IdXBar);
    const G::Bar b = G::horizontalBar(QRect(bar->mapTo(page, QPoint()), bar->size()), c.square, level.xTilt, level.range());
    EXPECT_EQ(QColor(shot.pixel(b.rect.left() + 3, b.rect.top() + 2)), QColor(255, 255, 0));
    EXPECT_TRUE(dlg->sheet().level.item<QLabel>(Zy::DlgInclinometerPage::IdXText)->isVisible());
    screenshot(dlg, "scanplugin-inclinometer.png");

    tabs->setCurrentIndex(1);
    QWidget *calPage = dlg->sheet().calibration.window();
    ASSERT_TRUE(waitFor([&] { return calPage && calPage->isVisible(); }));
    const QImage calShot = calPage->grab().toImage();
    QWidget *calFrame = dlg->sheet().calibration.control(Zy::DlgCalibrationPage::IdCalibCircle);
    const G::CalibrationView v = G::calibrationView(QRect(calFrame->mapTo(calPage, QPoint()), calFrame->size()),
                                                    dlg->sheet().calibration.points, dlg->sheet().calibration.radius);
    ASSERT_FALSE(v.points.empty());
    // the point's disc is green (its centre may carry the red line)
    int green = 0;
    for (const QPoint &o : {QPoint(v.pointRadius - 2, 0), QPoint(-v.pointRadius + 2, 0), QPoint(0, v.pointRadius - 2),
                            QPoint(0, -v.pointRadius + 2)})
        green += QColor(calShot.pixel(v.points[0] + o)) == QColor(0, 255, 0);
    EXPECT_GE(green, 2);
    EXPECT_EQ(dlg->sheet().calibration.radiusText.toUtf8(), QString::asprintf("%.6f", pkg.radius).toStdString());
    screenshot(dlg, "scanplugin-inclinometer-calibration.png");

    // a scan starts while measuring: the next tick stops
    tabs->setCurrentIndex(0);
    dlg->OnStart();
    connected.app.updateOperationState(ScanAppInterf::EvScanStarted);
    ASSERT_TRUE(waitFor([&] { return !dlg->isMeasuring(); }));
    connected.app.updateOperationState(ScanAppInterf::EvScanEnded);
    dlg->closeDialog();
    Zy::DlgInclinometer::setPollIntervalMs(500);
}
