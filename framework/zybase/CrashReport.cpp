/*
 * Writes a report when the process crashes and logs timing marks while profiling is switched on.
 * installMiniDumper puts the report path and version text into fixed buffers before it registers
 * onCrash, which then only reads them and takes no lock. g_installMutex serialises installs and
 * path queries. The profiler has its own mutex for its clock, and its marks do nothing until
 * initialize has found the switch set.
 */
#include "CrashReport.h"

#include <zybase/Log.h>
#include <zybase/Version.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {

// Everything the handler needs is prepared beforehand: it may not allocate.
char g_reportPath[4096] = {};
char g_version[64] = {};
std::atomic<bool> g_installed{false};
// Counts entries into the handler: the one that gets 0 writes the report, later ones skip straight
// to ending the process.
std::atomic<int> g_reporting{0};
std::mutex g_installMutex;
QString g_reportPathText;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Loops because write may take only part of the text. An error ends the loop without a retry,
// leaving that piece cut short.
void put(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

// Hexadecimal without printf (not async-signal-safe).
void putHex(int fd, uintptr_t value)
{
    // Room for "0x", two digits per byte and the terminator: 19 bytes for an 8-byte value. Digits
    // are filled in from the end, so 0x1f stores 'f', then '1', then the prefix.
    char buf[2 + 2 * sizeof(uintptr_t) + 1];
    char *p = buf + sizeof(buf) - 1;
    *p = '\0';
    // Testing after the first digit makes zero come out as "0x0" and not as a bare prefix.
    do {
        *--p = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value && p > buf + 2);
    *--p = 'x';
    *--p = '0';
    put(fd, p);
}

void putDec(int fd, long value)
{
    char buf[24];
    char *p = buf + sizeof(buf) - 1;
    *p = '\0';
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also holds for the smallest long, whose positive counterpart
    // does not fit in a long.
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    put(fd, p);
}

// The signal being handled stays blocked until this returns, so the raise at the end takes effect
// on return, by then with the default action.
void onCrash(int sig, siginfo_t *info, void *)
{
    // A crash while reporting ends the process at once; so does an unwind
    // that cannot go on (another thread held the loader's lock): the alarm
    // ends the process after ten seconds whatever the report reached.
    if (g_reporting.fetch_add(1) == 0) {
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(10);
        const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            put(fd, "Crash report\nprogram version: ");
            put(fd, g_version);
            put(fd, "\nprocess: ");
            putDec(fd, long(::getpid()));
            put(fd, "\nsignal: ");
            put(fd, signalName(sig));
            put(fd, " (");
            putDec(fd, sig);
            put(fd, ")\naddress: ");
            putHex(fd, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
            put(fd, "\nstack:\n");
            void *frames[128];
            const int n = ::backtrace(frames, 128);
            ::backtrace_symbols_fd(frames, n, fd);
            put(fd, "end of report\n");
            ::fsync(fd);
            ::close(fd);
        }
        put(STDERR_FILENO, "Fatal error! A crash report was written to ");
        put(STDERR_FILENO, g_reportPath);
        put(STDERR_FILENO, "\n");
    }
    // The signal ends the process as it would have without us.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

bool installMiniDumper(const QString &folder)
{
    std::lock_guard<std::mutex> g(g_installMutex);
    QString dir = folder;
    if (dir.isEmpty()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (data.isEmpty())
            return false;
        dir = data + QStringLiteral("/crashes");
    }
    if (!QDir().mkpath(dir))
        return false;
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path =
        QFile::encodeName(QDir(dir).absoluteFilePath(QStringLiteral("crash-%1.txt").arg(::getpid())));
    // The terminator needs a byte too, so the longest path that fits is 4095 bytes. A longer one
    // is refused before either buffer is touched.
    if (size_t(path.size()) >= sizeof(g_reportPath))
        return false;
    memcpy(g_reportPath, path.constData(), size_t(path.size()) + 1);
    // Cut to 63 bytes, so that the copy with its terminator fits the buffer.
    const QByteArray version = Version::current().toString().toQString().toUtf8().left(sizeof(g_version) - 1);
    memcpy(g_version, version.constData(), size_t(version.size()) + 1);
    g_reportPathText = QFile::decodeName(path);

    // Only the first successful install registers the handlers; a later one has already changed
    // what it needs, the path buffer.
    if (!g_installed.exchange(true)) {
        // The first backtrace loads what it needs (allocating): not in the handler.
        void *warm[4];
        ::backtrace(warm, 4);
        // Its own stack, so that a stack overflow can still be reported.
        static char altStack[64 * 1024];
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = sizeof(altStack);
        ::sigaltstack(&ss, nullptr);
        struct sigaction sa{};
        sa.sa_sigaction = onCrash;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int sig : kSignals)
            ::sigaction(sig, &sa, nullptr);
    }
    Log::write(Log::Info, "CrashReport", __LINE__, QStringLiteral("Crash reports go to %1").arg(g_reportPathText));
    return true;
}

QString lastCrashReportPath()
{
    std::lock_guard<std::mutex> g(g_installMutex);
    return g_reportPathText;
}

namespace {
std::atomic<bool> g_profiling{false};
QElapsedTimer g_profileClock;
std::mutex g_profileMutex;
} // namespace

void Profiler::initialize()
{
    const QByteArray sw = qgetenv("ZY_PROFILE");
    std::lock_guard<std::mutex> g(g_profileMutex);
    // Only unset, empty or exactly "0" means off; "00" or "false" switches it on.
    g_profiling = !sw.isEmpty() && sw != "0";
    g_profileClock.start();
    // The marks are notices: a log quieter than that would hide them.
    if (g_profiling && Log::level() < Log::Notice)
        Log::setLevel(Log::Notice);
    if (g_profiling)
        Log::write(Log::Notice, "Profiler", __LINE__, QStringLiteral("Profiler: on"));
}

bool Profiler::isOn()
{
    return g_profiling;
}

void Profiler::mark(const char *step)
{
    if (!g_profiling)
        return;
    qint64 ms = 0;
    {
        // Held just for reading the clock, so the log is written without this lock.
        std::lock_guard<std::mutex> g(g_profileMutex);
        ms = g_profileClock.elapsed();
    }
    Log::write(Log::Notice, "Profiler", __LINE__, QStringLiteral("Profiler: %1 %2 ms").arg(QLatin1String(step)).arg(ms));
}

} // namespace Zyv4m8p0i23502t0
