// Any sequence of "RawScanLine" replies (announced count and block bytes)
// taken by the channel's raw line buffer and ring, with a reader taking lines
// in between: a refused line changes nothing, and the memory held follows the
// bytes that arrived, never the counts announced.
// Input: records of [op u8][announced points u32 LE][block bytes u16 LE][the bytes].
#include <zylib/scan/ScanLineRing.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

// says which condition failed
#define check(ok)                                                                                                      \
    do {                                                                                                               \
        if (!(ok)) {                                                                                                   \
            std::fprintf(stderr, "failed: %s\n", #ok);                                                                 \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

std::uint32_t le(const std::uint8_t *p, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::unique_ptr<Zy::ScanLineRing> ring;
    Zy::RawScanLine buffer;
    std::size_t largest = 0, sent = 0;
    for (std::size_t at = 0; at + 7 <= size;) {
        const std::uint8_t op = data[at];
        std::uint32_t points = le(data + at + 1, 4);
        if (op & 2)
            points = points % 4'000'000; // near the frame's limit as often as not
        const std::size_t bytes = std::min<std::size_t>(le(data + at + 5, 2), size - at - 7);
        const std::uint8_t *block = data + at + 7;
        at += 7 + bytes;

        if ((op & 1) && ring) {
            std::lock_guard g(ring->readLock());
            ring->read();
        }
        const std::vector<std::uint8_t> before(buffer.block(), buffer.block() + buffer.blockBytes());
        const std::uint32_t ringLength = ring ? ring->lineLength() : 0;
        const std::string refused =
            Zy::receiveRawScanLine(ring, buffer, points, bytes ? block : nullptr, bytes, nullptr);
        if (!refused.empty()) {
            check(std::equal(before.begin(), before.end(), buffer.block(), buffer.block() + buffer.blockBytes()));
            check(!ring || ring->lineLength() == ringLength);
            continue;
        }
        sent += bytes;
        largest = std::max(largest, bytes);
        check(ring && ring->lineLength() == points);
        check(bytes == 0 || buffer.pointCount() <= points); // no bytes: the buffer keeps its line
        check(buffer.heldBytes() <= 2 * (std::max(largest, Zy::RawScanLine::blockSize(1)) + 8)); // room to grow
        check(ring->filledCount() <= ring->size());
        // each line holds a block of its own size at least; beyond that only what was sent
        check(ring->heldBytes() <= std::size_t(ring->size()) * Zy::RawScanLine::blockSize(1) + 2 * (sent + 8));
        check(ring->heldBytes() <= Zy::ScanLineRing::kMaxHeldBytes + std::size_t(ring->size()) * 128);
    }
    return 0;
}
