#pragma once
// The scan application interface: the one object through which commands,
// replies, observers and dialogs reach the plug-in's state. It owns the
// settings and their registry key, the scanner parameters, the status and
// inclinometer records and the timer that starts the scanner channels; it
// keeps the operation state every command's enable rule reads and the list
// of the plug-in's frame windows.
#include "AppSettings_common.h"
#include "ScannerCtrlObserver_common.h"
#include "ScannerModuleStatus.h"
#include <zylib/scan/ScannerParam.h>

#include <ScanChannelHost.h>
#include <zylib/channel/ChannelRecords.h>

#include <zybase/RegKeysAgent.h>
#include <zylib/model/Exception.h>
#include <zylib/channel/BroadCastChannels.h>
#include <zylib/channel/ChannelConnector.h>
#include <zylib/exec/Timer.h>
#include <zylib/model/Object.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class ScannerDialogs;
class ScanAppRequests;
struct DataTransferRequest;

namespace Zyv4m8p0i23502t0 {

class InclinometerMeasure;
class InclinometerCalibProgress;
class InclinationRunCompensationV6;
class GPSData;
class ScanAppChannelHost;
class Scan2DataDistCalib;
class PTPDeviceStatus;
class NetworkProfiles;
class PointSet;
class BaseViewer;
class Scan2DataR;
class RootObject;
struct NetworkProfilesText;

// What the interface asks of the channel layer: the contact channel, the
// connector's factory, connecting and disconnecting, the channel count.
class ScanChannelControl {
public:
    virtual ~ScanChannelControl() = default;
    // Listens for scanner announcements on `port` of `bindAddress`.
    virtual bool openContactChannel(int port, const std::string &bindAddress) = 0;
    virtual void closeContactChannel() = 0;
    virtual void setChannelFactory(std::shared_ptr<ChannelFactory> factory) = 0;
    virtual bool connectToPort(int port, const std::string &host) = 0;
    virtual void unconnect() = 0;
    virtual void removeAll() = 0;
    virtual int numChannels() const = 0;
    // The scanners heard on the contact channel, first heard first (one
    // entry per address and port, the latest announcement).
    virtual std::vector<ScannerContact> heardScanners() const { return {}; }
};

// The real one: the process's ChannelConnector and a contact channel bound
// to `contactAddress`.
class ConnectorChannelControl : public ScanChannelControl {
public:
    explicit ConnectorChannelControl(ChannelConnector &connector = ChannelConnector::the());
    ~ConnectorChannelControl() override;
    bool openContactChannel(int port, const std::string &bindAddress) override;
    void closeContactChannel() override;
    void setChannelFactory(std::shared_ptr<ChannelFactory> factory) override;
    bool connectToPort(int port, const std::string &host) override;
    void unconnect() override;
    void removeAll() override;
    int numChannels() const override;
    std::vector<ScannerContact> heardScanners() const override;
    int contactPort() const;

private:
    struct Contact;
    ChannelConnector &m_connector;
    std::unique_ptr<Contact> m_contact;
};

// A frame window of the plug-in (the raw-data viewer's frames). Frames
// register when created and unregister when destroyed.
class PluginFrame {
public:
    virtual ~PluginFrame() = default;
    // Non-zero when the frame handled the command.
    virtual int onCmdMsg(unsigned id, int code, void *extra, void *handlerInfo) = 0;
    virtual void destroyWindow() = 0;
    // True while the frame is the active child window of the main window.
    virtual bool isActiveChild() const { return false; }
};

// Starts the channels once, half a second after the interface was set up.
class DelayStartChannels : public Timer {
public:
    static constexpr int IntervalMs = 500;
    explicit DelayStartChannels(bool connectAnyHost, int intervalMs = IntervalMs);
    void onTimer() override;

private:
    bool m_connectAnyHost;
};

class ScanAppInterf {
public:
    enum OperationState { StateIdle = OpStateIdle, StateConnecting = OpStateConnecting,
                          StateDeactivated = OpStateDeactivated, StateDisconnected = OpStateDisconnected,
                          StateScanning = OpStateScanning, StateTesting = OpStateTesting };
    enum Event { EvChannelsPresent = OpEventChannelsPresent, EvConnectionEstablished = OpEventConnectionEstablished,
                 EvNoChannels = OpEventNoChannels, EvDeactivated = OpEventDeactivated, EvActivated = OpEventActivated,
                 EvTestStarted = OpEventTestStarted, EvTestEnded = OpEventTestEnded,
                 EvScanStarted = OpEventScanStarted, EvScanEnded = OpEventScanEnded };
    static constexpr int ContactPort = 8775;
    // Where the contact channel listens unless the settings key's value
    // "ContactBindAddress" names another address.
    static constexpr const char *DefaultContactAddress = "0.0.0.0";
    static constexpr int LocalPort = 8765;
    static constexpr int ScanEndedKey = 94;

    // The plug-in's name in its settings key.
    static const char16_t *pluginName() { return u"ZyscanPlugin"; }
    // "Software\Dorv\ZyscanPlugin\Settings"
    static String settingsKey();

    // The single instance, or null.
    static ScanAppInterf *the();

    // `channels`: the channel layer (null: the process's connector).
    explicit ScanAppInterf(std::unique_ptr<ScanChannelControl> channels = nullptr);
    virtual ~ScanAppInterf();
    ScanAppInterf(const ScanAppInterf &) = delete;
    ScanAppInterf &operator=(const ScanAppInterf &) = delete;

    // Creates the records, reads the settings (writing the defaults on first
    // start) and schedules the channel start. Always true.
    virtual bool init(bool connectAnyHost);
    // Ends the channels (their threads joined), writes the settings,
    // releases the records.
    virtual void exit();
    // Closes the contact channel and disconnects, waiting for the channel
    // threads to end; once (the destructor calls it too).
    void stopChannels();
    // Disconnects every channel and destroys the frames, newest first.
    virtual void closeConnection();
    // Every scan being written to a file here is stopped at its scanner
    // ("ScanStop (0)"): called before the connections end. `switchedOff`:
    // by the user's switch, the program goes on (OpChannel::stopOpenRecording).
    void stopOpenRecordings(bool switchedOff = false);

    bool registerFrame(PluginFrame *frame);
    void unregisterFrame(PluginFrame *frame);
    const std::vector<PluginFrame *> &frames() const { return m_frames; }

    void startChannels(bool connectAnyHost);
    void prepareChannels();
    bool channelsPrepared() const { return m_channelsPrepared; }
    // Connects to the configured scanner; a negative port means the local
    // scanner service (port 8765 of "localhost").
    bool connectTo(int port, const String &host);

    bool readSettings();
    bool writeSettings();

    virtual void updateConnectionState();
    // Applies the event's transition; false for an event outside 0..8.
    bool updateOperationState(int event);
    int getOperationState() const { return m_state.load(); }
    // Sets the state without an event (no transition is tested): the raw
    // data stream switched on from the data viewer is a test run.
    void forceOperationState(int state);
    // The transition table: the state after `event` in `state`.
    static int nextState(int state, int event);

    void beginScan();
    void endScan();
    // Scans ended so far: a scan that starts and ends between two looks at
    // the operation state still shows here.
    int getScansEnded() const { return m_scansEnded.load(); }

    void setScannerParam(ScannerParam *parameters);
    ScannerParam *getScannerParam() const { return m_scannerParam.get(); }

    AppSettings *getSettings() const { return m_settings.get(); }
    ScannerModuleStatus *getModuleStatus() const { return m_moduleStatus.get(); }
    InclinometerMeasure *getInclinometerMeasure() const;
    InclinometerCalibProgress *getInclinometerCalibProgress() const;
    // The guided inclinometer calibration, made by init (null before).
    InclinationRunCompensationV6 *getInclinationRun() const;
    ScannerCtrlObserver *getControlObserver() const { return m_controlObserver.get(); }
    DelayStartChannels *getStartTimer() const { return m_startTimer.get(); }
    const String &getParamBackupPath() const { return m_paramBackupPath; }

    std::optional<NetworkProfilesText> getNetworkProfiles() const;
    void setNetworkProfiles(const NetworkProfilesText &profiles);
    // The record the network dialog observes (made on first use).
    NetworkProfiles *getNetworkProfilesRecord();
    // The record takes the stored profiles' host; with `notify` its notice
    // tells its observers (the profiles of the host they show changed).
    void signalNetworkProfiles(bool notify = true);
    void resetConnectionData();
    int getConnectionCount() const { return m_connections.load(); }
    int getParameterSendCount() const { return m_parameterSends.load(); }
    void incrementParameterSendCount() { ++m_parameterSends; }
    void setOperatorMode(bool on) { m_operatorMode = on; }
    // The scanner's last "ScanOperatorInfo" granted operator rights.
    bool getOperatorMode() const { return m_operatorMode; }
    // The use instruction of the last parameter import (the parts taken and
    // the file), which the import dialog starts from; none before one.
    std::optional<ScannerParamText> getParamUseInstruction() const;
    void setParamUseInstruction(const ScannerParamText &instruction);

    // The GPS measurement host ("GPSMeasureHost"), made on first use; its field
    // "GPS" (GPSData::HostField) holds the latest reading.
    Object *getGPSMeasureHost();
    GPSData *getGPSData() const;

    // ---- requests to the connected scanner (answers as ScanAppRequests)
    bool requestParam();
    bool requestModuleParam(int module, int index);
    bool sendParameter(const std::optional<ScannerParamText> &parameters,
                       const std::optional<ScannerParamText> &instruction = std::nullopt);
    int ensureScanDirectory(const std::optional<ScannerParamText> &parameters, bool mayPrompt);
    bool requestNetworkProfiles();
    bool sendNetworkProfiles(const std::optional<NetworkProfilesText> &profiles);
    void startDataTransfer(const DataTransferRequest &request);
    bool requestDigitalCameraStatus();
    bool requestDigitalCameraPicture(bool on);
    bool writeDigitalCameraProperties(const std::string &properties);


    // ---- scanner operations: a check (enabled now?) and a do per command.
    // A do answers null for success or the exception the command reports;
    // it never throws. Dos that need the user-interface layer answer
    // Exception 28 here.
    using OpResult = SmartPtr<Exception>;
    // 3 no channel connector, 26 something needed is missing (a channel for the
    // compensation data, the data to save, the parameters to write), 28 the
    // operation needs the user-interface layer, 66 no scanner channel took it.
    enum OpCode { NoConnector = 3, MissingData = 26, NeedsDialog = 28, NotTaken = 66 };
    // Test numbers of the test runs.
    enum TestRun { TestSensordata = 1, TestHarddisk = 3, TestSelf = 4, TestMotor = 7 };

    virtual bool checkScanStart();
    virtual OpResult doScanStart();
    virtual bool checkScanStartColor();
    virtual OpResult doScanStartColor();
    virtual bool checkScanStop();
    virtual OpResult doScanStop();
    virtual bool checkShutdown();
    virtual OpResult doShutdown();
    virtual bool checkCameraRun();
    virtual OpResult doCameraRun();
    virtual OpResult doInclinometerCapture();
    virtual bool checkTest();
    virtual OpResult doTest();
    virtual bool checkTestScanner();
    virtual OpResult doTestScanner();
    virtual bool checkTestMotor();
    virtual OpResult doTestMotor();
    virtual bool checkBenchmarkHarddisk();
    virtual OpResult doBenchmarkHarddisk();
    virtual bool checkBenchmarkSensordata();
    virtual OpResult doBenchmarkSensordata();
    virtual bool checkFactorySettings();
    virtual OpResult doFactorySettings();
    virtual bool checkSettings();
    virtual OpResult doSettings();
    virtual bool checkParameters();
    virtual OpResult doParameters();
    virtual bool checkScanImportParam();
    virtual OpResult doScanImportParam(const String &path);
    virtual bool checkScanExportParam();
    virtual OpResult doScanExportParam(const String &path);
    virtual bool checkScanLogMessages();
    virtual OpResult doScanLogMessages(const String &path);
    virtual bool checkClearLogMessages();
    virtual OpResult doClearLogMessages();
    virtual bool checkClearCalib();
    virtual OpResult doClearCalib();
    virtual bool checkLoadCalib();
    virtual OpResult doLoadCalib(const String &path);
    virtual bool checkSaveCalib();
    virtual OpResult doSaveCalib(const String &path);
    virtual bool checkInclinometer();
    virtual OpResult doInclinometer();
    virtual bool checkInclinometerHome();
    virtual OpResult doInclinometerHome();
    virtual bool checkInclinometerCompensate();
    virtual OpResult doInclinometerCompensate();
    virtual bool checkInclinometerCalibration();
    virtual OpResult doInclinometerCalibration();
    virtual bool checkGPS();
    virtual OpResult doGPS();
    virtual bool checkInstall();
    virtual OpResult doInstall(const String &path);
    virtual bool checkCommunication();
    virtual OpResult doCommunication();
    virtual bool checkNetwork();
    virtual OpResult doNetwork();
    virtual bool checkDigitalCameraStatus();
    virtual OpResult doDigitalCameraStatus();
    virtual bool checkPortControl();
    virtual OpResult doPortControl();
    virtual bool checkStopStatusPolling();
    virtual OpResult doStopStatusPolling();
    virtual bool checkResumeStatusPolling();
    virtual OpResult doResumeStatusPolling();
    OpResult stopPollingSystemMeasurements();
    OpResult resumePollingSystemMeasurements();
    // Provided by the plug-in object (data viewer, set angles, data transfer).
    virtual bool checkDataView();
    virtual OpResult doDataView(int mode);
    virtual bool checkSetAngles();
    virtual OpResult doSetAngles();
    virtual bool checkDataTransfer();
    virtual OpResult doDataTransfer();

    // The forms the command objects bind: no file name (String::NIL) and,
    // for the data view, mode -1.
    OpResult doScanImportParam() { return doScanImportParam(String::NIL); }
    OpResult doScanExportParam() { return doScanExportParam(String::NIL); }
    OpResult doScanLogMessages() { return doScanLogMessages(String::NIL); }
    OpResult doLoadCalib() { return doLoadCalib(String::NIL); }
    OpResult doSaveCalib() { return doSaveCalib(String::NIL); }
    OpResult doInstall() { return doInstall(String::NIL); }
    OpResult doDataView() { return doDataView(-1); }

    // A scan stopped early: true drops it, false keeps what was recorded.
    // The plain interface keeps it; the user-interface layer asks.
    virtual bool askDiscardIncompleteScan() { return false; }
    // The camera could not be reached: true to try again (plain: no).
    virtual bool askCameraRetry() { return false; }
    // The tripod for parking (true) or operating (false): true when the user
    // confirms (plain: no).
    virtual bool askTripodPosition(bool parking) { (void)parking; return false; }

    // ---- the user-interface layer's operations (plain: silent)
    // Unloads the scans loaded earliest, keeping MaxScans with the scan to
    // come; the viewer opened for it (none here).
    virtual BaseViewer *unloadOldScans() { return nullptr; }
    // The same before the first file of the streamed scan `shown` is shown:
    // counts only scans with a load time, never `shown` itself.
    virtual void unloadScansBeyondLimit(const Scan2DataR *shown) { (void)shown; }
    // Closes a view of the program (a window of a framework viewer).
    virtual void closeViewer(QWidget *window) { (void)window; }
    // The current scan's object takes the base name of `path`.
    virtual void renameCurrentScan(const String &path) { (void)path; }
    virtual void updateAppTitle() {}
    // The folder new scan files go to, given the configured one.
    virtual String resolveScanFilePath(const String &folder) { return folder; }

    // The channels the operations reach: the process's connector unless
    // another container (a server taking scanners' connections) was set.
    ChannelContainer *operationChannels() const;
    void setOperationChannels(ChannelContainer *channels) { m_operationChannels = channels; }

    // Writes the scanner parameters as a text file. Reports failures at once
    // (no parameters: Exception 26; file: FileWriteException) and never
    // damages an existing file: the text goes to a temporary file that is
    // renamed over the target only when complete.
    void writeScannerParamFile(const String &path);
    // The compensation data in use (null when none); the new one gains a
    // reference, the old one loses one.
    void setCompensationData(Scan2DataDistCalib *data);
    SmartPtr<Scan2DataDistCalib> getCompensationData() const;
    // The camera status record, made when missing; `status` (may be null)
    // is copied into it when it is another record.
    PTPDeviceStatus *ensureDigitalCameraStatus(PTPDeviceStatus *status);
    bool isCameraQueryPending() const { return m_cameraQueryPending.load(); }
    void setCameraQueryPending(bool on) { m_cameraQueryPending = on; }

    // ---- scan recording
    // The writer of the scan being recorded (null clears it).
    void setCurrentScan(BaseNode *writer);
    SmartPtr<BaseNode> getCurrentScan() const;
    // A recorded scan's object leaves the workspace, its views closed first
    // as when a scan is unloaded (model lock held); nothing when it has no
    // object or that is in no workspace.
    static void removeScanObject(Scan2DataR *data);
    // The root of the current workspace (null without one); not counted.
    RootObject *getModelRoot() const;
    // The view becomes the active one (nothing without a view).
    virtual void showScanInViewer(PointSet *scan, BaseViewer *viewer);
    virtual bool completeCurrentScan() { return bool(getCurrentScan()); }
    // A scan file was closed on completion or stop.
    virtual void scanFileWritten(const std::string &path) { (void)path; }
    // A new scan data object (empty name, flag 0x1000); the caller owns it.
    SmartPtr<Scan2DataR> createScanData() const;

    ScanChannelControl &channels() { return *m_channels; }
    ScannerDialogs &dialogs() { return *m_dialogs; }
    // Another opener of the dialogs (tests, a host of its own); null is ignored.
    void setDialogs(std::unique_ptr<ScannerDialogs> dialogs);
    virtual std::shared_ptr<ChannelFactory> createChannelFactory();

private:
    bool connectionStarted() const { return m_connections.load() > 0; }
    bool isIdle() const { return getOperationState() == StateIdle; }
    OpResult runTest(int test);
    OpResult startScanOnFirstChannel(bool color);
    void setCompensationName(const String &name);

    std::unique_ptr<ScanChannelControl> m_channels;
    ChannelContainer *m_operationChannels = nullptr;
    std::atomic<bool> m_cameraQueryPending {false};
    mutable std::mutex m_compensationMutex;
    SmartPtr<Scan2DataDistCalib> m_compensation;
    mutable std::mutex m_currentScanMutex;
    SmartPtr<BaseNode> m_currentScan;
    SmartPtr<PTPDeviceStatus> m_cameraStatus;
    std::unique_ptr<ScannerDialogs> m_dialogs;
    std::shared_ptr<ScanAppChannelHost> m_requestHost;
    std::unique_ptr<ScanAppRequests> m_requests;
    SmartPtr<Object> m_gpsHost;
    SmartPtr<ScannerParam> m_scannerParam;
    SmartPtr<ScannerModuleStatus> m_moduleStatus;
    SmartPtr<AppSettings> m_settings;
    SmartPtr<RegKeysAgent> m_regAgent;
    SmartPtr<AttrContainer> m_inclMeasure;
    SmartPtr<AttrContainer> m_inclCalibProgress;
    SmartPtr<BaseNode> m_inclinationRun;
    mutable std::mutex m_profilesMutex;
    std::unique_ptr<NetworkProfilesText> m_networkProfiles;
    std::optional<ScannerParamText> m_paramUseInstruction; // under m_profilesMutex
    SmartPtr<NetworkProfiles> m_profilesRecord;
    std::atomic<int> m_state {StateDisconnected};
    std::atomic<int> m_parameterSends {0};
    std::atomic<int> m_scansEnded {0};
    std::atomic<int> m_connections {0};
    std::atomic<bool> m_operatorMode {false};
    String m_paramBackupPath;
    SmartPtr<ScannerCtrlObserver> m_controlObserver;
    std::vector<PluginFrame *> m_frames;
    bool m_channelsPrepared = false;
    bool m_channelsStopped = false;
    SmartPtr<DelayStartChannels> m_startTimer;
};

} // namespace Zyv4m8p0i23502t0
