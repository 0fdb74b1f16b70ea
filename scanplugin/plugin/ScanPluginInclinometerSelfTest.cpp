// The self-tests "inclinometer-run" and "scanner-test" of the program's
// "unittest" switch: the guided inclinometer calibration and the automatic
// scanner test through their real commands in the real program, against a
// connected scanner, their boxes and dialogs answered by keys. Each prints
// what it saw for the controlling test, which plays the scanner.
//
// inclinometer-run: every box is printed ("inclinometer-run: box <n>: <text>")
// and, when ZY_INCLINATION_MOUNT names a folder, answered only once the file
// "box-<n>" is there (the controlling test sets the scanner on its mount
// meanwhile, as the box asks the user to). ZY_INCLINATION_SHOT names a
// picture of the screen at the box asking for inclination 2.
// scanner-test: two scans at 1/4 and 1/10 with no pause, then the scanner
// shut down; ZY_SCANNER_TEST_SHOT names a picture of the dialog.
#include "ScanPlugin.h"
#include "SelfTestSupport.h"
#include "../Common/AppSettings_common.h"
#include "../dialogs/DlgScannerTest.h"
#include "../recording/InclinationRunCompensationV6.h"

#include <zylib/app/UnitTest.h>
#include <zylib/scan/ScanRecords.h>
#include <zylib/ui/DlgBaseBlockLift.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace Zyv4m8p0i23502t0 {

namespace {

using selftest::openDialog;
using selftest::press;
using selftest::runCommand;
using selftest::scanNames;
using selftest::type;
using selftest::waitUntil;

void tell(const char *check, const QString &text)
{
    std::printf("%s: %s\n", check, qPrintable(text));
    std::fflush(stdout);
}

void showMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMainWindow *>(w); m && !m->isVisible()) {
            m->resize(1100, 760);
            m->show();
        }
}

// Answers each box of the run with Enter once the controlling test has
// acknowledged it (or at once without a mount folder).
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start(20);
    }
    int boxes() const { return m_count; }

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box != m_box) {
            m_box = box;
            m_answered = false;
            ++m_count;
            tell("inclinometer-run", QStringLiteral("box %1: %2").arg(m_count).arg(box->text()));
        }
        if (m_answered)
            return;
        const QString mount = qEnvironmentVariable("ZY_INCLINATION_MOUNT");
        if (!mount.isEmpty() && !QFile::exists(QDir(mount).filePath(QStringLiteral("box-%1").arg(m_count))))
            return;
        if (box->text().contains(QStringLiteral("inclination 2")))
            if (const QString shot = qEnvironmentVariable("ZY_INCLINATION_SHOT"); !shot.isEmpty())
                if (QScreen *screen = QGuiApplication::primaryScreen()) {
                    // the main window with the progress window and the box over it
                    QRect r = box->frameGeometry();
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
                            r = r.united(w->frameGeometry());
                    screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(shot);
                }
        m_answered = true;
        press(box, Qt::Key_Return, QStringLiteral("\r"));
    }

    QTimer m_poll;
    QPointer<QMessageBox> m_box;
    bool m_answered = false;
    int m_count = 0;
};

// Idle, and the scanner's parameters with their scan folder have arrived
// (they come after idle; a scan started before them asks for a folder).
bool connected(CScanPlugin *plugin)
{
    return waitUntil(
        [&] {
            if (plugin->getOperationState() != ScanAppInterf::StateIdle)
                return false;
            AllocMain lock(true, Models::instance()->context(-1));
            const ScannerParam *p = plugin->getScannerParam();
            return p && !ScanStorage::from(p->values()).localFolder.isEmpty();
        },
        60000);
}

// The scanner connected with its parameters, a workspace to record into and
// the main window shown; empty when ready, else why not.
QString prepare(CScanPlugin *plugin, const char16_t *workspace)
{
    if (!plugin || !plugin->getInclinationRun())
        return QStringLiteral("no plug-in object");
    if (!connected(plugin))
        return QStringLiteral("the scanner did not connect");
    if (!Models::instance()->theRoot(-1))
        Models::instance()->newContext(String(workspace), true, true);
    showMainWindow();
    return QString();
}

// Needs a connected scanner with the calibration scene, an inclinometer and
// the capture's sampling in its parameters, whose mount the controlling test
// sets at each box.
QString checkInclinometerRun()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (const QString why = prepare(plugin, u"Calibration"); !why.isEmpty())
        return why;
    // The hidden run blocks boxes; this test is the user who answers them.
    DlgBaseBlockLift lift;
    BoxAnswerer answerer;
    // The command returns when the run has ended.
    if (!runCommand(u"Scan:Inclinometer#Compensate"))
        return QStringLiteral("Scan:Inclinometer#Compensate did not run");
    InclinationRunCompensationV6 *run = plugin->getInclinationRun();
    SmartPtr<ScanModeParam> mode(new ScanModeParam);
    {
        AllocMain lock(true, Models::instance()->context(-1));
        plugin->getSettings()->getScanModeParam(mode.get());
    }
    tell("inclinometer-run", QStringLiteral("%1 boxes, %2 scans, step %3, scan mode %4, %5")
                                 .arg(answerer.boxes())
                                 .arg(scanNames(false).size())
                                 .arg(run->step())
                                 .arg(mode->scanMode)
                                 .arg(run->isRunning() ? "running" : "ended"));
    return QString();
}

// Needs a connected scanner whose scans end by themselves.
QString checkScannerTest()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (const QString why = prepare(plugin, u"Scanner test"); !why.isEmpty())
        return why;
    DlgBaseBlockLift lift;
    if (!runCommand(u"Scan:Test#Scanner"))
        return QStringLiteral("Scan:Test#Scanner did not run");
    DlgScannerTest *dlg = nullptr;
    if (!waitUntil([&] { return (dlg = openDialog<DlgScannerTest>()) != nullptr; }))
        return QStringLiteral("no scanner test dialog");
    auto *tenth = dlg->findChild<QCheckBox *>(QString::number(DlgScannerTest::ResolutionIds[5]));
    auto *shutdown = dlg->findChild<QCheckBox *>(QString::number(DlgScannerTest::IdShutdown));
    auto *pause = dlg->findChild<QLineEdit *>(QString::number(DlgScannerTest::IdPause));
    auto *count = dlg->findChild<QLineEdit *>(QString::number(DlgScannerTest::IdNumScans));
    auto *start = dlg->findChild<QAbstractButton *>(QString::number(DlgScannerTest::IdStart));
    auto *stop = dlg->findChild<QAbstractButton *>(QString::number(DlgScannerTest::IdStop));
    if (!tenth || !shutdown || !pause || !count || !start || !stop)
        return QStringLiteral("the scanner test dialog lacks a control");
    for (QCheckBox *box : {tenth, shutdown}) {
        box->setFocus();
        press(box, Qt::Key_Space, QStringLiteral(" "));
    }
    type(pause, QStringLiteral("0"));
    type(count, QStringLiteral("2"));
    if (const QString shot = qEnvironmentVariable("ZY_SCANNER_TEST_SHOT"); !shot.isEmpty())
        dlg->grab().save(shot);
    start->setFocus();
    press(start, Qt::Key_Space, QStringLiteral(" "));
    if (start->isEnabled() || !stop->isEnabled() || !dlg->process())
        return QStringLiteral("Start did not start the test");
    tell("scanner-test", QStringLiteral("started"));
    // Two scans of a few ticks each, a tick a second.
    if (!waitUntil([&] { return start->isEnabled(); }, 90000))
        return QStringLiteral("the test did not finish: worker state %1, %2 completed, operation state %3")
            .arg(dlg->process() ? dlg->process()->state() : -1)
            .arg(dlg->process() ? dlg->process()->completedScans() : -1)
            .arg(plugin->getOperationState());
    tell("scanner-test", QStringLiteral("finished, %1 completed, stop %2")
                             .arg(dlg->process() ? dlg->process()->completedScans() : -1)
                             .arg(stop->isEnabled() ? "enabled" : "disabled"));
    press(dlg, Qt::Key_Escape);
    if (!waitUntil([&] { return !openDialog<DlgScannerTest>(); }))
        return QStringLiteral("Escape did not close the dialog");
    tell("scanner-test", QStringLiteral("closed"));
    return QString();
}

} // namespace

void registerScanPluginInclinometerSelfTest()
{
    // Both need a scanner; they run only when the command line names them.
    for (const QString &a : QCoreApplication::arguments()) {
        if (a.contains(QStringLiteral("inclinometer-run"), Qt::CaseInsensitive)) {
            static UnitTest::Registration run(String(u"inclinometer-run"), checkInclinometerRun);
        }
        if (a.contains(QStringLiteral("scanner-test"), Qt::CaseInsensitive)) {
            static UnitTest::Registration test(String(u"scanner-test"), checkScannerTest);
        }
    }
}

} // namespace Zyv4m8p0i23502t0
