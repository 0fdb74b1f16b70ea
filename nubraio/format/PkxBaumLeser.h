// The element tree of a pkx file: a defensive, non-recursive reader that
// hands nodes, leaves and point records to a target, and the writers of the
// element bytes.
#pragma once

#include "format/PkxKopf.h"
#include "format/Punkt.h"
#include "format/Range.h"

namespace HarvoIO {

// Receives the elements of a tree in file order.
class PkxBaumZiel
{
public:
    virtual ~PkxBaumZiel() = default;
    // Ranges are handed over as they are in the file (absolute coordinates).
    virtual void nodeBegin(const Range &range) = 0;
    virtual void leafBegin(const Range &range) = 0;
    // A point record of the current leaf; the target owns it from here.
    virtual void point(Punkt *punkt) = 0;
    // The current node or leaf ends.
    virtual void elementEnd() = 0;
};

// How point records are made while reading.
struct PkxLeseArt
{
    enum Modus {
        doubles,      // PunktDouble records, absolute
        floatOffsets, // PunktFloat records relative to offset
        floatTested,  // as floatOffsets; a point the test refuses ends the read with pkxNichtFloat
    };
    Modus modus = doubles;
    MathPunkt3d offset;
    PunktIDFunktion *id = nullptr;              // gets x and y of every point, may be null
    const PunktGenauigkeitsTest *test = nullptr; // for floatTested
};

class PkxBaumLeser
{
public:
    // Deeper trees are refused. A tree this library builds halves its boxes
    // down to 0.001, which stays far below this even for the widest ranges.
    static constexpr int maxDepth = 2048;

    // Reads the root element of a version 3 or version 2 file. pointCount is
    // the count from the header: a tree with more or fewer point records is
    // invalid, and no record beyond the count is handed to the target.
    // Answers pkxOk, pkxNichtFloat, pkxAbbruch (the user-break hook asked to
    // stop) or pkxUngueltig (an unexpected byte, data cut short, too deep).
    // After anything but pkxOk the target must discard what it received.
    static int read(DateiBinaerIn &in, int32_t version, const PkxLeseArt &art, uint64_t pointCount,
                    PkxBaumZiel &ziel);
};

namespace pkx {

// Version 3 element bytes.
bool writeNodeBegin(DateiBinaerOut &out, const Range &range);
bool writeNodeEnd(DateiBinaerOut &out);
bool writeLeafBegin(DateiBinaerOut &out, const Range &range);
bool writeLeafEnd(DateiBinaerOut &out);

} // namespace pkx

} // namespace HarvoIO
