/*
 * Speaks the scanner's text protocol: senders format a command line, some followed by a binary
 * payload, and reply handlers parse the arguments, take the announced payload and pass the outcome
 * to the host. setCommandHash binds reply names to handlers by position, and a handler returns
 * null on success or an exception object describing the failure. Many host calls run under
 * HostLock, while the raw-data file has a mutex of its own. A raw-data dump is opened by
 * scanTest(8), filled by the section and data replies and closed by commandReadDataDone. scanStart
 * and scanStop share flags that tell a stopped scan's late reports from those of the next scan.
 */
#include "ZyOpChannel_common.h"
#include "LiveColumns.h"
#include "RemoteOnlineVisTimer.h"

#include <zybase/MathHelpers.h>

#include <zylib/channel/ChannelLog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::makeChannelException;

namespace {
constexpr std::string_view LogSource = "ZyOpChannel_common";
}

// ================================================================ OpChannelBase

bool OpChannelBase::sendRecordState()
{
    return sendString("RecordState (" + std::to_string(getRecordState()) + ";)");
}

Zy::ChannelExceptionPtr OpChannelBase::commandRecordState()
{
    char32_t c = 0;
    int word = 0;
    // Steps over the opening bracket, so that the number comes next.
    args().readChar(c);
    if (!args().readInt(word))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable record state");
    // Bit 0 is forced on: a reply of 4 is stored as 5, and 0 as 1, so a readable reply leaves a
    // word that is not zero.
    m_recordState = word | 1;
    return nullptr;
}

// ================================================================ OpChannel

ZY_IMPLEMENT_ABSTRACT_CLASS(OpChannelNotices, Zy::AttrContainer, u"OpChannelNotices")

OpChannelNotices::OpChannelNotices(OpChannel *channel) : m_channel(channel) {}

void OpChannelNotices::initAttributes()
{
    define<Zy::StringAttr>(TokNotice, Zy::String(u"Notice"));
}

OpChannel::OpChannel(ScanChannelHost *host, Zy::ChannelContainer *container)
    : OpChannelBase(container), m_host(host), m_notices(new OpChannelNotices(this))
{
    m_notices->init(0, nullptr);
    // Starting values, in force until a complete ScannerRangeDef reply replaces all tables at
    // once. In the last two tables each of the first three values is an eighth of the one before:
    // 125000000 / 8 = 15625000, and 15625000 / 8 = 1953125.
    m_range[0] = {1.0, 10.0, 100.0, 0, 0};
    m_range[1] = {1.0, 10.0, 100.0, 0, 0};
    m_range[2] = {125000000.0, 15625000.0, 1953125.0, 0, 0};
    m_range[3] = {125000000.0, 15625000.0, 1953125.0, 0, 0};
    rawDataPath = (std::filesystem::temp_directory_path() / "readdata.txt").string();
    m_visTimer = new RemoteOnlineVisTimer(this);
    m_liveColumns = std::make_shared<LiveColumns>(host);
}

OpChannel::~OpChannel()
{
    // the timer may outlive the channel while a stop is queued for it
    m_visTimer->detach();
    m_visTimer->unschedule();
    m_liveColumns->detach();
    // Observers of the notices may outlive the channel.
    m_notices->m_channel = nullptr;
}

bool OpChannel::isLocalStorage() const
{
    // The channel's own flag decides as long as there is no valid record state.
    return isRecordStateValid() ? OpChannelBase::isLocalStorage() : m_localStorageFlag;
}

void OpChannel::initCom(Zy::SocketInOutAdmin *admin)
{
    {
        // The block ends the host lock before the base class sets up the connection. Without a
        // host the view adjustment is on; with one it follows the bit of value 4 in the scan mode.
        HostLock lock(m_host);
        m_adjustView = m_host ? (m_host->getScanModeValue() & 4) != 0 : true;
        if (m_host)
            m_host->resetConnectionData();
    }
    SockChannel::initCom(admin);
    // Without an admin there is no connection to ask over, so the opening requests are left out.
    if (!getAdmin())
        return;
    // The opening requests; expectsReply counts all three as commands that are answered, the last
    // one because its test number is 4.
    sendString("RequestParam ()", false, 1);
    sendString("RequestNetworkProfiles ()", false, 1);
    sendString("Test (4;\"\";)", true, 1);
}

bool OpChannel::informManaged(Zy::ChannelContainer *container)
{
    setContainer(container);
    HostLock lock(m_host);
    if (m_host)
        m_host->updateConnectionState();
    return true;
}

void OpChannel::informRemoved(Zy::ChannelContainer *)
{
    // Runs before the host lock is taken, and before the host updates its connection state.
    endScanCutOff();
    HostLock lock(m_host);
    if (m_host)
        m_host->updateConnectionState();
}

const std::vector<std::string> &OpChannel::replyNames()
{
    // Row i belongs to handlers[i] in setCommandHash. Adding, moving or removing a name means the
    // same change there; a mismatch would hand replies to the wrong handler. ScanPtData, for
    // instance, is row 18 in both and goes to commandScanRawPtData.
    static const std::vector<std::string> names = {
        "Parameter", "ParamAcknowledged", "CalibAcknowledged", "ScanToStart", "ScanStarted", "ScanLine",
        "RawScanLine", "InformConfidence", "InformScanCompleted", "ScanStopped", "InformCameraProblem",
        "QueryCameraRun", "TestResult", "CalibData", "InfoScanRecord", "AdviseDataMode", "ScanRawDataSection",
        "ScanRawData", "ScanPtData", "ScanIntData", "ReadDataDone", "LocalScanStart", "ScannerRangeDef",
        "InclinometerCalibProgress", "InclinometerData", "GPSData", "CameraPicture", "ScanPtCodeInfo",
        "ModuleStatus", "ConnectionEstablished", "ScanOperatorInfo", "NetworkProfiles", "DigitalCameraStatus",
        "ScanDataStream", "BufferFillState", "LocalScanProgress", "MsgEcho", "DataBlock", "ReferencePicture"};
    return names;
}

void OpChannel::setCommandHash()
{
    // Comes first, so that the framework's own names are in the table before the lookups below.
    SockChannel::setCommandHash();
    using Handler = Result (OpChannel::*)();
    static const Handler handlers[] = {
        &OpChannel::commandParameter, &OpChannel::commandParamAcknowledged, &OpChannel::commandCalibAcknowledged,
        &OpChannel::commandScanToStart, &OpChannel::commandScanStarted, &OpChannel::commandScanLine,
        &OpChannel::commandRawScanLine, &OpChannel::commandInformConfidence,
        &OpChannel::commandInformScanCompleted, &OpChannel::commandScanStopped,
        &OpChannel::commandInformCameraProblem, &OpChannel::commandQueryCameraRun, &OpChannel::commandTestResult,
        &OpChannel::commandCalibData, &OpChannel::commandInfoScanRecord, &OpChannel::commandAdviseDataMode,
        &OpChannel::commandScanRawDataSection, &OpChannel::commandScanRawData, &OpChannel::commandScanRawPtData,
        &OpChannel::commandScanIntData, &OpChannel::commandReadDataDone, &OpChannel::commandLocalScanStart,
        &OpChannel::commandScannerRangeDef, &OpChannel::commandInclinometerCalibProgress,
        &OpChannel::commandInclinometerData, &OpChannel::commandGPSData, &OpChannel::commandCameraPicture,
        &OpChannel::commandScanPtCodeInfo, &OpChannel::commandModuleStatus,
        &OpChannel::commandConnectionEstablished, &OpChannel::commandScanOperatorInfo,
        &OpChannel::commandNetworkProfiles, &OpChannel::commandDigitalCameraStatus,
        &OpChannel::commandScanDataStream, &OpChannel::commandBufferFillState,
        &OpChannel::commandLocalScanProgress, &OpChannel::commandMsgEcho, &OpChannel::commandDataBlock,
        &OpChannel::commandReferencePicture};
    // Checks the handlers alone. The loop below runs over the names and uses the same index for
    // handlers, so replyNames must have 39 rows too.
    static_assert(std::size(handlers) == 39);
    const auto &names = replyNames();
    // From the last row to the first; a name the framework binds keeps its handler.
    for (size_t i = names.size(); i-- > 0;) {
        if (commandTable_find(names[i]) == commandTable_end()) {
            // Copied into the lambda by value, since the loop variable is gone when a reply calls
            // it.
            const Handler h = handlers[i];
            commandTable_insert(names[i], [this, h] { return (this->*h)(); });
        }
    }
}

Zy::ChannelExceptionPtr OpChannel::commandEndConnNoReconnect()
{
    {
        // The block releases the host lock before the base class ends the connection.
        HostLock lock(m_host);
        if (m_host)
            m_host->updateOperationState(OpEventDeactivated);
    }
    return SockChannel::commandEndConnNoReconnect();
}

// Takes the communication version and, if the text has at least two separators, the application
// version behind it. With ';' as separator, "(3.1;5.2;)" leaves "3.1;5.2;)" after the first
// character; the first parse uses 3 characters, and the second starts at index 4 with "5.2;)". A
// mismatch is passed to catchException, and the handler itself still returns null.
Zy::ChannelExceptionPtr OpChannel::commandInterfaceInfo()
{
    char32_t first = 0;
    args().readChar(first);
    const std::string &text = getArgumentText();
    size_t separators = 0;
    for (char c : text)
        if (c == getSeparator())
            ++separators;
    // Versions start after the opening character; the application version
    // after the character that ends the communication version.
    const std::string_view rest = std::string_view(text).substr(std::min<size_t>(1, text.size()));
    size_t used = 0;
    auto comm = Zy::parseVersionPrefix(rest, &used);
    std::optional<Zy::VersionNum> app;
    // substr throws when its start lies beyond the end, so the bound is checked first; used + 1
    // equal to the size just gives an empty view.
    if (separators >= 2 && comm && used + 1 <= rest.size())
        app = Zy::parseVersionPrefix(rest.substr(used + 1));
    // Either version may be empty here, when it was missing or could not be read.
    setRemoteVersions(comm, app);

    if (isConnected() && !isRemoteVersionCompatible(true)) {
        std::string info;
        {
            // Held while the text is put together and released before the exception is passed on.
            HostLock lock(m_host);
            info = "Communication version Plova: " + Zy::releaseNumbers(getLocalCommVersion()) + "\n" +
                   "Communication version scanner: " + (comm ? Zy::releaseNumbers(*comm) : std::string()) + "\n" +
                   "Application version Plova: " + Zy::releaseNumbers(getLocalAppVersion()) + "\n" +
                   "Application version scanner: ";
            if (app)
                info += Zy::releaseNumbers(*app) + "\n";
        }
        catchException(makeChannelException(Zy::ChannelCode::Incompatible, info));
    }
    return nullptr;
}

bool OpChannel::expectsReply(std::string_view text) const
{
    // The name ends at the first blank, tab or bracket; without one of these substr takes the
    // whole text.
    const std::string_view name = text.substr(0, text.find_first_of(" \t("));
    if (name == "Test")
        return text.find("(4;") != std::string_view::npos; // the connection test
    return name == "RequestParam" || name == "RequestNetworkProfiles" || name == "Parameter" || name == "CalibData";
}

// ---------------------------------------------------------------- senders

bool OpChannel::scanStart()
{
    // From here on the stopped scan's end reports, if still to come, are
    // not this scan's: the state is already the new scan's.
    m_scanSinceStop = m_stopReportOwed.load();
    // Sent after the flag is set, so that a report arriving straight away is already judged by the
    // new state.
    sendString("ScanStart ()");
    return true;
}

bool OpChannel::scanStartWithColor()
{
    // As in scanStart, the flag has to be set before the command goes out.
    m_scanSinceStop = m_stopReportOwed.load();
    sendString("ScanStartWithColor ()");
    return true;
}

// Tells the scanner to stop and puts the channel into the stopped state. keep goes into the
// command alone. The flags say that a stop was asked for and that the scanner's report of it is
// still to come; the next scanStart copies the second one to recognise that report as the old
// scan's.
void OpChannel::scanStop(bool keep)
{
    clearProgressBar();
    sendString(keep ? "ScanStop (1)" : "ScanStop (0)");
    int scanMode = 0;
    {
        // The mode is copied in a block of its own, so the host lock is not held during the
        // clean-up below.
        HostLock lock(m_host);
        scanMode = m_host ? m_host->getScanModeValue() : 0;
    }
    // Also ends a wait in waitForProgressBarGone.
    m_stopRequested = true;
    m_scanSinceStop = false;
    m_stopReportOwed = true;
    // The views are cleaned up just when the bit of value 2 is set in the scan mode: modes 2, 3
    // and 6 do it, 1 and 4 do not.
    if (scanMode & 2)
        cleanUpViews();
    if (hasOpenScanWriter())
        resetWriterManager();
}

void OpChannel::prepareDataOn()
{
    sendString("PrepareDataOn ()");
}

void OpChannel::dataOn()
{
    // Held lines and code information belong to earlier data; they go before the command does, so
    // that the new stream cannot be mixed with them.
    dropHeldScanLines();
    m_scanPtCodeInfo.reset();
    sendString("DataOn ()");
}

void OpChannel::dataOff()
{
    sendString("DataOff ()");
    // After the command here, unlike in dataOn, so that lines held up to the moment of sending are
    // dropped as well.
    dropHeldScanLines();
}

// Test 8 asks for a raw-data dump and needs an open file first; other numbers are sent with an
// empty text. The result is true on every path: a missing name or a file that does not open is
// reported through catchException, and then nothing is sent.
bool OpChannel::scanTest(int n)
{
    std::string text = "Test (" + std::to_string(n) + ";\"\";)";
    if (n != 8) {
        sendString(text);
        return true;
    }
    {
        // A dump left open by an earlier test is closed first, so that its data is on the disk
        // before the same path is opened again.
        std::lock_guard<std::mutex> lock(m_rawDataMutex);
        if (m_rawDataFile) {
            m_rawDataFile->close();
            m_rawDataFile.reset();
        }
    }
    if (rawDataPath.empty()) {
        catchException(makeChannelException(Zy::ChannelCode::MissingData, {}, "no raw-data file name is set"));
        return true;
    }
    // Opened for appending: a new dump goes behind the earlier ones in the same file.
    auto file = std::make_unique<std::ofstream>(rawDataPath, std::ios::out | std::ios::app);
    if (!file->is_open()) {
        catchException(makeChannelException(Zy::ChannelCode::FileOpen, rawDataPath,
                                            "the raw-data file could not be opened"));
        return true;
    }
    *file << std::hex;
    {
        // The file is handed over when it is open and set up, and before the command goes out, so
        // the first reply already finds it. The mutex is free again while sending.
        std::lock_guard<std::mutex> lock(m_rawDataMutex);
        m_rawDataFile = std::move(file);
    }
    // With 100 points, 2 words and 5 lines the command reads Test (8;"100 2 5";).
    text = "Test (8;\"" + std::to_string(rawDataPoints) + " " + std::to_string(rawDataWords) + " " +
           std::to_string(rawDataLines) + "\";)";
    sendString(text);
    return true;
}

bool OpChannel::inclinometerCaptureStart()
{
    sendString("InclinationCaptureStart ()");
    return true;
}

bool OpChannel::shutdown()
{
    return sendString("Shutdown (0;)");
}

// Ends a recording that is still open, and tells whether there was one. The flag for the reason is
// set in either case, so it also holds when no file is open.
bool OpChannel::stopOpenRecording(bool switchedOff)
{
    (switchedOff ? m_switchedOff : m_endingOnPurpose) = true;
    const Scan2DataWriteInterfExt *w = m_writers.current();
    if (!w || !w->isOpen())
        return false;
    if (switchedOff) {
        // The writer stays: the channel's end closes the scan as a cut-off
        // one and tells the user (endScanCutOff).
        clearProgressBar();
        sendString("ScanStop (0)");
        return true;
    }
    // A recording ended on purpose is not kept; scanStop also sets the stop flags and empties the
    // writer list.
    scanStop(false);
    return true;
}

void OpChannel::sendCalib()
{
    // Copied under the host lock and sent after it is released.
    std::optional<std::string> data;
    {
        HostLock lock(m_host);
        if (m_host)
            data = m_host->getCompensationDataText();
    }
    // The text ends at its first NUL.
    const size_t length = data ? std::min(data->find('\0'), data->size()) : 0;
    // Reached without a host, without data and with a text that starts with NUL alike: the scanner
    // is told 0 bytes, and no payload follows. Without a NUL, find gives npos and the minimum
    // above is the full size.
    if (length == 0) {
        sendString("CalibData (0;)");
        return;
    }
    // The length announced must match the payload that follows at once: a text of 10 bytes with a
    // NUL at index 6 gives "CalibData (6;)" and 6 bytes.
    sendString("CalibData (" + std::to_string(length) + ";)", false, 1);
    sendData(data->data(), length, true, 0, false);
}

void OpChannel::resetToFactorySettings()
{
    // The next Parameter reply counts as the first one again, which decides in commandParameter
    // how it is taken over.
    m_parameterReplies = 0;
    sendString("ResetToFactorySettings (0;)");
}

void OpChannel::setReferenceMode(int mode)
{
    // Remembered in the channel as well, like the line sync mode; the motor and filter modes below
    // are just sent.
    m_referenceMode = mode;
    sendString("SetReferenceMode (" + std::to_string(mode) + ";)");
}

void OpChannel::setLineSyncMode(int mode)
{
    m_lineSyncMode = mode;
    sendString("SetLineSyncMode (" + std::to_string(mode) + ";)");
}

void OpChannel::setMotorMode(int mode)
{
    sendString("SetMotorMode (" + std::to_string(mode) + ";)");
}

void OpChannel::setFilterMode(int mode)
{
    sendString("SetFilterMode (" + std::to_string(mode) + ";)");
}

void OpChannel::remoteInstall(const std::string &path)
{
    std::error_code ec;
    // A missing package is skipped without a report. The overload with an error code does not
    // throw when the path cannot be examined.
    if (!std::filesystem::exists(path, ec))
        return;
    // Goes to the host if there is one, otherwise to the channel's own exception handling.
    auto report = [&](int code, const char *what) {
        const auto e = makeChannelException(code, path, what);
        if (m_host)
            m_host->reportException(e);
        else
            catchException(e);
    };
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        report(Zy::ChannelCode::FileOpen, "the installation package could not be opened");
        return;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which must not reach the conversion to size_t below.
    if (size < 0) {
        report(Zy::ChannelCode::NoData, "the size of the installation package could not be determined");
        return;
    }
    // The whole package is read before anything is announced: a package that
    // cannot be read is never sent in part.
    std::vector<char> package(static_cast<size_t>(size));
    in.seekg(0, std::ios::beg);
    // A short read sets the stream's fail state and ends here. An empty file skips the read and is
    // announced with 0 bytes.
    if (size > 0 && !in.read(package.data(), size)) {
        report(Zy::ChannelCode::ReadFailed, "the installation package could not be read");
        return;
    }
    // The size announced and the bytes sent come from the same buffer, so they agree even if the
    // file changes meanwhile.
    sendString("Install (" + std::to_string(int64_t(size)) + ";)", false, 1);
    sendData(package.data(), package.size(), true, 1, false);
}

void OpChannel::requestRemoteLogFile() { sendString("RequestLogFile ()"); }
void OpChannel::clearRemoteLogFile() { sendString("ClearLogFile ()"); }
void OpChannel::stopPollingStatusParameters() { sendString("StopStatusParamsPolling ()"); }
void OpChannel::resumePollingStatusParameters() { sendString("ResumeStatusParamsPolling ()"); }
void OpChannel::stopPollingSystemMeasurements() { sendString("StopPollingSystemMeasurements ()"); }
void OpChannel::resumePollingSystemMeasurements() { sendString("ResumePollingSystemMeasurements ()"); }

// ---------------------------------------------------------------- replies: parameters and sensors

OpChannel::Result OpChannel::lengthError(const std::string &reply, const std::string &why)
{
    return makeChannelException(Zy::ChannelCode::ReadFailed, reply + ": " + why,
                                "the payload could not be read");
}

// Takes exactly length bytes into text and returns null on success. A length of 0 succeeds without
// a stream and leaves the text empty. A negative length fails before it could be turned into a
// huge size_t; a missing stream or a failed read fails too, and the message names both the
// announced and the available bytes.
OpChannel::Result OpChannel::readPayload(const std::string &reply, int64_t length, std::string &text)
{
    Zy::PayloadReader *input = getInputStream();
    text.clear();
    if (length == 0 || (length > 0 && input && input->readText(size_t(length), text)))
        return nullptr;
    const size_t available = input ? input->remaining() : 0;
    return lengthError(reply, "announced " + std::to_string(length) + " bytes, the frame carries " +
                                  std::to_string(available));
}

OpChannel::Result OpChannel::commandParameter()
{
    int length = 0;
    args().readInt(length);
    std::string text;
    if (Result error = readPayload("Parameter", length, text))
        return error;

    HostLock lock(m_host);
    if (!m_host)
        return nullptr;
    // The first reply since the start or a factory reset is treated apart if the host's send count
    // is not 0: it is stored just when its main part differs. Later replies go through
    // updateScannerParam. The increment stands first, so that each reply reaching this line is
    // counted, even an empty one.
    const bool intoCopy = m_parameterReplies++ == 0 && m_host->getParameterSendCount() != 0;
    const auto current = m_host->getScannerParam();
    if (current && length != 0) {
        std::string why;
        const auto parsed = Zy::ScannerParamText::parse(text, &why);
        if (!parsed) {
            // Nothing of a stream that does not parse is taken over.
            throwException(makeChannelException(
                Zy::ChannelCode::ReadFailed,
                "corrupted scanner parameter stream. Parameters may be invalid. Please contact the support team.",
                why));
        } else {
            // Merged into a copy, so that the parameters held so far remain for the comparison
            // below.
            Zy::ScannerParamText target = *current;
            target.merge(*parsed);
            bool replaced = false;
            if (intoCopy) {
                if (!target.mainEquals(*current)) {
                    m_host->setScannerParam(target);
                    replaced = true;
                }
            } else {
                m_host->updateScannerParam(target);
            }
            // The parameters in force after this reply: the merged ones if they were handed to the
            // host, otherwise the unchanged current ones. All that follows is derived from these.
            const Zy::ScannerParamText now = replaced || !intoCopy ? target : *current;
            const Zy::RecordValue *a27 = now.get(1, 27);
            const Zy::RecordValue *a82 = now.get(1, 82);
            const Zy::RecordValue *a16 = now.get(1, 16);
            // A missing record counts as 0. The flag turns on from 8: a value of 7 leaves it off.
            m_flag3 = (a27 ? a27->toInt() : 0) > 7;
            m_paramDouble1 = a82 ? a82->toReal() : 0.0;
            m_paramDouble2 = a16 ? a16->toReal() : 0.0;
            m_host->updateOperationState(OpEventActivated);
            m_host->setCompensationDataFrom(now);
            const std::string remotePath = m_host->getRemotePath();
            // Set before the signal, so that whoever reacts to the signal finds the path in place.
            if (!remotePath.empty())
                m_host->setScannerParamAttr(22, remotePath);
            m_host->signalScannerParam(ReasonChanged, replaced);
        }
    }
    // Also reached when the reply was empty or the host holds no parameters.
    m_host->backupParameter();
    return nullptr;
}

OpChannel::Result OpChannel::commandParamAcknowledged()
{
    if (!m_host)
        return nullptr;
    // Shown before the host lock is taken; the signal and the backup below need the lock and
    // existing parameters.
    m_host->showStatusText("Parameter accepted by the scanner.");
    HostLock lock(m_host);
    if (m_host->getScannerParam()) {
        m_host->signalScannerParam(ReasonParamAcknowledged, false);
        m_host->backupParameter();
    }
    return nullptr;
}

OpChannel::Result OpChannel::commandCalibAcknowledged()
{
    if (m_host)
        m_host->showStatusText("Compensation data accepted by the scanner.");
    return nullptr;
}

OpChannel::Result OpChannel::commandInclinometerData()
{
    InclinometerReading r;
    auto &a = args();
    // The list's order is the order of the numbers in the reply. A reading that breaks off is
    // dropped whole, since the host gets r after the loop.
    for (double *v : {&r.zAxis[0], &r.zAxis[1], &r.zAxis[2], &r.normal[0], &r.normal[1], &r.normal[2],
                      &r.inclXAngle, &r.inclYAngle, &r.horScannerAngle}) {
        if (!a.readDouble(*v))
            return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(),
                                        "unreadable inclinometer reading");
    }
    HostLock lock(m_host);
    if (m_host)
        m_host->setInclinometerMeasure(r);
    return nullptr;
}

OpChannel::Result OpChannel::commandGPSData()
{
    std::string text = getArgumentText();
    if (!text.empty() && text[0] == '(') {
        // The last closing bracket is taken, so brackets inside the data survive. For "(abc)" it
        // is at index 4, and 3 characters from index 1 give "abc".
        const size_t close = text.rfind(')');
        if (close != std::string::npos)
            text = text.substr(1, close - 1);
    }
    // Done after the brackets are cut, so that a bracket written as an escape is not mistaken for
    // the closing one.
    text = escToControls(text);
    std::string why;
    const auto fix = Zy::parseNMEA(text, &why);
    if (!fix)
        return makeChannelException(Zy::ChannelCode::GpsParse, why, "the GPS data could not be read");
    HostLock lock(m_host);
    // Unlike in many other handlers, a missing host is an error here: a fix that was read but has
    // no taker is reported.
    if (!m_host || !m_host->hasGPSMeasureHost())
        return makeChannelException(Zy::ChannelCode::NoData, {}, "no GPS measurement to take the data");
    m_host->setGPSData(*fix);
    return nullptr;
}

// ---------------------------------------------------------------- replies: tests and raw data

OpChannel::Result OpChannel::commandTestResult()
{
    int test = 0, code = 0;
    std::string text;
    auto &a = args();
    if (!a.readInt(test) || !a.readInt(code))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable test result");
    a.readString(text); // the text may be missing
    if (m_host) {
        // A code other than 0 goes to the user as a message, with the second argument true for
        // code 2 alone. With code 0 the text, if any, is just shown as status. Both happen before
        // the host lock is taken.
        if (code != 0)
            m_host->informUser("Scanner Test Result: '" + escToControls(text) + "'", code == 2);
        else if (!text.empty())
            m_host->showStatusText(text);
    }
    // The test is over whatever it found.
    HostLock lock(m_host);
    if (m_host)
        m_host->updateOperationState(OpEventTestEnded);
    return nullptr;
}

OpChannel::Result OpChannel::commandInfoScanRecord()
{
    double deviation = 0;
    auto &a = args();
    // Infinity and NaN are refused along with unreadable numbers.
    if (!a.readDouble(deviation) || !std::isfinite(deviation))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(),
                                    "unreadable reference-distance check");
    // An optional comment in double quotes after the separator.
    std::string comment;
    std::string_view rest = a.rest();
    // Skips the separator and blanks before the quote, in whatever order they come.
    while (!rest.empty() && (rest.front() == ';' || rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '"') {
        const size_t close = rest.find('"', 1);
        // A quote that is not closed, or an empty pair with close at 1, leaves the comment empty.
        // For "ok" in quotes close is 3, and 2 characters are taken.
        if (close != std::string_view::npos && close > 1)
            comment = std::string(rest.substr(1, close - 1));
    }
    if (hasOpenScanWriter())
        setWriterReference(deviation, comment);
    char text[96];
    // Rounded to hundredths before printing, with halves going away from zero: 0.125 becomes 12.5,
    // then 13, and shows as 0.13, where the format alone could give 0.12. snprintf cuts a very
    // large number off at the buffer's end.
    std::snprintf(text, sizeof text, "Ref. Distance Deviation: %6.2f", Zy::roundHalfAway(deviation * 100.0) * 0.01);
    if (m_host)
        m_host->showStatusText(std::string(text) + " mm " + comment);
    return nullptr;
}

OpChannel::Result OpChannel::commandAdviseDataMode()
{
    int mode = 0;
    if (!args().readInt(mode))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable data mode");
    if (hasOpenScanWriter())
        setWriterDataMode(mode);
    // Kept in the channel also when no file is open to take the mode.
    m_dataMode = mode;
    return nullptr;
}

OpChannel::Result OpChannel::commandCalibData()
{
    return makeChannelException(Zy::ChannelCode::NoData, {},
                                "the plug-in accepts no compensation data from the scanner");
}

// Reads the item count of a raw-data reply. The two numbers after it are stepped over and may be
// missing. A negative count is refused, so callers can multiply and index with n.
bool OpChannel::readRawCount(int &n)
{
    int unused = 0;
    auto &a = args();
    n = 0;
    if (!a.readInt(n))
        return false;
    a.readInt(unused);
    a.readInt(unused);
    return n >= 0;
}

// Called with m_rawDataMutex held.
OpChannel::Result OpChannel::rawDataWriteFailed()
{
    // Once the file is gone, later data replies are still read but written nowhere, so one failure
    // gives one report rather than one for each reply.
    if (m_rawDataFile) {
        m_rawDataFile->close();
        m_rawDataFile.reset();
    }
    return makeChannelException(Zy::ChannelCode::RawDataWrite, rawDataPath,
                                "the raw-data file stopped taking data; the transfer is no longer written");
}

OpChannel::Result OpChannel::commandScanRawDataSection()
{
    int n = 0, kind = 0;
    auto &a = args();
    if (!a.readInt(n) || !a.readInt(kind))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable raw-data section");
    // Set before the check for an open file; the data handlers choose their layout by it.
    m_rawSection = kind;
    std::lock_guard<std::mutex> lock(m_rawDataMutex);
    if (!rawDataFileOpen())
        return nullptr;
    std::ofstream &f = *m_rawDataFile;
    const std::string dashes(60, '-');
    // The item count in a heading is decimal. The number base stays with the stream: section 1
    // goes back to hexadecimal after its heading, the others leave it decimal. Text made with
    // snprintf is not affected.
    f << std::dec;
    switch (kind) {
    case 1:
        f << dashes << "\n--- Section FIFO: " << n << " items ---\n" << dashes << "\n" << std::hex;
        // Item numbers start again at 1 in this section and run on over all its replies.
        m_rawItem = 0;
        break;
    case 2:
        f << dashes << "\n--- Section ScanlineCnt: " << n << " items ---\n" << dashes << "\n";
        break;
    case 3:
        f << dashes << "\n--- Section ScanPoint Data: " << n << " items ---\n"
          << "--- Nr) Reflection, dist[0], dist[1], dist[2], distance ---\n"
          << dashes << "\n";
        m_rawItem = 0;
        break;
    default:
        break;
    }
    return f.good() ? nullptr : rawDataWriteFailed();
}

namespace {
// Low byte first, whatever the machine's own order: the bytes 34 12 (hexadecimal) give 0x1234,
// which is 4660.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// Put together unsigned, since shifting a byte into the sign bit of an int is best avoided; four
// bytes FF give -1.
int32_t le32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
} // namespace

// The frame shared by the three data replies: it reads the count, takes the payload, and calls
// entry once for each item with the whole payload, the count and the index. entry finds its item
// by itself and runs with m_rawDataMutex held, so it must not lock that mutex again.
OpChannel::Result OpChannel::dumpRawReply(const char *reply, int64_t bytesPerItem,
                                         const std::function<void(std::ofstream &, const uint8_t *, int, int)> &entry)
{
    int n = 0;
    if (!readRawCount(n))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(),
                                    std::string("unreadable item count of ") + reply);
    if (n == 0)
        return nullptr;
    // The payload is taken in any case; without a file it is dropped.
    std::string bytes;
    // Multiplied in 64 bits: a count near the top of int times 18 bytes would not fit in an int.
    if (Result error = readPayload(reply, int64_t(n) * bytesPerItem, bytes))
        return error;
    // Taken after the payload is read, so that the mutex is not held while reading.
    std::lock_guard<std::mutex> lock(m_rawDataMutex);
    if (!rawDataFileOpen() || !m_rawDataFile->good())
        return nullptr;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    for (int i = 0; i < n; ++i) {
        entry(*m_rawDataFile, data, n, i);
        // Stops at the first item that fails; the rest of the reply is dropped.
        if (!m_rawDataFile->good())
            return rawDataWriteFailed();
    }
    // Each reply reaches the file whole, so a full disk shows at once.
    if (!m_rawDataFile->flush().good())
        return rawDataWriteFailed();
    return nullptr;
}

OpChannel::Result OpChannel::commandScanRawData()
{
    return dumpRawReply("ScanRawData", 2, [this](std::ofstream &f, const uint8_t *data, int, int i) {
        char text[48];
        const unsigned word = le16(data + 2 * i);
        // In section 1 a word with its top bit set ends the line and gets no number. The words 5,
        // 7 and 0x8001 are written as "1) 5 2) 7 32769" and a line break. In other sections the
        // words follow each other, parted by blanks.
        if (m_rawSection == 1 && (word & 0x8000))
            std::snprintf(text, sizeof text, "%u\n", word);
        else if (m_rawSection == 1)
            std::snprintf(text, sizeof text, "%d) %u ", ++m_rawItem, word);
        else
            std::snprintf(text, sizeof text, "%u ", word);
        f << text;
    });
}

OpChannel::Result OpChannel::commandScanRawPtData()
{
    constexpr int64_t RecordSize = 18;
    return dumpRawReply("ScanPtData", RecordSize, [this](std::ofstream &f, const uint8_t *data, int, int i) {
        const uint8_t *r = data + i * RecordSize;
        char text[96];
        // The 32-bit value at the record's start is printed last, after the four words at offsets
        // 4 to 10, to match the column heading of section 3. The bytes from offset 12 on are not
        // written.
        std::snprintf(text, sizeof text, "%d) %u %u %u %u %d\n", ++m_rawItem, unsigned(le16(r + 4)),
                      unsigned(le16(r + 6)), unsigned(le16(r + 8)), unsigned(le16(r + 10)), int(le32(r)));
        f << text;
    });
}

OpChannel::Result OpChannel::commandScanIntData()
{
    return dumpRawReply("ScanIntData", 8, [this](std::ofstream &f, const uint8_t *a, int n, int i) {
        // The payload is two arrays, not pairs: n numbers of the first kind, then n of the second.
        // With n = 3 the second array starts at byte 12, and item 1 joins bytes 4 to 7 with bytes
        // 16 to 19.
        const uint8_t *b = a + 4 * size_t(n);
        // In the stream's number base of the moment (hexadecimal after a FIFO header).
        if (m_rawSection == 2) {
            f << "[" << le32(a + 4 * i) << " of " << le32(b + 4 * i) << "] ";
            // A line break after each tenth item. The index starts at 0 in each reply, so 12 items
            // give one break, after the item with index 9.
            if ((i + 1) % 10 == 0)
                f << "\n";
        } else {
            f << "[" << le32(a + 4 * i) << "/" << le32(b + 4 * i) << "] ";
        }
    });
}

OpChannel::Result OpChannel::commandReadDataDone()
{
    // The transfer has ended: the dump is complete and stays on the disk.
    Result result;
    {
        std::lock_guard<std::mutex> lock(m_rawDataMutex);
        if (m_rawDataFile) {
            // Closing writes out what is still buffered, so a full disk may show just here; the
            // state is therefore checked after the close.
            m_rawDataFile->close();
            if (m_rawDataFile->fail())
                result = makeChannelException(Zy::ChannelCode::RawDataWrite, rawDataPath,
                                              "the raw-data file could not be completed");
            m_rawDataFile.reset();
        }
    }
    HostLock lock(m_host);
    // The scan ends for the host whether or not the dump could be completed; the file's error is
    // returned afterwards. The raw-data mutex is already free at this point.
    if (m_host)
        m_host->endScan();
    return result;
}

// ---------------------------------------------------------------- replies: status, network, operator

OpChannel::Result OpChannel::commandLocalScanStart()
{
    char32_t c = 0;
    std::string name;
    int lines = 0;
    auto &a = args();
    a.readChar(c);
    // The second readChar steps over the separator between name and line count. The members below
    // are set after the whole reply was read, so a broken one changes nothing.
    const bool ok = a.readString(name) && a.readChar(c) && a.readInt(lines);
    if (!ok || lines < 0)
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(),
                                    "unreadable local scan start");
    m_scanFilePath = name;
    m_linesInScan = m_linesInFile = lines;
    HostLock lock(m_host);
    if (!m_host)
        return nullptr;
    m_host->beginScan();
    if (!isRecordStateValid() && !m_host->isScannerParamLocalStorage()) {
        const auto p = m_host->getScannerParam();
        const Zy::RecordValue *v = p ? p->get(0, 23) : nullptr;
        // Adds bit 0 and keeps the other bits: 6 becomes 7, and a missing record becomes 1.
        m_host->setScannerParamAttr(23, Zy::RecordValue(int64_t((v ? v->toInt() : 0) | 1)));
    }
    return nullptr;
}

OpChannel::Result OpChannel::commandScannerRangeDef()
{
    // The reply's order: third table, fourth, first, second.
    static constexpr int order[RangeTables] = {2, 3, 0, 1};
    // Filled as a copy and stored at the end, so a reply that breaks off halfway leaves the tables
    // in use as they were.
    std::array<RangeTable, RangeTables> tables = m_range;
    auto &a = args();
    for (int t : order) {
        for (double &v : tables[size_t(t)]) {
            char32_t sep = 0;
            // One character stands before each number: the opening bracket before the first, a
            // separator before the others.
            if (!a.readChar(sep) || !a.readDouble(v) || !std::isfinite(v))
                return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(),
                                            "unreadable range definition; the tables are unchanged");
        }
    }
    m_range = tables;
    return nullptr;
}

OpChannel::Result OpChannel::commandInclinometerCalibProgress()
{
    char32_t c = 0;
    double progress = 0, x = 0, y = 0, z = 0;
    auto &a = args();
    a.readChar(c);
    // A character is stepped over after the progress value as well; the three numbers behind it
    // are read without such a step.
    if (!a.readDouble(progress) || !a.readChar(c) || !a.readDouble(x) || !a.readDouble(y) || !a.readDouble(z))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(),
                                    "unreadable inclinometer calibration progress");
    HostLock lock(m_host);
    if (m_host)
        m_host->setInclinometerCalibProgress(progress, x, y, z);
    return nullptr;
}

OpChannel::Result OpChannel::commandScanPtCodeInfo()
{
    std::string why;
    auto info = Zy::ScanPtCodeInfoText::parse(getArgumentText(), &why);
    if (!info)
        return makeChannelException(Zy::ChannelCode::ReadFailed, why, "unreadable scan-point code information");
    // A new object replaces the old one instead of changing it, so whoever still holds the earlier
    // information can go on reading it.
    m_scanPtCodeInfo = std::make_shared<const Zy::ScanPtCodeInfoText>(std::move(*info));
    return nullptr;
}

OpChannel::Result OpChannel::commandModuleStatus()
{
    int length = 0;
    args().readInt(length);
    std::string text;
    // A failed read does not return at once: the host is still told below that a status came, and
    // the error is returned at the end. A text that was read but does not parse is logged, and the
    // reply counts as handled.
    const Result result = readPayload("ModuleStatus", length, text);
    HostLock lock(m_host);
    if (!result && length != 0) {
        std::string why;
        if (auto status = Zy::ModuleStatusText::parse(text, &why)) {
            if (m_host)
                m_host->readModuleStatus(*status);
        } else {
            Zy::channelLog(4, LogSource, "unreadable module status: " + why);
        }
    }
    if (m_host)
        m_host->touchModuleStatus();
    return result;
}

OpChannel::Result OpChannel::commandConnectionEstablished()
{
    HostLock lock(m_host);
    if (m_host)
        m_host->updateOperationState(OpEventConnectionEstablished);
    // Only from here on are the scanner's commands offered.
    Zy::channelLog(4, LogSource, "connection established");
    return nullptr;
}

OpChannel::Result OpChannel::commandScanOperatorInfo()
{
    int value = 0;
    args().readInt(value);
    HostLock lock(m_host);
    if (m_host)
        m_host->setOperatorMode(value != 0);
    return nullptr;
}

OpChannel::Result OpChannel::commandNetworkProfiles()
{
    uint64_t length = 0;
    args().readUInt64(length);
    std::string text;
    // Capped because a length above INT64_MAX would turn negative in the conversion; capped, it
    // fails as a length the frame does not hold.
    if (Result error = readPayload("NetworkProfiles", int64_t(std::min<uint64_t>(length, INT64_MAX)), text))
        return error;
    std::string why;
    auto profiles = Zy::NetworkProfilesText::parse(text, &why);
    if (!profiles)
        return makeChannelException(Zy::ChannelCode::ReadFailed, why, "unreadable network profiles");
    HostLock lock(m_host);
    if (m_host) {
        const auto held = m_host->getNetworkProfiles();
        // The second argument is true when the profiles held so far have the same host name; it is
        // false when none were held.
        m_host->setNetworkProfiles(*profiles, held && held->hostName == profiles->hostName);
    }
    return nullptr;
}

OpChannel::Result OpChannel::commandBufferFillState()
{
    int value = 0;
    args().readInt(value);
    m_bufferFillState = value;
    return nullptr;
}

OpChannel::Result OpChannel::commandLocalScanProgress()
{
    int value = 0;
    args().readInt(value);
    // Kept as a fraction, while the progress window takes the number as sent: a reply of 45 gives
    // 0.45 here and 45 there.
    m_progress = value * 0.01;
    // the recording's own window, opened when the scan was announced
    if (isLocalStorage())
        advanceProgressBar(double(value));
    return nullptr;
}

OpChannel::Result OpChannel::commandMsgEcho()
{
    const std::string &line = getReceivedLine();
    std::string text = line;
    int64_t size = 0;
    // The last separator parts the size from the text, because the text may contain separators
    // itself: with ';', "a;b;16" gives the text "a;b" and the size 16. Without a separator the
    // whole line is the text and the size stays 0.
    const size_t p = line.rfind(getSeparator());
    if (p != std::string::npos) {
        text = line.substr(0, p);
        Zy::ArgReader sizeReader(std::string_view(line).substr(p + 1));
        sizeReader.readInt64(size);
    }
    // The sign is tested before the conversion to size_t, and the upper limit before the block is
    // allocated.
    if (size < 0 || size_t(size) > MaxEchoBlock)
        return makeChannelException(Zy::ChannelCode::ReadFailed, std::to_string(size),
                                    "echoed message size outside 0.." + std::to_string(MaxEchoBlock));
    auto message = std::make_shared<TarqMessage>();
    message->text = escToControls(text);
    // Has the announced size but is filled with zeros; no payload is read for it.
    message->block.assign(size_t(size), 0);
    handleEchoMessage(message);
    return nullptr;
}

int OpChannel::handleEchoMessage(std::shared_ptr<TarqMessage> &)
{
    return 28;
}

// ================================================================ helpers

std::shared_ptr<OpChannel> firstOpChannel(Zy::ChannelContainer &connector)
{
    // A snapshot: the connector's cursor is shared with every other caller.
    for (const auto &channel : connector.getChannels())
        if (auto op = std::dynamic_pointer_cast<OpChannel>(channel))
            return op;
    return nullptr;
}

std::string escToControls(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[i + 1];
        if (e == 'n' || e == 'r' || e == 't' || e == '\\') {
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : '\\';
            ++i;
        } else if (e == 'x' && i + 3 < text.size() && std::isxdigit(uint8_t(text[i + 2])) &&
                   std::isxdigit(uint8_t(text[i + 3]))) {
            // For \x41 the two digits give 65, the letter A. The skip of 3 and the loop's own step
            // pass all four characters.
            out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            // An unknown or incomplete escape keeps its backslash, and the character after it is
            // copied in the next round, so \q stays \q.
            out += text[i];
        }
    }
    return out;
}
