/*
 * Lets the user draw shapes in a quick view and turns them into selections on the scan's grid, or
 * into fitted objects, measurements and pipes. handleEvent collects screen points in m_shape;
 * finish copies and clears them, and selectionOf maps the outline through the sky sphere to grid
 * cells, from which makeSelection builds the selection that takeSelection then uses. Handlers vary
 * this path by supplying their own outline, makeSelection or takeSelection. The plane intersection
 * handler stands apart and casts a ray from the scanner through the clicked pixel. The display
 * lock and the model lock are taken one after the other, not nested.
 */
#include "QuickviewSelectionHandlers.h"

#include "PickHandlers.h"
#include "_3SkySphere.h"

#include <zy3d/OglViewer.h>
#include <zylib/algo/MeasureObject.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/algo/PlaneFit.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/algo/TargetFit.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// Outline points per side of a rectangle, and around a circle.
constexpr int kSamplesPerSide = 8;
constexpr int kSamplesAround = 32;

// Points along a polyline, `per` per segment (closed: back to the start).
std::vector<QPointF> densify(const std::vector<QPointF> &pts, bool closed, int per)
{
    // Segments add their start and inner points but not their end, which the next segment
    // supplies; the last point is added after the loop. A closed rectangle at 8 per side gives 4 *
    // 8 + 1 = 33 points, an open line of 3 points at 4 per segment gives 9.
    std::vector<QPointF> out;
    const size_t n = pts.size();
    // With fewer than two points there is no segment: a single point comes back alone, and an
    // empty list stays empty.
    const size_t segments = n < 2 ? 0 : (closed ? n : n - 1);
    for (size_t i = 0; i < segments; ++i)
        for (int k = 0; k < per; ++k)
            out.push_back(pts[i] + (pts[(i + 1) % n] - pts[i]) * (double(k) / per));
    if (n == 1 || (n >= 2 && !closed))
        out.push_back(pts.back());
    else if (n >= 2)
        out.push_back(pts.front());
    return out;
}

QRectF boundsOf(const std::vector<QPointF> &pts)
{
    // Needs at least one point; selectionOf makes sure of it by returning early when no cells were
    // found.
    double l = pts[0].x(), r = l, t = pts[0].y(), b = t;
    for (const QPointF &p : pts) {
        l = std::min(l, p.x()), r = std::max(r, p.x());
        t = std::min(t, p.y()), b = std::max(b, p.y());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// The outline's cells (centres at col + 0.5, row + 0.5) as the grid points
// line and polygon selections take, repeats dropped.
Zy::Point2dSet selectionPoints(const std::vector<QPointF> &cells)
{
    // Flooring undoes the half-cell offset: 12.5 becomes 12. Values are clamped to what the 16-bit
    // coordinates can hold. Only neighbouring repeats are dropped, so an outline that returns to
    // its start keeps its closing point.
    Zy::Point2dSet out;
    for (const QPointF &c : cells) {
        const Zy::ShortPoint2d p{std::uint16_t(std::clamp(std::floor(c.x()), 0.0, 65535.0)),
                                 std::uint16_t(std::clamp(std::floor(c.y()), 0.0, 65535.0))};
        if (out.empty() || !(out.back() == p))
            out.push_back(p);
    }
    return out;
}

} // namespace

bool Quickview3dSelectionLineHandler::staticIsViewerSupported(const Zy::BaseViewer *viewer)
{
    return viewer && dynamic_cast<const Zy::Base3dViewer *>(viewer)
           && viewer->getViewerRole() == Zy::BaseWindowDef::RoleQuickView;
}

bool Quickview3dSelectionLineHandler::staticIsViewerSupported(const Zy::BaseNode *viewer)
{
    // A node that is not a viewer casts to null, which the overload above answers with false.
    return staticIsViewerSupported(dynamic_cast<const Zy::BaseViewer *>(viewer));
}

bool Quickview3dSelectionLineHandler::staticIsViewerSupported(const OglViewer &viewer)
{
    return viewer.getViewerRole() == Zy::BaseWindowDef::RoleQuickView;
}

void Quickview3dSelectionLineHandler::resetInput()
{
    m_shape.clear();
    m_active = false;
}

bool Quickview3dSelectionLineHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    // The centre of the pixel, not its corner, so the direction later taken from it runs through
    // the middle of what was clicked.
    const QPointF at(e.pos.x() + 0.5, e.pos.y() + 0.5);
    auto repaint = [&] { viewer.update(true); };
    switch (e.type) {
    case InputEvent::Press:
        if (e.button != Qt::LeftButton)
            return false;
        // A dragged shape starts afresh at each press. A clicked shape starts with the same point
        // twice: the fixed first point and a floating one that follows the cursor. Clicking A and
        // then B therefore gives {A, A}, then {A, B, B}.
        if (isDragShape() || !m_active) {
            m_shape = {at, at};
            m_active = true;
        } else {
            m_shape.back() = at; // the floating point stays where clicked
            m_shape.push_back(at);
        }
        repaint();
        return true;
    case InputEvent::Move:
        if (!m_active)
            return false;
        // With the left button up this is no longer a drag, so the shape stays as it was.
        if (isDragShape() && !(e.buttons & Qt::LeftButton))
            return false;
        m_shape.back() = at;
        repaint();
        return true;
    case InputEvent::Release:
        if (!m_active || e.button != Qt::LeftButton)
            return false;
        // For dragged shapes the release ends the input. For clicked shapes it is taken without
        // effect, as their points are set on press.
        if (isDragShape()) {
            m_shape.back() = at;
            finish(viewer);
        }
        return true;
    case InputEvent::DoubleClick:
        // Dragged shapes end on release, so a double click has nothing to finish there.
        if (!m_active || isDragShape())
            return false;
        // The double click's press added a point on the last one: drop it.
        if (m_shape.size() > 1)
            m_shape.pop_back();
        finish(viewer);
        return true;
    case InputEvent::KeyPress:
        if (!m_active)
            return false;
        if (e.key == Qt::Key_Escape) {
            resetInput();
            repaint();
            return true;
        }
        // Enter ends a clicked shape without adding a point. The floating point merely follows the
        // cursor and must not become part of the selection: {A, B, x} is finished as {A, B}.
        if (!isDragShape() && (e.key == Qt::Key_Return || e.key == Qt::Key_Enter)) {
            if (m_shape.size() > 1)
                m_shape.pop_back(); // the floating point
            finish(viewer);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool Quickview3dSelectionLineHandler::finish(OglViewer &viewer)
{
    // The copy is needed because resetInput empties m_shape. Resetting first also means that the
    // outline disappears and the next press starts a new shape, whether or not a selection comes
    // out of this one.
    const std::vector<QPointF> shape = m_shape;
    resetInput();
    viewer.update(true);
    Zy::SmartPtr<Zy::PtSelectionBase> sel = selectionOf(viewer, shape);
    // A shape that hits no scan gives null, and takeSelection is then not called.
    return sel && takeSelection(viewer, sel);
}

bool Quickview3dSelectionLineHandler::takeSelection(OglViewer &, const Zy::SmartPtr<Zy::PtSelectionBase> &sel)
{
    Zy::AppInterface *app = Zy::AppInterface::the();
    // A result of 0 from select counts as success here; without an application the selection is
    // refused.
    return app && app->select(sel) == 0;
}

void Quickview3dSelectionLineHandler::draw(QPainter &p, OglViewer &)
{
    if (!m_active || m_shape.empty())
        return;
    // The drawn line is the same outline that selectionOf maps to the grid, so the user sees what
    // will be selected.
    const std::vector<QPointF> pts = outline(m_shape);
    if (pts.size() < 2)
        return;
    p.save();
    // Width 0 gives a line one pixel wide at any scale. The opaque background fills the gaps
    // between the dots with black, so the line shows on bright and dark points alike.
    p.setPen(QPen(QColor(255, 255, 0), 0, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
    p.drawPolyline(pts.data(), int(pts.size()));
    p.restore();
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dSelectionLineHandler::selectionOf(OglViewer &viewer,
                                                                               const std::vector<QPointF> &shape) const
{
    if (shape.empty())
        return nullptr;
    const std::vector<QPointF> line = outline(shape);
    // A view not yet laid out may report a size of 0; at least 1 keeps the direction computation
    // from dividing by it.
    const int w = std::max(1, viewer.getViewSizeX()), h = std::max(1, viewer.getViewSizeY());
    std::shared_ptr<_3SkySphere> sphere;
    std::vector<Vec3d> dirs;
    // Declared before the locked block, as the cells found are used after the lock is gone;
    // decltype names the result type without calling anything.
    decltype(sphere->nearestCells(dirs)) found;
    {
        // The search walks the sphere's cloud, which a refill replaces under
        // the write lock: it runs under the read lock.
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        sphere = _3SkySphere::find(*viewer.getRoot());
        auto cam = viewer.getCamera();
        // Before a scan is shown there is no sphere to map to, so there is no selection.
        if (!sphere || !cam)
            return nullptr;
        for (const QPointF &pt : line)
            dirs.push_back(sphere->directionAt(*cam, pt.x(), pt.y(), w, h));
        found = sphere->nearestCells(dirs);
    }
    // The cast is unchecked: it relies on the sphere's object being a scan.
    const auto *scan = static_cast<const Zy::PtSetObject *>(sphere->scanObject());
    Zy::ScanDataInterf *data = scan ? scan->getScanDataInterf() : nullptr;
    // At least one outline point must lie within kHitAngle of a measured cell, otherwise the shape
    // was drawn over empty sky. Once one does, the others count with their nearest cell however
    // far off it is, so a shape may reach past the edge of the scan.
    if (!data || found.empty()
        || std::none_of(found.begin(), found.end(), [](const auto &f) { return f.angle <= kHitAngle; }))
        return nullptr;
    std::vector<QPointF> cells;
    // The half puts the point at the cell's centre, the convention that makeSelection and
    // selectionPoints expect.
    for (const auto &f : found)
        cells.emplace_back(f.col + 0.5, f.row + 0.5);
    return makeSelection(data, cells);
}

// ---- rectangle

std::vector<QPointF> Quickview3dRectSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    // Normalizing allows drags in any direction, also up or to the left. The sides are sampled and
    // not just the corners, because a side that is straight on the screen can bend in the grid and
    // reach further than its ends.
    const QRectF r = QRectF(s.front(), s.back()).normalized();
    return densify({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()}, true, kSamplesPerSide);
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dRectSelectionHandler::makeSelection(Zy::ScanDataInterf *data,
                                                                                 const std::vector<QPointF> &cells) const
{
    // The bounds run between cell centres, and adding 1 passes the edge after the last cell:
    // columns 10 to 20 have centres 10.5 to 20.5 and give 10 and 21.
    const QRectF b = boundsOf(cells);
    return Zy::SmartPtr<Zy::PtSelectionBase>(new Zy::RectSelection(data, int(std::floor(b.left())),
                                                                   int(std::floor(b.top())),
                                                                   int(std::floor(b.right())) + 1,
                                                                   int(std::floor(b.bottom())) + 1));
}

// ---- circle and ellipse

std::vector<QPointF> Quickview3dCircleSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    // The first point is the centre and the last one lies on the circle, so the length of the drag
    // is the radius.
    const QPointF d = s.back() - s.front();
    const double radius = std::hypot(d.x(), d.y());
    std::vector<QPointF> out;
    // The loop includes kSamplesAround itself, which repeats the first point and closes the drawn
    // line: 33 points for 32 steps.
    for (int k = 0; k <= kSamplesAround; ++k) {
        const double a = 2 * std::numbers::pi * k / kSamplesAround;
        out.push_back(s.front() + QPointF(radius * std::cos(a), radius * std::sin(a)));
    }
    return out;
}

std::vector<QPointF> Quickview3dEllipseSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    // The ellipse fits inside the dragged rectangle, unlike the circle, which is drawn from its
    // centre.
    const QRectF r = QRectF(s.front(), s.back()).normalized();
    std::vector<QPointF> out;
    for (int k = 0; k <= kSamplesAround; ++k) {
        const double a = 2 * std::numbers::pi * k / kSamplesAround;
        out.push_back(r.center() + QPointF(r.width() / 2 * std::cos(a), r.height() / 2 * std::sin(a)));
    }
    return out;
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dCircleSelectionHandler::makeSelection(
    Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const
{
    // The outline's cells lie on the ellipse: its axes run along the grid.
    const QRectF b = boundsOf(cells);
    // A circle on the screen need not be as wide as it is high in the grid, so the two half axes
    // come separately from the bounds. Centres from 10.5 to 20.5 give a middle of 15.5 and a half
    // axis of 5.
    return Zy::SmartPtr<Zy::PtSelectionBase>(
        new Zy::EllipseSelection(data, b.center().x(), b.center().y(), b.width() / 2, b.height() / 2, 0.0));
}

// ---- line and polygon

std::vector<QPointF> QuickviewLineSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    // Left open, so the last clicked point is not joined to the first. The points added between
    // clicks let the line follow the curve it makes in the grid.
    return densify(s, false, 4);
}

Zy::SmartPtr<Zy::PtSelectionBase> QuickviewLineSelectionHandler::makeSelection(Zy::ScanDataInterf *data,
                                                                               const std::vector<QPointF> &cells) const
{
    Zy::SmartPtr<Zy::LineSelection> sel(new Zy::LineSelection(data));
    sel->setPolygon(selectionPoints(cells), true);
    return Zy::SmartPtr<Zy::PtSelectionBase>(sel.get());
}

std::vector<QPointF> Quickview3dPolygonSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    // Closed, so the side from the last point back to the first is sampled and drawn like the
    // others, even while the user is still clicking.
    return densify(s, true, 4);
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dPolygonSelectionHandler::makeSelection(
    Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const
{
    Zy::SmartPtr<Zy::PolySelection> sel(new Zy::PolySelection(data));
    sel->setPolygon(selectionPoints(cells), true);
    return Zy::SmartPtr<Zy::PtSelectionBase>(sel.get());
}

// ---- identifying objects

std::vector<double> QuickviewIdentifyObjectsHandler::radiiOf(const Zy::String &parameters)
{
    // Reads a list such as "radius={0.05 0.1}", which gives 0.05 and 0.1. Words that are not
    // finite positive numbers are skipped, and text without the prefix or the braces gives an
    // empty list, which identify reports as a missing radius.
    const QString text = parameters.toQString();
    const qsizetype open = text.indexOf(u'{'), close = text.indexOf(u'}', open + 1);
    std::vector<double> out;
    if (!text.trimmed().startsWith(QStringLiteral("radius=")) || open < 0 || close < 0)
        return out;
    for (const QString &word : text.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double r = word.toDouble(&ok);
        if (ok && r > 0 && std::isfinite(r))
            out.push_back(r);
    }
    return out;
}

Zy::SmartPtr<Zy::Object> QuickviewIdentifyObjectsHandler::identify(const Zy::SmartPtr<Zy::PtSelectionBase> &selection,
                                                                  int kind, const Zy::String &parameters)
{
    Zy::ScanDataInterf *data = selection ? selection->getScanDataInterf() : nullptr;
    Zy::SmartPtr<Zy::PtSetObject> scan;
    Zy::RootObject *root = nullptr;
    Zy::SmartPtr<Zy::PtReference> ref(new Zy::PtReference);
    {
        // The model lock covers just the lookup of scan and root. It is given back before the
        // points are read, which may wait up to five seconds for their own lock.
        Zy::AllocMain lock(true);
        scan = data ? data->getContainer() : nullptr;
        root = scan ? scan->getRootObject() : nullptr;
        if (!root)
            return nullptr;
        // Drops what an earlier attempt left, so that a report from this one does not repeat it.
        root->clearExceptions();
        ref->setSelectionData(selection.get());
    }
    // Reports the reason at the root and returns null, so callers can write return fail(...). It
    // takes the model lock itself; a caller already holding that lock releases it first, as the
    // plane case does.
    auto fail = [&](const QString &why) -> Zy::SmartPtr<Zy::Object> {
        Zy::AllocMain lock(true);
        root->addException(new Zy::ObjectFitException(26, Zy::String(why)));
        root->reportExceptions();
        return nullptr;
    };
    // The marked points in the scanner's frame (the scan's own), with their
    // reflectance (0 when the scan has none).
    std::vector<Zy::TargetPoint> marked;
    // Fills marked under the point-data lock. It has already reported when it returns false, so
    // callers just return null.
    auto readPoints = [&](const QString &what) -> bool {
        // A recording or a filter may be writing the points.
        Zy::PointSet *set = ref->getPointSet();
        Zy::PtDataAccessLock lock(set, Zy::PtDataAccessLock::TryWithTimeout, 5.0);
        if (!lock.isLocked()) {
            fail(QStringLiteral("Identify %1: the scan's points are busy.").arg(what));
            return false;
        }
        for (const Zy::PtReference::Point &p : ref->selectedPoints()) {
            // The intensities come as one array per column, indexed by row.
            const std::uint16_t *inten = set ? set->intensity(std::uint32_t(p.col)) : nullptr;
            marked.push_back({Zy::Vec3d<double>(p.x, p.y, p.z), inten ? double(inten[p.row]) : 0.0});
        }
        return true;
    };
    // The sphere and slab fits need positions alone; the flat target fits take marked whole, as
    // they also use the reflectance.
    auto positions = [&] {
        std::vector<Zy::Vec3d<double>> pts;
        pts.reserve(marked.size());
        for (const Zy::TargetPoint &p : marked)
            pts.push_back(p.p);
        return pts;
    };
    Zy::SmartPtr<Zy::Object> made;
    if (kind == Zy::ClassNames::Sphere) {
        const std::vector<double> radii = radiiOf(parameters);
        // Checked before the points are read, so a missing radius is reported without waiting for
        // them.
        if (radii.empty())
            return fail(QStringLiteral("Identify spheres: no radius given."));
        if (!readPoints(QStringLiteral("spheres")))
            return nullptr;
        const std::vector<Zy::Vec3d<double>> pts = positions();
        Zy::SphereFit::Result best;
        // With too few points best stays not ok, and the failure below is reported.
        if (int(pts.size()) >= Zy::SphereFit::kMinPoints) {
            // Fitted once for all radii, since the plane does not depend on them; isSphereTarget
            // uses it to tell curved points from flat ones.
            const Zy::PlaneFit::Result flat = Zy::PlaneFit::fitRobust(pts);
            for (double r : radii) {
                const Zy::SphereFit::Result s = Zy::SphereFit::fitRobust(pts, r);
                // Among the radii that pass the test, the one with the smallest rms wins; on a tie
                // the earlier one in the list stays.
                if (isSphereTarget(s, flat, pts) && (!best.ok || s.rms < best.rms))
                    best = s;
            }
        }
        if (!best.ok)
            return fail(QStringLiteral("Identify spheres: the marked points carry no sphere of the radii given."));
        Zy::SmartPtr<Zy::Sphere> sphere(new Zy::Sphere);
        sphere->set(best.centre, best.radius);
        sphere->setFitQuality(best.rms, best.numPoints);
        made = sphere.get();
    } else if (kind == Zy::ClassNames::CircularFlatTarget || kind == Zy::ClassNames::CheckerboardTarget) {
        // A flat target is a point of the scan: its centre, as a target
        // point under the scan.
        const bool circular = kind == Zy::ClassNames::CircularFlatTarget;
        const QString what = circular ? QStringLiteral("circular flat targets") : QStringLiteral("checkerboard targets");
        if (!readPoints(what))
            return nullptr;
        const Zy::TargetFit::Result r =
            circular ? Zy::TargetFit::fitCircularFlat(marked) : Zy::TargetFit::fitCheckerboard(marked);
        if (!r.ok)
            return fail(QStringLiteral("Identify %1: %2.").arg(what, QString::fromStdString(r.why)));
        made = new Zy::ReferencePoint(Zy::String(circular ? u"Circular Flat Point" : u"Checkerboard"), r.centre.x,
                                      r.centre.y, r.centre.z);
    } else if (kind == Zy::ClassNames::Slab) {
        if (!readPoints(QStringLiteral("slabs")))
            return nullptr;
        const Zy::TargetFit::Result r = Zy::TargetFit::fitSlab(positions());
        if (!r.ok)
            return fail(QStringLiteral("Identify slabs: %1.").arg(QString::fromStdString(r.why)));
        // The slab's middle plane, in the scan's frame as the points are.
        const double origin[3] = {r.centre.x, r.centre.y, r.centre.z}, normal[3] = {r.normal.x, r.normal.y, r.normal.z};
        Zy::SmartPtr<Zy::Plane> plane(new Zy::Plane(Zy::String(u"Slab"), origin, normal));
        plane->setRms(r.rms);
        plane->setThickness(r.thickness);
        made = plane.get();
    } else if (kind == Zy::ClassNames::Plane) {
        // This fit takes its points through ref, so marked stays empty for planes.
        Zy::SmartPtr<Zy::Plane> plane = Zy::PlaneFit::createFitTo(ref.get());
        if (!plane)
            return fail(QStringLiteral("Identify planes: the marked points carry no plane."));
        Zy::AllocMain lock(true);
        // The fit is in the workspace's frame; the plane lives in the scan's.
        Zy::Mat4d<double> toScan = scan->calcTrafoToRoot();
        try {
            toScan.invert();
        } catch (const std::exception &) {
            // fail takes the model lock, so this one has to go first.
            lock.release();
            return fail(QStringLiteral("Identify planes: the scan's placement cannot be undone."));
        }
        plane->adjustGlobalParamsToTrafo(toScan);
        made = plane.get();
    } else {
        // Kinds without a branch above end here, with their key in the message.
        return fail(QStringLiteral("Identifying objects of the kind \"%1\" is not available.")
                        .arg(Zy::ClassNames::key(kind).toQString()));
    }
    // Taken again for the insertion, now that the fit is done.
    Zy::AllocMain lock(true);
    // Named before it is added, so that MakeNameUnique has the final name to compare with those of
    // its siblings.
    Zy::setAutomaticName(*made, true);
    if (!scan->addChild(made.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent))
        return nullptr;
    if (Zy::ModelContext *ctx = root->getContext())
        ctx->setModified(true);
    return made;
}

bool QuickviewIdentifyObjectsHandler::isSphereTarget(const Zy::SphereFit::Result &sphere,
                                                     const Zy::PlaneFit::Result &plane,
                                                     const std::vector<Zy::Vec3d<double>> &points)
{
    // The allowed rms grows with the radius, so large and small spheres are held to the same
    // relative accuracy. Rejecting an empty list here also keeps the division for the centroid
    // from being by zero.
    if (!sphere.ok || points.empty() || sphere.rms > kSphereRmsRatio * sphere.radius)
        return false;
    // Clearly curved: a plane fits the points markedly worse.
    if (plane.ok && !(sphere.rms < 0.5 * plane.rms))
        return false;
    // The cap faces the scanner (at the origin): the centre lies behind it.
    Zy::Vec3d<double> centroid(0, 0, 0);
    for (const auto &p : points)
        centroid = centroid + p;
    centroid = centroid * (1.0 / double(points.size()));
    // For a sphere of radius 0.1 centred 5 from the scanner, the visible cap's centroid lies
    // between 4.9 and 5, nearer than the centre, and passes. A hollow of the same shape has its
    // centroid beyond the centre and fails.
    return sphere.centre.length() > centroid.length();
}

bool QuickviewIdentifyObjectsHandler::takeSelection(OglViewer &, const Zy::SmartPtr<Zy::PtSelectionBase> &selection)
{
    Zy::String kindKey, parameters;
    if (Zy::AppInterface *app = Zy::AppInterface::the()) {
        // Held just while the two settings are read, since identify takes the model lock itself.
        Zy::AllocMain lock(true);
        kindKey = app->textAttr(119);
        parameters = app->textAttr(120);
    }
    // A failed attempt stores null, so the object of an earlier success is forgotten.
    m_last = identify(selection, Zy::ClassNames::token(kindKey), parameters);
    return m_last != nullptr;
}

// ---- measuring a line

Zy::MeasureObject *QuickviewMeasureLineHandler::lastMeasureObject() const
{
    return Zy::classCast<Zy::MeasureObject>(m_last.get());
}

bool QuickviewMeasureLineHandler::takeSelection(OglViewer &, const Zy::SmartPtr<Zy::PtSelectionBase> &selection)
{
    auto *clicked = Zy::classCast<Zy::LineSelection>(selection.get());
    // Anything other than a line selection cannot be measured and is refused.
    if (!clicked)
        return false;
    Zy::AllocMain lock(true);
    // The measurement gets a line of its own with the clicked polygon copied into it, so it does
    // not share the selection object.
    Zy::SmartPtr<Zy::MeasureLine> line(new Zy::MeasureLine(clicked->getScanDataInterf()));
    line->setPolygon(clicked->getPolygon(), true);
    line->validate();
    Zy::SmartPtr<Zy::MeasureObject> m = Zy::MeasureObject::create(line.get());
    // On failure m_last is left alone and still names the previous measurement.
    if (!m || !m->attachToModel())
        return false;
    if (Zy::RootObject *root = m->getRootObject(); root && root->getContext())
        root->getContext()->setModified(true);
    m_last = m.get();
    // The script is written without the model lock; m keeps the measurement alive meanwhile.
    lock.release();
    if (Zy::Models::isLogOn())
        Zy::ZyScriptWriter::writeMeasureObjectScript(m.get());
    return true;
}

// ---- the pipe fit

Zy::Pipe *QuickviewSelectPipeHandler::lastPipe() const
{
    return Zy::classCast<Zy::Pipe>(m_last.get());
}

bool QuickviewSelectPipeHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    // Taken here so that the line handler does not end the shape early: two quick clicks must not
    // finish it before there are four points.
    if (e.type == InputEvent::DoubleClick)
        return true; // four single clicks make the lines
    // The line handler adds the clicked point first, so the test below already sees it. Over four
    // presses the shape has 2, 3, 4 and then 5 points.
    const bool taken = QuickviewLineSelectionHandler::handleEvent(viewer, e);
    // Four clicked points and the floating one.
    if (e.type == InputEvent::Press && m_active && m_shape.size() == 5) {
        // Without the floating point exactly the four clicked ones are left; finish then clears
        // the shape, and the next press starts a new pipe.
        m_shape.pop_back();
        finish(viewer);
    }
    return taken;
}

bool QuickviewSelectPipeHandler::takeSelection(OglViewer &, const Zy::SmartPtr<Zy::PtSelectionBase> &selection)
{
    auto *clicked = Zy::classCast<Zy::LineSelection>(selection.get());
    Zy::ScanDataInterf *data = clicked ? clicked->getScanDataInterf() : nullptr;
    Zy::PointSet *points = data ? data->getPointSet() : nullptr;
    Zy::PtSetObject *scan = data ? data->getContainer() : nullptr;
    Zy::RootObject *root = nullptr;
    Zy::SmartPtr<Zy::PolySelection> area;
    std::array<QPoint, 4> corners;
    QPoint a0, a1, b0, b1;
    {
        // Covers the lookup and the building of the area; the selection and the fit that follow
        // run without it.
        Zy::AllocMain lock(true);
        root = scan ? scan->getRootObject() : nullptr;
        if (!points || !root)
            return false;
        root->clearExceptions();
        const Zy::Point2dSet &p = clicked->getPolygon();
        // Two points per line are needed. Neighbouring clicks in the same cell are merged by
        // selectionPoints, so fewer may arrive; area then stays null and the failure is reported
        // at the end.
        if (p.size() == 4) {
            // The first two clicks are the ends of one line, the last two those of the other.
            a0 = QPoint(p[0].x, p[0].y), a1 = QPoint(p[1].x, p[1].y), b0 = QPoint(p[2].x, p[2].y),
            b1 = QPoint(p[3].x, p[3].y);
            if (Zy::PipeDetector::pipeCorners(a0, a1, b0, b1, points->sizeCols(), points->sizeRows(), corners)) {
                area = new Zy::PolySelection(data);
                Zy::Point2dSet polygon;
                // The corners are narrowed to 16 bits, which relies on pipeCorners keeping them
                // inside the grid size it was given.
                for (const QPoint &c : corners)
                    polygon.push_back({std::uint16_t(c.x()), std::uint16_t(c.y())});
                area->setPolygon(polygon, true);
                area->selectionDataChanged();
            }
        }
    }
    Zy::SmartPtr<Zy::Pipe> pipe;
    if (area) {
        // The area between the lines becomes the application's selection before the fit, so it
        // stays selected even if no pipe is found.
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->select(Zy::SmartPtr<Zy::PtSelectionBase>(area.get()));
        pipe = Zy::PipeDetector::fitToLines(points, area.get(), a0, a1, b0, b1);
    }
    Zy::AllocMain lock(true);
    // Unusable lines, a failed fit and a refused insertion all end in this one report. root is not
    // null here, as the first block returned otherwise.
    if (!pipe || !scan->addChild(pipe.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent)) {
        root->addException(new Zy::ObjectFitException(26, Zy::String(u"Pipe fit: the lines give no pipe.")));
        lock.release();
        root->reportExceptions();
        return false;
    }
    if (Zy::ModelContext *ctx = root->getContext())
        ctx->setModified(true);
    m_last = pipe.get();
    lock.release();
    // Reported after success as well, so that exceptions the fit may have left at the root are
    // shown; as on failure, the model lock is released first.
    root->reportExceptions();
    return true;
}

// ---- the intersection point of a plane

QuickviewIntersectionPtHandler::QuickviewIntersectionPtHandler(Zy::Plane *plane, int id)
    : EventHandler(id), m_plane(plane)
{
}

QuickviewIntersectionPtHandler::~QuickviewIntersectionPtHandler() = default;

bool QuickviewIntersectionPtHandler::intersect(const Vec3d &o, const Vec3d &d, const Vec3d &p, const Vec3d &n,
                                               Vec3d &out)
{
    // A point o + d * t lies on the plane when (o + d * t - p) · n = 0, which gives t = (p - o) ·
    // n / (d · n). From the origin along (2, 0, 0) to a plane through (5, 0, 0) with normal (1, 0,
    // 0), t is 10 / 4 * 1 = 2.5 and the hit is (5, 0, 0).
    const double along = d.dot(n);
    // A ray nearly parallel to the plane would divide by almost zero. The limit scales with both
    // lengths, as d and n need not be unit vectors.
    if (std::abs(along) < 1e-12 * std::max(1.0, d.norm() * n.norm()))
        return false;
    const double t = (p - o).dot(n) / along;
    // A t of 0 or less means the plane is at or behind the start of the ray; the negated test
    // rejects NaN too.
    if (!(t > 0) || !std::isfinite(t))
        return false;
    out = o + d * t;
    return true;
}

bool QuickviewIntersectionPtHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if (e.type != InputEvent::Press || e.button != Qt::LeftButton)
        return false;
    // The click is still taken when nothing can be made of it, so it does not go on to do
    // something else; the same holds for the early returns below.
    if (!m_plane)
        return true;
    Vec3d dir;
    std::shared_ptr<_3SkySphere> sphere;
    {
        // The lock ends with the direction computed; sphere is a shared pointer and stays valid
        // afterwards.
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        sphere = viewer.getRoot() ? _3SkySphere::find(*viewer.getRoot()) : nullptr;
        auto cam = viewer.getCamera();
        if (!sphere || !cam)
            return true;
        dir = sphere->directionAt(*cam, e.pos.x() + 0.5, e.pos.y() + 0.5, std::max(1, viewer.getViewSizeX()),
                                  std::max(1, viewer.getViewSizeY()));
    }
    const auto *scan = static_cast<const Zy::PtSetObject *>(sphere->scanObject());
    Vec3d hit;
    {
        // This block ends before addReferencePoint is called, because that takes the model lock
        // itself.
        Zy::AllocMain lock(true);
        if (!scan)
            return true;
        // The ray from the scanner, in the workspace's frame.
        const Zy::Mat4d<double> toRoot = scan->calcTrafoToRoot();
        const Zy::Vec3d<double> o = Zy::transformPoint(toRoot, Zy::Vec3d<double>(0, 0, 0));
        // Transforms the tip of the direction as a point. Subtracting the transformed origin below
        // cancels the translation and leaves the direction turned into the workspace's frame.
        const Zy::Vec3d<double> t = Zy::transformPoint(toRoot, Zy::Vec3d<double>(dir.x(), dir.y(), dir.z()));
        double po[3], pn[3];
        // The plane's point and normal come in the same frame as the ray, wherever the plane sits
        // in the tree.
        m_plane->inRootFrame(po, pn);
        if (!intersect(Vec3d(o.x, o.y, o.z), Vec3d(t.x - o.x, t.y - o.y, t.z - o.z), Vec3d(po[0], po[1], po[2]),
                       Vec3d(pn[0], pn[1], pn[2]), hit))
            return true;
    }
    // The hit is already in workspace coordinates, and with no parent given the point goes under
    // the root. Only points really added are counted.
    if (SetReferencePointHandler::addReferencePoint(hit, QStringLiteral("Intersection Point")))
        ++m_made;
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
