#include "CrashGuard.h"

#include <zylib/ui/MessageBox.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

sigjmp_buf g_jump;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_code = 0;
void *volatile g_address = nullptr;
// The thread whose stack g_jump belongs to; set before arming.
pthread_t g_owner;

void onFatalSignal(int sig, siginfo_t *info, void *)
{
    if (!g_armed || !pthread_equal(pthread_self(), g_owner)) {
        // A second fault while reporting the first, or a fault on another
        // thread (it cannot jump to this one's stack): nothing more can be done.
        // The signal may be blocked in its own handler (a runtime such as the
        // thread sanitizer installs its own in front of ours): unblock it, so
        // the default action takes place rather than the exit below.
        signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(sig);
        _exit(128 + sig);
    }
    g_armed = 0;
    g_code = sig;
    g_address = info ? info->si_addr : nullptr;
    siglongjmp(g_jump, 1);
}

// Stack for the handler, so a stack overflow can still be reported.
std::vector<char> &altStack()
{
    static std::vector<char> stack(size_t(SIGSTKSZ) * 4);
    return stack;
}

} // namespace

Zy::String formatCrashReport(const Zy::String &appName, unsigned code, const void *address)
{
    // The address is written as a full-width pointer, as "%p" prints it on the
    // platform the report text comes from.
    return Zy::String::format(Zy::String(u"Hardware exception during initialization of %s:\n\n\tcode 0x%x at address 0x%s\t"),
                              appName, code, Zy::String::hexNumber(uint64_t(reinterpret_cast<uintptr_t>(address)), 16));
}

bool runCrashGuarded(const std::function<bool()> &body, const Zy::String &appName, CrashReport &report)
{
    stack_t ss{};
    ss.ss_sp = altStack().data();
    ss.ss_size = altStack().size();
    stack_t oldStack{};
    sigaltstack(&ss, &oldStack);

    struct sigaction sa{};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    struct sigaction old[sizeof kSignals / sizeof kSignals[0]];
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &sa, &old[i]);

    bool result = false;
    bool crashed = false;
    if (sigsetjmp(g_jump, 1) == 0) {
        g_owner = pthread_self();
        g_armed = 1;
        try {
            result = body();
        } catch (...) {
            crashed = true;
            g_code = 0;
            g_address = nullptr;
        }
        g_armed = 0;
    } else {
        crashed = true;
    }

    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &old[i], nullptr);
    sigaltstack(&oldStack, nullptr);

    if (!crashed)
        return result;
    report.crashed = true;
    report.code = unsigned(g_code);
    report.address = g_address;
    report.text = formatCrashReport(appName, report.code, report.address);
    // The report reaches stderr even when the box cannot be shown.
    std::fprintf(stderr, "%s\n", report.text.toUtf8().c_str());
    Zy::SyncMessageBox(report.text, Zy::String(u"Fatal error!"), Zy::MB_ICONERROR | Zy::MB_OK);
    return false;
}
