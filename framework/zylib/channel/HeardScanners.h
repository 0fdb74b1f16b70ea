#pragma once
#include "BroadCastChannels.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// The scanners heard on the contact channel. The port is open to the whole
// network, so the list is no first-come store: a scanner not heard from for
// ForgetAfter is left out and its place reused, one sender address holds at
// most MaxPerSender places, and when every place is taken a new announcement
// takes the place of the one heard from longest ago. A real scanner, which
// keeps announcing itself, is always found again.
class HeardScanners : public ContactChannelClientFactory {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr size_t MaxHeard = 256;
    static constexpr size_t MaxPerSender = 8;
    static constexpr std::chrono::seconds ForgetAfter{60};

    // clock: the time source (tests step it); the steady clock when empty.
    explicit HeardScanners(Clock clock = {});
    void contact(const ScannerContact &c) override;
    // Those heard within ForgetAfter, first heard first.
    std::vector<ScannerContact> heard() const;

private:
    struct Entry {
        ScannerContact contact;
        std::chrono::steady_clock::time_point last; // heard from last
    };
    std::chrono::steady_clock::time_point now() const;
    Clock m_clock;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_heard;
};

} // namespace Zyv4m8p0i23502t0
