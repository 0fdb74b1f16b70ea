// The point store's reader on arbitrary bytes: any outcome but a crash, an
// over-read or a runaway allocation is fine. The leaf capacity a file sets is
// put back, so one input does not change how the next is built.
#include "format/Octree.h"
#include "format/Punktspeicher.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint64_t capacity = HarvoIO::BoundingBox::leafCapacity();
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    try {
        HarvoIO::DateiBinaerIn stream(in);
        HarvoIO::Punktspeicher store(HarvoIO::Text(u"fuzz"));
        if (store.read(stream) == 3) {
            uint64_t n = 0;
            for (const auto *leaf : store.leaves())
                n += leaf->slotCount();
            if (n != store.pointCount())
                __builtin_trap();
        }
    } catch (const HarvoBase::Error &) {
    }
    HarvoIO::BoundingBox::setLeafCapacity(capacity);
    return 0;
}
