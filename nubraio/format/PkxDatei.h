// A whole pkx file in memory: the header fields and the element tree as it is
// in the file. A plain model of the format for tools, tests and checks; the
// point store keeps its own octree.
#pragma once

#include "format/PkxKopf.h"
#include "format/Punkt.h"
#include "format/Range.h"

#include <memory>
#include <vector>

namespace HarvoIO {

struct PkxElement
{
    bool leaf = false;
    Range range; // absolute, as in the file
    std::vector<std::unique_ptr<PkxElement>> children;
    std::vector<std::unique_ptr<Punkt>> points;
};

class PkxDatei
{
public:
    PkxKopf kopf;
    std::unique_ptr<PkxElement> root;
    // Float point records are relative to this.
    MathPunkt3d offset;

    // Reads a whole file through the store's tree reader (so it takes and
    // refuses exactly what the store does): version 3 points as doubles (or,
    // asFloat, as floats relative to the range centre), version 2 points
    // always as floats relative to the range centre. Answers pkxOk,
    // pkxUngueltig, pkxAbbruch (the user-break hook) or pkxNeuer; malformed
    // info texts throw the notation's errors. On failure there is no tree.
    int read(DateiBinaerIn &in, bool asFloat = false);

    // Writes version 3 with the point count of the tree. False without a
    // root, with a count or capacity of 2^31 or more, or when the stream fails.
    bool write(DateiBinaerOut &out) const;

    uint64_t countPoints() const;
};

} // namespace HarvoIO
