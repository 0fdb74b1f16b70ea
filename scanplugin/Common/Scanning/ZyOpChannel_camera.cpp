// The camera's replies: the camera problem and camera-position questions,
// pictures, the camera status and reference pictures.
#include "ZyOpChannel_common.h"

#include <zylib/channel/ChannelLog.h>

#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::makeChannelException;

namespace {
constexpr std::string_view LogSource = "ZyOpChannel_camera";
}

bool OpChannel::waitForProgressBarGone()
{
    const auto end = std::chrono::steady_clock::now() + m_cameraQueryWait;
    while (progressBarShown()) {
        // The window goes on the user-interface thread or with the scan; a
        // stopped scan, a lost scanner or a window that stays end the wait.
        if (m_stopRequested || !isConnected() || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

OpChannel::Result OpChannel::commandInformCameraProblem()
{
    if (!m_host)
        return nullptr;
    const bool retry = m_host->askCameraRetry();
    HostLock lock(m_host);
    if (retry)
        m_host->doCameraRun();
    else
        m_host->doScanStop();
    return nullptr;
}

OpChannel::Result OpChannel::commandQueryCameraRun()
{
    // "(c)": c is a digit; "()" counts as 0.
    char32_t open = 0, c = 0;
    args().readChar(open);
    args().readChar(c);
    if (c != U')' && (c < U'0' || c > U'9'))
        return makeChannelException(Zy::ChannelCode::ReadFailed, "QueryCameraRun " + getArgumentText(),
                                    "unreadable camera query");
    const int value = c == U')' ? 0 : int(c - U'0');
    if (!m_host)
        return nullptr;
    if (value != 0 && !waitForProgressBarGone())
        Zy::channelLog(5, LogSource, "camera query asked while the progress window still shows");
    const bool confirmed = m_host->askTripodPosition(value != 0);
    if (value == 0) {
        HostLock lock(m_host);
        if (confirmed)
            m_host->doCameraRun();
        else
            m_host->doScanStop();
    }
    return nullptr;
}

OpChannel::Result OpChannel::commandCameraPicture()
{
    int descriptionLength = -1, size = -1;
    args().readInt(descriptionLength);
    args().readInt(size);
    Zy::PayloadReader *input = getInputStream();
    const size_t available = input ? input->remaining() : 0;
    // One byte, then the description, then the picture; nothing is taken
    // from a reply whose sizes the frame does not hold.
    if (descriptionLength < 0 || size < 0 || available < 1 ||
        uint64_t(descriptionLength) + uint64_t(size) > available - 1)
        return lengthError("CameraPicture", "description " + std::to_string(descriptionLength) + " and picture " +
                                                std::to_string(size) + " bytes, the frame carries " +
                                                std::to_string(available));
    uint8_t skipped = 0;
    input->read(&skipped, 1);
    std::string description, bytes;
    input->readText(size_t(descriptionLength), description);
    input->readText(size_t(size), bytes);
    if (size == 0 || !m_host)
        return nullptr; // a picture without bytes is stored nowhere
    const auto where = m_host->storeCameraPicture(description, bytes);
    if (where == ScanChannelHost::PictureStore::Dropped)
        Zy::channelLog(3, LogSource, "a camera picture of " + std::to_string(size) + " bytes could not be stored");
    return nullptr;
}

OpChannel::Result OpChannel::commandDigitalCameraStatus()
{
    uint64_t length = 0;
    if (!args().readUInt64(length))
        return lengthError("DigitalCameraStatus", "unreadable length");
    std::string text;
    // A length beyond the frame is refused before anything is allocated (no
    // length + 1 that wraps at the top of the range).
    if (Result error = readPayload("DigitalCameraStatus", int64_t(std::min<uint64_t>(length, INT64_MAX)), text))
        return error;
    if (!m_host)
        return nullptr;
    std::string why;
    HostLock lock(m_host);
    if (const int code = m_host->readCameraStatus(text, &why))
        return makeChannelException(code, why, "unreadable camera status");
    return nullptr;
}

OpChannel::Result OpChannel::commandReferencePicture()
{
    int size = -1;
    args().readInt(size);
    std::string bytes;
    if (Result error = readPayload("ReferencePicture", size, bytes))
        return error;
    if (size == 0)
        return nullptr;
    HostLock lock(m_host);
    if (Scan2DataWriteInterfExt *writer = m_writers.current()) {
        if (const int code = writer->addReferencePicture(bytes))
            return makeChannelException(code, writer->errorText(), "the reference picture could not be stored");
    }
    return nullptr;
}
