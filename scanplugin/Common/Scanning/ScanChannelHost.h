#pragma once
// What the scanner channel needs of the scan application interface, its
// records and the user interface. The application interface implements it;
// tests implement it with recording doubles.
#include <zylib/channel/ChannelErrors.h>
#include <zylib/channel/ChannelRecords.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/ui/ScanPicture.h>

#include <zybase/BaseNode.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

class Scan2DataWriteInterfExt;

// Operation states and events of the scan application interface; the
// interface's own names are defined from these.
enum ScanOperationState { OpStateIdle = 0, OpStateConnecting = 1, OpStateDeactivated = 3, OpStateDisconnected = 4,
                          OpStateScanning = 5, OpStateTesting = 6 };
enum ScanOperationEvent { OpEventChannelsPresent = 0, OpEventConnectionEstablished = 1, OpEventNoChannels = 2,
                          OpEventDeactivated = 3, OpEventActivated = 4, OpEventTestStarted = 5, OpEventTestEnded = 6,
                          OpEventScanStarted = 7, OpEventScanEnded = 8 };

// Reason keys written into a record's change-signal attribute.
enum ScanReasonKey { ReasonChanged = 36, ReasonCalibProgress = 55, ReasonParamAcknowledged = 93 };

struct InclinometerReading {
    std::array<double, 3> zAxis {};
    std::array<double, 3> normal {};
    double inclXAngle = 0, inclYAngle = 0, horScannerAngle = 0;
};

class ScanChannelHost {
public:
    virtual ~ScanChannelHost() = default;

    // The model-context lock (recursive); the channel holds it only for the
    // steps that touch shared records.
    virtual void lockModel() = 0;
    virtual void unlockModel() = 0;

    // --- operation and connection state ---
    virtual int getOperationState() const = 0;
    virtual void updateOperationState(int event) = 0;
    virtual void updateConnectionState() = 0;
    virtual void resetConnectionData() = 0;
    virtual void beginScan() = 0;
    // Ends the operation a scan or a raw-data transfer began (event 8).
    virtual void endScan() = 0;
    virtual void setOperatorMode(bool on) = 0;

    // --- settings ---
    virtual std::string getRemoteHost() const = 0;
    virtual std::string getRemotePath() const = 0;
    // Writes RemotePath and the settings.
    virtual void setRemotePath(const std::string &path) = 0;
    virtual int getScanModeValue() const = 0;

    // --- scanner parameters ---
    virtual int getParameterSendCount() const = 0;
    virtual void incrementParameterSendCount() = 0;
    virtual std::optional<Zyv4m8p0i23502t0::ScannerParamText> getScannerParam() const = 0;
    // A new parameter object becomes the current one.
    virtual void setScannerParam(const Zyv4m8p0i23502t0::ScannerParamText &p) = 0;
    // The current object takes these values.
    virtual void updateScannerParam(const Zyv4m8p0i23502t0::ScannerParamText &p) = 0;
    virtual void setScannerParamAttr(int token, const Zyv4m8p0i23502t0::RecordValue &value) = 0;
    // Attribute 2 of the current parameters (or, with previousObject, of the
    // object that was current before the last setScannerParam) := reason key.
    virtual void signalScannerParam(int reasonKey, bool previousObject) = 0;
    virtual bool isScannerParamLocalStorage() const = 0;
    virtual void setCompensationDataFrom(const Zyv4m8p0i23502t0::ScannerParamText &p) = 0;
    // The compensation data as text; nothing when none is loaded.
    virtual std::optional<std::string> getCompensationDataText() const = 0;
    virtual void backupParameter() = 0;
    // Asks for a scan folder; nothing when the user cancels.
    virtual std::optional<std::string> promptScanDirectory() = 0;

    // --- sensor, status and network records ---
    virtual void setInclinometerMeasure(const InclinometerReading &r) = 0;
    virtual void setInclinometerCalibProgress(double progress, double x, double y, double z) = 0;
    virtual bool hasGPSMeasureHost() const = 0;
    virtual void setGPSData(const Zyv4m8p0i23502t0::GpsFix &fix) = 0;
    virtual void readModuleStatus(const Zyv4m8p0i23502t0::ModuleStatusText &status) = 0;
    virtual void touchModuleStatus() = 0;
    virtual std::optional<Zyv4m8p0i23502t0::NetworkProfilesText> getNetworkProfiles() const = 0;
    // merged: the held record takes the new profiles and notifies; otherwise
    // the new record replaces the held one silently.
    virtual void setNetworkProfiles(const Zyv4m8p0i23502t0::NetworkProfilesText &n, bool merged) = 0;

    // --- camera ---
    // The camera could not be reached during a scan: true to try again.
    // Asked without the model lock.
    virtual bool askCameraRetry() { return false; }
    // Asks to move the tripod and camera into the parking (true) or the
    // operating position (false): true when the user confirms. Asked
    // without the model lock.
    virtual bool askTripodPosition(bool parking) { (void)parking; return false; }
    // "CameraRun ()" to the scanners, or the scan stops (model lock held).
    virtual void doCameraRun() {}
    virtual void doScanStop() {}
    // The camera query waits for the user's "CameraRun" command.
    virtual void setCameraQueryPending() {}
    // Where a camera picture went.
    enum class PictureStore { Dropped, Scan, Workspace, File };
    // Stores a camera picture (its description and JPEG bytes): into the
    // scan being recorded, else the workspace's "Pictures", else a new
    // numbered file. Called without the model lock.
    virtual PictureStore storeCameraPicture(const std::string &description, const std::string &bytes)
    {
        (void)description, (void)bytes;
        return PictureStore::Dropped;
    }
    // Reads the camera status text into the status record and tells its
    // observers: 0, or the read code with the reason.
    virtual int readCameraStatus(const std::string &text, std::string *why)
    {
        (void)text, (void)why;
        return 0;
    }

    // --- user interface ---
    virtual void showStatusText(const std::string &text) = 0;
    // Tells the user something that needs an acknowledgement (a box; error
    // or information icon). Does not wait for the user.
    virtual void informUser(const std::string &text, bool error) = 0;
    // Reports an exception raised outside a channel (requests, senders).
    virtual void reportException(const Zyv4m8p0i23502t0::ChannelExceptionPtr &e) = 0;

    // --- scan recording (a host without a workspace records files only) ---
    // The distance calibration applied to recorded lines; null: none.
    virtual Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Scan2DataDistCalib> getDistCalib() const { return nullptr; }
    // Checks the parameters' scan folder, asking for one when it is missing:
    // -1 cancelled, 0 unchanged, 1 a new folder was chosen (and stored).
    virtual int ensureScanDirectory() { return 0; }
    // Sends the current parameters to the scanner (after a new folder).
    virtual void sendScannerParam() {}
    // The writer of the scan being recorded (null: none).
    virtual void setCurrentScan(Scan2DataWriteInterfExt *writer) { (void)writer; }
    // A new scan data object: empty name, flag word with 0x1000.
    virtual Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Scan2DataR> createScanData()
    {
        Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Scan2DataR> d(new Zyv4m8p0i23502t0::Scan2DataR());
        d->setFlagWord(Zyv4m8p0i23502t0::Scan2DataR::RecordedFlag);
        return d;
    }
    // The scan's object in the workspace's scans folder: placed, renamed,
    // taken out. Called with the model lock held.
    virtual void insertScanObject(Zyv4m8p0i23502t0::Scan2DataR *data) { (void)data; }
    virtual void renameScanObject(Zyv4m8p0i23502t0::Scan2DataR *data, const std::string &name) { (void)data, (void)name; }
    virtual void removeScanObject(Zyv4m8p0i23502t0::Scan2DataR *data) { (void)data; }
    // Shows the scan in a 2-D view (called without the model lock).
    virtual void showScanInViewer(Zyv4m8p0i23502t0::Scan2DataR *data) { (void)data; }
    // The live pictures of the 2-D views that show the scan.
    virtual std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture>>
    scanPictures(Zyv4m8p0i23502t0::Scan2DataR *data) const
    {
        (void)data;
        return {};
    }
    // A raw scan line is in the channel's ring (wakes the raw-line readers).
    virtual void rawLineArrived() {}
    // A scan file was closed on completion or stop.
    virtual void scanFileWritten(const std::string &path) { (void)path; }
    // Finalises the current scan's object (name, transformation, not
    // modified) with the system sound; false without a current scan.
    virtual bool completeCurrentScan() { return false; }
    // A stopped scan: true drops it, false keeps what was recorded. Asked
    // without the model lock.
    virtual bool askDiscardIncompleteScan() { return false; }
    virtual void updateAppTitle() {}
    // A scan has ended: when its object is gone from the workspace again,
    // the workspace was unmodified before the object came in and nothing
    // else changed it since, the workspace is unmodified again; answers
    // whether it was made so. The mark of a workspace that changed
    // otherwise meanwhile (a user's work, a save, the scan kept) stays as it
    // is now. `scanDone` false: the user is still asked whether to keep the
    // scan, so one still in the workspace may leave yet.
    virtual bool giveBackMarkAfterScan(const Zyv4m8p0i23502t0::Scan2DataR *scan, bool scanDone)
    {
        (void)scan;
        (void)scanDone;
        return false;
    }
    // The folder new scan files go to, given the configured one (the
    // user-interface layer puts them beside the workspace).
    virtual std::string resolveScanFolder(const std::string &folder) { return folder; }
    // Unloads the scans loaded earliest beyond the MaxScans setting before
    // the first file of the streamed scan `shown` is shown (that scan is the
    // one to come, never counted); called without the model lock.
    virtual void unloadScansBeyondLimit(const Zyv4m8p0i23502t0::Scan2DataR *shown) { (void)shown; }
};

// Holds the host's model lock for a scope.
class HostLock {
public:
    explicit HostLock(ScanChannelHost *host) : m_host(host)
    {
        if (m_host)
            m_host->lockModel();
    }
    ~HostLock()
    {
        if (m_host)
            m_host->unlockModel();
    }
    HostLock(const HostLock &) = delete;
    HostLock &operator=(const HostLock &) = delete;

private:
    ScanChannelHost *m_host;
};
