/*
 * Checks that LargeVector starts blocks of a huge page or more on a huge page boundary, keeps its
 * values through growth and copying, and throws when memory cannot be had.
 */
#include <zybase/HugePageAllocator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

using namespace Zyv4m8p0i23502t0;

TEST(HugePageAllocator, LargeBlocksAreAlignedToHugePagesAndKeepTheirContents)
{
    // An element has four bytes, so kHugePageBytes / 4 of them fill exactly one huge page. Smaller
    // blocks are not checked, as they may be aligned by chance.
    const struct {
        const char *what;
        std::size_t elements;
        bool aligned;
    } cases[] = {
        {"small, from the heap", 1000, false},
        {"just under a huge page", kHugePageBytes / 4 - 1, false},
        {"one huge page", kHugePageBytes / 4, true},
        {"a few huge pages and a bit", 3 * kHugePageBytes / 4 + 123, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LargeVector<uint32_t> v(c.elements);
        if (c.aligned) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % kHugePageBytes, 0u);
        }
        std::iota(v.begin(), v.end(), 7u);
        v.push_back(1); // grows into a new block, contents moved
        EXPECT_EQ(v[0], 7u);
        EXPECT_EQ(v[c.elements - 1], uint32_t(c.elements - 1 + 7));
        EXPECT_EQ(v.back(), 1u);
        LargeVector<uint32_t> copy(v);
        EXPECT_EQ(copy, v);
    }
}

TEST(HugePageAllocator, MemoryThatCannotBeHadThrows)
{
    HugePageAllocator<std::uint64_t> a;
    EXPECT_THROW(a.allocate(std::size_t(1) << 57), std::bad_alloc); // 1 EiB
    // About 2^62 elements of eight bytes make 2^65 bytes, too many for a 64-bit size.
    EXPECT_THROW(a.allocate(std::size_t(-1) / 4), std::bad_alloc);  // more bytes than a size holds
    LargeVector<std::uint64_t> v;
    // The vector may refuse the length itself or the allocator may throw, so the type stays open.
    EXPECT_ANY_THROW(v.resize(std::size_t(1) << 57));
    EXPECT_TRUE(v.empty()) << "a failed growth leaves the vector as it was";
}
