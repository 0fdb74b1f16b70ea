#pragma once
// The scanner channel's view of the scan application interface: every call
// goes to the current interface (ScanAppInterf::the) and does nothing once it
// is gone, so channels that outlive the plug-in object stay harmless.
#include <ScanChannelHost.h>
#include <zybase/BaseNode.h>
#include <ZyOpChannel_common.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class ScannerParam;
class ModelContext;
class PtSetObject;

class ScanAppChannelHost : public ScanChannelHost {
public:
    ScanAppChannelHost();
    ~ScanAppChannelHost() override;

    void lockModel() override;
    void unlockModel() override;

    int getOperationState() const override;
    void updateOperationState(int event) override;
    void updateConnectionState() override;
    void resetConnectionData() override;
    void beginScan() override;
    void endScan() override;
    void setOperatorMode(bool on) override;

    std::string getRemoteHost() const override;
    std::string getRemotePath() const override;
    void setRemotePath(const std::string &path) override;
    int getScanModeValue() const override;

    int getParameterSendCount() const override;
    void incrementParameterSendCount() override;
    std::optional<ScannerParamText> getScannerParam() const override;
    void setScannerParam(const ScannerParamText &p) override;
    void updateScannerParam(const ScannerParamText &p) override;
    void setScannerParamAttr(int token, const RecordValue &value) override;
    void signalScannerParam(int reasonKey, bool previousObject) override;
    bool isScannerParamLocalStorage() const override;
    // The parameters' value with the scanner's own storage in bit 0.
    static constexpr int LocalStorageToken = 23;
    void setCompensationDataFrom(const ScannerParamText &p) override;
    std::optional<std::string> getCompensationDataText() const override;
    void backupParameter() override;
    std::optional<std::string> promptScanDirectory() override;

    void setInclinometerMeasure(const InclinometerReading &r) override;
    void setInclinometerCalibProgress(double progress, double x, double y, double z) override;
    bool hasGPSMeasureHost() const override;
    void setGPSData(const GpsFix &fix) override;
    void readModuleStatus(const ModuleStatusText &status) override;
    void touchModuleStatus() override;
    std::optional<NetworkProfilesText> getNetworkProfiles() const override;
    void setNetworkProfiles(const NetworkProfilesText &n, bool merged) override;

    bool askCameraRetry() override;
    bool askTripodPosition(bool parking) override;
    void doCameraRun() override;
    void doScanStop() override;
    void setCameraQueryPending() override;
    PictureStore storeCameraPicture(const std::string &description, const std::string &bytes) override;
    int readCameraStatus(const std::string &text, std::string *why) override;
    // A picture that neither a scan nor a workspace takes: a new file
    // "ScanPic<n>.jpg" in `folder` for the first free n. The path, or empty
    // when no file could be made (anything but an existing name ends the
    // search).
    static std::string writeNumberedPicture(const std::string &folder, const std::string &bytes);
    // The folder of those files: the user's temporary folder.
    static std::string pictureFolder();

    void showStatusText(const std::string &text) override;
    void informUser(const std::string &text, bool error) override;
    void reportException(const ChannelExceptionPtr &e) override;

    // scan recording
    SmartPtr<Scan2DataDistCalib> getDistCalib() const override;
    int ensureScanDirectory() override;
    void sendScannerParam() override;
    void setCurrentScan(Scan2DataWriteInterfExt *writer) override;
    SmartPtr<Scan2DataR> createScanData() override;
    void insertScanObject(Scan2DataR *data) override;
    void renameScanObject(Scan2DataR *data, const std::string &name) override;
    void removeScanObject(Scan2DataR *data) override;
    void showScanInViewer(Scan2DataR *data) override;
    std::vector<SmartPtr<ScanPicture>> scanPictures(Scan2DataR *data) const override;
    void scanFileWritten(const std::string &path) override;
    bool completeCurrentScan() override;
    bool askDiscardIncompleteScan() override;
    void updateAppTitle() override;
    bool giveBackMarkAfterScan(const Scan2DataR *scan, bool scanDone) override;
    std::string resolveScanFolder(const std::string &folder) override;
    void unloadScansBeyondLimit(const Scan2DataR *shown) override;

private:
    // The scan being recorded whose object came into the workspace: the
    // workspace's mark then, and the watch of what else changed it since
    // (one scan is recorded at a time). Under the model lock.
    struct ScanMark {
        // compared only: the scan's object is the workspace's to free (on
        // the user-interface thread, with its tree), not this thread's
        const PtSetObject *object = nullptr;
        int contextId = -1;
        const ModelContext *context = nullptr; // compared only
        bool wasModified = true;
        int watch = 0;
    };
    std::optional<ScanMark> m_scanMark;
    // Ends the watch; answers what it counted (1 when its workspace is gone).
    std::uint64_t endScanMark();
    mutable std::mutex m_mutex;
    SmartPtr<ScannerParam> m_previous;
};

// The plug-in's channel factory: OpChannels on one shared host.
class HostedOpChannelFactory : public OpChannelFactory {
public:
    explicit HostedOpChannelFactory(std::shared_ptr<ScanAppChannelHost> host)
        : OpChannelFactory(host.get()), m_hold(std::move(host))
    {
    }

private:
    std::shared_ptr<ScanAppChannelHost> m_hold;
};

} // namespace Zyv4m8p0i23502t0
