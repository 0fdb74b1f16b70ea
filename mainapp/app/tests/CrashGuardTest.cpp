#include <app/CrashGuard.h>

#include <zylib/ui/MessageBox.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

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

TEST(CrashGuard, SegmentationFaultShowsFatalErrorAndAnswersFalse)
{
    BoxSpy spy;
    CrashReport report;
    const bool ok = runCrashGuarded([] { *g_badPointer = 1; return true; }, Zy::String(u"PLOVA"), report);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(report.crashed);
    EXPECT_EQ(report.code, unsigned(SIGSEGV));
    EXPECT_EQ(report.address, static_cast<const void *>(g_badPointer));
    EXPECT_EQ(spy.count, 1);
    EXPECT_EQ(spy.title.toUtf8(), "Fatal error!");
    EXPECT_EQ(spy.type, Zy::MB_ICONERROR | Zy::MB_OK);
    EXPECT_EQ(spy.text.toUtf8(), "Hardware exception during initialization of PLOVA:\n\n\tcode 0xb at address 0x0000000000000010\t");

    // The guard is disarmed again: a later guarded call works normally.
    CrashReport again;
    EXPECT_TRUE(runCrashGuarded([] { return true; }, Zy::String(u"PLOVA"), again));
}

TEST(CrashGuard, ExceptionLeavingStartUpIsCaught)
{
    BoxSpy spy;
    CrashReport report;
    EXPECT_FALSE(runCrashGuarded([]() -> bool { throw std::runtime_error("boom"); }, Zy::String(u"PLOVA"), report));
    EXPECT_TRUE(report.crashed);
    EXPECT_EQ(spy.count, 1);
}

TEST(CrashGuard, AFaultOnAnotherThreadEndsTheProcess)
{
    // Only the guarded thread can be jumped back to; any other thread's fault
    // takes the default action.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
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
        },
        testing::KilledBySignal(SIGSEGV), "");
}
