#pragma once
// Which thread is the user-interface thread. The id is taken when the Qt
// application object is built (or on the first call on its thread) and kept
// for the life of the process.
#include <atomic>
#include <cstdint>

class QThread;

namespace Zyv4m8p0i23502t0 {

using ThreadId = std::uint64_t;

// The kernel id of the calling thread (never 0).
ThreadId getCurrentThreadId();

class MainThreadIdContainer {
public:
    static std::atomic<ThreadId> mainThreadID;
    // The user-interface thread's id; 0 when it is not known yet (no
    // application object and never called on the main thread).
    static ThreadId getMainThreadID();
    // Records the calling thread as the user-interface thread.
    static void setMainThreadToCurrent();
    static bool isMainThread() { return getMainThreadID() == getCurrentThreadId(); }
};

} // namespace Zyv4m8p0i23502t0
