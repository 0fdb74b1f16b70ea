#pragma once
// The user-interface layer of the scan application interface: unloads
// surplus scans, names and finalises a recorded scan's object, puts new scan
// files beside the workspace, asks the user the questions of the scan and
// camera procedures, and makes channels that show their progress. Its scanner
// operations ask before destructive commands, prompt for file names, open the
// scanner dialogs (through ScannerDialogs) and keep commands disabled while
// dialogs are blocked (DlgBaseBlock): then nothing is asked, prompted or
// (for most operations) opened. With the raw-data viewer active, scan start
// switches the scanner's data stream on. The plug-in object is one.
#include "../Common/ZyScanAppInterf_common.h"
#include "../viewer/PlugFrame.h"

#include <vector>

namespace Zyv4m8p0i23502t0 {

class CPlugView;
class PromptFilename;
class PtSetObject;

class PlugAppInterf : public ScanAppInterf {
public:
    using ScanAppInterf::ScanAppInterf;

    BaseViewer *unloadOldScans() override;
    void unloadScansBeyondLimit(const Scan2DataR *shown) override;
    void closeViewer(QWidget *window) override;
    void renameCurrentScan(const String &path) override;
    void updateAppTitle() override;
    bool completeCurrentScan() override;
    String resolveScanFilePath(const String &folder) override;
    bool askDiscardIncompleteScan() override;
    bool askCameraRetry() override;
    bool askTripodPosition(bool parking) override;
    std::shared_ptr<ChannelFactory> createChannelFactory() override;

    // Earliest loaded first, for a stable sort. A null object or one without
    // points ranks as loaded at time 0, so the order stays a strict weak one.
    static bool sortScanToLoadTime(const PtSetObject *a, const PtSetObject *b);
    // The scans of the workspace whose points are in memory, in tree order.
    static std::vector<SmartPtr<PtSetObject>> collectLoadedScans(Object &root);
    // How many of n loaded scans go so that the one to come and at most
    // maxScans - 1 others stay (maxScans below 1 counts as 0); never more
    // than n.
    static int scansToUnload(int loaded, int maxScans);
    // Unloads the first `count` of `scans` (sorted earliest first): their
    // views are asked to close and their points are released (a scan with a
    // file reloads from it when opened again).
    static void unloadScans(const std::vector<SmartPtr<PtSetObject>> &scans, int count);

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
    bool checkSetAngles() override;
    OpResult doSetAngles() override;
    OpResult doPortControl() override;
    // The raw-data viewer: open with operator rights while idle; each
    // opening adds a frame on the one document and moves to testing.
    bool checkDataView() override;
    OpResult doDataView(int mode) override;
    bool checkDataTransfer() override;
    OpResult doDataTransfer() override;
    // The view of the first registered viewer frame, or null.
    CPlugView *getActiveDataView() const;
    CPlugDocTemplate *getDocTemplate() const { return m_docTemplate.get(); }
    // The viewer's document (null before the viewer was first opened).
    std::shared_ptr<CPlugDoc> getDataViewDocument() const;
    // Tests take the template away (doDataView then answers 26).
    void setDocTemplate(std::unique_ptr<CPlugDocTemplate> t);

    // The parent of the scanner dialogs: the program's main window.
    virtual QWidget *getSafeMainWnd() const;
    // True when the active child window of the main window is a raw-data
    // viewer frame.
    virtual bool isRawDataViewerActive() const;

private:
    std::unique_ptr<CPlugDocTemplate> m_docTemplate = std::make_unique<CPlugDocTemplate>();
    enum class FilePrompt { LoadCalib, SaveCalib, Install };
    // The file prompt of a load, save or install; false when cancelled.
    bool promptForFile(FilePrompt which, String &path) const;
    static bool confirm(unsigned stringId);
};

} // namespace Zyv4m8p0i23502t0
