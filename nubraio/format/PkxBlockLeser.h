// Reads the element tree of a pkx file into a point store: its elements, its
// point array and the attribute bytes, or hands its points to a sink. The
// bytes come in large blocks. Worker threads find the runs of point records in
// each block ahead of time; one thread walks the blocks, checks every element
// and record and builds the elements, taking the runs found ahead whole where
// its own walk meets them; the workers decode the runs into their places. The
// result is the same for any block size and number of threads.
#pragma once

#include "format/DateiBinaerIn.h"
#include "format/Octree.h"
#include "format/PkxKopf.h"

#include <array>
#include <cstring>

namespace HarvoIO {

struct GelesenerBaum
{
    std::unique_ptr<BoundingBox> root;
    LargeArray<PunktEintrag> points; // the first `count` are the points in file order
    uint64_t count = 0;
    std::vector<uint8_t> pool;       // the bytes of attribute records
    uint32_t idTotal = 0;            // check-code input
};

// The forms of the point records, by kind byte.
namespace pkxrecord {

// Version 3: what a leaf's next byte says. Records have fixed lengths but
// for attribute records, whose count byte gives theirs.
constexpr uint8_t noRecord = 0, leafEnd = 1, attribute = 2;
constexpr size_t longest3 = 26 + 255;
constexpr size_t longest2 = 17;

struct Kind
{
    uint8_t length = noRecord; // of the record, or leafEnd, attribute
    uint32_t colour = 0;       // mask of the attribute bytes that are colour (red lowest)
};

constexpr std::array<Kind, 256> kinds3()
{
    std::array<Kind, 256> t{};
    for (int c = 'A'; c <= 'X'; ++c)
        t[size_t(c)].length = attribute;
    t['F'].length = leafEnd;
    t['C'] = {29, 0xFFFFFF};
    t['G'] = {27, 0xFF};
    t['N'] = {26, 0};
    return t;
}
constexpr std::array<Kind, 256> kinds2()
{
    std::array<Kind, 256> t{};
    t['C'] = {17, 0xFFFFFF};
    t['G'] = {15, 0xFF};
    t['N'] = {14, 0};
    return t;
}
inline constexpr std::array<Kind, 256> kind3 = kinds3();
inline constexpr std::array<Kind, 256> kind2 = kinds2(); // by the kind byte after the coordinates

// The fields of one valid point record at p (version 3 when V3): its
// coordinates into xyz, its kind byte, and its colour bytes (red lowest) or,
// for an attribute record, its byte count; answers its length. No jump on the
// kind: on a sorted cloud it changes at random.
template <bool V3>
[[gnu::always_inline]] inline size_t fields(const uint8_t *p, double *xyz, uint8_t &kind, uint32_t &colour)
{
    uint32_t tail; // the bytes after the coordinates (count and attribute bytes), read whole
    Kind k;
    if constexpr (V3) {
        kind = p[0];
        std::memcpy(xyz, p + 1, 24);
        std::memcpy(&tail, p + 25, 4);
        k = kind3[kind];
    } else {
        float f[3];
        std::memcpy(f, p + 1, 12);
        xyz[0] = f[0]; // float values widen exactly
        xyz[1] = f[1];
        xyz[2] = f[2];
        kind = p[13];
        std::memcpy(&tail, p + 13, 4);
        k = kind2[kind];
    }
    colour = (tail >> 8) & k.colour;
    size_t length = k.length;
    if (V3 && k.length == attribute) [[unlikely]] {
        colour = uint8_t(tail);
        length = 26 + colour;
    }
    return length;
}

// The length of the point record at p when it is one of the fixed kinds
// (colour, grey, none: no attribute record), else 0.
[[gnu::always_inline]] inline size_t fixedLength(bool v3, const uint8_t *p)
{
    if (v3) {
        const uint8_t length = kind3[*p].length;
        return length > attribute ? length : 0;
    }
    return *p == pkx::pointV2 ? kind2[p[13]].length : 0;
}

// One valid point record at p decoded into e; answers its length. An
// attribute record's bytes are p[26, 26 + e.r): its e.aux is poolAt, which
// moves past them (they go there in the pool); other records' aux is 0.
[[gnu::always_inline]] inline size_t decode(bool v3, const uint8_t *p, uint32_t &poolAt, PunktEintrag &e)
{
    uint8_t kind;
    uint32_t colour;
    const size_t length = v3 ? fields<true>(p, &e.x, kind, colour) : fields<false>(p, &e.x, kind, colour);
    e.code = char(kind);
    e.aux = 0;
    if (v3 && kind3[kind].length == attribute) [[unlikely]] {
        e.aux = poolAt;
        poolAt += colour;
    }
    e.r = uint8_t(colour);
    e.g = uint8_t(colour >> 8);
    e.b = uint8_t(colour >> 16);
    return length;
}

} // namespace pkxrecord

// Takes the points of a tree read without holding them, piece by piece in
// file order. The reader keeps a few pieces in flight: worker threads decode
// records into them while the reading thread hands the finished ones over,
// whole or in parts.
class PunktSenke
{
public:
    virtual ~PunktSenke() = default;
    // The most pieces in flight (numbered 0 .. slots - 1), each of at most
    // `most` points; called once, before any other call.
    virtual void prepare(unsigned slots, uint32_t most) = 0;
    // On any thread, never two calls for one slot at once: n valid point
    // records at p (version 3 or 2) into the slot's points [at, at + n), in
    // the sink's own form; at 0 starts the slot afresh. Answers their
    // check-code sum (punktID over the points).
    virtual uint32_t decode(unsigned slot, uint32_t at, bool v3, const uint8_t *p, uint32_t n) = 0;
    // On the reading thread, in file order: the slot's points [at, at + n)
    // are the next n (at most 8192). False stops the read.
    virtual bool take(unsigned slot, uint32_t at, uint32_t n) = 0;
    // On the reading thread alone, when no worker decodes: the point records
    // of the fixed kinds (no attribute record) from p on, none starting past
    // last and at most `most`, into the slot's points from `at` on, finding
    // them and decoding them in one pass; their count goes to n and their
    // check-code sum to sum; answers where they end. The bytes up to last plus
    // the longest record are readable. This one finds them, then decodes them.
    virtual const uint8_t *decodeRun(unsigned slot, uint32_t at, bool v3, const uint8_t *p, const uint8_t *last,
                                     uint32_t most, uint32_t &n, uint32_t &sum)
    {
        const uint8_t *const from = p;
        n = 0;
        while (n < most && p <= last && pkxrecord::fixedLength(v3, p)) {
            p += pkxrecord::fixedLength(v3, p);
            ++n;
        }
        sum = n ? decode(slot, at, v3, from, n) : 0;
        return p;
    }
};

// A sink that takes the points in the store's own form.
class EintragSenke : public PunktSenke
{
public:
    // n points, valid during the call; an attribute record's bytes are pool[aux, aux + r).
    virtual bool take(const PunktEintrag *points, size_t n, const uint8_t *pool) = 0;

    void prepare(unsigned slots, uint32_t most) override;
    uint32_t decode(unsigned slot, uint32_t at, bool v3, const uint8_t *p, uint32_t n) override;
    bool take(unsigned slot, uint32_t at, uint32_t n) override;

private:
    struct Slot
    {
        PunktEintrag *points = nullptr; // in m_memory
        std::vector<uint8_t> pool;
    };
    LargeArray<PunktEintrag> m_memory;
    std::vector<Slot> m_slots;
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
