#pragma once
// Long work beside a caller that keeps reporting its progress.
#include <zylib/scan/Progress.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace Zyv4m8p0i23502t0 {

// Runs `work` on a thread of its own while the calling thread waits for it,
// and hands what the work reports to `progress` on the calling thread: every
// `period`, whether the work reported or not, and once at the end. So a
// caller on the user-interface thread whose progress lets the toolkit paint
// keeps the program's windows repainting however long the work runs between
// two reports of its own. A false from `progress` cancels: the work's
// reports answer false from then on, and `*cancelled` (when given) tells
// the caller, also when the work ended before it heard of it, so that the
// caller gives up as it would have done in place. What `work` throws is
// thrown here.
// Without `progress` the work runs on the calling thread. `work` must not
// touch what the caller may change while it waits (the model: the caller's
// progress may run the event loop).
template <typename Work>
auto runReportingHere(Work &&work, const ProgressFn &progress, bool *cancelled = nullptr,
                      std::chrono::milliseconds period = std::chrono::milliseconds(20))
    -> decltype(work(ProgressFn()))
{
    if (cancelled)
        *cancelled = false;
    if (!progress)
        return work(ProgressFn());
    struct Shared {
        std::atomic<std::uint64_t> done{0}, total{0};
        std::atomic<bool> cancel{false};
    };
    auto shared = std::make_shared<Shared>();
    ProgressFn relay = [shared](std::uint64_t done, std::uint64_t total) {
        shared->total = total;
        shared->done = done;
        return !shared->cancel.load();
    };
    auto result = std::async(std::launch::async, [&work, relay] { return work(relay); });
    auto report = [&] {
        if (!progress(shared->done.load(), shared->total.load())) {
            shared->cancel = true;
            if (cancelled)
                *cancelled = true;
        }
    };
    while (result.wait_for(period) != std::future_status::ready) {
        try {
            report();
        } catch (...) {
            shared->cancel = true;
            result.wait();
            throw;
        }
    }
    report();
    return result.get();
}

} // namespace Zyv4m8p0i23502t0
