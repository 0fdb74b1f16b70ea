/*
 * Moves the pkx header fields in one fixed sequence, so the order of the calls is itself the file
 * format, and both directions stop at the first field that fails.
 */
#include "format/PkxKopf.h"

#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"

namespace HarvoIO {

bool PkxKopf::write(DateiBinaerOut &out) const
{
    if (!out.writeVersion(pkx::version, Text(pkx::versionText)))
        return false;
    if (!out.writeText(hasInfo ? info.toText() : Text()))
        return false;
    if (!range.write(out))
        return false;
    // The limit is tested before the cast: int32_t ends at 2^31 - 1, so a count of 2^31 would turn
    // negative and read would refuse it.
    if (leafCapacity >= pkx::maxCount || !out.writeInt32(int32_t(leafCapacity)))
        return false;
    if (pointCount >= pkx::maxCount || !out.writeInt32(int32_t(pointCount)))
        return false;
    return true;
}

int PkxKopf::read(DateiBinaerIn &in)
{
    version = in.version();
    versionText = in.versionText();
    if (version > pkx::version)
        return pkxNeuer;
    if (version != 3 && version != 2)
        return pkxUngueltig;

    // Version 2 carries no info text, so without this reset a reused object would keep the info of
    // its previous file.
    hasInfo = false;
    info = PkxInfo();
    if (version == 3) {
        Text text;
        if (!in.readText(text, pkx::maxInfoBytes))
            return pkxUngueltig;
        if (!text.isEmpty()) {
            info = PkxInfo::fromText(text);
            hasInfo = true;
        }
    }
    int32_t capacity, count;
    if (!range.read(in) || !in.readInt32(capacity) || !in.readInt32(count))
        return pkxUngueltig;
    // A capacity below 1 would make every later build in the process drop its points.
    if (capacity < 1 || count < 0)
        return pkxUngueltig;
    leafCapacity = uint64_t(capacity);
    pointCount = uint64_t(count);
    return pkxOk;
}

} // namespace HarvoIO
