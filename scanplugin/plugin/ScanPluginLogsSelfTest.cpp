// The self-test "raw-data-logs" of the program's "unittest" switch: the three
// logs of the raw-data viewer written through their dialogs in the real
// program while the scanner streams raw lines. The dialogs are opened by the
// viewer's commands and driven through their controls; the files go into the
// folder ZY_RAWLOG_FOLDER names (sample.kvd, measurement.txt, scanline.txt),
// where the calling test reads them. The measurement worker steps every
// millisecond here; its first two rows cannot be written (the path is the
// folder itself), so the first written row counts two misses.
#include "ScanPlugin.h"
#include "SelfTestSupport.h"
#include "../dialogs/DlgDataViewerLogs.h"
#include "../viewer/PlugView.h"

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/ui/DlgBaseBlockLift.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <cstdio>

namespace Zyv4m8p0i23502t0 {

namespace {

using selftest::waitUntil;

void tell(const QString &text)
{
    std::printf("raw-data-logs: %s\n", qPrintable(text));
    std::fflush(stdout);
}

template <class Dlg>
Dlg *openDialog()
{
    Dlg *found = nullptr;
    for (DlgBase *d : DlgBase::instances())
        if (auto *dlg = dynamic_cast<Dlg *>(d))
            found = dlg;
    return found;
}

// Opens a log dialog with its viewer command, as the popup would.
template <class Dlg>
Dlg *openLog(CPlugView *view, const char *command)
{
    SmartPtr<StateContext> state(new StateContext());
    state->setViewers(view, view);
    Command *c = UIDispatcher::the().getCommand(String::fromUtf8(command));
    if (!c || !c->evaluateAndExecute(state.get()))
        return nullptr;
    return openDialog<Dlg>();
}

bool type(DlgBase *dlg, int id, const QString &text)
{
    auto *edit = dlg->item<QLineEdit>(id);
    if (edit)
        edit->setText(text);
    return edit;
}

bool press(DlgBase *dlg, int id)
{
    auto *button = dlg->item<QAbstractButton>(id);
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

int lineCount(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

QString checkRawDataLogs()
{
    const QString folder = qEnvironmentVariable("ZY_RAWLOG_FOLDER");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QStringLiteral("ZY_RAWLOG_FOLDER names no folder");
    if (const QString why = selftest::openDataViewer(); !why.isEmpty())
        return why;
    SmartPtr<CPlugView> view(CScanPlugin::instance()->getActiveDataView());
    view->setSampleWidth(40);
    // The run is hidden (dialogs blocked): this test answers the dialogs itself.
    DlgBaseBlockLift lift;
    tell(QStringLiteral("viewer open, sample index %1").arg(view->getSampleIndex()));

    // Sample log: 50 points into sample.kvd.
    auto *sample = openLog<DlgLogSample>(view.get(), "DataViewer:Log#Sample");
    if (!sample)
        return QStringLiteral("the sample-log dialog did not open");
    type(sample, DlgLogSample::IdFile, folder + QStringLiteral("/sample.kvd"));
    type(sample, DlgLogSample::IdCount, QStringLiteral("50"));
    if (!press(sample, 1))
        return QStringLiteral("no OK in the sample-log dialog");
    if (!waitUntil([&] { return !view->isLogging() && !view->isSampleLogOpen(); }, 60000))
        return QStringLiteral("the sample run did not end");
    tell(QStringLiteral("sample log written"));

    // Measurement log: two misses, then two rows.
    DistoCalibrationProcess::setStepLength(std::chrono::milliseconds(1));
    auto *measurement = openLog<DlgMeasurementLog>(view.get(), "DataViewer:Log#Measurement");
    if (!measurement)
        return QStringLiteral("the measurement-log dialog did not open");
    const QString measurementPath = folder + QStringLiteral("/measurement.txt");
    measurement->setPath(String(folder)); // a folder: the file does not open
    type(measurement, DlgMeasurementLog::IdRequested, QStringLiteral("40"));
    const int missed = DlgMeasurementLog::missedRows();
    if (!press(measurement, DlgMeasurementLog::IdStart))
        return QStringLiteral("no Start in the measurement-log dialog");
    if (!waitUntil([&] { return DlgMeasurementLog::missedRows() == missed + 2; }, 60000))
        return QStringLiteral("no missed rows");
    measurement->setPath(String(measurementPath));
    if (!waitUntil([&] { return lineCount(measurementPath) >= 3; }, 60000))
        return QStringLiteral("no measurement rows");
    if (!press(measurement, DlgMeasurementLog::IdStop) || measurement->process())
        return QStringLiteral("the measurement did not stop");
    tell(QStringLiteral("measurement log written"));
    press(measurement, 2);

    // Scan-line log: one block.
    auto *lines = openLog<DlgScanLineLog>(view.get(), "DataViewer:Log#Scanline");
    if (!lines)
        return QStringLiteral("the scan-line-log dialog did not open");
    type(lines, DlgScanLineLog::IdFile, folder + QStringLiteral("/scanline.txt"));
    if (!press(lines, DlgScanLineLog::IdStart))
        return QStringLiteral("no Start in the scan-line-log dialog");
    if (!waitUntil([&] { return lines->blocksWritten() == 1 && !lines->isArmed(); }, 60000))
        return QStringLiteral("no scan-line block");
    tell(QStringLiteral("scan-line log written"));
    press(lines, 2);

    // The viewer closes; its dialogs go with it.
    if (!selftest::closeDataViewers())
        return QStringLiteral("the viewer did not close");
    view.reset();
    DistoCalibrationProcess::setStepLength(std::chrono::milliseconds(1000));
    tell(QStringLiteral("viewer closed"));
    return QString();
}

} // namespace

void registerScanPluginLogsSelfTest()
{
    // Needs a scanner streaming raw lines; runs only when the command line names it.
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("raw-data-logs"), Qt::CaseInsensitive)) {
            static UnitTest::Registration logs(String(u"raw-data-logs"), checkRawDataLogs);
            break;
        }
}

} // namespace Zyv4m8p0i23502t0
