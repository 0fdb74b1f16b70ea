// The fixed fields of a pkx file before the element tree, and the byte values
// of the tree. Version 3 is written; versions 3 and 2 are read.
#pragma once

#include "format/PkxInfo.h"
#include "format/Range.h"

#include <cstdint>

namespace HarvoIO {

class DateiBinaerIn;
class DateiBinaerOut;

namespace pkx {

constexpr int32_t version = 3;
constexpr const char16_t *versionText = u"1.108";
constexpr uint64_t maxCount = uint64_t(1) << 31; // counts must stay below this
// The longest info text read. Writers put about 100 bytes there; a longer
// text is refused so that a file cannot make the notation's reader take
// memory and time out of all proportion to what it says.
constexpr uint64_t maxInfoBytes = uint64_t(1) << 16;

// Element bytes, version 3.
constexpr uint8_t nodeV3 = 'X';
constexpr uint8_t leafV3 = 'Y';
// Element bytes, version 2.
constexpr uint8_t nodeV2 = 'N';
constexpr uint8_t leafV2 = 'M';
constexpr uint8_t pointV2 = 'P';
// Both versions.
constexpr uint8_t nodeEnd = 'E';
constexpr uint8_t leafEnd = 'F';

} // namespace pkx

// Results of reading, shared with the point store.
enum PkxErgebnis : int { pkxUngueltig = 0, pkxAbbruch = 1, pkxNichtFloat = 2, pkxOk = 3, pkxNeuer = 4 };

struct PkxKopf
{
    int32_t version = pkx::version;
    Text versionText = Text(pkx::versionText);
    bool hasInfo = false; // version 3: an info text of length above 0
    PkxInfo info;
    Range range;
    uint64_t leafCapacity = 5000;
    uint64_t pointCount = 0;

    // Fields 1 to 7 of version 3: version, "1.108", info length and text
    // (length 0 without info), range, leaf capacity, point count. False when
    // a count is 2^31 or more or the stream fails; nothing is written after
    // the failing field.
    bool write(DateiBinaerOut &out) const;

    // Reads the fields after the version header that the stream has already
    // read. Answers pkxOk, pkxNeuer (version above 3) or pkxUngueltig (any
    // other version, data cut short, a negative length or count, a leaf
    // capacity below 1). A malformed info text throws the notation's errors.
    int read(DateiBinaerIn &in);
};

} // namespace HarvoIO
