// The octree of a point store: nodes own child boxes, leaves own a run of
// point slots. Built in one go from the points a writer collected, written
// and read element by element, walked by point functions within a region.
#pragma once

#include "base/MathPlane.h"
#include "format/Bereich.h"
#include "format/PunktEintrag.h"
#include "format/Range.h"
#include "format/StatusAnzeige.h"

#include <functional>
#include <memory>
#include <vector>

namespace HarvoIO {

using HarvoBase::MathLine;

class BoundingBox;
class BoundingBoxPunkt;

// A function that learns where each point lives: before the points of a box
// it is told the box and how the region classes it (0, 1, 2); then each
// accepted point comes with its leaf and slot index.
class PunktOrtFunktion
{
public:
    virtual ~PunktOrtFunktion() = default;
    virtual void box(const BoundingBox &box, int klasse) = 0;
    virtual void apply(Punkt *punkt, BoundingBoxPunkt &leaf, uint64_t slot) = 0;
};

class BoundingBox : public Range
{
public:
    BoundingBox(const Range &box) : Range(box) {}
    ~BoundingBox() override = default;

    virtual bool isLeaf() const = 0;
    // Collapsing: takes the element and answers what stands in its place (a
    // node with one child answers that child, collapsed; anything else itself).
    static std::unique_ptr<BoundingBox> collapse(std::unique_ptr<BoundingBox> element);
    virtual void collectLeaves(std::vector<BoundingBoxPunkt *> &leaves) = 0;
    // Bytes for the store's statistics.
    virtual uint64_t memorySize() const = 0;

    // Walks (0 wholly inside, 1 partly inside, 2 outside, as the region says).
    virtual void visit(PunktFunktion &f, const Bereich &region) = 0;
    virtual void visitAll(PunktFunktion &f) = 0;
    // Applies f to each point in the region, then empties its slot.
    virtual void remove(PunktFunktion &f, const Bereich &region) = 0;
    virtual void removeAll(PunktFunktion &f) = 0;
    // As visit, telling f each box with its class first; a node passes f to
    // every child whatever its own class.
    virtual void visitPlaces(PunktOrtFunktion &f, const Bereich &region) = 0;
    // Moves the box and its points by -offset; the points become their
    // float copies relative to the offset (coordinates rounded to float).
    virtual void rebase(const MathPunkt3d &offset) = 0;
    // The region form: boxes the line misses are skipped, then the region
    // classes the box (0 all below measured, 1 only accepted points, 2 none).
    virtual void nearestToLine(const Bereich &region, const MathLine &line, const PunktEintrag *&best,
                               double &bestDistance) = 0;
    // The point nearest to the line among boxes the line meets; a strictly
    // smaller distance replaces the best, so ties keep the first point found.
    virtual void nearestToLine(const MathLine &line, const PunktEintrag *&best, double &bestDistance) = 0;

    // Octant 1 to 8 of this box; any other number throws Error "falscher Quadrant".
    Range octant(int number) const;
    // The line meets one of the six closed faces.
    bool hitByLine(const MathLine &line) const;

    // Process-wide: the most points a leaf receives while a tree is built
    // (every pkx file read sets it), and the extent below which a box is not split.
    static uint64_t leafCapacity();
    static void setLeafCapacity(uint64_t capacity);
    static constexpr double minimumExtent = 0.001;
    // Elements nested deeper are refused when reading: a build halves its boxes
    // down to the minimum extent, which stays far below this for any range.
    static constexpr int maxDepth = 2048;
};

class BoundingBoxNode : public BoundingBox
{
public:
    explicit BoundingBoxNode(const Range &box) : BoundingBox(box) {}

    bool isLeaf() const override { return false; }
    void collectLeaves(std::vector<BoundingBoxPunkt *> &leaves) override;
    uint64_t memorySize() const override;
    void visit(PunktFunktion &f, const Bereich &region) override;
    void visitAll(PunktFunktion &f) override;
    void remove(PunktFunktion &f, const Bereich &region) override;
    void removeAll(PunktFunktion &f) override;
    void visitPlaces(PunktOrtFunktion &f, const Bereich &region) override;
    void rebase(const MathPunkt3d &offset) override;
    void nearestToLine(const Bereich &region, const MathLine &line, const PunktEintrag *&best,
                       double &bestDistance) override;
    void nearestToLine(const MathLine &line, const PunktEintrag *&best, double &bestDistance) override;

    std::vector<std::unique_ptr<BoundingBox>> children;
};

class BoundingBoxPunkt : public BoundingBox
{
public:
    // The slots are a run of the store's point array, or, with an index, the
    // points points[index[0]], points[index[1]], ...
    BoundingBoxPunkt(const Range &box, PunktEintrag *points, const uint32_t *index, uint64_t count)
        : BoundingBox(box), m_points(points), m_index(index), m_count(count) {}

    bool isLeaf() const override { return true; }
    void collectLeaves(std::vector<BoundingBoxPunkt *> &leaves) override { leaves.push_back(this); }
    uint64_t memorySize() const override;
    void visit(PunktFunktion &f, const Bereich &region) override;
    void visitAll(PunktFunktion &f) override;
    void remove(PunktFunktion &f, const Bereich &region) override;
    void removeAll(PunktFunktion &f) override;
    void visitPlaces(PunktOrtFunktion &f, const Bereich &region) override;
    void rebase(const MathPunkt3d &offset) override;
    void nearestToLine(const Bereich &region, const MathLine &line, const PunktEintrag *&best,
                       double &bestDistance) override;
    void nearestToLine(const MathLine &line, const PunktEintrag *&best, double &bestDistance) override;

    PunktEintrag &slot(uint64_t i) const { return m_index ? m_points[m_index[i]] : m_points[i]; }
    uint64_t slotCount() const { return m_count; }
    // Slots emptied by remove walks (they are not written).
    uint64_t emptiedCount() const { return m_emptied; }
    // The points were rebased: they are float copies relative to an offset.
    bool isFloat() const { return m_float; }
    const uint32_t *index() const { return m_index; }
    PunktEintrag *points() const { return m_points; }
    void assign(PunktEintrag *points, uint64_t count)
    {
        m_points = points;
        m_index = nullptr;
        m_count = count;
    }
    const uint8_t *pool = nullptr; // attribute bytes of attribute records

private:
    template <class F> void each(const Bereich *region, F &&f);
    PunktEintrag *m_points;
    const uint32_t *m_index;
    uint64_t m_count;
    uint64_t m_emptied = 0;
    bool m_float = false;
};

// A point record made from a slot, for the walks' point functions.
std::unique_ptr<Punkt> makeRecord(const PunktEintrag &e, const uint8_t *pool);

} // namespace HarvoIO
