#include <app/CrashGuard.h>

#include <zybase/CrashReport.h>
#include <zylib/ui/MessageBox.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <new>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct BoxSpy
{
    int count = 0;
    Zy::String text, title;
    unsigned type = 0;
    Zy::MessageBoxResponder previous;
    BoxSpy()
    {
        previous = Zy::setMessageBoxResponder([this](const Zy::String &t, const Zy::String &ti, unsigned ty) {
            ++count;
            text = t;
            title = ti;
            type = ty;
            return Zy::IDOK;
        });
    }
    ~BoxSpy() { Zy::setMessageBoxResponder(previous); }
};

int *volatile g_badPointer = reinterpret_cast<int *>(0x10);
volatile bool g_noAllocation = false;

} // namespace

TEST(CrashGuard, PassesTheResultThroughWithoutABox)
{
    BoxSpy spy;
    CrashReport report;
    EXPECT_TRUE(runCrashGuarded([] { return true; }, Zy::String(u"PLOVA"), report));
    EXPECT_FALSE(runCrashGuarded([] { return false; }, Zy::String(u"PLOVA"), report));
    EXPECT_FALSE(report.crashed);
    EXPECT_EQ(spy.count, 0);
}

// After a fault the heap may be broken or its lock held by the faulting code:
// the guard allocates nothing (an allocation ends the child with status 3),
// says what happened, and the crash report writer installed before it writes
// its report; the process ends by the signal, never with status 0.
TEST(CrashGuard, AFaultWritesTheReportAllocatesNothingAndEndsBySignal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/crashes");
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this test's folder
    EXPECT_EXIT(
        {
            BoxSpy spy;
            Zy::installMiniDumper(folder);
            CrashReport report;
            runCrashGuarded(
                [] {
                    g_noAllocation = true;
                    *g_badPointer = 1;
                    return true;
                },
                Zy::String(u"PLOVA"), report);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGSEGV),
        "Hardware exception during initialization of PLOVA:\n\n\tcode 0xb at address 0x0000000000000010\t\n"
        "Fatal error! A crash report was written to ");
    const QStringList reports = QDir(folder).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile file(folder + u'/' + reports.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("signal: SIGSEGV (11)"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("end of report\n"))) << text.toStdString();
}

TEST(CrashGuard, TheReportTextNamesCodeAndAddress)
{
    EXPECT_EQ(formatCrashReport(Zy::String(u"PLOVA"), 11, reinterpret_cast<const void *>(0x10)).toUtf8(),
              "Hardware exception during initialization of PLOVA:\n\n\tcode 0xb at address 0x0000000000000010\t");
}

TEST(CrashGuard, ExceptionLeavingStartUpShowsFatalErrorAndAnswersFalse)
{
    BoxSpy spy;
    CrashReport report;
    EXPECT_FALSE(runCrashGuarded([]() -> bool { throw std::runtime_error("boom"); }, Zy::String(u"PLOVA"), report));
    EXPECT_TRUE(report.crashed);
    EXPECT_EQ(spy.count, 1);
    EXPECT_EQ(spy.title.toUtf8(), "Fatal error!");
    EXPECT_EQ(spy.type, Zy::MB_ICONERROR | Zy::MB_OK);
    EXPECT_EQ(spy.text.toUtf8(), "Hardware exception during initialization of PLOVA:\n\n\tcode 0x0 at address 0x0000000000000000\t");

    // The guard is disarmed again: a later guarded call works normally.
    CrashReport again;
    EXPECT_TRUE(runCrashGuarded([] { return true; }, Zy::String(u"PLOVA"), again));
    EXPECT_FALSE(again.crashed);
}

namespace {

// A fault on another thread while start-up runs under the guard.
void faultOnAnotherThread()
{
    BoxSpy spy;
    CrashReport report;
    runCrashGuarded(
        [] {
            std::thread([] { *g_badPointer = 1; }).join();
            return true;
        },
        Zy::String(u"PLOVA"), report);
    std::_Exit(0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's runtime installs its own fatal-signal handler at start: with no
// crash report writer, that is the handler before the guard, and it reports the
// fault and ends the process with its own exit status.
bool endedByTheFault(int status)
{
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}
#else
bool endedByTheFault(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}
#endif

} // namespace

TEST(CrashGuard, AFaultOnAnotherThreadEndsTheProcess)
{
    // Only the guarded thread can be jumped back to; any other thread's fault
    // goes to the handler installed before, or takes the default action.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(faultOnAnotherThread(), endedByTheFault, "Hardware exception during initialization of PLOVA:");

    // As the program installs them: the crash report writer reports it, and
    // the signal ends the process in every build.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/crashes");
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this test's folder
    EXPECT_EXIT(
        {
            Zy::installMiniDumper(folder);
            faultOnAnotherThread();
        },
        testing::KilledBySignal(SIGSEGV), "Fatal error! A crash report was written to ");
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("crash-*.txt")}, QDir::Files).size(), 1);
}

// Every allocation of this program through new is checked: once a test marks
// the point of its fault, none may follow. Every form of new and delete is
// replaced, so the whole program allocates and frees through malloc alike
// (a sanitizer's own form would otherwise meet our delete).
namespace {

void *checkedAllocation(std::size_t size, std::size_t alignment)
{
    if (g_noAllocation) {
        static const char text[] = "allocated after the fault\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(3);
    }
    if (size == 0)
        size = 1;
    void *p = nullptr;
    if (alignment <= alignof(std::max_align_t))
        p = std::malloc(size);
    else if (::posix_memalign(&p, alignment, size) != 0)
        p = nullptr;
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *checkedAllocation(std::size_t size, std::size_t alignment, const std::nothrow_t &) noexcept
{
    try {
        return checkedAllocation(size, alignment);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

} // namespace

void *operator new(std::size_t size) { return checkedAllocation(size, kPlain); }
void *operator new[](std::size_t size) { return checkedAllocation(size, kPlain); }
void *operator new(std::size_t size, std::align_val_t a) { return checkedAllocation(size, std::size_t(a)); }
void *operator new[](std::size_t size, std::align_val_t a) { return checkedAllocation(size, std::size_t(a)); }
void *operator new(std::size_t size, const std::nothrow_t &n) noexcept { return checkedAllocation(size, kPlain, n); }
void *operator new[](std::size_t size, const std::nothrow_t &n) noexcept { return checkedAllocation(size, kPlain, n); }
void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &n) noexcept
{
    return checkedAllocation(size, std::size_t(a), n);
}
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &n) noexcept
{
    return checkedAllocation(size, std::size_t(a), n);
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
