/*
 * Turns the application's requests into text commands for the connected scanner, with record texts
 * sent after a header that states their length. Nearly all requests check first for a disconnected
 * state and report a refusal through the host; those that need a minimum communication version
 * compare it before anything is sent. Sending parameters is the longest path: it takes a copy
 * under the host lock, settles the scan folder, which may ask the user, and only then writes and
 * sends the records. Raw-data transfers send no command here but set up and start the operation
 * channels directly.
 */
#include "ZyScanAppInterf_requests.h"

#include <zylib/scan/ScanRecords.h>

#include "ZyOpChannel_common.h"

#include <zylib/model/ThreadLocalStorage.h>

#include <filesystem>

namespace Zy = Zyv4m8p0i23502t0;

// Reports the code with the remote host as its subject, or "localhost" when no host is set. The
// result is false in every case, so a caller can report and leave in one return statement.
bool ScanAppRequests::refuse(int code)
{
    std::string host = m_host.getRemoteHost();
    m_host.reportException(Zy::makeChannelException(code, host.empty() ? std::string("localhost") : host));
    return false;
}

// Without a channel or a known application version the answer is false, so the scanner gets the
// current record form.
bool ScanAppRequests::isOlderScanner() const
{
    auto channel = m_connector.getChannel();
    const auto app = channel ? channel->getRemoteAppVersion() : std::nullopt;
    // Compared as text, as the scanners' own tools do: 3.10 is not below 3.1.
    return app && Zy::releaseNumbers(*app).compare("3.1") < 0;
}

// Holds nothing when there is no channel or the version is not known; the callers treat that like
// a version that is too low.
std::optional<Zy::VersionNum> ScanAppRequests::remoteComm() const
{
    auto channel = m_connector.getChannel();
    return channel ? channel->getRemoteCommVersion() : std::nullopt;
}

bool ScanAppRequests::requestParam()
{
    if (m_host.getOperationState() == OpStateDisconnected)
        return refuse(Zy::ChannelCode::NotConnected);
    m_connector.sendString("RequestParam ()", true, 1);
    return true;
}

bool ScanAppRequests::requestModuleParam(int module, int index)
{
    if (m_host.getOperationState() == OpStateDisconnected)
        return refuse(Zy::ChannelCode::NotConnected);
    // Module 2 with index 0 gives "RequestModuleParam (2;0;)".
    m_connector.sendString("RequestModuleParam (" + std::to_string(module) + ";" + std::to_string(index) + ";)",
                           true, 1);
    return true;
}

bool ScanAppRequests::sendParameter(const std::optional<Zy::ScannerParamText> &parameters,
                                    const std::optional<Zy::ScannerParamText> &instruction)
{
    // The model lock covers the record steps only: not the folder prompt,
    // not the writes to the socket.
    bool disconnected = false;
    // A copy, so the later steps can use it after the lock is released.
    std::optional<Zy::ScannerParamText> current;
    {
        HostLock lock(&m_host);
        if (parameters)
            m_host.setScannerParam(*parameters);
        // Given parameters are stored and the count goes up even when the send is refused below
        // for a missing connection.
        m_host.incrementParameterSendCount();
        disconnected = m_host.getOperationState() == OpStateDisconnected;
        if (!disconnected)
            current = parameters ? parameters : m_host.getScannerParam();
    }
    if (disconnected)
        return refuse(Zy::ChannelCode::NotConnected);
    if (!current)
        return refuse(Zy::ChannelCode::MissingData);

    // Scanners below application version 3.1 read the older record form; the
    // switch holds for this thread until the member returns.
    struct CompatibilitySwitch {
        // A reference into this thread's own data: the destructor puts the saved value back on
        // every way out, including a cancelled folder prompt. Both records must be written while
        // it is in force.
        int &word;
        int saved;
        CompatibilitySwitch(int &w, int on) : word(w), saved(w) { word = on; }
        ~CompatibilitySwitch() { word = saved; }
    } compatibility(Zy::ThreadLocalStorage::the().getData().compatibilityWord, isOlderScanner() ? 1 : 0);

    // Without an instruction the prompt is allowed; an instruction allows it only when its
    // attribute is present and not zero.
    bool mayPrompt = true;
    std::string second;
    if (instruction) {
        const Zy::RecordValue *permission = instruction->get(0, PromptToken);
        mayPrompt = permission && permission->toInt() != 0;
        second = instruction->write("ScannerParamUseInstruction");
    }
    // A cancelled prompt ends the send before anything has gone to the scanner, and no exception
    // is reported here.
    const int folder = ensureScanDirectory(current, mayPrompt);
    if (folder < 0)
        return false;

    std::string first;
    {
        HostLock lock(&m_host);
        const auto now = m_host.getScannerParam();
        // After a choice, the new folder is in the host's parameters but not in the copy taken
        // earlier, so they are read again. Otherwise the copy is sent.
        first = (folder == 1 && now ? *now : *current).write();
    }
    // Both texts are complete by now because the header states their sizes in bytes: 1200 bytes
    // and no instruction give "Parameter (1200;0;)".
    m_connector.sendString("Parameter (" + std::to_string(first.size()) + ";" + std::to_string(second.size()) + ";)",
                           false, 1);
    if (!first.empty())
        m_connector.sendString(first, false, 0);
    if (!second.empty())
        m_connector.sendString(second, false, 0);
    m_connector.sendString({}, true, 1);
    return true;
}

int ScanAppRequests::ensureScanDirectory(const std::optional<Zy::ScannerParamText> &parameters, bool mayPrompt)
{
    auto p = parameters;
    {
        HostLock lock(&m_host);
        if (!p)
            p = m_host.getScannerParam();
    }
    // the storage's local scan folder ($HOME/scans when the parameters name none)
    const std::string path = p ? Zy::ScanStorage::from(*p).localFolder.toUtf8() : std::string();
    // With an error code the file system checks do not throw; a path that cannot be examined
    // counts as absent.
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec))
        return 0;
    // The folder is missing here, yet the result is 0, so the caller carries on without one.
    if (!mayPrompt)
        return 0;
    // Scans of a saved workspace go to its own scan folder whatever the
    // parameters name: a folder chosen now would not be used, so none is asked.
    if (const std::string own = m_host.resolveScanFolder(path); own != path && std::filesystem::is_directory(own, ec))
        return 0;
    const auto chosen = m_host.promptScanDirectory();
    if (!chosen)
        return -1;
    HostLock lock(&m_host);
    if (p) {
        // The choice goes into the parameters as well as the remote path, which is how
        // sendParameter finds it after a result of 1.
        p->set(0, StorageToken, *chosen);
        m_host.setScannerParam(*p);
    }
    if (m_host.getRemotePath() != *chosen)
        m_host.setRemotePath(*chosen);
    return 1;
}

bool ScanAppRequests::requestNetworkProfiles()
{
    if (m_host.getOperationState() == OpStateDisconnected)
        return refuse(Zy::ChannelCode::NotConnected);
    const auto comm = remoteComm();
    // Version 1.6.1 or an unknown one ends here with false and no report, whereas
    // sendNetworkProfiles reports Incompatible.
    if (!comm || *comm < Zy::VersionNum(1, 6, 2))
        return false;
    m_connector.sendString("RequestNetworkProfiles ()", true, 1);
    return true;
}

bool ScanAppRequests::sendNetworkProfiles(const std::optional<Zy::NetworkProfilesText> &profiles)
{
    int code = 0;
    // The first failing check decides the code: missing profiles are reported as such even when
    // the scanner is also disconnected.
    if (!profiles)
        code = Zy::ChannelCode::MissingData;
    else if (m_host.getOperationState() == OpStateDisconnected)
        code = Zy::ChannelCode::NotConnected;
    else if (const auto comm = remoteComm(); !comm || *comm < Zy::VersionNum(1, 6, 2))
        code = Zy::ChannelCode::Incompatible;
    if (code)
        return refuse(code);
    const std::string text = profiles->write();
    m_connector.sendString("NetworkProfiles (" + std::to_string(text.size()) + ";)", false, 1);
    m_connector.sendData(text.data(), text.size(), true, 0);
    return true;
}

void ScanAppRequests::startDataTransfer(const DataTransferRequest &request)
{
    int taken = 0;
    for (const auto &channel : m_connector.getChannels()) {
        auto op = std::dynamic_pointer_cast<OpChannel>(channel);
        if (!op)
            continue;
        // Channels of other kinds are skipped above; an empty path leaves the channel's own file
        // in place, while the counts are overwritten for each transfer.
        if (!request.path.empty())
            op->rawDataPath = request.path;
        op->rawDataPoints = request.points;
        op->rawDataWords = request.rawWords;
        op->rawDataLines = request.lines;
        op->scanTest(8);
        ++taken;
    }
    if (taken) {
        // A transfer starts from idle and leaves the state there: the
        // scanner's "ReadDataDone" ends it with endScan, which only leaves
        // scanning. Moving to testing here would never be undone.
        m_host.updateOperationState(OpEventTestEnded);
    } else {
        m_host.reportException(
            Zy::makeChannelException(Zy::ChannelCode::Failed, {}, "Failed to find a scanner. Discarded operation."));
    }
}

bool ScanAppRequests::requestDigitalCameraStatus()
{
    if (m_host.getOperationState() == OpStateDisconnected)
        return refuse(Zy::ChannelCode::NotConnected);
    const auto comm = remoteComm();
    if (!comm || *comm < Zy::VersionNum(1, 6, 1))
        return false;
    m_connector.sendString("RequestDigitalCameraStatus ()", true, 1);
    return true;
}

bool ScanAppRequests::requestDigitalCameraPicture(bool on)
{
    if (m_host.getOperationState() == OpStateDisconnected)
        return refuse(Zy::ChannelCode::NotConnected);
    const auto comm = remoteComm();
    if (!comm || *comm < Zy::VersionNum(1, 6, 1))
        return false;
    m_connector.sendString(on ? "RequestDigitalCameraPicture (1)" : "RequestDigitalCameraPicture (0)", true, 1);
    return true;
}

bool ScanAppRequests::writeDigitalCameraProperties(const std::string &properties)
{
    if (m_host.getOperationState() == OpStateDisconnected)
        return refuse(Zy::ChannelCode::NotConnected);
    // The same channel is used for the version check and both sends, so the data goes to the
    // scanner whose version was tested.
    auto channel = m_connector.getChannel();
    const auto comm = channel ? channel->getRemoteCommVersion() : std::nullopt;
    if (!comm || *comm < Zy::VersionNum(1, 6, 1))
        return false;
    // The text ends at its first null character; without one, find returns the largest size_t and
    // the full size is taken. "ab", a null and "cd" give length 2.
    const size_t length = std::min(properties.find('\0'), properties.size());
    const bool header = channel->sendString("WriteDigitalCameraProperties (" + std::to_string(length) + ";)", false, 1);
    const bool data = channel->sendData(properties.data(), length, true, 0, false);
    return header && data;
}
