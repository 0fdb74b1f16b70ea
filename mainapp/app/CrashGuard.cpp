#include "CrashGuard.h"

#include <zylib/ui/MessageBox.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <pthread.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Everything the handler writes is prepared while arming: after a fault the
// heap may be broken or its lock held by the faulting code, so the handler
// allocates nothing and calls only async-signal-safe functions.
char g_appName[256] = {};
struct sigaction g_previous[kSignalCount];
volatile sig_atomic_t g_armed = 0;

void put(const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

// `digits` hexadecimal digits (0: as few as the value needs), no "0x".
void putHex(uintptr_t value, int digits)
{
    char buf[2 * sizeof(uintptr_t) + 1];
    char *p = buf + sizeof buf - 1;
    *p = '\0';
    int n = 0;
    do {
        *--p = "0123456789abcdef"[value & 0xf];
        value >>= 4;
        ++n;
    } while ((value || n < digits) && p > buf);
    put(p);
}

void onFatalSignal(int sig, siginfo_t *info, void *context)
{
    if (g_armed) {
        // The text of the report, as formatCrashReport words it.
        put("Hardware exception during initialization of ");
        put(g_appName);
        put(":\n\n\tcode 0x");
        putHex(uintptr_t(sig), 0);
        put(" at address 0x");
        putHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16);
        put("\t\n");
    }
    g_armed = 0;
    // The handler that was there before (the crash report writer) writes its
    // report and ends the process by the signal.
    size_t i = 0;
    while (i < kSignalCount && kSignals[i] != sig)
        ++i;
    if (i < kSignalCount) {
        const struct sigaction &prev = g_previous[i];
        if (prev.sa_flags & SA_SIGINFO) {
            if (prev.sa_sigaction)
                prev.sa_sigaction(sig, info, context);
        } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
        }
    }
    // Otherwise the default action ends it. The signal may be blocked in its
    // own handler (a runtime such as the thread sanitizer installs its own in
    // front of ours): unblock it, so the default action takes place.
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Stack for the handler, so a stack overflow can still be reported.
char g_altStack[128 * 1024];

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
    const std::string name = appName.toUtf8();
    const size_t n = std::min(name.size(), sizeof g_appName - 1);
    memcpy(g_appName, name.data(), n);
    g_appName[n] = '\0';

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    stack_t oldStack{};
    sigaltstack(&ss, &oldStack);

    struct sigaction sa{};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &sa, &g_previous[i]);

    bool result = false;
    bool crashed = false;
    g_armed = 1;
    try {
        result = body();
    } catch (...) {
        crashed = true;
    }
    g_armed = 0;

    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    sigaltstack(&oldStack, nullptr);

    if (!crashed)
        return result;
    // An exception left start-up: the process is whole, so the box can be shown.
    report.crashed = true;
    report.code = 0;
    report.address = nullptr;
    report.text = formatCrashReport(appName, report.code, report.address);
    // The report reaches stderr even when the box cannot be shown.
    std::fprintf(stderr, "%s\n", report.text.toUtf8().c_str());
    Zy::SyncMessageBox(report.text, Zy::String(u"Fatal error!"), Zy::MB_ICONERROR | Zy::MB_OK);
    return false;
}
