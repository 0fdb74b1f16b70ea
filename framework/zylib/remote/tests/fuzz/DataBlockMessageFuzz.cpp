// The reader of data-block messages from the scanner's user interface: the
// text up to a zero byte, read as a block of a known name and stored.
#include <zylib/remote/RemoteDataBlocks.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Zyv4m8p0i23502t0;
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    // Arrived blocks are written back the way they are sent: they must read again.
    if (RemoteDataBlocks::the().updateDataBlock(QStringLiteral("operators"), in) == 0) {
        const DataBlock block = RemoteDataBlocks::the().block(QStringLiteral("operators"));
        DataBlock again{block.name, {}, {}};
        if (XMLSupport::fromXML(XMLSupport::toXML(block), again) != 0 || !(again == block))
            __builtin_trap();
    }
    std::vector<std::pair<QString, QString>> header;
    XMLSupport::headerToContainer(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), header);
    return 0;
}
