#include <zylib/model/MainThreadIdContainer.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

std::atomic<ThreadId> MainThreadIdContainer::mainThreadID{0};

ThreadId getCurrentThreadId()
{
    thread_local const ThreadId id = ThreadId(::syscall(SYS_gettid));
    return id;
}

ThreadId MainThreadIdContainer::getMainThreadID()
{
    ThreadId id = mainThreadID.load(std::memory_order_acquire);
    if (id != 0)
        return id;
    // Not recorded yet: only a caller on the application's thread can say.
    if (auto *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread()) {
        setMainThreadToCurrent();
        return mainThreadID.load(std::memory_order_acquire);
    }
    return 0;
}

void MainThreadIdContainer::setMainThreadToCurrent()
{
    mainThreadID.store(getCurrentThreadId(), std::memory_order_release);
}

namespace {
// Runs in the QCoreApplication constructor, on the user-interface thread.
void recordMainThread()
{
    MainThreadIdContainer::setMainThreadToCurrent();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(recordMainThread)

} // namespace Zyv4m8p0i23502t0
