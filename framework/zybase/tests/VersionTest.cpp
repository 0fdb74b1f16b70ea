/*
 * Pins down how version numbers are ordered, masked and converted to and from text, and how the
 * shared version record is locked. What toString() writes must read back equal, and a failed read
 * must leave the caller's value as it was. The locking checks take the lock twice on one thread,
 * so it has to be recursive, and they use a second thread to see whether it is free.
 */
#include <zybase/Version.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::VersionNum;

TEST(ZyBaseVersion, ComparesByNumberNeverAsText)
{
    // Each pair: lower, higher.
    const std::pair<VersionNum, VersionNum> ordered[] = {
        {{4, 9}, {4, 10}},
        {{4, 8, 2}, {4, 8, 10}},
        {{9, 99, 99, 99}, {10, 0}},
        {{4, 8, 0, 1}, {4, 8, 0, 2}},
        {{4, 8, 0, 0, VersionNum::Beta}, {4, 8, 0, 0, VersionNum::ReleaseCandidate}},
        {{4, 8, 0, 0, VersionNum::ReleaseCandidate}, {4, 8, 0, 0, VersionNum::Release}},
        {{4, 8, 0, 0, VersionNum::Release}, {4, 8, 0, 1, VersionNum::Development}},
    };
    for (const auto &[lo, hi] : ordered) {
        EXPECT_LT(lo, hi) << lo.toString() << " < " << hi.toString();
        EXPECT_GT(hi, lo);
        EXPECT_NE(lo, hi);
    }
    EXPECT_EQ(VersionNum(4, 8, 1, 2, 3), VersionNum(4, 8, 1, 2, 3));
}

TEST(ZyBaseVersion, PatchLevelMaskingAndReleaseKind)
{
    const VersionNum program(4, 8, 1, 7), entry(4, 8, 1, 9);
    EXPECT_LT(program, entry);
    EXPECT_EQ(program.maskPatchLevel(), entry.maskPatchLevel());
    EXPECT_LT(VersionNum(4, 8, 0, 9).maskPatchLevel(), VersionNum(4, 8, 1, 0).maskPatchLevel());
    EXPECT_EQ(VersionNum(4, 8, 1, 9, 2).maskPatchLevel().releaseKind(), 2);
    EXPECT_EQ(VersionNum(4, 8, 1, 9, 2).number(4), 2);
    // Index 4 is the release kind; an index past it gives 0.
    EXPECT_EQ(VersionNum(4, 8, 1, 9, 2).number(5), 0);
    EXPECT_FALSE(VersionNum(1, 0, 0, 0, VersionNum::Release).isTestBuild());
    EXPECT_FALSE(VersionNum(1, 0, 0, 0, VersionNum::ReleaseCandidate).isTestBuild());
    EXPECT_TRUE(VersionNum(1, 0, 0, 0, VersionNum::Beta).isTestBuild());
}

TEST(ZyBaseVersion, TextForm)
{
    EXPECT_EQ(VersionNum(4, 8, 0, 23).getReleaseNumbers(), u"4.8.0.23");
    EXPECT_EQ(VersionNum(4, 8, 0, 23, VersionNum::Beta).toString(), u"4.8.0.23 Beta");
    const VersionNum samples[] = {{0, 0}, {4, 8, 0, 23}, {65535, 1, 2, 3, VersionNum::ReleaseCandidate}, {1, 2, 3, 4, 4}};
    for (const VersionNum &v : samples) {
        VersionNum back;
        ASSERT_TRUE(VersionNum::fromString(v.toString(), back)) << v.toString();
        EXPECT_EQ(back, v);
    }
    // Starts at 1.1 so that a successful read must really replace it; numbers left out of the text
    // count as 0.
    VersionNum v(1, 1);
    EXPECT_TRUE(VersionNum::fromString(Zy::String(u"4.8"), v));
    EXPECT_EQ(v, VersionNum(4, 8));
    // 65535 is read above while 70000 is refused; a single number, five numbers, an unknown kind
    // and a minus sign fail too.
    const char16_t *bad[] = {u"", u"4", u"4.x", u"4.8.0.0.0", u"70000.1", u"4.8 Gamma", u"-1.2"};
    for (const char16_t *b : bad) {
        VersionNum keep(7, 7);
        EXPECT_FALSE(VersionNum::fromString(Zy::String(b), keep)) << Zy::String(b);
        EXPECT_EQ(keep, VersionNum(7, 7));
    }
    std::lock_guard lock(Zy::Version::versionProtect());
    std::lock_guard nested(Zy::Version::versionProtect());
    EXPECT_EQ(Zy::Version::current().major(), 4);
}

// The record is read under the version lock: also by a caller that holds it
// already, and the lock is free again afterwards for other threads.
TEST(ZyBaseVersion, ReadVersionLockedNestsAndLeavesTheLockFree)
{
    const VersionNum record(4, 8, 2, 5, VersionNum::Development);
    EXPECT_EQ(Zy::readVersionLocked(&record), record);
    EXPECT_EQ(Zy::readVersionLocked(nullptr), VersionNum());
    EXPECT_EQ(Zy::readVersionLocked(&Zy::Version::record()), Zy::Version::current());
    // The attempt has to come from another thread: the holder's own thread could take the
    // recursive lock again, which would prove nothing.
    auto freeForOthers = [] {
        bool took = false;
        std::thread other([&] {
            if ((took = Zy::Version::versionProtect().try_lock()))
                Zy::Version::versionProtect().unlock();
        });
        other.join();
        return took;
    };
    {
        std::lock_guard held(Zy::Version::versionProtect());
        EXPECT_EQ(Zy::readVersionLocked(&record), record);
        // The inner read gave back only its own hold, so the outer one still keeps others out.
        EXPECT_FALSE(freeForOthers());
    }
    EXPECT_TRUE(freeForOthers());
}
