/*
 * Fits shapes to selected scan points, deletes such points, and searches scans or selections for
 * spheres and planes. The three commands share one path: scan and selection are looked up under
 * the model lock (AllocMain), the selection is turned into cell ranges, and the slow work runs on
 * a thread of its own behind a progress window, without that lock. Fits and searches take the
 * points' own lock inside that thread. Fits come back as a Made, an object or a reason for its
 * absence, and searches as plain results. Objects are added to the scan only after the model lock
 * is held again.
 */
#include "view2d/PointSelectionCommands.h"

#include "frame/AppLayouter.h"
#include "view2d/App2dView.h"

#include <zylib/algo/PipeFit.h>
#include <zylib/algo/PlaneFit.h>
#include <zylib/algo/PointFit.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/algo/TargetFit.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Droplet.h>
#include <zylib/model/Exception.h>
#include <zylib/model/Line.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Plane.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ProgressBar.h>

#include <Eigen/Dense>

#include <QGuiApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

using Zy::SmartPtr;

namespace Commands {

// References among the context objects come first, and the first usable one wins; the current
// point selection is the fallback. An empty result, with a null scan, means that nothing usable is
// selected, and callers test for that.
SelectedScanPoints selectedScanPoints(Zy::StateContext *state)
{
    SelectedScanPoints out;
    if (!state)
        return out;
    // Writes to `out` only once the data, the points and the container are all there, so scan and
    // selection are set together or not at all. Callers rely on this when they use the selection
    // after testing only the scan.
    auto take = [&](Zy::PtSelectionBase *sel) {
        Zy::ScanDataInterf *data = sel ? sel->getScanDataInterf() : nullptr;
        if (!data || !data->getPointSet() || !data->getContainer())
            return false;
        out.scan = data->getContainer();
        out.selection = sel;
        return true;
    };
    // Objects of other kinds, and references whose points are not there, are passed over, so a
    // later reference can still be taken.
    for (const auto &o : state->getContextObjects())
        if (auto *ref = Zy::classCast<Zy::PtReference>(o.get()); ref && take(ref->getSelectionData()))
            return out;
    // The answer is not needed: a refusal leaves `out` empty, which is the result for no
    // selection.
    take(Zy::AppInterface::currentPointSelection(state->getModel()).get());
    return out;
}

namespace {

// Enabled while the selected points are there for this thread (not being
// loaded or recorded).
int pointsAccessibility(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    const SelectedScanPoints src = selectedScanPoints(state);
    Zy::PointSet *points = src.scan ? src.scan->getPointSet() : nullptr;
    // A null scan gives null points, so an empty selection ends as Disabled as well.
    return points && points->isAvailableToThread() ? Zy::Enabled : Zy::Disabled;
}

// The points of `cells` in the scan's frame, with their reflectance (0 for
// a scan without). Caller holds the points' read lock.
void readCellPoints(const Zy::PointSet &set, const Zy::SelectedColumns &cells, std::vector<Zy::Vec3d<double>> &points,
                    std::vector<double> &reflectance)
{
    // Each point gets a reflectance entry even when the scan has none, so that index i means the
    // same point in both vectors. The contrast fit depends on that.
    const bool withReflectance = set.hasField(Zy::FieldIntensity);
    // The cell count is an upper bound, since cells without a point are skipped below.
    points.reserve(cells.cellCount());
    reflectance.reserve(cells.cellCount());
    // Columns and rows are cut to the grid. With 4 columns, a selection of columns -2 to 5 reads
    // columns 0 to 3.
    for (int c = std::max(0, cells.firstColumn()); c <= std::min(cells.lastColumn(), set.sizeCols() - 1); ++c)
        for (const auto &[first, last] : cells.ranges(c))
            for (int r = std::max(0, first); r <= std::min(last, set.sizeRows() - 1); ++r) {
                if (!set.isPoint(c, r))
                    continue;
                const Zy::ScanPt p = set.getScanPt(c, r);
                points.emplace_back(p.x, p.y, p.z);
                reflectance.push_back(withReflectance ? double(set.intensity(std::uint32_t(c))[r]) : 0.0);
            }
}

// Turns `v` to point toward the scanner (the origin of the scan's frame)
// from `at`.
Zy::Vec3d<double> towardScanner(Zy::Vec3d<double> v, const Zy::Vec3d<double> &at)
{
    // `at` is also the direction from the scanner to the point, so a positive product means that v
    // points away. For at = (0, 0, 5) and v = (0, 0, 1) the product is 5 and v becomes (0, 0, -1).
    // A product of 0 leaves v as it is.
    return v.dot(at) > 0 ? v * -1.0 : v;
}

// The outcome of one fit, passed from the fitting thread to the caller. Success is judged by
// `object` alone. The reason points to a string literal, so nobody owns or frees it.
struct Made {
    SmartPtr<Zy::Object> object;
    const char16_t *why = nullptr; // when nothing was made
};

// Fits with a free radius first. For `usualRadius` that result then picks the nearest default
// radius and serves as the starting point of a second fit with the radius held to it. Without
// default radii the free fit stands.
Made fitSphere(const std::vector<Zy::Vec3d<double>> &pts, bool usualRadius)
{
    Zy::SphereFit::Result r = Zy::SphereFit::fitRobust(pts);
    if (r.ok && usualRadius) {
        // The placed target nearest in size to what the points say.
        const std::vector<double> radii = Zy::SphereFit::getDefaultRadius();
        if (!radii.empty()) {
            const double free = r.radius;
            // Compares distances from the free radius. With defaults of 0.05 and 0.1 and a free
            // radius of 0.07 the distances are 0.02 and 0.03, so 0.05 is taken. The list must not
            // be empty, as the result is dereferenced at once.
            const double radius = *std::min_element(radii.begin(), radii.end(), [free](double a, double b) {
                return std::fabs(a - free) < std::fabs(b - free);
            });
            // The old result is read during the call and replaced only when it returns. A failed
            // second fit therefore fails the whole, and the free fit is not used in its place.
            r = Zy::SphereFit::fitRobust(pts, radius, &r);
        }
    }
    if (!r.ok)
        return {nullptr, u"Sphere: the selected points carry no sphere."};
    SmartPtr<Zy::Sphere> sphere(new Zy::Sphere);
    sphere->setName(Zy::String(u"Sphere"));
    sphere->set(r.centre, r.radius);
    sphere->setFitQuality(r.rms, r.numPoints);
    return {SmartPtr<Zy::Object>(sphere.get())};
}

Made fitPlane(const std::vector<Zy::Vec3d<double>> &pts)
{
    const Zy::PlaneFit::Result r = Zy::PlaneFit::fitRobust(pts);
    // Three points are the fewest that can span a plane.
    if (!r.ok || int(pts.size()) < 3)
        return {nullptr, u"Plane: the selected points do not span a plane."};
    // A plane has two opposite normals that describe it equally well; turning the normal to the
    // scanner makes the side it faces predictable.
    const Zy::Vec3d<double> n = towardScanner(r.normal, r.centroid);
    const double origin[3] = {r.centroid.x, r.centroid.y, r.centroid.z}, normal[3] = {n.x, n.y, n.z};
    SmartPtr<Zy::Plane> plane(new Zy::Plane(Zy::String(u"Plane"), origin, normal));
    plane->setBorder(r.border);
    plane->setRms(r.rms);
    return {SmartPtr<Zy::Object>(plane.get())};
}

// Works on the point set itself and not on a list of read points, because the plane grows from the
// seed into neighbouring cells that were not selected.
Made expandPlane(const Zy::PointSet &set, const Zy::SelectedColumns &seed)
{
    // Checked here because execute sends this kind off before its own test for an empty list of
    // points.
    if (seed.isEmpty())
        return {nullptr, u"Expand Plane: no scan points are selected."};
    const Zy::PlaneFit::Grown g = Zy::PlaneFit::grow(set, seed);
    if (!g.plane.ok)
        return {nullptr, u"Expand Plane: the selected points do not span a plane."};
    const double origin[3] = {g.plane.centroid.x, g.plane.centroid.y, g.plane.centroid.z},
                 normal[3] = {g.plane.normal.x, g.plane.normal.y, g.plane.normal.z};
    SmartPtr<Zy::Plane> plane(new Zy::Plane(Zy::String(u"Plane"), origin, normal));
    plane->setBorder(g.plane.border);
    plane->setRms(g.plane.rms);
    return {SmartPtr<Zy::Object>(plane.get())};
}

// The result is a Plane object that carries a thickness; there is no object type of its own for a
// slab.
Made fitSlab(const std::vector<Zy::Vec3d<double>> &pts)
{
    const Zy::TargetFit::Result r = Zy::TargetFit::fitSlab(pts);
    if (!r.ok)
        return {nullptr, u"Slab: the selected points do not lie on two parallel faces."};
    const Zy::Vec3d<double> n = towardScanner(r.normal, r.centre);
    const double origin[3] = {r.centre.x, r.centre.y, r.centre.z}, normal[3] = {n.x, n.y, n.z};
    SmartPtr<Zy::Plane> slab(new Zy::Plane(Zy::String(u"Slab"), origin, normal));
    slab->setRms(r.rms);
    slab->setThickness(r.thickness);
    return {SmartPtr<Zy::Object>(slab.get())};
}

// One function for both kinds of point. The reflectance is read only for the contrast mean and
// must run parallel to pts.
Made fitPoint(const std::vector<Zy::Vec3d<double>> &pts, const std::vector<double> &reflectance, bool contrast)
{
    const Zy::PointFit::Result r =
        contrast ? Zy::PointFit::contrastMean(pts, reflectance) : Zy::PointFit::mean(pts);
    if (!r.ok)
        return {nullptr, contrast ? u"Contrast Mean Point: the selected points show no contrast."
                                  : u"Mean Point: no scan points are selected."};
    SmartPtr<Zy::ReferencePoint> point(new Zy::ReferencePoint(
        Zy::String(contrast ? u"Contrast Mean Point" : u"Mean Point"), r.point.x, r.point.y, r.point.z));
    return {SmartPtr<Zy::Object>(point.get())};
}

// Start and end both come from the fit, so the line is as long as the fit makes it and is not
// measured again here.
Made fitLine(const std::vector<Zy::Vec3d<double>> &pts)
{
    const Zy::LineFit::Result r = Zy::LineFit::fitRobust(pts);
    if (!r.ok)
        return {nullptr, u"Line: the selected points lie in one spot."};
    SmartPtr<Zy::Line> line(new Zy::Line(Zy::String(u"Line"), r.start, r.end));
    return {SmartPtr<Zy::Object>(line.get())};
}

// Runs in four steps: guess a cylinder, fit it, drop the points far from its surface and fit
// again, then measure the length along the axis. The points are taken by value because the third
// step erases from them.
Made fitPipe(std::vector<Zy::Vec3d<double>> pts)
{
    // First guess: the axis along the points' main direction, behind their
    // middle (a scanner sees the front half, whose middle lies about 2/pi
    // of the radius before the axis), the radius half their width across.
    const Zy::LineFit::Result line = Zy::LineFit::fit(pts);
    if (!line.ok || pts.size() < 10)
        return {nullptr, u"Pipe: the selected points carry no pipe."};
    const Zy::Vec3d<double> mid = (line.start + line.end) * 0.5;
    double across = 0;
    // Taking away the part of v along the line leaves its distance from the line; the largest such
    // distance becomes the first radius. The subtraction is right only for a direction of unit
    // length.
    for (const auto &p : pts) {
        const Zy::Vec3d<double> v = p - mid;
        across = std::max(across, (v - line.direction * v.dot(line.direction)).length());
    }
    // The part of mid at right angles to the axis points from the scanner toward the pipe, so
    // moving along it goes behind the visible surface.
    Zy::Vec3d<double> away = mid - line.direction * mid.dot(line.direction);
    // If the line runs through the scanner itself, no side is farther away and normalize fails.
    // Points exactly on one line have no width, which leaves no radius to start from.
    if (!away.normalize() || !(across > 0))
        return {nullptr, u"Pipe: the selected points carry no pipe."};
    // 0.64 is 2/pi rounded. A half width of 0.1 puts the first axis 0.064 behind the middle of the
    // points, with a radius of 0.1.
    Zy::PipeFitSVD::Cylinder c{mid + away * (across * 0.64), line.direction, across};
    double rms = 0;
    // `c` goes in as the guess and comes back as the fitted cylinder, which the steps below read.
    if (!Zy::PipeFitSVD::fit(pts, c, &rms))
        return {nullptr, u"Pipe: the selected points carry no pipe."};
    // Background points caught by the selection go, and the pipe is fitted again.
    const double limit = std::max(3 * rms, 0.002);
    // The projections below need a unit axis, so a copy is normalized and the one in `c` stays as
    // fitted.
    Zy::Vec3d<double> axis = c.axis;
    axis.normalize();
    std::erase_if(pts, [&](const Zy::Vec3d<double> &p) {
        const Zy::Vec3d<double> v = p - c.point;
        // Distance from the axis less the radius is the distance from the surface, and it counts
        // the same inside and outside.
        return std::fabs((v - axis * v.dot(axis)).length() - c.radius) > limit;
    });
    // The minimum is tested again because the erasing may have left too few points. The second fit
    // starts from the first one's cylinder, not from the rough guess.
    if (pts.size() < 10 || !Zy::PipeFitSVD::fit(pts, c, &rms))
        return {nullptr, u"Pipe: the selected points carry no pipe."};
    axis = c.axis;
    axis.normalize();
    double lo = 0, hi = 0;
    // c.point may lie outside the stretch the points cover, so the first point has to set both
    // ends. For values from 2 to 5, starting from 0 would give a range of 0 to 5.
    bool first = true;
    for (const auto &p : pts) {
        const double t = (p - c.point).dot(axis);
        lo = first ? t : std::min(lo, t);
        hi = first ? t : std::max(hi, t);
        first = false;
    }
    SmartPtr<Zy::Pipe> pipe(new Zy::Pipe);
    pipe->setName(Zy::String(u"Pipe"));
    pipe->setAxis(axis);
    pipe->setRadius(c.radius);
    // Moves the position along the axis to the middle of the points: a range of 2 to 5 gives an
    // offset of 3.5 and a length of 3.
    pipe->setPosition(c.point + axis * ((lo + hi) / 2));
    pipe->setLength(hi - lo);
    return {SmartPtr<Zy::Object>(pipe.get())};
}

Made fitDrop(const std::vector<Zy::Vec3d<double>> &pts)
{
    // The stain lies in its surface: the plane of its points, and in that
    // plane the main direction of the points as its long axis.
    const Zy::PlaneFit::Result plane = Zy::PlaneFit::fitRobust(pts);
    if (!plane.ok || int(pts.size()) < 3)
        return {nullptr, u"Drop: the selected points do not lie on a surface."};
    const Zy::Vec3d<double> n = towardScanner(plane.normal, plane.centroid);
    // Any direction in the plane will do for u, but the helper axis must not be close to the
    // normal. For n = (1, 0, 0) the cross product with the x axis is zero, so the y axis is used
    // once |n.x| reaches 0.9.
    Zy::Vec3d<double> u = std::fabs(n.x) < 0.9 ? Zy::Vec3d<double>(1, 0, 0).cross(n) : Zy::Vec3d<double>(0, 1, 0).cross(n);
    u.normalize();
    // n and u are unit vectors at right angles, so v has unit length without being normalized.
    const Zy::Vec3d<double> v = n.cross(u);
    // A plain sum of products, not divided by the number of points: the scale changes the
    // eigenvalues but not the directions, and only a direction is used.
    Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
    for (const auto &p : pts) {
        const Eigen::Vector2d d((p - plane.centroid).dot(u), (p - plane.centroid).dot(v));
        cov += d * d.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(cov);
    // Eigen sorts the eigenvalues of a self-adjoint matrix in increasing order, so column 1 is the
    // direction of the greatest spread.
    const Eigen::Vector2d major = solver.eigenvectors().col(1);
    const Zy::Vec3d<double> dir = u * major.x() + v * major.y();
    const Zy::Vec3d<double> side = n.cross(dir);
    // Both ranges start at 0, which is the centroid, so the centroid is inside them in any case.
    // No flag for the first point is needed, unlike in fitPipe.
    double lo = 0, hi = 0, left = 0, right = 0;
    for (const auto &p : pts) {
        const Zy::Vec3d<double> d = p - plane.centroid;
        lo = std::min(lo, d.dot(dir));
        hi = std::max(hi, d.dot(dir));
        left = std::min(left, d.dot(side));
        right = std::max(right, d.dot(side));
    }
    // The centroid leans toward where the points are dense; the drop's centre is the middle of its
    // extent. A range of -1 to 3 along dir moves the centre by 1 and gives a length of 4.
    const Zy::Vec3d<double> centre = plane.centroid + dir * ((lo + hi) / 2) + side * ((left + right) / 2);
    SmartPtr<Zy::Droplet> drop(new Zy::Droplet);
    drop->setName(Zy::String(u"Drop"));
    if (!drop->set(centre, dir, n, hi - lo, right - left))
        return {nullptr, u"Drop: the selected points have no extent."};
    return {SmartPtr<Zy::Object>(drop.get())};
}

// Called with the model lock held. The entry is added under the lock, which is then let go while
// the reports are shown and taken again on return, so the caller still holds it. Without a root
// the report is dropped.
void report(Zy::AllocMain &lock, Zy::RootObject *root, int code, const Zy::String &why)
{
    if (!root)
        return;
    root->addException(new Zy::ObjectFitException(code, why));
    Zy::ReleaseAllocMain released(lock);
    root->reportExceptions();
}

} // namespace

// ---- the fits

PointSelectionCommand_Fit::PointSelectionCommand_Fit(const Zy::String &name, Kind kind)
    : Zy::Command(name, Zy::getResourceModule()), m_kind(kind)
{
    m_input.addInputKind(39);
    m_input.addInputKind(34);
}

// The general rules of the base class go first, and their NotAvailable stands. Otherwise the state
// of the points alone decides, in place of what the base class answered.
void PointSelectionCommand_Fit::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    accessibility = pointsAccessibility(state);
}

// Prepares under the model lock, fits without it, and takes it back to add the result. Returns the
// new object, or null when the fit was cancelled or failed and the user has been told.
SmartPtr<Zy::BaseNode> PointSelectionCommand_Fit::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    const SelectedScanPoints src = selectedScanPoints(state);
    if (!src.scan)
        return Command::execute(state);
    Zy::RootObject *root = src.scan->getRootObject();
    // The selected cells are worked out here, where the selection lives;
    // the points are read and fitted on a thread of their own, without the
    // model lock, behind a progress window with Cancel.
    const SmartPtr<Zy::PointSet> set(src.scan->getPointSet());
    // Without points or a selection this is an empty set of cells, which the fit answers with a
    // reason.
    const Zy::SelectedColumns cells =
        set && src.selection ? src.selection->selectedColumns(set->sizeCols(), set->sizeRows()) : Zy::SelectedColumns();
    // Indexed by m_kind, so the order must follow the values of Kind. Both sphere kinds share one
    // name, which is why it appears twice. A new kind needs an entry at its own position.
    static const char16_t *const names[] = {u"Sphere", u"Sphere",      u"Plane",
                                            u"Expand Plane", u"Slab", u"Mean Point",
                                            u"Contrast Mean Point", u"Line", u"Pipe",
                                            u"Drop"};
    const Zy::String name(names[m_kind]);
    bool cancelled = false;
    Made made;
    {
        // The lock is let go for as long as this block lasts and is back before the result is
        // added below. Holding it would block other work on the model during a long fit.
        Zy::ReleaseAllocMain released(lock);
        made = Zy::runShowingProgress(
            Zy::String(u"Fitting ") + name, Zy::frameworkMainWindow(),
            [&](const Zy::ProgressFn &) -> Made {
                // Taken and left on this thread.
                Zy::PtDataAccessLock dataLock(set.get(), Zy::PtDataAccessLock::TryWithTimeout, 5.0);
                if (!set || !dataLock.isLocked())
                    return {nullptr, u"The scan's points are in use; try again when they are free."};
                if (m_kind == ExpandPlane)
                    return expandPlane(*set, cells);
                std::vector<Zy::Vec3d<double>> pts;
                std::vector<double> reflectance;
                readCellPoints(*set, cells, pts, reflectance);
                // Reached also when cells are selected but none of them holds a point.
                if (pts.empty())
                    return {nullptr, u"No scan points are selected."};
                switch (m_kind) {
                case Sphere: return fitSphere(pts, false);
                case SphereRadius: return fitSphere(pts, true);
                case Plane: return fitPlane(pts);
                // Already handled above, before the points were read; the case is listed so that
                // the switch names each kind.
                case ExpandPlane: break;
                case Slab: return fitSlab(pts);
                case MeanPoint: return fitPoint(pts, reflectance, false);
                case ContrastMeanPoint: return fitPoint(pts, reflectance, true);
                case Line: return fitLine(pts);
                case Pipe: return fitPipe(pts);
                case Drop: return fitDrop(pts);
                }
                // Neither an object nor a reason: the caller then falls back on its general text.
                return {};
            },
            &cancelled);
    }
    // Tested before the result, so that a fit which ended just ahead of the cancel is not added
    // after all.
    if (cancelled) {
        // What the fit made (if it ended first) goes unused.
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->setStatusText(name + Zy::String(u": cancelled; nothing was added."));
        return nullptr;
    }
    if (!made.object) {
        report(lock, root, Zy::RC_MISSING_ARGUMENT, Zy::String(made.why ? made.why : u"Nothing was fitted."));
        return nullptr;
    }
    // The points are in the scanner's frame, which is the scan's own.
    if (!src.scan->addChild(made.object.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent))
        return Command::execute(state);
    // `state` cannot be null here: a null state yields no scan, and that case has returned above.
    if (Zy::ModelContext *model = state->getModel())
        model->setModified(true);
    return SmartPtr<Zy::BaseNode>(made.object.get());
}

// ---- deleting the selected points

PtSetObjectCommand_DeleteScanPoints::PtSetObjectCommand_DeleteScanPoints(const Zy::String &name)
    : Zy::Command(name, Zy::getResourceModule())
{
    m_input.addInputKind(39);
    m_input.addInputKind(34);
}

// Follows the same two steps as the fit command, so points that are being loaded or recorded
// cannot be deleted.
void PtSetObjectCommand_DeleteScanPoints::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    accessibility = pointsAccessibility(state);
}

// Asks first, then works out the cells, deletes on a thread of its own, and sorts out the result
// by its error code. Returns the scan when points were deleted and null when nothing was.
SmartPtr<Zy::BaseNode> PtSetObjectCommand_DeleteScanPoints::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    const SelectedScanPoints src = selectedScanPoints(state);
    // Null both for no selection and for a scan without points. The reference keeps the points
    // alive through the question and the deletion, both of which run without the model lock.
    SmartPtr<Zy::PointSet> points(src.scan ? src.scan->getPointSet() : nullptr);
    if (!points)
        return Command::execute(state);
    Zy::RootObject *root = src.scan->getRootObject();
    // Name and path are copied while the lock is held, since the question and the worker use them
    // without it.
    const Zy::String scanName = src.scan->getName();
    const std::string path = src.scan->getFilePath().toUtf8();
    {
        // The question may stay open for long, so the model lock is not held meanwhile.
        Zy::ReleaseAllocMain released(lock);
        // The workspace keeps a scan's file path, not its points: a scan
        // without a file loses them in memory only.
        const QString question =
            (path.empty() ? QStringLiteral("Delete the selected scan points of \"%1\"?\n\nThe scan has no file: they "
                                           "are removed from the scan in memory only; this cannot be undone.")
                          : QStringLiteral("Delete the selected scan points of \"%1\"?\n\nThey are removed from the "
                                           "scan file too; this cannot be undone."))
                .arg(scanName.toQString());
        // The second button, No, is the default, so a hasty Enter deletes nothing. Any answer
        // other than Yes ends the command.
        if (Zy::SyncMessageBoxUserDecide(Zy::String(question), Zy::MB_YESNO | Zy::MB_ICONQUESTION | Zy::MB_DEFBUTTON2)
            != Zy::IDYES)
            return nullptr;
    }
    // Worked out only after the answer, with the lock held again. The selection is there whenever
    // the scan is, since selectedScanPoints sets both together.
    const Zy::SelectedColumns cells = src.selection->selectedColumns(points->sizeCols(), points->sizeRows());
    // Emptied and written on a thread of its own behind a progress window
    // with Cancel: a cancelled or failed write puts the points back and
    // leaves the file as it was.
    std::size_t deleted = 0;
    // 0 stands for no error. The exception is turned into a code and a text here, so that the
    // cases below run after the lock is back.
    int code = 0;
    QString failure;
    {
        Zy::ReleaseAllocMain released(lock);
        try {
            deleted = Zy::runShowingProgress(
                Zy::String(u"Deleting scan points of ") + scanName, Zy::frameworkMainWindow(),
                [&](const Zy::ProgressFn &progress) { return Zy::deleteScanPoints(*points, cells, path, progress); });
        } catch (const Zy::FileError &e) {
            code = e.code();
            failure = QString::fromStdString(e.what());
        }
    }
    // The views of the scan draw it anew (also after a cancel: they may
    // have drawn it without the points meanwhile).
    auto redraw = [&] {
        std::vector<Zy::BaseViewer *> viewers = Zy::BaseViewer::getViewerList();
        Zy::ReleaseAllocMain released(lock);
        for (Zy::BaseViewer *v : viewers) {
            // Scan views are matched by the point set they show, 3D views by the scan object,
            // since that is what each of them holds.
            if (auto *scanView = Zy::classCast<CAppView>(v); scanView && scanView->shownPointSet() == points.get())
                scanView->invalidateView();
            else if (auto *view3d = Zy::classCast<Zy::Base3dViewer>(v); view3d && view3d->getObject() == src.scan.get())
                view3d->invalidateView(nullptr, src.scan.get());
        }
    };
    if (code == Zy::FileCode::Cancelled) {
        // Decided by the work, not by the button: a write that was through
        // when Cancel came stands.
        redraw();
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->setStatusText(Zy::String(u"Delete Scan Points: cancelled; nothing was deleted."));
        return nullptr;
    }
    // Keeps its own code, so that points in use are not reported as a failed write; the remaining
    // errors become RC_WRITE_FAILED with the text of the exception.
    if (code == Zy::RC_POINT_LOCK_FAILED) {
        redraw();
        report(lock, root, code, Zy::String(failure));
        return nullptr;
    }
    if (code != 0) {
        redraw();
        report(lock, root, Zy::RC_WRITE_FAILED,
               Zy::String(QStringLiteral("No scan points were deleted: %1").arg(failure)));
        return nullptr;
    }
    // The selected cells held no points: nothing has changed, so there is nothing to redraw.
    if (deleted == 0)
        return nullptr;
    redraw();
    return SmartPtr<Zy::BaseNode>(src.scan.get());
}

// ---- finding the placed spheres

namespace {

// The scan a search works on and the selected cells of a point reference
// (null: the whole scan). Model lock held.
SelectedScanPoints searchTargetOf(Zy::Object *obj)
{
    // Stays empty for other objects and for a reference without usable data; a broken reference
    // must not turn into a search of the whole scan. Unlike selectedScanPoints, this does not ask
    // for loaded points, because the search can load them.
    SelectedScanPoints t;
    if (auto *scan = Zy::classCast<Zy::PtSetObject>(obj)) {
        t.scan = scan;
    } else if (auto *ref = Zy::classCast<Zy::PtReference>(obj)) {
        Zy::PtSelectionBase *sel = ref->getSelectionData();
        Zy::ScanDataInterf *data = sel ? sel->getScanDataInterf() : nullptr;
        if (data && data->getContainer()) {
            t.scan = data->getContainer();
            t.selection = sel;
        }
    }
    return t;
}

QString radiiText(const std::vector<double> &radii)
{
    QStringList mm;
    for (double r : radii)
        mm << QLocale().toString(r * 1000, 'g', 4) + QStringLiteral(" mm");
    return mm.join(QStringLiteral(" or "));
}

} // namespace

PtSetObjectCommand_FindObjects::PtSetObjectCommand_FindObjects(const char16_t *name, Kind kind)
    : MenuObjectCommand(name, "PtSetObjectCommand_FindObjects"), m_kind(kind)
{
}

// With loaded points, their availability to this thread decides. Without them, only a search of
// the whole scan is offered, and only if there is a file to load from. The caller holds the model
// lock.
bool PtSetObjectCommand_FindObjects::enabledFor(Zy::Object *obj) const
{
    const SelectedScanPoints t = searchTargetOf(obj);
    if (!t.scan)
        return false;
    if (Zy::PointSet *points = t.scan->getPointSet(); points && t.scan->isLoaded())
        return points->isAvailableToThread();
    // Loaded when the search runs.
    return !t.selection && !t.scan->getFilePath().isEmpty();
}

// Looks up the target, has its points loaded, searches on a thread of its own and adds what was
// found under the scan. The model lock is held only in short blocks in between, never during the
// loading, the search or a message.
SmartPtr<Zy::BaseNode> PtSetObjectCommand_FindObjects::run(Zy::StateContext *state)
{
    const bool spheres = m_kind == Spheres;
    const QString title = spheres ? QStringLiteral("Find Spheres") : QStringLiteral("Find Planes");
    const QString things = spheres ? QStringLiteral("sphere") : QStringLiteral("plane");
    SelectedScanPoints t;
    {
        Zy::AllocMain lock(true);
        // Asked again although the menu has asked before, because the points may have been taken
        // since. A refusal leaves the target empty.
        if (enabledFor(menuObject(state)))
            t = searchTargetOf(menuObject(state));
    }
    // Two different exits: without a target the base class answers, while a failed loading ends
    // the command with null. The order of the tests keeps pointsLoaded from getting a null scan.
    if (!t.scan || !AppLayouter::pointsLoaded(t.scan.get(), QStringLiteral("no %1 was searched for").arg(things)))
        return t.scan ? nullptr : Command::execute(state);
    SmartPtr<Zy::PointSet> points;
    QString name;
    // The cells of a selection are worked out here, where the selection
    // lives: the search runs on a thread of its own meanwhile.
    std::optional<Zy::SelectedColumns> cells;
    {
        Zy::AllocMain lock(true);
        // Fetched only after the loading, since the scan may have had no points before it.
        points = t.scan->getPointSet();
        name = t.scan->getName().toQString();
        // Left unset for a whole scan. That differs from a selection without cells, which is set
        // but empty and must not widen the search to everything.
        if (points && t.selection)
            cells = t.selection->selectedColumns(points->sizeCols(), points->sizeRows());
    }
    if (!points)
        return nullptr;
    // Read once before the thread starts; the message for an empty result names these same radii.
    const std::vector<double> radii = Zy::SphereFit::getDefaultRadius();
    // What the search's thread hands back. It holds plain fit results and no model objects; of the
    // two lists only the one for the command's kind is filled.
    struct Found {
        bool busy = false; // the points were in use
        std::vector<Zy::SphereFit::Result> spheres;
        std::vector<Zy::PlaneFit::Grown> planes;
    };
    bool cancelled = false;
    const Found found = Zy::runShowingProgress(
        Zy::String(title), Zy::frameworkMainWindow(),
        [&](const Zy::ProgressFn &report) {
            Found f;
            // Taken and left on the search's thread; nothing here waits on
            // the user-interface thread.
            Zy::PtDataAccessLock dataLock(points.get(), Zy::PtDataAccessLock::TryWithTimeout, 5.0);
            if (!dataLock.isLocked()) {
                f.busy = true;
                return f;
            }
            // Negative counts become 0, since -1 as an unsigned 64-bit number would be a huge
            // amount of progress. The answer of `report` goes back to the search.
            const auto progress = [&report](int done, int total) {
                return report(std::uint64_t(std::max(done, 0)), std::uint64_t(std::max(total, 0)));
            };
            if (spheres)
                f.spheres = cells ? Zy::SphereFit::findAll(*points, *cells, radii, progress)
                                  : Zy::SphereFit::findAll(*points, nullptr, radii, progress);
            else
                f.planes = cells ? Zy::PlaneFit::findAll(*points, *cells, progress)
                                 : Zy::PlaneFit::findAll(*points, nullptr, progress);
            return f;
        },
        &cancelled);
    // A cancel comes first: a user who has given up is not also told that the points were in use.
    if (found.busy && !cancelled) {
        AppLayouter::reportOnWorkspace(t.scan.get(), Zy::RC_POINT_LOCK_FAILED,
               QStringLiteral("The points of \"%1\" are in use; no %2 was searched for.").arg(name, things));
        return nullptr;
    }
    // What was found becomes objects here, on the user-interface thread.
    std::vector<SmartPtr<Zy::Object>> made;
    for (const Zy::SphereFit::Result &r : found.spheres) {
        SmartPtr<Zy::Sphere> sphere(new Zy::Sphere);
        sphere->setName(Zy::String(u"Sphere"));
        sphere->set(r.centre, r.radius);
        sphere->setFitQuality(r.rms, r.numPoints);
        made.emplace_back(sphere.get());
    }
    for (const Zy::PlaneFit::Grown &g : found.planes) {
        const double origin[3] = {g.plane.centroid.x, g.plane.centroid.y, g.plane.centroid.z},
                     normal[3] = {g.plane.normal.x, g.plane.normal.y, g.plane.normal.z};
        SmartPtr<Zy::Plane> plane(new Zy::Plane(Zy::String(u"Plane"), origin, normal));
        plane->setBorder(g.plane.border);
    plane->setRms(g.plane.rms);
        made.emplace_back(plane.get());
    }
    Zy::AppInterface *app = Zy::AppInterface::the();
    // The objects made above are in no scan yet, so returning simply lets them go.
    if (cancelled) {
        if (app)
            app->setStatusText(Zy::String(QStringLiteral("%1: cancelled; no %2 was added.").arg(title, things)));
        return nullptr;
    }
    const QString where = t.selection ? QStringLiteral("the selected points of \"%1\"").arg(name)
                                      : QStringLiteral("\"%1\"").arg(name);
    if (made.empty()) {
        const QString what = spheres ? QStringLiteral("No sphere of %1 radius").arg(radiiText(radii))
                                     : QStringLiteral("No plane of at least %1 points").arg(Zy::PlaneFit::kMinRegion);
        // Shown before the model lock is taken below, so the open message does not block the
        // model.
        Zy::SyncMessageBoxUserDecide(Zy::String(QStringLiteral("%1 was found in %2.").arg(what, where)),
                                     Zy::MB_OK | Zy::MB_ICONINFORMATION);
        return nullptr;
    }
    Zy::AllocMain lock(true);
    // The search ran without the model lock, so the scan may have been removed. The reference in
    // `t` keeps the object alive, but having no root shows that it no longer belongs to a
    // workspace.
    if (!t.scan->getRootObject())
        return nullptr; // the scan left the workspace meanwhile
    SmartPtr<Zy::Object> first;
    for (const SmartPtr<Zy::Object> &o : made)
        // The points are in the scanner's frame, which is the scan's own.
        if (t.scan->addChild(o.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent) && !first)
            first = o;
    if (Zy::ModelContext *model = t.scan->getRootObject()->getContext())
        model->setModified(true);
    if (app)
        app->setStatusText(Zy::String(QStringLiteral("%1: %2 %3(s) found in %4 and added under the scan.")
                                          .arg(title)
                                          .arg(made.size())
                                          .arg(things, where)));
    // The first object that was added stands for the whole result; null if the scan took none of
    // them.
    return SmartPtr<Zy::BaseNode>(first.get());
}

// ---- registration

namespace {
// These objects are built during static initialization, and C++ leaves its order across source
// files open, so their constructors must not depend on other files' static objects being ready.
// Each one is bound to a command name and a kind for the whole run.
PointSelectionCommand_Fit s_sphere(Zy::String(u"SphereFit:Match"), PointSelectionCommand_Fit::Sphere);
PointSelectionCommand_Fit s_sphereRadius(Zy::String(u"SphereFitRadius:Match"), PointSelectionCommand_Fit::SphereRadius);
PointSelectionCommand_Fit s_plane(Zy::String(u"PlaneFit:Match"), PointSelectionCommand_Fit::Plane);
PointSelectionCommand_Fit s_expandPlane(Zy::String(u"PlaneExFit:Match"), PointSelectionCommand_Fit::ExpandPlane);
PointSelectionCommand_Fit s_slab(Zy::String(u"SlabFit:Match"), PointSelectionCommand_Fit::Slab);
PointSelectionCommand_Fit s_point(Zy::String(u"PointFit:Match"), PointSelectionCommand_Fit::MeanPoint);
PointSelectionCommand_Fit s_contrastPoint(Zy::String(u"PointFit:MatchContrast"),
                                          PointSelectionCommand_Fit::ContrastMeanPoint);
PointSelectionCommand_Fit s_line(Zy::String(u"LineFit:Match"), PointSelectionCommand_Fit::Line);
PointSelectionCommand_Fit s_pipe(Zy::String(u"PipeFit:Match"), PointSelectionCommand_Fit::Pipe);
PointSelectionCommand_Fit s_drop(Zy::String(u"DropletFit:Match"), PointSelectionCommand_Fit::Drop);
PtSetObjectCommand_DeleteScanPoints s_deletePoints(Zy::String(u"PtSetObject:DeleteScanPoints"));
// The two searches differ only in their kind; one class serves both, and m_kind picks the texts
// and the search inside run.
PtSetObjectCommand_FindObjects s_findSpheres(u"SphereFit:MatchAll", PtSetObjectCommand_FindObjects::Spheres);
PtSetObjectCommand_FindObjects s_findPlanes(u"PlaneExFit:MatchAll", PtSetObjectCommand_FindObjects::Planes);
} // namespace

} // namespace Commands
