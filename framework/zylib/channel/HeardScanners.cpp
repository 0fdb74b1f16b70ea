#include "HeardScanners.h"

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

HeardScanners::HeardScanners(Clock clock) : m_clock(std::move(clock)) {}

std::chrono::steady_clock::time_point HeardScanners::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void HeardScanners::contact(const ScannerContact &c)
{
    const auto t = now();
    std::lock_guard lock(m_mutex);
    // Places of scanners gone quiet are free again.
    std::erase_if(m_heard, [&](const Entry &e) { return t - e.last > ForgetAfter; });
    for (Entry &e : m_heard)
        if (e.contact.address == c.address && e.contact.port == c.port) {
            e.contact = c;
            e.last = t;
            return;
        }
    // The place of the one heard from longest ago: among the sender's own
    // when it holds its share, else among all when the list is full.
    auto oldest = [&](auto pick) {
        auto found = m_heard.end();
        for (auto it = m_heard.begin(); it != m_heard.end(); ++it)
            if (pick(*it) && (found == m_heard.end() || it->last < found->last))
                found = it;
        return found;
    };
    const size_t fromSender = size_t(std::count_if(m_heard.begin(), m_heard.end(),
                                                   [&](const Entry &e) { return e.contact.address == c.address; }));
    if (fromSender >= MaxPerSender)
        m_heard.erase(oldest([&](const Entry &e) { return e.contact.address == c.address; }));
    else if (m_heard.size() >= MaxHeard)
        m_heard.erase(oldest([](const Entry &) { return true; }));
    m_heard.push_back({c, t});
}

std::vector<ScannerContact> HeardScanners::heard() const
{
    const auto t = now();
    std::lock_guard lock(m_mutex);
    std::vector<ScannerContact> out;
    for (const Entry &e : m_heard)
        if (t - e.last <= ForgetAfter)
            out.push_back(e.contact);
    return out;
}

} // namespace Zyv4m8p0i23502t0
