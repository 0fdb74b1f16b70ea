#pragma once
// The user-interface layer of the scan application interface. Its scanner
// operations ask before destructive commands, prompt for file names, open the
// scanner dialogs (through ScannerDialogs) and keep commands disabled while
// dialogs are blocked (DlgBaseBlock): then nothing is asked, prompted or
// (for most operations) opened. With the raw-data viewer active, scan start
// switches the scanner's data stream on. The plug-in object is one.
#include "../Common/ZyScanAppInterf_common.h"

namespace Zyv4m8p0i23502t0 {

class PromptFilename;

class PlugAppInterf : public ScanAppInterf {
public:
    using ScanAppInterf::ScanAppInterf;
    // The forms without a file name stay callable.
    using ScanAppInterf::doInstall;
    using ScanAppInterf::doLoadCalib;
    using ScanAppInterf::doSaveCalib;
    using ScanAppInterf::doScanExportParam;
    using ScanAppInterf::doScanImportParam;
    using ScanAppInterf::doScanLogMessages;

    // ---- scanner operations of the user-interface layer
    OpResult doScanStart() override;
    bool checkScanStop() override;
    OpResult doShutdown() override;
    OpResult doInclinometerCapture() override;
    bool checkTestScanner() override;
    OpResult doTestScanner() override;
    OpResult doFactorySettings() override;
    bool checkSettings() override;
    OpResult doSettings() override;
    bool checkParameters() override;
    OpResult doParameters() override;
    bool checkScanImportParam() override;
    OpResult doScanImportParam(const String &path) override;
    bool checkScanExportParam() override;
    OpResult doScanExportParam(const String &path) override;
    bool checkScanLogMessages() override;
    OpResult doScanLogMessages(const String &path) override;
    OpResult doClearCalib() override;
    OpResult doLoadCalib(const String &path) override;
    OpResult doSaveCalib(const String &path) override;
    bool checkInclinometer() override;
    OpResult doInclinometer() override;
    OpResult doInclinometerCalibration() override;
    bool checkGPS() override;
    OpResult doGPS() override;
    OpResult doInstall(const String &path) override;
    bool checkCommunication() override;
    OpResult doCommunication() override;
    bool checkNetwork() override;
    OpResult doNetwork() override;
    bool checkDigitalCameraStatus() override;
    OpResult doDigitalCameraStatus() override;
    bool checkPortControl() override;
    OpResult doPortControl() override;

    // The parent of the scanner dialogs: the program's main window.
    virtual QWidget *getSafeMainWnd() const;
    // True when the active child window of the main window is a raw-data
    // viewer frame.
    virtual bool isRawDataViewerActive() const;

private:
    enum class FilePrompt { LoadCalib, SaveCalib, Install };
    // The file prompt of a load, save or install; false when cancelled.
    bool promptForFile(FilePrompt which, String &path) const;
    static bool confirm(unsigned stringId);
};

} // namespace Zyv4m8p0i23502t0
