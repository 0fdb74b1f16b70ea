/*
 * Turns a pkx stream into a tree of PkxElement records and writes such a tree back. Reading goes
 * from the header through the store's octree, which convert copies recursively and which is
 * dropped afterwards. The offset fixed while reading is the one that write later hands to the
 * records.
 */
#include "format/PkxDatei.h"

#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"
#include "format/PkxBlockLeser.h"

namespace HarvoIO {

namespace {

// The element tree as the store's reader built it, as records of the file model.
std::unique_ptr<PkxElement> convert(const BoundingBox &e, const uint8_t *pool, bool asFloat,
                                    const MathPunkt3d &offset)
{
    auto out = std::make_unique<PkxElement>();
    out->range = e;
    out->leaf = e.isLeaf();
    // Decides which static_cast is used below; neither is checked at run time, so the answer must
    // match the real type.
    if (!out->leaf) {
        for (const auto &c : static_cast<const BoundingBoxNode &>(e).children)
            out->children.push_back(convert(*c, pool, asFloat, offset));
        return out;
    }
    const auto &leaf = static_cast<const BoundingBoxPunkt &>(e);
    out->points.reserve(size_t(leaf.slotCount()));
    for (uint64_t i = 0; i < leaf.slotCount(); ++i) {
        std::unique_ptr<Punkt> p = makeRecord(leaf.slot(i), pool);
        // The argument is evaluated first, so toFloat runs before reset deletes the record it is
        // called on.
        if (asFloat)
            p.reset(p->toFloat(offset));
        out->points.push_back(std::move(p));
    }
    return out;
}

bool writeNodeBegin(DateiBinaerOut &out, const Range &range)
{
    return out.writeByte(pkx::nodeV3) && range.write(out);
}

bool writeLeafBegin(DateiBinaerOut &out, const Range &range)
{
    return out.writeByte(pkx::leafV3) && range.write(out);
}

bool writeElement(DateiBinaerOut &out, const PkxElement &e, const MathPunkt3d &offset)
{
    if (!e.leaf) {
        if (!writeNodeBegin(out, e.range))
            return false;
        // A null child fails the whole write, while a null point in a leaf is just skipped.
        for (const auto &c : e.children)
            if (!c || !writeElement(out, *c, offset))
                return false;
        return out.writeByte(pkx::nodeEnd);
    }
    if (!writeLeafBegin(out, e.range))
        return false;
    for (const auto &p : e.points)
        if (p && !p->write(out, offset))
            return false;
    // No record count is stored with the leaf, so this byte is what ends its records.
    return out.writeByte(pkx::leafEnd);
}

// Skips null points as writeElement does, so a leaf with slots p, null, p counts 2 and writes 2
// records.
uint64_t count(const PkxElement &e)
{
    uint64_t n = 0;
    for (const auto &p : e.points)
        n += p ? 1 : 0;
    for (const auto &c : e.children)
        n += c ? count(*c) : 0;
    return n;
}

} // namespace

int PkxDatei::read(DateiBinaerIn &in, bool asFloat)
{
    root.reset();
    offset = MathPunkt3d();
    const int r = kopf.read(in);
    if (r != pkxOk)
        return r;
    GelesenerBaum tree;
    const int t = readElementTree(in, kopf.version, kopf.pointCount, tree);
    if (t != pkxOk)
        return t;
    const bool floats = kopf.version == 2 || asFloat;
    // Must be set before convert, which passes it to toFloat.
    if (floats)
        offset = kopf.range.centre();
    root = convert(*tree.root, tree.pool.data(), floats, offset);
    return pkxOk;
}

bool PkxDatei::write(DateiBinaerOut &out) const
{
    if (!root)
        return false;
    PkxKopf k = kopf;
    // The header precedes the elements, so the count is taken up front; the reader refuses a file
    // whose records differ from it. Changing a copy leaves kopf as it was.
    k.pointCount = countPoints();
    return k.write(out) && writeElement(out, *root, offset);
}

uint64_t PkxDatei::countPoints() const
{
    return root ? count(*root) : 0;
}

} // namespace HarvoIO
