#include "TerminationSignals.h"

#include <zybase/Log.h>
#include <zylib/ui/DlgBaseBlock.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_cooperative = 0;
volatile std::sig_atomic_t g_hangUp = 0;
std::function<void()> g_close;
bool g_handled = false;
QSocketNotifier *g_notifier = nullptr;

void onSignal(int sig)
{
    const int saved = errno;
    if (g_signal == 0) {
        g_signal = sig;
        // Workers waiting for an answer get the default one even while the
        // user-interface thread is busy.
        DlgBaseBlock::blockForeverFromSignalHandler();
        // The next one takes the default action, unless the program ends
        // when its work has stopped.
        if (!g_cooperative) {
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
            if (g_hangUp)
                std::signal(SIGHUP, SIG_DFL);
        }
    }
    const char c = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

void closeOnUserInterfaceThread()
{
    char buffer[16];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    if (g_handled)
        return;
    g_handled = true;
    Log::write(Log::Warning, "App", __LINE__,
               QStringLiteral("Signal %1 received: closing the program").arg(int(g_signal)));
    // The handler blocked dialogs already; a block made here also wakes the
    // workers waiting for a box at once. It lives until the process ends.
    static DlgBaseBlock *const block = new DlgBaseBlock;
    (void)block;
    if (g_close)
        g_close();
    // Every running loop (dialogs, the main loop) returns; loops entered after
    // this return at once until the main loop is left.
    if (!g_cooperative)
        QCoreApplication::exit(0);
}

bool handle(int sig)
{
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(sig, &sa, nullptr) == 0;
}

} // namespace

bool TerminationSignals::install(std::function<void()> close, Options options)
{
    g_close = std::move(close);
    g_cooperative = options.cooperative;
    if (!g_notifier) {
        if (!QCoreApplication::instance())
            return false;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
            Log::write(Log::Error, "App", __LINE__, QStringLiteral("No pipe for termination signals"));
            return false;
        }
        g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] { closeOnUserInterfaceThread(); });
        if (!handle(SIGTERM) || !handle(SIGINT))
            return false;
    }
    if (options.hangUp && !g_hangUp) {
        g_hangUp = 1;
        return handle(SIGHUP);
    }
    return true;
}

bool TerminationSignals::install(std::function<void()> close)
{
    return install(std::move(close), Options{});
}

bool TerminationSignals::requested()
{
    return g_signal != 0;
}

int TerminationSignals::signalNumber()
{
    return int(g_signal);
}

bool TerminationSignals::handlePending()
{
    if (!requested())
        return false;
    if (!g_handled && g_pipe[0] >= 0)
        closeOnUserInterfaceThread();
    return true;
}

} // namespace Zyv4m8p0i23502t0
