// The detector's blocks come from another process: whatever the bytes, the
// decoder takes only whole 528-byte blocks, never reads past the text field,
// and what it takes encodes back to a block that decodes the same.
#include <app/DetectorLink.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto m = DetectorBlock::decode(bytes);
    if (bool(m) != (size == size_t(DetectorBlock::kSize)))
        std::abort();
    if (!m)
        return 0;
    if (m->text.size() > DetectorBlock::kTextUnits - 1 || m->text.contains(QChar(0)))
        std::abort();
    const auto again = DetectorBlock::decode(DetectorBlock::encode(*m));
    if (!again || again->kind != m->kind || again->sender != m->sender || again->text != m->text)
        std::abort();
    return 0;
}
