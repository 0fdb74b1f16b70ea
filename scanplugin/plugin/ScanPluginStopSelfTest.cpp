// Self-tests of the program's "unittest" switch for the ends of a scan that
// the controlling test steers through a scanner peer holding its lines:
// "scan-stop-keep" (the user stops a scan and keeps it after the scanner
// has reported the stop) and "scan-on-scanner" (the progress window of a
// scan the scanner stores itself). They print what they see; the test
// reads it and releases the scanner's next lines.
#include "ScanPlugin.h"
#include "SelfTestSupport.h"
#include "../dialogs/StatButtonCtrl.h"

#include <OpChannelEx.h>
#include <ZyOpChannel_common.h>

#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/StatusText.h>

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace Zyv4m8p0i23502t0 {

namespace {

using selftest::press;
using selftest::runCommand;
using selftest::waitUntil;

void tell(const char *check, const QString &text)
{
    std::printf("%s: %s\n", check, text.toUtf8().constData());
    std::fflush(stdout);
}

bool connectedAndIdle(CScanPlugin *plugin)
{
    return waitUntil([&] {
        return plugin->getConnectionButton()->shown() == StatButtonCtrl::ShownConnected &&
               plugin->getOperationState() == ScanAppInterf::StateIdle;
    });
}

// Needs a scanner whose lines wait until the test releases them. Scan 0 is
// recorded to its end (the test releases all its lines on "scan 0
// started"); scan 1 is stopped by "Scan:Stop" once ZY_SCAN_STOP_AFTER of its
// lines have arrived. The question whether to keep it is answered Yes by a
// key, only after the scanner's "ScanStopped" has been handled.
QString checkScanStopKeep()
{
    constexpr const char *check = "scan-stop-keep";
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    if (!connectedAndIdle(plugin))
        return QStringLiteral("the scanner did not connect");
    if (!Models::instance()->theRoot(-1))
        Models::instance()->newContext(String(u"Scans"), true, true);
    const int stopAfter = std::max(qEnvironmentVariableIntValue("ZY_SCAN_STOP_AFTER"), 1);
    // This run is the user who answers the question.
    DlgBaseBlockLift lift;

    for (int run = 0; run < 2; ++run) {
        if (!runCommand(u"Scan:Start#Grey"))
            return QStringLiteral("Scan:Start#Grey did not run (scan %1)").arg(run);
        if (!waitUntil([&] { return bool(plugin->getCurrentScan()); }))
            return QStringLiteral("scan %1 did not start").arg(run);
        tell(check, QStringLiteral("scan %1 started").arg(run));
        if (run == 0 && !waitUntil([&] { return !plugin->getCurrentScan() &&
                                               plugin->getOperationState() == ScanAppInterf::StateIdle; }))
            return QStringLiteral("scan 0 did not end");
    }
    std::shared_ptr<OpChannel> channel = firstOpChannel();
    if (!channel || !waitUntil([&] { return channel->getLineCount() >= stopAfter; }))
        return QStringLiteral("the lines of scan 1 did not arrive");
    const int number = channel->getScanNumber();

    // Stop: the question waits until the scanner's report of the stop has
    // been handled (it resets the channel's scan number), then Y keeps it.
    QString asked;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !asked.isEmpty() || channel->getScanNumber() != 0)
            return;
        asked = box->text();
        poll.stop();
        press(box, Qt::Key_Y, QStringLiteral("y"));
    });
    poll.start(20);
    if (!runCommand(u"Scan:Stop"))
        return QStringLiteral("Scan:Stop did not run");
    if (asked.isEmpty())
        return QStringLiteral("the keep question was not answered");
    tell(check, QStringLiteral("asked: %1").arg(asked));
    if (!waitUntil([&] { return !plugin->getCurrentScan() &&
                                plugin->getOperationState() == ScanAppInterf::StateIdle; }))
        return QStringLiteral("scan 1 did not end");
    tell(check, QStringLiteral("kept file %1 after %2 lines").arg(number).arg(stopAfter));
    tell(check, QStringLiteral("scans %1").arg(selftest::scanNames(false).join(u',')));
    return QString();
}

// Needs a scanner that stores its scans itself and holds their progress
// reports until the test releases them. "Scan:Start#Grey" starts the scan;
// the recording's progress window shows each percentage the scanner
// reports (printed as "progress <p>" once seen) and closes with the end.
QString checkScanOnScanner()
{
    constexpr const char *check = "scan-on-scanner";
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    if (!connectedAndIdle(plugin))
        return QStringLiteral("the scanner did not connect");
    if (!runCommand(u"Scan:Start#Grey"))
        return QStringLiteral("Scan:Start#Grey did not run");
    std::shared_ptr<OpChannelEx> channel;
    const auto percent = [&] {
        const auto [current, total] = channel->progressCounts();
        return total > 0 ? current * 100 / total : -1;
    };
    if (!waitUntil([&] {
            channel = std::dynamic_pointer_cast<OpChannelEx>(firstOpChannel());
            return channel && channel->progressBarShown() && channel->isLocalStorage();
        }))
        return QStringLiteral("no progress window for the scan");
    tell(check, QStringLiteral("window shown at %1").arg(percent()));
    int last = 0;
    while (last < 100) {
        int now = last;
        // the next report, or the end of the scan
        if (!waitUntil([&] {
                if (!channel->progressBarShown())
                    return true;
                now = percent();
                return now != last;
            }))
            return QStringLiteral("the window stayed at %1").arg(last);
        if (!channel->progressBarShown())
            break;
        last = now;
        tell(check, QStringLiteral("progress %1").arg(last));
    }
    if (!waitUntil([&] { return !channel->progressBarShown() &&
                                plugin->getOperationState() == ScanAppInterf::StateIdle; }))
        return QStringLiteral("the scan did not end");
    tell(check, QStringLiteral("window closed"));
    return QString();
}

} // namespace

void registerScanPluginStopSelfTest()
{
    // Each needs its scanner; runs only when the command line names it.
    for (const QString &a : QCoreApplication::arguments()) {
        if (a.contains(QStringLiteral("scan-stop-keep"), Qt::CaseInsensitive)) {
            static UnitTest::Registration stopKeep(String(u"scan-stop-keep"), checkScanStopKeep);
        }
        if (a.contains(QStringLiteral("scan-on-scanner"), Qt::CaseInsensitive)) {
            static UnitTest::Registration onScanner(String(u"scan-on-scanner"), checkScanOnScanner);
        }
    }
}

} // namespace Zyv4m8p0i23502t0
