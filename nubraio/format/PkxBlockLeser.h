// Reads the element tree of a pkx file into a point store: its elements, its
// point array and the attribute bytes. The bytes come in large blocks. One
// thread walks them, checks every record and builds the elements; worker
// threads decode the runs of point records it finds into their places in the
// array while the next blocks are read. The result is the same for any block
// size and number of threads.
#pragma once

#include "format/DateiBinaerIn.h"
#include "format/Octree.h"

namespace HarvoIO {

struct GelesenerBaum
{
    std::unique_ptr<BoundingBox> root;
    LargeArray<PunktEintrag> points; // the first `count` are the points in file order
    uint64_t count = 0;
    std::vector<uint8_t> pool;       // the bytes of attribute records
    uint32_t idTotal = 0;            // check-code input
};

// Takes the points of a tree read without holding them: piece by piece, in
// file order, each piece valid only during the call.
class PunktSenke
{
public:
    virtual ~PunktSenke() = default;
    // n points; an attribute record's bytes are pool[aux, aux + r). False stops the read.
    virtual bool take(const PunktEintrag *points, size_t n, const uint8_t *pool) = 0;
};

// Reads the root element and everything below it, version 2 or 3. Answers
// pkxOk (the leaves refer to out.points and out.pool), pkxUngueltig, or
// pkxAbbruch when the user-break hook, asked after every leaf, stops it.
// `expected` is the header's point count: any other number of records makes
// the file invalid.
// With a sink the points go to it as they are decoded and are not kept:
// out.points, out.pool and the leaves stay empty; every check is the same, but
// a file found invalid may have handed some points to the sink already.
// A sink that answers false ends the read with pkxAbbruch.
int readElementTree(DateiBinaerIn &in, int32_t version, uint64_t expected, GelesenerBaum &out,
                    PunktSenke *sink = nullptr);

// The bytes one block takes; 0 restores the default. Tests use small blocks
// to cross many block ends with small files.
void setReadBlockBytes(size_t n);

} // namespace HarvoIO
