// Reads arbitrary bytes as a pkx file. Whatever is accepted must write back
// and read again to the very same bytes.
#include "base/Error.h"
#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"
#include "format/PkxDatei.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

using namespace HarvoIO;

namespace {

int readBytes(const std::string &bytes, PkxDatei &d, bool asFloat)
{
    std::istringstream is(bytes);
    DateiBinaerIn in(is);
    try {
        return d.read(in, asFloat);
    } catch (const HarvoBase::Error &) {
        return -1; // a malformed info text
    }
}

std::string writeBytes(const PkxDatei &d)
{
    std::ostringstream os;
    DateiBinaerOut out(os);
    if (!d.write(out))
        std::abort();
    return os.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    PkxDatei asFloat;
    readBytes(bytes, asFloat, true);

    PkxDatei d;
    if (readBytes(bytes, d, false) != pkxOk)
        return 0;
    const std::string first = writeBytes(d);
    PkxDatei again;
    if (readBytes(first, again, false) != pkxOk)
        std::abort();
    if (writeBytes(again) != first)
        std::abort();
    return 0;
}
