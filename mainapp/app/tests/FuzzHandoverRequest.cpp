// Hand-over requests come from other processes: whatever the bytes, the parser
// answers without fault, and what it accepts formats back to the same bytes.
#include <app/FileHandover.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto request = FileHandover::parseRequest(bytes);
    if (!request)
        return 0;
    if (request->path.isEmpty() || !request->path.startsWith(QLatin1Char('/'))
        || request->path.contains(QLatin1Char('"')))
        std::abort();
    if (FileHandover::formatRequest(request->action, request->path) != bytes)
        std::abort();
    return 0;
}
