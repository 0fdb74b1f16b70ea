#pragma once
// The scanner channel: the scanner's command set on top of the framework's
// SockChannel, its start-of-connection requests and version check, the
// command senders and the reply handlers bound by name.
#include "ScanChannelHost.h"
#include "ScanWriteInterfaceManager.h"

#include <zylib/scan/ScanDataStream.h>
#include <zylib/scan/ScanLine.h>
#include <zylib/scan/ScanLineRing.h>
#include <zylib/scan/ScanRecords.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/SockChannel.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScanRecordState {
public:
    virtual ~ScanRecordState() = default;
    virtual bool isRecordStateValid() const = 0;
    virtual bool isLocalStorage() const = 0;
    virtual void setLocalStorage(bool on) = 0;
    virtual bool isRecordFlag2() const = 0;
    virtual void setRecordFlag2(bool on) = 0;
    virtual bool isRecordFlag3() const = 0;
    virtual void setRecordFlag3(bool on) = 0;
    virtual bool isRecordFlag4() const = 0;
    virtual void setRecordFlag4(bool on) = 0;
};

class OpChannelBase : public Zyv4m8p0i23502t0::SockChannel, public ScanRecordState {
public:
    explicit OpChannelBase(Zyv4m8p0i23502t0::ChannelContainer *container = nullptr) : SockChannel(container) {}

    int getRecordState() const { return m_recordState.load(); }
    bool isRecordStateValid() const override { return m_recordState & 1; }
    bool isLocalStorage() const override { return m_recordState & 2; }
    void setLocalStorage(bool on) override { setBit(2, on); }
    bool isRecordFlag2() const override { return m_recordState & 4; }
    void setRecordFlag2(bool on) override { setBit(4, on); }
    bool isRecordFlag3() const override { return m_recordState & 8; }
    void setRecordFlag3(bool on) override { setBit(8, on); }
    bool isRecordFlag4() const override { return m_recordState & 0x10; }
    void setRecordFlag4(bool on) override { setBit(0x10, on); }

    // "RecordState (w;)"
    virtual bool sendRecordState();
    Zyv4m8p0i23502t0::ChannelExceptionPtr commandRecordState() override;

private:
    void setBit(int bit, bool on)
    {
        if (on)
            m_recordState |= bit | 1;
        else
            m_recordState = (m_recordState & ~bit) | 1;
    }
    std::atomic<int> m_recordState {0};
};

// A message the scanner echoes back ("MsgEcho").
struct TarqMessage {
    std::string text;
    std::vector<uint8_t> block;
};

class OpChannel;
class RemoteOnlineVisTimer;
class LiveColumns;

// The observable side of a channel: attribute 2 ("Notice") announces what
// arrived; a new raw scan line writes AttrStrings::RawScanLine there on the
// channel's thread, with the line complete (OpChannel::getCurrentRawScanLine).
class OpChannelNotices : public Zyv4m8p0i23502t0::AttrContainer {
    ZYLIB_CLASS(OpChannelNotices)
public:
    enum Token { TokNotice = 2 };
    explicit OpChannelNotices(OpChannel *channel);
    // Null once the channel went.
    OpChannel *getChannel() const { return m_channel.load(); }
    Zyv4m8p0i23502t0::StringAttr *noticeAttr() const { return attr<Zyv4m8p0i23502t0::StringAttr>(TokNotice); }

protected:
    void initAttributes() override;

private:
    friend class OpChannel;
    std::atomic<OpChannel *> m_channel;
};

class OpChannel : public OpChannelBase {
public:
    static constexpr size_t MaxEchoBlock = size_t(1) << 20;
    static constexpr int RangeTables = 4;
    static constexpr int RangeEntries = 5;
    using RangeTable = std::array<double, RangeEntries>;

    explicit OpChannel(ScanChannelHost *host, Zyv4m8p0i23502t0::ChannelContainer *container = nullptr);
    ~OpChannel() override;

    ScanChannelHost *getHost() const { return m_host; }

    // --- connection ---
    void initCom(Zyv4m8p0i23502t0::SocketInOutAdmin *admin) override;
    bool informManaged(Zyv4m8p0i23502t0::ChannelContainer *container) override;
    void informRemoved(Zyv4m8p0i23502t0::ChannelContainer *container) override;
    void setCommandHash() override;
    Zyv4m8p0i23502t0::ChannelExceptionPtr commandEndConnNoReconnect() override;
    Zyv4m8p0i23502t0::ChannelExceptionPtr commandInterfaceInfo() override;
    bool isLocalStorage() const override;
    // The requests a scanner answers at once: the start-of-connection
    // requests, parameters and compensation data sent.
    bool expectsReply(std::string_view commandText) const override;

    // --- senders ---
    virtual bool scanStart();
    virtual bool scanStartWithColor();
    virtual void scanStop(bool keep);
    virtual void prepareDataOn();
    virtual void dataOn();
    virtual void dataOff();
    virtual bool scanTest(int n);
    virtual bool inclinometerCaptureStart();
    // false when the command could not be sent (no connection).
    virtual bool shutdown();
    // A scan being written to a file here is stopped at the scanner
    // ("ScanStop (0)") before the connection ends; nothing otherwise.
    // Answers whether a stop was sent. At the program's end the scan is left
    // as it is; `switchedOff` (the user switched the connection off and the
    // program goes on): it is closed when the channel goes, as a cut-off
    // scan, and the user told that the switch stopped it (endScanCutOff).
    bool stopOpenRecording(bool switchedOff = false);
    virtual void sendCalib();
    virtual void resetToFactorySettings();
    virtual void setReferenceMode(int mode);
    virtual void setLineSyncMode(int mode);
    virtual void setMotorMode(int mode);
    virtual void setFilterMode(int mode);
    virtual void remoteInstall(const std::string &path);
    virtual void requestRemoteLogFile();
    virtual void clearRemoteLogFile();
    virtual void stopPollingStatusParameters();
    virtual void resumePollingStatusParameters();
    virtual void stopPollingSystemMeasurements();
    virtual void resumePollingSystemMeasurements();

    // --- reply handlers ---
    using Result = Zyv4m8p0i23502t0::ChannelExceptionPtr;
    virtual Result commandParameter();
    virtual Result commandParamAcknowledged();
    virtual Result commandCalibAcknowledged();
    virtual Result commandInclinometerData();
    virtual Result commandGPSData();
    virtual Result commandLocalScanStart();
    virtual Result commandScannerRangeDef();
    virtual Result commandInclinometerCalibProgress();
    virtual Result commandScanPtCodeInfo();
    virtual Result commandModuleStatus();
    virtual Result commandConnectionEstablished();
    virtual Result commandScanOperatorInfo();
    virtual Result commandNetworkProfiles();
    virtual Result commandBufferFillState();
    virtual Result commandLocalScanProgress();
    virtual Result commandMsgEcho();
    virtual Result commandDataBlock() { return commandMsgEcho(); }
    // Replies of the scan path, camera and diagnostics; the payload of a
    // reply nobody reads is dropped with its frame.
    virtual Result commandScanToStart();
    virtual Result commandScanStarted();
    virtual Result commandScanLine();
    virtual Result commandRawScanLine();
    virtual Result commandInformConfidence();
    virtual Result commandInformScanCompleted();
    virtual Result commandScanStopped();
    virtual Result commandInformCameraProblem();
    virtual Result commandQueryCameraRun();
    virtual Result commandTestResult();
    virtual Result commandCalibData();
    virtual Result commandInfoScanRecord();
    virtual Result commandAdviseDataMode();
    virtual Result commandScanRawDataSection();
    virtual Result commandScanRawData();
    virtual Result commandScanRawPtData();
    virtual Result commandScanIntData();
    virtual Result commandReadDataDone();
    virtual Result commandCameraPicture();
    virtual Result commandDigitalCameraStatus();
    // A streaming scanner's scan data (ZyOpChannel_stream.cpp).
    virtual Result commandScanDataStream();
    // The live preview of a stream that is not recorded here: the newest
    // complete line of the block becomes the raw scan line (notice
    // RawScanLine) when no channel converted one within the last 500 ms of
    // `now` (milliseconds of a steady clock, wrapping at 2^32).
    Result previewStreamBlock(const uint8_t *bytes, size_t count, uint32_t now);
    static constexpr uint32_t PreviewIntervalMs = 500;
    // Milliseconds of the steady clock, as a wrapping 32-bit count.
    static uint32_t tickCount();
    // Whether a preview is due at `now`; true takes the turn for every
    // channel of the process (the last preview's tick becomes `now`).
    static bool takePreviewTurn(uint32_t now);
    static uint32_t lastPreviewTick();
    static void setLastPreviewTick(uint32_t tick);
    // The preview's phase conversion (its reference phases and offset).
    const Zyv4m8p0i23502t0::ScanPtPhaseToDistV5 &getPreviewConverter() const { return m_previewConverter; }
    virtual Result commandReferencePicture();
    // How long the camera query waits for the recording's progress window
    // to go before it asks anyway.
    static constexpr int CameraQueryWaitMs = 30000;
    void setCameraQueryWait(std::chrono::milliseconds limit) { m_cameraQueryWait = limit; }

    // The handler names bound by setCommandHash, in table order.
    static const std::vector<std::string> &replyNames();

    virtual int handleEchoMessage(std::shared_ptr<TarqMessage> &message);

    // --- progress (a plain channel shows none) ---
    virtual bool hasProgressBar() const { return false; }
    // A progress window is showing now.
    virtual bool progressBarShown() const { return false; }
    virtual void clearProgressBar() { m_progress = 0.0; }
    virtual void initProgressBar(const std::string &, int, int, bool) {}
    virtual void stepProgressBar() {}
    // Sets the progress window to `percent` of its total (a scan the scanner
    // stores itself reports its progress so).
    virtual void advanceProgressBar(double /*percent*/) {}
    double getProgress() const { return m_progress; }
    void setProgress(double p) { m_progress = p; }

    // --- state read by the scan path, dialogs and tests ---
    bool getFlag3() const { return m_flag3; }
    double getParamDouble1() const { return m_paramDouble1; }
    double getParamDouble2() const { return m_paramDouble2; }
    bool getAdjustView() const { return m_adjustView; }
    const RangeTable &getRangeTable(int i) const { return m_range[size_t(i)]; }
    int getParameterReplies() const { return m_parameterReplies; }
    int getBufferFillState() const { return m_bufferFillState; }
    int getReferenceMode() const { return m_referenceMode; }
    int getLineSyncMode() const { return m_lineSyncMode; }
    const std::string &getScanFilePath() const { return m_scanFilePath; }
    int getLinesInScan() const { return m_linesInScan; }
    int getLinesInFile() const { return m_linesInFile; }
    std::shared_ptr<const Zyv4m8p0i23502t0::ScanPtCodeInfoText> getScanPtCodeInfo() const { return m_scanPtCodeInfo; }
    bool isStopRequested() const { return m_stopRequested; }
    void setLocalStorageFlag(bool on) { m_localStorageFlag = on; }
    void setScanPrepared(bool on) { m_scanPrepared = on; }
    bool isScanPrepared() const { return m_scanPrepared; }

    // Raw-data transfer settings.
    std::string rawDataPath;
    int rawDataPoints = 30000;
    int rawDataLines = 30000;
    int rawDataWords = 50;
    bool isRawDataFileOpen() const
    {
        std::lock_guard<std::mutex> lock(m_rawDataMutex);
        return rawDataFileOpen();
    }
    int getRawDataSectionKind() const { return m_rawSection; }
    // The data mode the scanner last advised (0 until then).
    int getDataMode() const { return m_dataMode; }

    // --- scan recording (ZyOpChannel_recording.cpp) ---
    // Column modes of "ScanToStart": 0 and 3 half-line, 1 full-line
    // reversed, 2 full-line in line order.
    static bool isHalfLineMode(int columnMode) { return columnMode == 0 || columnMode == 3; }
    // First set-up step: folder, writer and first numbered file; false
    // when the scan cannot be recorded.
    bool prepareForScan();
    // Second step: parameters, disk check, line counts, scan data and tree
    // object: 0, 26 (no parameters), 157 (too little disk space) or the
    // failing step's code.
    int prepareForScan2(int columnMode, double columnValue);
    // Opens the next free numbered file of the storage's folder.
    virtual bool openNewFile(Zyv4m8p0i23502t0::ScanStorage &storage, bool mustExist, bool remote);
    // Calibrates, draws, writes and (at the per-file limit) splits one line;
    // lineNumber counts within the current file.
    Result appendScanLine(Zyv4m8p0i23502t0::ScanLine &line, int lineNumber);
    // Completes a streamed scan on "InformScanCompleted" (the file road of
    // "ScanDataStream"); `complete` as for finishScanFile. Always null.
    Result finishStreamedScanFile(int complete, int second);
    bool isStreamedScan() const { return m_streamedScan; }
    // Lines of a streamed scan begun so far (its "MIF" messages).
    int getShownLines() const { return m_shownLines; }
    // Tidies the live views of a scan stopped early.
    bool cleanUpViews(Zyv4m8p0i23502t0::Scan2DataR *data);
    // Completes a line-recorded scan on "InformScanCompleted": `complete` 0
    // is a stopped scan (the user keeps or drops it). Always null.
    Result finishScanFile(int complete, int second);
    // Keeps a stopped scan: completes and closes its file, finalises its
    // object and acknowledges it. A null writer does nothing; the writer
    // stays in the manager until the next scan resets it.
    virtual void saveIncompletedScan(Scan2DataWriteInterfExt *writer);
    // A stopped scan the user dropped: its file is closed (it stays on disk)
    // rather than left open, also when the stop already let go of its
    // writer, and the workspace's mark goes back as the scan found it.
    void closeDroppedScan(Scan2DataWriteInterfExt *writer);
    // The connection ended while a scan was being written here, and not for
    // the program's end (stopOpenRecording): the scan is cut off. Its file
    // is closed at once as incomplete, its object stays marked " (incomplete)"
    // (fewer than two lines: it leaves the workspace; the file stays) and the
    // user is told. Nothing without such a scan.
    void endScanCutOff();
    // Keeps at most MaxScans scans loaded before the first file of the
    // streamed scan `shown` is shown (nothing without a host).
    void unloadScansBeyondLimit(const Zyv4m8p0i23502t0::Scan2DataR *shown)
    {
        if (m_host)
            m_host->unloadScansBeyondLimit(shown);
    }
    ScanWriteInterfaceManager &writerManager() { return m_writers; }
    // The live preview of streamed files (null in a channel being destroyed).
    RemoteOnlineVisTimer *visTimer() const { return m_visTimer.get(); }
    // The live picture of a line-recorded scan.
    LiveColumns *liveColumns() const { return m_liveColumns.get(); }
    const ScanWriteInterfaceManager &writerManager() const { return m_writers; }
    int getColumnMode() const { return m_columnMode; }
    double getColumnValue() const { return m_columnValue; }
    int getLinesPerFile() const { return m_linesPerFile; }
    int getLineOffset() const { return m_lineOffset; }
    int getLineCount() const { return m_lineCount; }
    int getScanNumber() const { return m_scanNumber; }
    const std::optional<Zyv4m8p0i23502t0::ScannerParamText> &getScanParam() const { return m_scanParam; }
    const Zyv4m8p0i23502t0::LineProcess *getSubsampler() const { return m_subsampler.get(); }
    Zyv4m8p0i23502t0::ScanLineRing *getRawLineRing() const { return m_rawLineRing.get(); }
    // The latest raw scan line (read while its announcement runs).
    const Zyv4m8p0i23502t0::RawScanLine &getCurrentRawScanLine() const { return m_rawLine; }
    // Empties the line queue of the live preview's parser, each line
    // released front first; nothing else of the parser changes. The raw-data
    // viewer calls it once it has copied the current raw line, on the
    // channel's thread.
    void clearScanLineParser();
    OpChannelNotices *getNotices() const { return m_notices.get(); }
    // Progress title of the file being recorded (empty: none asked).
    const std::string &getProgressTitle() const { return m_progressTitle; }
    // Line counts of a scan from its parameters (step 8 of the second set-up
    // step): linesInScan, linesPerFile (halved in half-line modes),
    // linesInFile and the view definition's new column count.
    struct LineCounts {
        int linesInScan = 0, linesPerFile = 0, linesInFile = 0, columns = 0;
    };
    static LineCounts computeLineCounts(const Zyv4m8p0i23502t0::ScannerParamText &p, int columnMode,
                                        int linesPerFile);
    // The disk rule: a known free space below twice the estimate refuses.
    static bool diskTooSmall(uint64_t freeBytes, uint64_t needBytes) { return freeBytes > 0 && 2 * needBytes > freeBytes; }
    // "Recording <name>" with the file's base name shortened, and " (# k)"
    // when k > 0.
    static std::string recordingTitle(const std::string &path, int fileIndex);

protected:
    // Hooks of the scan path.
    virtual void cleanUpViews();
    virtual void dropHeldScanLines() {}
    virtual void resetWriterManager() { m_writers.reset(); }
    virtual bool hasOpenScanWriter() const { return !m_writers.empty(); }
    // The result of the reference-distance check (mm) for the scan being
    // written; the advised data mode for its data.
    virtual void setWriterReference(double deviation, const std::string &comment);
    virtual void setWriterDataMode(int mode);
    // Shows the recording's progress: at once for a line-recorded scan.
    virtual void requestFileProgress(const std::string &title);

private:
    Result lengthError(const std::string &reply, const std::string &why);
    // The `length` bytes `reply` announced; an error, and nothing read, when
    // the frame carries fewer.
    Result readPayload(const std::string &reply, int64_t length, std::string &text);
    // The dump stopped taking text: 87 with the file's name, the file is
    // closed (what was written stays).
    Result rawDataWriteFailed();
    // The three leading ints of a raw-data reply; the first is the count.
    bool readRawCount(int &n);
    // Reads a raw-data reply's count and its payload of count * bytesPerItem
    // bytes and, while the raw-data file is open, writes each item with `entry`
    // (stream, payload, count, item index).
    Result dumpRawReply(const char *reply, int64_t bytesPerItem,
                        const std::function<void(std::ofstream &, const uint8_t *, int, int)> &entry);

    ScanChannelHost *m_host;
    bool m_flag3 = false;
    int m_referenceMode = 0, m_lineSyncMode = 0;
    double m_paramDouble1 = 0, m_paramDouble2 = 0;
    std::atomic<double> m_progress {0.0}; // cleared by the user-interface thread on a stop
    std::string m_scanFilePath;
    int m_linesInScan = 0, m_linesInFile = 0;
    std::shared_ptr<const Zyv4m8p0i23502t0::ScanPtCodeInfoText> m_scanPtCodeInfo;
    bool m_adjustView = true;
    std::array<RangeTable, RangeTables> m_range;
    bool m_localStorageFlag = false, m_scanPrepared = false;
    int m_parameterReplies = 0;
    std::atomic<int> m_bufferFillState {0}; // read by other threads
    // Opened by the thread that starts a transfer, written and closed by the channel's thread.
    mutable std::mutex m_rawDataMutex;
    std::unique_ptr<std::ofstream> m_rawDataFile;
    bool rawDataFileOpen() const { return m_rawDataFile && m_rawDataFile->is_open(); }
    int m_rawSection = 0;
    int m_rawItem = 0;
    std::atomic<int> m_dataMode {0};
    std::atomic<bool> m_stopRequested {false};
    // This side ends the connection on purpose (the program ends, the
    // plug-in lets go of the scanner): a scan still open is no lost scan.
    std::atomic<bool> m_endingOnPurpose {false};
    std::atomic<bool> m_switchedOff {false}; // the user switched the connection off
    // The set-up of the scan announced last ended on a stop (channel's thread).
    bool m_setupStopped = false;
    // A stop was sent and the scanner's "ScanStopped" has not come yet; a
    // scan was started since (the user started the next one first): the end
    // reports that still come are the stopped scan's, not the new one's.
    std::atomic<bool> m_stopReportOwed {false};
    std::atomic<bool> m_scanSinceStop {false};
    // An end report ("InformScanCompleted" of a stopped scan, "ScanStopped")
    // that belongs to the scan stopped before the current one began.
    bool isStoppedScansReport(bool stopped);
    std::chrono::milliseconds m_cameraQueryWait {CameraQueryWaitMs};
    // Waits while a progress window shows; false when the wait ended on a
    // stop, a lost connection or the time-out.
    bool waitForProgressBarGone();

    // scan recording
    Result readRecordPayload(const char *reply, int64_t length);
    // "ScanAccepted (<number>;)" with the scan counter advanced (not for a
    // scan the scanner keeps); the scan number returns to 0.
    // "ScanAccepted (<number>;)" for the file of that number (the current
    // scan number when negative), the scanner's counter moved on past it.
    void acknowledgeScan(const std::optional<Zyv4m8p0i23502t0::ScannerParamText> &shared, int number = -1);
    // A workspace the scan left as it was (its object gone again, nothing
    // else changed) gets back the unmodified mark it had before the scan;
    // otherwise the mark stays as the workspace has it now. `scanDone`
    // false: the user's answer on keeping the scan is still to come.
    void keepUnmodifiedMark(const Zyv4m8p0i23502t0::Scan2DataR *scan, bool scanDone = true);
    // Whether scans are viewed while recorded, as a scan ends.
    bool viewScansWhileRecording() const;
    // The arguments "(<line>;<points>;<bytes>;)" of "ScanLine" and
    // "RawScanLine", checked against the frame.
    Result readLineArgs(const char *reply, size_t pointSize, int &number, int64_t &points, int64_t &bytes);
    // The compensation data in use applied to a line's distances.
    void calibrateLine(Zyv4m8p0i23502t0::ScanLine &line) const;
    // Puts a line (numbered within the current file) into the scan data and
    // draws it into the live pictures; false when it does not fit the grid.
    // `drawn` is the grid column the line's first half goes to, `lineOffset`
    // the scan's number of the file's first line.
    bool placeLine(Zyv4m8p0i23502t0::ScanLine &line, int lineNumber,
                   const std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture>> &pictures,
                   Scan2DataWriteInterfExt *writer, int drawn, int lineOffset);
    // The full file is acknowledged and closed, the next one opened.
    Result splitScanFile(Zyv4m8p0i23502t0::Scan2DataR *sd, int fileIndex, const std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture>> &pictures,
                         bool nextWriter);
    // The streamed road: every message of a "ScanDataStream" block that is
    // recorded on this computer; false when it could not be stored.
    bool processStreamMessage(const Zyv4m8p0i23502t0::DorvBusLiteMessage &message);
    // The live-preview timer runs while streamed files wait to be shown.
    void scheduleVisTimer();
    // Stores the gathered messages in the current file as one stream block;
    // 0 or the writer's code.
    int flushStreamBytes();
    // The stream could not be stored: the scan stops and is reported.
    void streamWriteFailed(int code);
    // A new scan: the stream is read from its start.
    void resetStreamRoad();
    bool m_streamStopped = false;
    // the live preview: its own demarshaller and parser (the two under
    // m_previewMutex), the reference phases
    std::mutex m_previewMutex;
    Zyv4m8p0i23502t0::ScanlineParser m_previewParser;
    Zyv4m8p0i23502t0::DorvBusLiteDeMarshaller m_previewDemarshaller {&m_previewParser};
    Zyv4m8p0i23502t0::ReferenceMeasurementEvaluation m_refEvaluation;
    Zyv4m8p0i23502t0::ScanPtPhaseToDistV5 m_previewConverter;
    Zyv4m8p0i23502t0::MessageProcessorFunction m_streamProcessor {
        [this](const Zyv4m8p0i23502t0::DorvBusLiteMessage &m) { return processStreamMessage(m); }};
    Zyv4m8p0i23502t0::DorvBusLiteDeMarshaller m_fileDemarshaller {&m_streamProcessor};
    // the current file's messages, marshalled again before they are stored
    std::vector<uint8_t> m_streamBytes;
    ScanWriteInterfaceManager m_writers;
    int m_columnMode = 2;
    double m_columnValue = 0;
    bool m_streamedScan = false;
    int m_linesPerFile = 0, m_lineOffset = 0, m_shownLines = 0;
    // Read by other threads (getScanNumber, getLineCount).
    std::atomic<int> m_scanNumber {0}, m_lineCount {0};
    std::optional<Zyv4m8p0i23502t0::ScannerParamText> m_scanParam;
    std::unique_ptr<Zyv4m8p0i23502t0::LineProcess> m_subsampler;
    std::unique_ptr<Zyv4m8p0i23502t0::ScanLineRing> m_rawLineRing;
    Zyv4m8p0i23502t0::RawScanLine m_rawLine;
    Zyv4m8p0i23502t0::ScanLine m_receivedLine; // the "ScanLine" being handled (channel's thread)
    Zyv4m8p0i23502t0::SmartPtr<OpChannelNotices> m_notices;
    std::string m_progressTitle;
    friend class RemoteOnlineVisTimer;
    Zyv4m8p0i23502t0::SmartPtr<RemoteOnlineVisTimer> m_visTimer;
    // the live picture of a line-recorded scan, drawn by the user-interface thread
    std::shared_ptr<LiveColumns> m_liveColumns;
};

class OpChannelFactory : public Zyv4m8p0i23502t0::ChannelFactory {
public:
    explicit OpChannelFactory(ScanChannelHost *host) : m_host(host) {}
    std::unique_ptr<Zyv4m8p0i23502t0::SockChannel> createChannel(Zyv4m8p0i23502t0::ChannelContainer *c) override
    {
        return std::make_unique<OpChannel>(m_host, c);
    }

protected:
    ScanChannelHost *m_host;
};

// The first channel of the connector that is an OpChannel.
std::shared_ptr<OpChannel> firstOpChannel(Zyv4m8p0i23502t0::ChannelContainer &connector =
                                              Zyv4m8p0i23502t0::ChannelConnector::the());

// Turns "\n", "\r", "\t", "\\" and "\xHH" into the characters they stand for.
std::string escToControls(const std::string &text);
