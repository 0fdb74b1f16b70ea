/*
 * Builds the plug-in's command objects, holds them in one process-wide record and destroys them
 * again on request. registerAll fills a local record step by step, calling Class() on the records,
 * dialogs and observers along the way, and stores it only at the end; unregisterAll takes it out
 * and empties it from the back. A null record means "not registered", and that is what a repeated
 * call and the two queries go by. The four member functions here take the same mutex for their
 * whole length, so the queries see either no commands or the full list.
 */
#include "ScanPluginRegistration.h"
#include "ScanPlugin.h"
#include "DataViewerCommands.h"
#include "../viewer/PlugView.h"
#include "../Common/AppSettings_common.h"
#include "../Common/NetworkProfiles.h"
#include "../Common/PTPDeviceStatus.h"
#include "../dialogs/DlgDigitalCameraStatus.h"
#include "../dialogs/DlgNetwork.h"
#include "../dialogs/DlgPortCtrl.h"
#include "../dialogs/DlgSmallScanner.h"
#include "../Common/ScanCommands.h"
#include "../Common/ScannerCtrlObserver_common.h"
#include "../Common/ScannerModuleStatus.h"
#include <zylib/scan/ScannerParam.h>
#include "../recording/GPSData.h"
#include "../dialogs/DlgImportParam.h"
#include "../dialogs/DlgScanParam.h"
#include "../dialogs/DlgSettings.h"
#include "../dialogs/DlgShutdown.h"
#include "../dialogs/DlgScannerTest.h"
#include "../dialogs/DlgInclinometer.h"
#include "../recording/InclinationRunCompensationV6.h"
#include "../recording/InclinometerCalibProgress.h"
#include "../recording/InclinometerMeasure.h"

#include <zybase/Module.h>
#include <zylib/command/PaneCommand.h>

#include <memory>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {
using namespace Commands;
using A = ScanAppInterf;

// Sole owner of the command objects. The order of the vector matters, because unregisterAll
// destroys from its end.
struct Registered {
    std::vector<std::unique_ptr<Command>> commands; // in registration order
};

// A function-local static, made on first use: registerAll runs from the constructor of a static
// object in another source file, where the order of namespace-scope statics would not be certain.
// Made during that constructor, it also outlives that object, whose destructor comes back here.
std::mutex &guard()
{
    static std::mutex m;
    return m;
}

// Null until registerAll has finished and again once unregisterAll has begun. Read or change it
// only with guard() held.
std::unique_ptr<Registered> &registered()
{
    static std::unique_ptr<Registered> r;
    return r;
}

// C is named by the caller and must have a constructor taking the name and the module. The new
// command goes to the end of the list, so the order of the calls is the order commandNames
// reports.
template <typename C>
void add(Registered &r, const char16_t *name, Module *module)
{
    r.commands.push_back(std::make_unique<C>(String(name), module));
}

// Step 15: the scanner commands, in the order of the command table. The lock
// flag: 1 keeps the model lock while the do runs, 0 gives it up (dos that ask,
// prompt or open a dialog).
void addScannerCommands(Registered &r, Module *m)
{
    add<ScanCommand<&A::checkScanStart, &A::doScanStart, 1>>(r, u"Scan:Start#Grey", m);
    add<ScanCommand<&A::checkScanStartColor, &A::doScanStartColor, 1>>(r, u"Scan:Start#Color", m);
    add<ScanCommand<&A::checkScanStop, &A::doScanStop, 1>>(r, u"Scan:Stop", m);
    add<ScanCommand<&A::checkShutdown, &A::doShutdown, 0>>(r, u"Scan:Shutdown", m);
    add<ScanCommand<&A::checkCameraRun, &A::doCameraRun, 1>>(r, u"Scan:CameraRun", m);
    add<ScanCommand<&A::checkTest, &A::doTest, 1>>(r, u"Scan:Test", m);
    add<ScanCommand<&A::checkTestScanner, &A::doTestScanner, 0>>(r, u"Scan:Test#Scanner", m);
    add<ScanCommand<&A::checkTestMotor, &A::doTestMotor, 1>>(r, u"Scan:Test#Motor", m);
    add<ScanCommand<&A::checkBenchmarkHarddisk, &A::doBenchmarkHarddisk, 1>>(r, u"Scan:Benchmark#Harddisk", m);
    add<ScanCommand<&A::checkBenchmarkSensordata, &A::doBenchmarkSensordata, 1>>(r, u"Scan:Benchmark#Sensordata", m);
    add<ScanCommand<&A::checkFactorySettings, &A::doFactorySettings, 0>>(r, u"Scan:Settings#Factory", m);
    add<ScanCommand<&A::checkSettings, &A::doSettings, 0>>(r, u"Scan:Settings", m);
    add<ScanCommand<&A::checkParameters, &A::doParameters, 0>>(r, u"Scan:Parameters", m);
    add<ScanCommand<&A::checkScanImportParam, &A::doScanImportParam, 0>>(r, u"Scan:Parameters#Import", m);
    add<ScanCommand<&A::checkScanExportParam, &A::doScanExportParam, 0>>(r, u"Scan:Parameters#Export", m);
    add<ScanCommand<&A::checkScanLogMessages, &A::doScanLogMessages, 0>>(r, u"Scan:LogMessages", m);
    add<ScanCommand<&A::checkClearLogMessages, &A::doClearLogMessages, 1>>(r, u"Scan:LogMessages#Clear", m);
    add<ScanCommand<&A::checkClearCalib, &A::doClearCalib, 0>>(r, u"Scan:Calibration#Clear", m);
    add<ScanCommand<&A::checkLoadCalib, &A::doLoadCalib, 0>>(r, u"Scan:Calibration#Load", m);
    add<ScanCommand<&A::checkSaveCalib, &A::doSaveCalib, 0>>(r, u"Scan:Calibration#Save", m);
    add<ScanCommand<&A::checkInclinometer, &A::doInclinometer, 1>>(r, u"Scan:Inclinometer", m);
    add<ScanCommand<&A::checkInclinometerHome, &A::doInclinometerHome, 1>>(r, u"Scan:Inclinometer#Home", m);
    // This template takes the check and the do but no lock flag, unlike the ScanCommand entries
    // around it.
    add<ScanCommandOwnThread<&A::checkInclinometerCompensate, &A::doInclinometerCompensate>>(
        r, u"Scan:Inclinometer#Compensate", m);
    add<ScanCommand<&A::checkInclinometerCalibration, &A::doInclinometerCalibration, 0>>(
        r, u"Scan:Inclinometer#Calibration", m);
    add<ScanCommand<&A::checkInstall, &A::doInstall, 0>>(r, u"Scan:Install", m);
    add<ScanCommand<&A::checkPortControl, &A::doPortControl, 0>>(r, u"Scan:PortControl", m);
    // A class of its own, so no check, do or flag is passed here.
    add<ScanCommandCommunication>(r, u"Scan:Communication", m);
    add<ScanCommand<&A::checkStopStatusPolling, &A::doStopStatusPolling, 1>>(r, u"Scan:StatusParameterPolling#Stop", m);
    add<ScanCommand<&A::checkResumeStatusPolling, &A::doResumeStatusPolling, 1>>(
        r, u"Scan:StatusParameterPolling#Resume", m);
    add<ScanCommand<&A::checkDataView, &A::doDataView, 1>>(r, u"Scan:DataView", m);
    add<ScanCommand<&A::checkSetAngles, &A::doSetAngles, 0>>(r, u"Scan:SetAngles", m);
    add<ScanCommand<&A::checkDataTransfer, &A::doDataTransfer, 0>>(r, u"Scan:DataTransfer", m);
    // Their menu items need a command to reach their dialogs; the dialogs
    // ask, so the lock is given up.
    add<ScanCommand<&A::checkGPS, &A::doGPS, 0>>(r, u"Scan:GPS", m);
    add<ScanCommand<&A::checkNetwork, &A::doNetwork, 0>>(r, u"Scan:Network", m);
    add<ScanCommand<&A::checkDigitalCameraStatus, &A::doDigitalCameraStatus, 0>>(r, u"Scan:DigitalCameraStatus", m);
}
} // namespace

void ScanPluginRegistration::registerAll()
{
    // Held to the end of the function. std::mutex is not recursive, so nothing called from here on
    // may call back into isRegistered, commandNames or the other two on this thread.
    std::lock_guard lock(guard());
    // A second call keeps the existing commands; without this test it would build a second set
    // under the same names.
    if (registered())
        return;
    // Filled locally first: if a step throws, the commands made so far go with r, registered()
    // stays null and a later call starts from the beginning.
    auto r = std::make_unique<Registered>();
    // 1. The Module before anything built with it, then the toolbar's pane command.
    Module *module = getResourceModule();
    r->commands.push_back(std::make_unique<PaneCommand>(String(u"ScanPlugin:ToolBar#Scanning"), module));
    // 2-3. The About and data-viewer commands.
    for (auto &c : makeDataViewerCommands(module))
        r->commands.push_back(std::move(c));
    // 5-6. Settings records.
    ConnectionParam::Class();
    // The results of the Class() calls are dropped and nothing of them enters r, which holds
    // commands only.
    ScanModeParam::Class();
    AppSettings::Class();
    // 7. Reply listeners join here with the listener classes.
    // 8-9. Inclinometer records.
    InclinometerCalibProgress::Class();
    InclinometerMeasure::Class();
    // 12. Module status; the scanner's parameter, camera and GPS records.
    ScannerModuleStatus::Class();
    ScannerParam::Class();
    PTPDeviceStatus::Class();
    NetworkProfiles::Class();
    GPSData::Class();
    // 14. The plug-in's sink.
    PluginSinkImpl::Class();
    // 15. The scanner commands.
    addScannerCommands(*r, module);
    // 16. Observers (the recording observers join here).
    ScannerCtrlObserver::Class();
    // 17. Dialog classes join here with their dialogs.
    ShutdownWatchdog::Class();
    ScannerShutdownWatchdog::Class();
    DlgShutdown::Class();
    DlgSettings::Class();
    DlgConnectionPage::Class();
    DlgScanModePage::Class();
    DlgImportParam::Class();
    DlgScanParam::Class();
    DlgPortCtrl::Class();
    DlgDigitalCameraStatus::Class();
    DlgNetwork::Class();
    DlgAboutBox::Class();
    DlgGPS::Class();
    DlgSetAngles::Class();
    CPlugView::Class();
    NotifyPlugView::Class();
    DlgScannerTest::Class();
    ScannerTestProcess::Class();
    InclinationRunCompensationV6::Class();
    DlgInclinometer::Class();
    DlgInclinometerPage::Class();
    DlgCalibrationPage::Class();
    // 18. The status-bar commands.
    r->commands.push_back(std::make_unique<ScanCommand_ModuleStatus>(module));
    r->commands.push_back(std::make_unique<ScanCommand_ConnectionStatus>(module));
    // The last step, since a non-null record tells the other functions that the list is complete.
    registered() = std::move(r);
}

void ScanPluginRegistration::unregisterAll()
{
    std::lock_guard lock(guard());
    // Moving out leaves registered() null, so a repeated call finds nothing and returns. That
    // happens when the host refuses the plug-in: ZyInit unloads, and the static object's
    // destructor does so again later. It also lets registerAll build a new set afterwards.
    std::unique_ptr<Registered> r = std::move(registered());
    if (!r)
        return;
    // Popping from the back fixes the order, which the vector's own destructor does not promise:
    // of commands A, B, C, C goes first and A last. The status-bar commands therefore go before
    // the scanner commands, and the toolbar's pane command goes last. The mutex is still held, so
    // a command's destructor must not call back into this class.
    while (!r->commands.empty())
        r->commands.pop_back();
}

bool ScanPluginRegistration::isRegistered()
{
    // Waits while another thread is registering or unregistering, so the answer never describes a
    // half-built list; it can be out of date once the lock is released.
    std::lock_guard lock(guard());
    return registered() != nullptr;
}

// Returns a list of its own, in registration order, and an empty one when nothing is registered.
std::vector<String> ScanPluginRegistration::commandNames()
{
    std::lock_guard lock(guard());
    std::vector<String> names;
    if (registered())
        for (const auto &c : registered()->commands)
            names.push_back(c->getName());
    return names;
}

} // namespace Zyv4m8p0i23502t0
