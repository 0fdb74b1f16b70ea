#pragma once
// The scan quick view's sky sphere: a scan's points at their directions on a
// sphere about the scanner (the origin of the scan's frame), coloured like
// the scan's picture (its colours, else its reflectance in grey) with the
// current 2-D selection tinted, and drawn through the level-of-detail
// octree like any point set. Seen from the centre it is the scan as the
// scanner saw it.
//
// The sphere is made at once and empty; its points come from the model
// context's point loader (the scan is read and the sphere's cloud built on
// the loader's thread), so showing a large scan never stalls the
// user-interface thread.
#include <zy3d/_3Nodes.h>
#include <zybase/BaseNode.h>

#include <QImage>

#include <mutex>
#include <utility>

namespace Zyv4m8p0i23502t0 {
class Object;
class PointSet;
class PtSetObject;
class PtSelectionBase;
class VisibilityManager;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

class ZY3D_EXPORT _3SkySphere : public _3PointSet {
public:
    // Codes of create.
    enum : int { Ok = 0, NoScanData = 25 };
    // A sphere of `radius` for the scan (code, sphere); no sphere without
    // the scan's data.
    static std::pair<int, std::shared_ptr<_3SkySphere>> create(Zy::PtSetObject &scan, double radius = 10.0);
    const char *className() const override { return "_3SkySphere"; }

    double radius() const { return m_radius; }
    const void *scanObject() const { return m_scan; }
    int columns() const { return m_cols; }
    int rows() const { return m_rows; }

    // Puts a sphere cloud in place (caller holds the render write lock): the
    // scan's points at this radius (makePointCloud with the radius), each
    // point's source index its grid cell (col * rows + row).
    void updateSkySphere(std::shared_ptr<const PointCloud> sphereCloud);

    // Shows a selection of the scan's grid (null or another scan's: none):
    // the selected cells are tinted. 0, or 26 when the sphere has no points
    // yet. Caller holds the render write lock.
    int updateSelection(const Zy::PtSelectionBase *selection);
    const Zy::PtSelectionBase *shownSelection() const;
    // Colours again from the scan's picture (after a view-settings change).
    int updateScanImages();

    // What the view's settings change in the quick view's picture: the
    // auto-contrast level of the scan's grey picture (as a 2-D scan view
    // paints it) and the marking of the points whose distance from the
    // scanner lies in a range.
    struct Display {
        int contrastLevel = 0;
        bool markRange = false;
        double rangeFrom = 0, rangeTo = 0;
    };
    // The colour of every grid cell for a display (RGB32, columns x rows):
    // the picture at the contrast level, cells in the marked range tinted
    // (markRange). A null image when the points cannot be read within
    // `lockSeconds`. Call it without the model lock.
    static QImage cellColours(Zy::PointSet &set, const Display &display, double lockSeconds = 5.0);
    static uint32_t markRange(uint32_t rgba);
    // Colours the sphere's points by their cells in `colours` (a null image:
    // as loaded), the selection tinted over it. Caller holds the render
    // write lock. 26 while the sphere has no points.
    int setCellColours(QImage colours);
    // The colour a selected cell is tinted with.
    static uint32_t tint(uint32_t rgba);

    // The grid cell at a direction from the centre (col, row), false when no
    // point of the sphere lies within `maxAngle` radians of it.
    bool cellAt(const Vec3d &direction, int &col, int &row, double maxAngle = 0.01) const;
    // The nearest grid cell of each direction: (col, row) and the angle in
    // radians to that cell's point; an empty answer when the sphere has no
    // points yet. Among points equally near, the first of the cloud. The
    // search goes through an index of the cloud's directions, made at the
    // first look-up after the cloud changed.
    struct NearestCell {
        int col = -1, row = -1;
        double angle = 0;
    };
    std::vector<NearestCell> nearestCells(const std::vector<Vec3d> &directions) const;

    // The direction from the sphere's centre, in its own frame, of what the
    // window point (x, y from the top left, in pixels of a view `width` x
    // `height`) shows through `camera`: where its ray meets the sphere seen
    // from inside, else the ray's own direction. Caller holds the render lock.
    Vec3d directionAt(const Camera &camera, double x, double y, int width, int height) const;

    // ---- the rest of the workspace around the scan. Seen from the scanner,
    // every other object lies in some direction: it is shown in that
    // direction just inside the sphere, over the scan's points. Meshes
    // (their vertices each in its direction), reference points (a label
    // with the name) and the other scans (a label with the name at the
    // scanner's place, shown while the visibility manager shows cameras).
    // Each node answers its model object in picks; objects shown already
    // are not added again. The caller holds the viewer's render write lock
    // and not the model lock (taken inside). Answer how many nodes were
    // added.
    int addExternalObjects();
    int addExternalScans(const Zy::VisibilityManager *vm);
    // Places the external nodes again from the model (after objects moved);
    // objects no longer in the workspace are taken out. Same locks.
    void updateExternalTrafos();
    size_t numExternals() const { return m_externals.size(); }
    // The distance external objects are shown at (just inside the sphere).
    double externalRadius() const { return m_radius * 0.995; }

    // The first sky sphere among the children of `node` (a view's root);
    // the caller holds the viewer's render lock.
    static std::shared_ptr<_3SkySphere> find(const _3Object &node);

protected:
    _3SkySphere() = default;

private:
    // The sphere's points in a k-d tree searched for the largest dot
    // product with a direction (one look-up no longer walks every point).
    struct DirectionIndex;
    mutable std::mutex m_indexMutex;
    mutable std::shared_ptr<const DirectionIndex> m_index;
    std::shared_ptr<const DirectionIndex> directionIndex() const;
    QImage m_cellColours; // null: the colours as loaded
    std::shared_ptr<const PointCloud> recoloured(const Zy::PtSelectionBase *selection) const;
    double m_radius = 10.0;
    const void *m_scan = nullptr;
    int m_cols = 0, m_rows = 0;
    // The sphere in the picture's colours, without the selection's tint.
    std::shared_ptr<const PointCloud> m_baseCloud;
    Zy::SmartPtr<Zy::BaseNode> m_selection; // the selection shown (kept)
    struct External {
        Zy::SmartPtr<Zy::BaseNode> object; // kept while shown
        std::shared_ptr<_3Object> node;
    };
    std::vector<External> m_externals;
    // Places one external node from its object (model lock held); false
    // when the object is no longer below the scan's workspace root.
    bool placeExternal(External &e) const;
    // The other scans (`scans`) or the other objects not shown yet.
    int addExternals(bool scans, const Zy::VisibilityManager *vm);
};

} // namespace Zy3dv4m8p0i23502t0
