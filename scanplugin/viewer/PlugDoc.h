#pragma once
// The raw-data viewer's document: the last raw line a view took (with the
// channel's point coding at that moment) and the four acquisition modes the
// viewer commands on the scanner. One per plug-in, shared by every viewer
// window. A setter that changes a mode sends it to the first scanner channel
// (none connected: the value is only stored). The line is written on the
// channel's notification thread and read by the views and the logs: it is
// kept behind a mutex and handed out as copies.
#include <zylib/scan/ScanLine.h>

#include <atomic>
#include <memory>
#include <mutex>

class OpChannel;

namespace Zyv4m8p0i23502t0 {

struct ScanPtCodeInfoText;
class ChannelContainer;

class CPlugDoc {
public:
    // Filter bits: jumps, distance-grey delay, wrap 96, reflection, noise, jumps 2.
    enum FilterBit { FilterJumps = 1, FilterDistGrayDelay = 2, FilterWrap96 = 4, FilterReflection = 8,
                     FilterNoise = 16, FilterJumps2 = 32, FilterAll = -1 };
    // What a reconnection with kept modes adds to a stored filter set.
    static constexpr int ReconnectFilterBits = FilterJumps | FilterNoise | FilterJumps2;

    CPlugDoc() = default;
    CPlugDoc(const CPlugDoc &) = delete;
    CPlugDoc &operator=(const CPlugDoc &) = delete;

    int getReferenceMode() const { return m_reference.load(); }
    int getLineSyncMode() const { return m_lineSync.load(); }
    int getMotorMode() const { return m_motor.load(); }
    int getFilterMode() const { return m_filter.load(); }

    void setLineSyncMode(int mode);
    void setReferenceMode(int mode);
    void setFilterMode(int mode);
    // Motor off (0) first sets reference 3 and line sync 2; with a channel
    // any other value is stored as 1. Sends the stored value last.
    void setMotorMode(int mode);

    // The channels the modes go to (null: the operation channels of the
    // scan application interface, else the process's connector).
    void setChannels(ChannelContainer *channels) { m_channels = channels; }
    std::shared_ptr<OpChannel> channel() const;

    // The line a view took, its status word and the channel's coding.
    void storeLine(const RawScanLine &line, std::shared_ptr<const ScanPtCodeInfoText> codeInfo);
    RawScanLine getLine() const;
    std::int32_t getLineStatus() const;
    std::shared_ptr<const ScanPtCodeInfoText> getCodeInfo() const;

private:
    // Stores a changed mode and sends it through the first scanner channel.
    void setMode(std::atomic<int> &stored, int mode, void (OpChannel::*send)(int));

    std::atomic<int> m_reference {2};
    std::atomic<int> m_lineSync {0};
    std::atomic<int> m_motor {1};
    std::atomic<int> m_filter {FilterAll};
    ChannelContainer *m_channels = nullptr;
    mutable std::mutex m_lineMutex;
    RawScanLine m_line;
    std::shared_ptr<const ScanPtCodeInfoText> m_codeInfo;
};

} // namespace Zyv4m8p0i23502t0
