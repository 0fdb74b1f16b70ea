/*
 * Splits, collapses and walks the octree. A walk starts at one element; nodes class their box
 * against the region and pass the call to their children, and leaves do the work on their slots,
 * mostly through one shared loop, each(). Point functions receive temporary records made from the
 * slots, so the stored points change only through remove, which empties slots, and rebase, which
 * shifts coordinates. The nearest-point search carries its best result by reference through the
 * whole walk.
 */
#include "format/Octree.h"

#include "base/Error.h"

#include <atomic>
#include <cmath>

namespace HarvoIO {

using HarvoBase::Error;
using HarvoBase::MathPlane;

namespace {
// A build reads this once at its start and takes 0 as 1, so a change affects later builds and
// leaves existing trees as they are.
std::atomic<uint64_t> g_leafCapacity{5000};
}

// Relaxed order is enough because the number stands alone: no other data is published with it.
uint64_t BoundingBox::leafCapacity() { return g_leafCapacity.load(std::memory_order_relaxed); }
void BoundingBox::setLeafCapacity(uint64_t capacity) { g_leafCapacity.store(capacity, std::memory_order_relaxed); }

Range BoundingBox::octant(int number) const
{
    if (number < 1 || number > 8)
        throw Error(Text(u"falscher Quadrant"));
    // Starting from the whole box, one side per axis is pulled to the centre. With corners (0,0,0)
    // and (8,8,8) and centre (4,4,4), octant 7 is high in x and y and low in z: x 4..8, y 4..8, z
    // 0..4. Neighbouring octants share their dividing plane.
    const MathPunkt3d m = centre();
    Range r(minimum, maximum);
    const bool xLow = number == 1 || number == 2 || number == 5 || number == 6;
    const bool yLow = number == 1 || number == 4 || number == 5 || number == 8;
    const bool zHigh = number <= 4;
    (xLow ? r.maximum.x : r.minimum.x) = m.x;
    (yLow ? r.maximum.y : r.minimum.y) = m.y;
    (zHigh ? r.minimum.z : r.maximum.z) = m.z;
    return r;
}

bool BoundingBox::hitByLine(const MathLine &line) const
{
    auto inside = [](double v, double lo, double hi) { return lo <= v && v <= hi; };
    MathPunkt3d s;
    // Each corner gives the three face planes through it. The hit point is tested only on the two
    // axes that span the face; edges count as hit.
    for (const MathPunkt3d *corner : {&minimum, &maximum}) {
        if (MathPlane::planeAtX(*corner).intersect(line, s) && inside(s.y, minimum.y, maximum.y) &&
            inside(s.z, minimum.z, maximum.z))
            return true;
        if (MathPlane::planeAtY(*corner).intersect(line, s) && inside(s.x, minimum.x, maximum.x) &&
            inside(s.z, minimum.z, maximum.z))
            return true;
        if (MathPlane::planeAtZ(*corner).intersect(line, s) && inside(s.x, minimum.x, maximum.x) &&
            inside(s.y, minimum.y, maximum.y))
            return true;
    }
    return false;
}

std::unique_ptr<BoundingBox> BoundingBox::collapse(std::unique_ptr<BoundingBox> element)
{
    if (!element || element->isLeaf())
        return element;
    // The cast relies on BoundingBoxNode being the only kind of element that is not a leaf.
    auto &node = static_cast<BoundingBoxNode &>(*element);
    if (node.children.size() == 1)
        return collapse(std::move(node.children.front())); // the node itself goes
    // Children that are replaced move to the end, in the order they were replaced.
    std::vector<std::unique_ptr<BoundingBox>> kept, moved;
    for (auto &child : node.children) {
        if (child->isLeaf()) {
            kept.push_back(std::move(child));
            continue;
        }
        // Only the address is kept, to see whether collapse answered the same element. Children
        // leaf A, node B with the single leaf b, and leaf C become A, C, b; the walks then follow
        // that order.
        BoundingBox *before = child.get();
        auto after = collapse(std::move(child));
        (after.get() == before ? kept : moved).push_back(std::move(after));
    }
    node.children = std::move(kept);
    for (auto &m : moved)
        node.children.push_back(std::move(m));
    return element;
}

void BoundingBoxNode::collectLeaves(std::vector<BoundingBoxPunkt *> &leaves)
{
    for (auto &c : children)
        c->collectLeaves(leaves);
}

uint64_t BoundingBoxNode::memorySize() const
{
    uint64_t size = 24 + 104;
    for (const auto &c : children)
        size += c->memorySize() + 16;
    return size;
}

void BoundingBoxNode::visit(PunktFunktion &f, const Bereich &region)
{
    switch (region.classify(*this)) {
    // Everything below a box wholly inside is accepted, so visitAll saves the tests further down.
    case Bereich::innen:
        for (auto &c : children)
            c->visitAll(f);
        break;
    case Bereich::teilweise:
        for (auto &c : children)
            c->visit(f, region);
        break;
    default:
        break;
    }
}

void BoundingBoxNode::visitAll(PunktFunktion &f)
{
    for (auto &c : children)
        c->visitAll(f);
}

void BoundingBoxNode::remove(PunktFunktion &f, const Bereich &region)
{
    if (region.classify(*this) == Bereich::aussen)
        return;
    for (auto &c : children)
        c->remove(f, region);
}

void BoundingBoxNode::removeAll(PunktFunktion &f)
{
    for (auto &c : children)
        c->removeAll(f);
}

void BoundingBoxNode::visitPlaces(PunktOrtFunktion &f, const Bereich &region)
{
    f.box(*this, region.classify(*this));
    for (auto &c : children)
        c->visitPlaces(f, region);
}

void BoundingBoxNode::rebase(const MathPunkt3d &offset)
{
    minimum -= offset;
    maximum -= offset;
    for (auto &c : children)
        c->rebase(offset);
}

// best and bestDistance are both input and output: the distance passed in is the limit a point
// must beat, and best stays unchanged when none does.
void BoundingBoxNode::nearestToLine(const Bereich &region, const MathLine &line, const PunktEintrag *&best,
                                    double &bestDistance)
{
    if (!hitByLine(line))
        return;
    switch (region.classify(*this)) {
    case Bereich::innen:
        for (auto &c : children)
            c->nearestToLine(line, best, bestDistance);
        break;
    case Bereich::teilweise:
        for (auto &c : children)
            c->nearestToLine(region, line, best, bestDistance);
        break;
    default:
        break;
    }
}

void BoundingBoxNode::nearestToLine(const MathLine &line, const PunktEintrag *&best, double &bestDistance)
{
    if (!hitByLine(line))
        return;
    for (auto &c : children)
        c->nearestToLine(line, best, bestDistance);
}

// The float form is 12 bytes smaller for each kind, 4 for each of three coordinates.
static uint64_t recordSize(const PunktEintrag &e, bool asFloat)
{
    switch (e.code) {
    case 'C':
    case 'G': return asFloat ? 24 : 36;
    case 'N': return asFloat ? 20 : 32;
    default: return asFloat ? 64 : 76;
    }
}

uint64_t BoundingBoxPunkt::memorySize() const
{
    // Emptied slots add nothing. A leaf with two RGB points counts 144 + 2 * (36 + 8) = 232 bytes,
    // or 208 after rebase.
    uint64_t size = 32 + 112;
    for (uint64_t i = 0; i < m_count; ++i)
        if (!slot(i).empty())
            size += recordSize(slot(i), m_float) + 8;
    return size;
}

// The caller owns the record, a copy: changing it does not change the slot. In an attribute record
// r is the number of attribute bytes and aux their offset in the pool; without a pool or with r 0
// the record gets no bytes.
std::unique_ptr<Punkt> makeRecord(const PunktEintrag &e, const uint8_t *pool)
{
    switch (e.code) {
    case 'C': return std::make_unique<PunktDoubleRGB>(e.x, e.y, e.z, e.r, e.g, e.b);
    case 'G': return std::make_unique<PunktDoubleInt>(e.x, e.y, e.z, e.r);
    case 'N': return std::make_unique<PunktDoubleNoColor>(e.x, e.y, e.z);
    default: {
        std::vector<uint8_t> bytes;
        if (pool && e.r)
            bytes.assign(pool + e.aux, pool + e.aux + e.r);
        return std::make_unique<PunktDoubleUnknown>(e.x, e.y, e.z, e.code, bytes);
    }
    }
}

// Calls f for each filled slot the region accepts, or for each filled slot when region is null.
// The box is classed once, and single points are tested only when it is partly inside, which
// cannot happen without a region, so the pointer is not followed when null.
template <class F> void BoundingBoxPunkt::each(const Bereich *region, F &&f)
{
    const int cls = region ? region->classify(*this) : Bereich::innen;
    if (cls == Bereich::aussen)
        return;
    for (uint64_t i = 0; i < m_count; ++i) {
        PunktEintrag &e = slot(i);
        if (e.empty())
            continue;
        if (cls == Bereich::teilweise && !region->contains(MathPunkt3d(e.x, e.y, e.z)))
            continue;
        f(e);
    }
}

void BoundingBoxPunkt::visit(PunktFunktion &f, const Bereich &region)
{
    // The record lives only until apply returns, so f must not keep the pointer.
    each(&region, [&](PunktEintrag &e) { f.apply(makeRecord(e, pool).get()); });
}

void BoundingBoxPunkt::visitAll(PunktFunktion &f)
{
    each(nullptr, [&](PunktEintrag &e) { f.apply(makeRecord(e, pool).get()); });
}

void BoundingBoxPunkt::remove(PunktFunktion &f, const Bereich &region)
{
    each(&region, [&](PunktEintrag &e) {
        f.apply(makeRecord(e, pool).get());
        // Cleared after apply, so f still sees the point and a throw from it leaves the slot
        // filled. Later walks skip the slot, so it is counted once.
        e.code = 0;
        ++m_emptied;
    });
}

void BoundingBoxPunkt::removeAll(PunktFunktion &f)
{
    each(nullptr, [&](PunktEintrag &e) {
        f.apply(makeRecord(e, pool).get());
        e.code = 0;
        ++m_emptied;
    });
}

void BoundingBoxPunkt::visitPlaces(PunktOrtFunktion &f, const Bereich &region)
{
    const int cls = region.classify(*this);
    f.box(*this, cls);
    if (cls == Bereich::aussen)
        return;
    for (uint64_t i = 0; i < m_count; ++i) {
        PunktEintrag &e = slot(i);
        if (e.empty() || (cls == Bereich::teilweise && !region.contains(MathPunkt3d(e.x, e.y, e.z))))
            continue;
        // i counts within this leaf and is meant for slot(i); with an index it is not the position
        // in the point array.
        f.apply(makeRecord(e, pool).get(), *this, i);
    }
}

namespace {
// GCC 12's vectoriser drops the float rounding when two coordinates are
// rounded side by side at -O2: each coordinate is rounded on its own.
[[gnu::noinline]] double roundedToFloat(double v)
{
    return double(float(v));
}
} // namespace

void BoundingBoxPunkt::rebase(const MathPunkt3d &offset)
{
    minimum -= offset;
    maximum -= offset;
    for (uint64_t i = 0; i < m_count; ++i) {
        PunktEintrag &e = slot(i);
        if (e.empty())
            continue;
        // The offset goes off before rounding, which keeps the precision: near 4000000 floats lie
        // 0.25 apart, so 4000000.1 would round to 4000000, while 0.1 relative to an offset of
        // 4000000 survives almost exactly. The box corners are shifted but not rounded. A second
        // call would shift again.
        e.x = roundedToFloat(e.x - offset.x);
        e.y = roundedToFloat(e.y - offset.y);
        e.z = roundedToFloat(e.z - offset.z);
    }
    m_float = true;
}

void BoundingBoxPunkt::nearestToLine(const Bereich &region, const MathLine &line, const PunktEintrag *&best,
                                     double &bestDistance)
{
    if (!hitByLine(line))
        return;
    each(&region, [&](PunktEintrag &e) {
        const double d = line.distance(MathPunkt3d(e.x, e.y, e.z));
        if (d < bestDistance) {
            bestDistance = d;
            // Points into the store's point array, so the result is valid only as long as that
            // array stays in place.
            best = &e;
        }
    });
}

void BoundingBoxPunkt::nearestToLine(const MathLine &line, const PunktEintrag *&best, double &bestDistance)
{
    if (!hitByLine(line))
        return;
    each(nullptr, [&](PunktEintrag &e) {
        const double d = line.distance(MathPunkt3d(e.x, e.y, e.z));
        if (d < bestDistance) {
            bestDistance = d;
            best = &e;
        }
    });
}

} // namespace HarvoIO
