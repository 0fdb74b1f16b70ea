/*
 * Holds a scan's points on a sphere, recolours them, answers which grid cell lies in a direction,
 * and places other workspace objects just inside the sphere. A new sphere has no points until
 * updateSkySphere supplies the base cloud. The drawn cloud is derived from that unchanged base,
 * the cell image and the kept selection, so colours do not pile up. Look-ups read the same base
 * through a search tree that is dropped when the cloud changes. External nodes are found by a walk
 * of the object tree and placed by one routine, used both when adding and when updating.
 */
#include <zy3d/adapters/_3SkySphere.h>

#include "Create3dVisitors.h"
#include "MeshAdapter.h"
#include "PtSetAdapter.h"

#include <zy3d/_3Mesh.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/_3MeshFit.h>
#include <zylib/ui/VisibilityManager.h>

#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace Zy3dv4m8p0i23502t0 {

std::pair<int, std::shared_ptr<_3SkySphere>> _3SkySphere::create(Zy::PtSetObject &scan, double radius)
{
    Zy::ScanDataInterf *data = scan.getScanDataInterf();
    if (!data)
        return {NoScanData, nullptr};
    // The constructor is protected, so std::make_shared could not reach it; plain new inside this
    // member can.
    auto sphere = std::shared_ptr<_3SkySphere>(new _3SkySphere);
    // Zero, a negative number or NaN gives the default of 10, so later divisions by the radius are
    // defined.
    sphere->m_radius = radius > 0 ? radius : 10.0;
    // Kept as an untyped plain pointer to a PtSetObject: it keeps nothing alive, and every cast
    // back must name exactly that type.
    sphere->m_scan = &scan;
    // Without a point set both sizes stay 0, which recoloured and nearestCells test before they
    // divide by the number of rows.
    if (const Zy::PointSet *set = scan.getPointSet()) {
        sphere->m_cols = set->sizeCols();
        sphere->m_rows = set->sizeRows();
    }
    sphere->setCorrespondingZYObject(&scan);
    sphere->setName(scan.getName().toQString());
    return {Ok, sphere};
}

void _3SkySphere::updateSkySphere(std::shared_ptr<const PointCloud> sphereCloud)
{
    m_baseCloud = std::move(sphereCloud);
    {
        // Look-ups take the same mutex while they test or build the index. One that already holds
        // the old index keeps it alive through its own shared pointer.
        std::lock_guard<std::mutex> guard(m_indexMutex);
        m_index.reset(); // made again at the next look-up
    }
    // The downcast holds because updateSelection is the one place that sets m_selection, and it
    // stores a PtSelectionBase. A selection set before the points arrived is tinted here.
    auto *sel = static_cast<const Zy::PtSelectionBase *>(m_selection.get());
    setCloud(sel ? recoloured(sel) : m_baseCloud);
}

// Averages red with full red and halves green and blue, so the point's brightness still shows
// through. Red is the lowest byte: grey (100, 100, 100) becomes (177, 50, 50).
uint32_t _3SkySphere::tint(uint32_t rgba)
{
    const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
    return packRgba(uint8_t((r + 255) / 2), uint8_t(g / 2), uint8_t(b / 2));
}

// Starts from the base cloud on every call, so an earlier tint is gone without having to be
// undone. The base itself is returned, uncopied, when there is nothing to change.
std::shared_ptr<const PointCloud> _3SkySphere::recoloured(const Zy::PtSelectionBase *selection) const
{
    if (!m_baseCloud)
        return {};
    // An image of another size than the grid is ignored as a whole, since its pixels would not
    // match the cells.
    const bool byCell = !m_cellColours.isNull() && m_cellColours.width() == m_cols && m_cellColours.height() == m_rows;
    if ((!selection && !byCell) || m_rows <= 0)
        return m_baseCloud;
    std::vector<Point3dC> pts(m_baseCloud->points().begin(), m_baseCloud->points().end());
    // The cell numbers go along into the new cloud, so its points still name their grid cells.
    std::vector<uint32_t> cells(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const uint32_t cell = uint32_t(m_baseCloud->sourceIndex(i));
        cells[i] = cell;
        // Cells are counted column by column: with 100 rows, cell 250 is column 2, row 50.
        const int col = int(cell / uint32_t(m_rows)), row = int(cell % uint32_t(m_rows));
        if (byCell && col < m_cols) {
            const QRgb c = m_cellColours.pixel(col, row);
            pts[i].rgba = packRgba(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)));
        }
        // The tint comes after the cell colour; the other way round the image would overwrite it.
        if (selection && selection->isInside(col, row))
            pts[i].rgba = tint(pts[i].rgba);
    }
    return PointCloud::build(std::move(pts), std::move(cells));
}

// Pulls the colour towards a light blue-green: grey (100, 100, 100) becomes (33, 203, 177). Some
// of the old brightness remains, so the picture can still be read in the marked range.
uint32_t _3SkySphere::markRange(uint32_t rgba)
{
    const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
    return packRgba(uint8_t(r / 3), uint8_t((g + 2 * 255) / 3), uint8_t((b + 255) / 2));
}

QImage _3SkySphere::cellColours(Zy::PointSet &set, const Display &display, double lockSeconds)
{
    // Held until the function returns, so the painting and the reading of distances below both see
    // locked points.
    Zy::PtDataAccessLock lock(&set, Zy::PtDataAccessLock::TryWithTimeout, lockSeconds);
    if (!lock.isLocked())
        return {};
    QImage img = Zy::AutoContrastBitmapPainter::paintImage(set, display.contrastLevel);
    if (img.isNull())
        return img;
    // setPixel expects a palette index in an indexed image; RGB32 makes it take a colour.
    img = img.convertToFormat(QImage::Format_RGB32);
    if (!display.markRange)
        return img;
    // The limits may come in either order: from 5 to 2 marks the same points as from 2 to 5. Both
    // ends are included.
    const double lo = std::min(display.rangeFrom, display.rangeTo), hi = std::max(display.rangeFrom, display.rangeTo);
    for (int col = 0; col < img.width(); ++col)
        for (int row = 0; row < img.height(); ++row) {
            if (!set.isPoint(col, row))
                continue;
            const Zy::ScanPt p = set.getScanPt(col, row);
            // The distance is the length of the position vector, as the scanner is the origin. The
            // products are formed in double.
            const double d = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
            if (d >= lo && d <= hi) {
                const QRgb c = img.pixel(col, row);
                // QRgb has blue in its lowest byte while markRange expects red there, so the
                // colour is repacked before the call and taken apart again after it.
                const uint32_t m = markRange(packRgba(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))));
                img.setPixel(col, row, qRgb(int(m & 0xFF), int((m >> 8) & 0xFF), int((m >> 16) & 0xFF)));
            }
        }
    return img;
}

int _3SkySphere::setCellColours(QImage colours)
{
    // Stored before the test for points, so the image is kept for a later recolouring even when 26
    // is returned.
    m_cellColours = std::move(colours);
    if (!m_baseCloud)
        return 26;
    setCloud(recoloured(static_cast<const Zy::PtSelectionBase *>(m_selection.get())));
    return 0;
}

int _3SkySphere::updateSelection(const Zy::PtSelectionBase *selection)
{
    // Only a selection made on this scan's data is shown here.
    const auto *scan = static_cast<const Zy::PtSetObject *>(m_scan);
    if (selection && (!scan || selection->getScanDataInterf() != scan->getScanDataInterf()))
        selection = nullptr;
    // Kept even while there are no points, so updateSkySphere can tint it when they arrive. The
    // const_cast is needed because the smart pointer holds a non-const node.
    m_selection = const_cast<Zy::PtSelectionBase *>(selection);
    if (!m_baseCloud)
        return 26;
    setCloud(recoloured(selection));
    return 0;
}

const Zy::PtSelectionBase *_3SkySphere::shownSelection() const
{
    return static_cast<const Zy::PtSelectionBase *>(m_selection.get());
}

int _3SkySphere::updateScanImages()
{
    if (!m_baseCloud)
        return 26;
    // Builds the drawn cloud again from the stored base, cell image and selection; the scan's data
    // is not read here.
    setCloud(recoloured(static_cast<const Zy::PtSelectionBase *>(m_selection.get())));
    return 0;
}

bool _3SkySphere::cellAt(const Vec3d &direction, int &col, int &row, double maxAngle) const
{
    // nearestCells would replace a zero vector by the x axis and return a cell there, so it has to
    // be refused first.
    if (direction.squaredNorm() == 0)
        return false;
    const auto found = nearestCells({direction});
    // The negated comparison also refuses an angle that is not a number. On failure col and row
    // are left as the caller had them.
    if (found.empty() || !(found[0].angle < maxAngle))
        return false;
    col = found[0].col;
    row = found[0].row;
    return true;
}

struct _3SkySphere::DirectionIndex {
    // Compared with the base cloud's id to tell whether the index still belongs to it.
    uint64_t cloudId = 0;
    // Point positions in tree order: a node's points are one range.
    std::vector<uint32_t> order;
    struct Node {
        double lo[3], hi[3]; // box of the node's points divided by the radius
        uint32_t begin = 0, end = 0;
        int32_t left = -1, right = -1; // none: a leaf
    };
    std::vector<Node> nodes;
};

namespace {

// Ranges of up to 16 points are not split further. 100 points are halved to 50, 25 and then 12 or
// 13, where the leaves are.
constexpr uint32_t kIndexLeafSize = 16;

} // namespace

// Needs a base cloud, which nearestCells checks first. Threads arriving during a build wait on the
// mutex and then share the finished index.
std::shared_ptr<const _3SkySphere::DirectionIndex> _3SkySphere::directionIndex() const
{
    // Look-ups run under the render read lock, several at once: the index is
    // made once per cloud under its own lock.
    std::lock_guard<std::mutex> guard(m_indexMutex);
    if (m_index && m_index->cloudId == m_baseCloud->id())
        return m_index;
    auto index = std::make_shared<DirectionIndex>();
    index->cloudId = m_baseCloud->id();
    const auto &pts = m_baseCloud->points();
    auto at = [&](uint32_t i) { return Vec3d(pts[i].x, pts[i].y, pts[i].z) / m_radius; };
    auto coord = [](const Point3dC &p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; };
    // A point without a finite position has no direction: left out.
    index->order.reserve(size_t(pts.size()));
    // Positions are stored in 32 bits, which limits how many points of the cloud can be indexed.
    for (uint64_t i = 0; i < pts.size() && i <= UINT32_MAX; ++i)
        if (at(uint32_t(i)).allFinite())
            index->order.push_back(uint32_t(i));
    auto &order = index->order;
    auto &nodes = index->nodes;
    // The lambda receives itself as an argument so that it can recurse. It returns the node's
    // number; the first call makes node 0, the root where searches start.
    auto build = [&](auto &&self, uint32_t begin, uint32_t end) -> int32_t {
        const int32_t n = int32_t(nodes.size());
        DirectionIndex::Node node;
        node.begin = begin;
        node.end = end;
        // On the stored floats: dividing by the radius keeps their order, so
        // the box is the one of the divided positions.
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
            lo[a] = std::numeric_limits<float>::infinity(), hi[a] = -lo[a];
        for (uint32_t k = begin; k < end; ++k) {
            const Point3dC &p = pts[order[k]];
            for (int a = 0; a < 3; ++a)
                lo[a] = std::min(lo[a], coord(p, a)), hi[a] = std::max(hi[a], coord(p, a));
        }
        for (int a = 0; a < 3; ++a)
            node.lo[a] = double(lo[a]) / m_radius, node.hi[a] = double(hi[a]) / m_radius;
        nodes.push_back(node);
        if (end - begin <= kIndexLeafSize)
            return n;
        // Splitting the longest side keeps the boxes compact, which gives tighter bounds: sides of
        // 2, 0.5 and 1 are split along x.
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis])
                axis = a;
        // Halving by count, not by position, keeps both sides non-empty and the depth logarithmic,
        // even when many points coincide.
        const uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                         [&](uint32_t a, uint32_t b) { return coord(pts[a], axis) < coord(pts[b], axis); });
        const int32_t left = self(self, begin, mid);
        const int32_t right = self(self, mid, end);
        // The children are entered by number after the recursion, because the push_back calls in
        // it can move the nodes and would leave a reference dangling.
        nodes[size_t(n)].left = left;
        nodes[size_t(n)].right = right;
        return n;
    };
    if (!order.empty())
        build(build, 0, uint32_t(order.size()));
    m_index = std::move(index);
    return m_index;
}

// Answers have the order and number of the directions. For unit vectors the largest dot product is
// the smallest angle, so the search needs acos once per direction, at its end.
std::vector<_3SkySphere::NearestCell> _3SkySphere::nearestCells(const std::vector<Vec3d> &directions) const
{
    if (!m_baseCloud || m_rows <= 0 || m_baseCloud->size() == 0)
        return {};
    const std::shared_ptr<const DirectionIndex> index = directionIndex();
    const auto &pts = m_baseCloud->points();
    // The largest dot product a point of a node's box can have with `d`;
    // the margin covers rounding, so no point the walk would take is cut.
    auto bound = [](const DirectionIndex::Node &n, const Vec3d &d) {
        double b = 0;
        // Takes the better box side per axis: for x from 0.2 to 0.6 and d.x = -1 the larger
        // product is -0.2, from the low side.
        for (int a = 0; a < 3; ++a)
            b += std::max(n.lo[a] * d[a], n.hi[a] * d[a]);
        return b + 1e-9;
    };
    std::vector<NearestCell> out(directions.size());
    std::vector<int32_t> stack;
    for (size_t k = 0; k < directions.size(); ++k) {
        const Vec3d &raw = directions[k];
        // A zero vector cannot be normalised; it is searched as the x axis so that the answers
        // still line up with the directions.
        const Vec3d d = raw.squaredNorm() > 0 ? Vec3d(raw.normalized()) : Vec3d::UnitX();
        // The nearest is the largest dot product; among equal ones the first.
        double best = -2.0;
        uint64_t found = 0;
        stack.clear();
        if (!index->nodes.empty())
            stack.push_back(0);
        while (!stack.empty()) {
            const DirectionIndex::Node &n = index->nodes[size_t(stack.back())];
            stack.pop_back();
            // A box whose bound equals the best is still searched, since it may hold an equally
            // near point that comes earlier in the cloud.
            if (bound(n, d) < best)
                continue;
            if (n.left < 0) {
                for (uint32_t j = n.begin; j < n.end; ++j) {
                    const uint32_t i = index->order[j];
                    const double c = (Vec3d(pts[i].x, pts[i].y, pts[i].z) / m_radius).dot(d);
                    // Tree order differs from cloud order, so ties are settled by the smaller
                    // position and the answer does not depend on how the tree was split.
                    if (c > best || (c == best && i < found)) {
                        best = c;
                        found = i;
                    }
                }
                continue;
            }
            // The nearer child is searched first, so the other is mostly cut.
            const auto &l = index->nodes[size_t(n.left)], &r = index->nodes[size_t(n.right)];
            // The stack gives back the last entry first, so the nearer child has to be pushed
            // last.
            if (bound(l, d) > bound(r, d))
                stack.insert(stack.end(), {n.right, n.left});
            else
                stack.insert(stack.end(), {n.left, n.right});
        }
        const uint32_t cell = uint32_t(m_baseCloud->sourceIndex(found));
        out[k].col = int(cell / uint32_t(m_rows));
        out[k].row = int(cell % uint32_t(m_rows));
        // Rounding can push the product slightly past 1, where acos gives no number. With an empty
        // tree best is still -2, which clamps to an angle of pi, far beyond cellAt's default
        // limit.
        out[k].angle = std::acos(std::clamp(best, -1.0, 1.0));
    }
    return out;
}

Vec3d _3SkySphere::directionAt(const Camera &camera, double x, double y, int width, int height) const
{
    Vec3d o, d;
    // Pixels become coordinates from -1 to 1 with y turned upwards: x = 600 of 800 gives 0.5, y =
    // 150 of 600 gives 0.5. A view of size 0 counts as 1 pixel.
    camera.pickRay(2.0 * x / std::max(1, width) - 1.0, 1.0 - 2.0 * y / std::max(1, height), o, d);
    const Mat4d toSphere = trafoToWorld().inverse();
    o = (toSphere * o.homogeneous()).hnormalized();
    // A direction takes the 3x3 part alone, as translation must not shift it. Its length may
    // change, so the equation below keeps the factor a.
    d = toSphere.block<3, 3>(0, 0) * d;
    // Putting o + t * d on the sphere gives a*t*t + 2*b*t + c = 0. From inside c is negative, so
    // the larger root is the hit ahead: at the centre with a unit d and radius 10, disc is 100 and
    // t is 10.
    const double a = d.squaredNorm(), b = o.dot(d), c = o.squaredNorm() - m_radius * m_radius;
    const double disc = b * b - a * c;
    // The result is not normalised: a hit has the radius as its length, a miss returns the ray
    // direction as it is.
    return a > 0 && disc >= 0 ? Vec3d(o + d * ((-b + std::sqrt(disc)) / a)) : d;
}

namespace {

// The workspace objects a sky sphere shows around its scan, in tree order.
struct ExternalCandidates : Zy::GeneralVisitor<Zy::Object *> {
    const Zy::Object *scan = nullptr;
    bool scans = false;
    std::set<const void *> shown; // already external
    std::vector<Zy::Object *> found;
    int visit(Zy::Object *o) override
    {
        // Going on rather than stopping here keeps the walk running through the rest of the tree.
        if (o == scan || shown.count(o))
            return Zy::VisitContinue;
        const bool isScan = Zy::classCast<Zy::PtSetObject>(o) != nullptr;
        if (scans ? isScan : (Zy::classCast<Zy::_3MeshFit>(o) || Zy::classCast<Zy::ReferencePoint>(o)))
            found.push_back(o);
        return Zy::VisitContinue;
    }
};

} // namespace

bool _3SkySphere::placeExternal(External &e) const
{
    const auto *scan = static_cast<const Zy::PtSetObject *>(m_scan);
    auto *object = static_cast<Zy::Object *>(e.object.get());
    // Without a common root the two transforms to the root could not be combined into one between
    // the frames.
    if (!scan || !object || object->findRoot() != scan->findRoot())
        return false;
    // Into the frame of the scan's points: the scanner at the origin.
    const Mat4d toScan = toGraphMatrix(scan->calcTrafoToRoot()).inverse() * toGraphMatrix(object->calcTrafoToRoot());
    // Moving a point along its ray from the scanner keeps its direction: with radius 10, (0, 20,
    // 0) goes to (0, 9.95, 0).
    const double r = externalRadius();
    auto onSphere = [&](const Vec3d &p, Vec3d &out) {
        const Vec3d q = (toScan * p.homogeneous()).head<3>();
        const double len = q.norm();
        if (!(len > 0) || !std::isfinite(len))
            return false;
        out = q * (r / len);
        return true;
    };
    if (auto *mesh = Zy::classCast<Zy::_3MeshFit>(object)) {
        auto data = makeMeshData(*mesh);
        std::vector<Point3dC> vertices(data->vertices().begin(), data->vertices().end());
        std::vector<bool> ok(vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            Vec3d out = Vec3d::Zero();
            // A vertex without a direction stays in the list at the origin, because removing it
            // would shift the numbers the triangles use.
            ok[i] = onSphere(Vec3d(vertices[i].x, vertices[i].y, vertices[i].z), out);
            vertices[i].x = float(out.x());
            vertices[i].y = float(out.y());
            vertices[i].z = float(out.z());
        }
        // A triangle touching the scanner has no direction there.
        std::vector<std::array<uint32_t, 3>> triangles;
        for (const auto &t : data->triangles())
            if (ok[t[0]] && ok[t[1]] && ok[t[2]])
                triangles.push_back(t);
        // The unchecked cast relies on addExternals making a _3Mesh node for each _3MeshFit.
        std::static_pointer_cast<_3Mesh>(e.node)->setMesh(MeshData::create(std::move(vertices), std::move(triangles)));
        return true;
    }
    if (auto label = std::dynamic_pointer_cast<_3LabelObject>(e.node)) {
        // Anything but a reference point uses its own frame's origin, which for a scan is its
        // scanner.
        double p[3] = {0, 0, 0};
        if (auto *rp = Zy::classCast<Zy::ReferencePoint>(object))
            std::copy(rp->getPosition(), rp->getPosition() + 3, p);
        Vec3d out = Vec3d::Zero();
        // A point at the scanner itself has no direction: straight up.
        if (!onSphere(Vec3d(p[0], p[1], p[2]), out))
            out = Vec3d(0, 0, r);
        label->setAnchor(out);
        label->setText(object->getName().toQString());
        return true;
    }
    return false;
}

int _3SkySphere::addExternals(bool scans, const Zy::VisibilityManager *vm)
{
    const auto *scan = static_cast<const Zy::PtSetObject *>(m_scan);
    Zy::Object *top = scan ? scan->findRoot() : nullptr;
    if (!top)
        return 0;
    Zy::AllocMain lock(true);
    ExternalCandidates candidates;
    candidates.scan = scan;
    candidates.scans = scans;
    // Collected before the walk so that a repeated call adds just what is new.
    for (const External &e : m_externals)
        candidates.shown.insert(e.object.get());
    top->structureVisitor(candidates);
    int added = 0;
    // Nodes are made after the walk from the collected list, with the model lock still held for
    // reading names and transforms.
    for (Zy::Object *o : candidates.found) {
        External e;
        e.object = o;
        if (scans)
            e.node = _3ScanLabel::create();
        else if (Zy::classCast<Zy::_3MeshFit>(o))
            e.node = _3Mesh::create();
        else
            e.node = _3LabelObject::create();
        e.node->setCorrespondingZYObject(o);
        e.node->setName(o->getName().toQString());
        // Without a visibility manager the labels are shown.
        if (scans)
            e.node->setVisible(!vm || vm->getCamerasVisible());
        // Placed before it is attached, so a failure leaves neither a child nor an entry in
        // m_externals.
        if (!placeExternal(e))
            continue;
        addChild(e.node);
        m_externals.push_back(std::move(e));
        ++added;
    }
    return added;
}

int _3SkySphere::addExternalObjects()
{
    return addExternals(false, nullptr);
}

int _3SkySphere::addExternalScans(const Zy::VisibilityManager *vm)
{
    return addExternals(true, vm);
}

void _3SkySphere::updateExternalTrafos()
{
    Zy::AllocMain lock(true);
    for (auto it = m_externals.begin(); it != m_externals.end();) {
        if (placeExternal(*it)) {
            ++it;
            continue;
        }
        // The child is removed first, as erase destroys the entry that holds the node pointer.
        // erase then returns the next entry, so the loop must not advance itself.
        rmChild(it->node.get());
        it = m_externals.erase(it);
    }
    changed();
}

std::shared_ptr<_3SkySphere> _3SkySphere::find(const _3Object &node)
{
    // Looks at direct children alone; a sphere deeper in the tree is not found.
    for (const auto &child : node.children())
        if (auto sphere = std::dynamic_pointer_cast<_3SkySphere>(child))
            return sphere;
    return {};
}

} // namespace Zy3dv4m8p0i23502t0
