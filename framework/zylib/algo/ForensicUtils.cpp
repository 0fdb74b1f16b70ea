/*
 * Turns ellipses marked on a fitted picture into drops on the real surface, runs lines back from
 * those drops, and finds the point where the lines come closest together. The picture work takes a
 * local linear map between pixels and surface by central differences, and reads the ellipse's axes
 * from a singular value decomposition. Geometry is computed in root coordinates and brought into a
 * local frame just before it is stored. The functions that edit the tree hold the model lock
 * throughout and find their folder or object by name, so a repeated call reuses it.
 */
#include <zylib/algo/ForensicUtils.h>

#include <zylib/algo/PhotoFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Folder.h>
#include <zylib/model/GatherTrafo.h>

#include <Eigen/Dense>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {

// The pointers found are plain ones into the tree, so callers use them only while they hold the
// model lock.
template <typename T>
std::vector<T *> collect(Object *folder)
{
    std::vector<T *> found;
    LambdaVisitor v([&](Object *o) {
        if (auto *t = classCast<T>(o))
            found.push_back(t);
        return VisitContinue;
    });
    folder->structureVisitor(v, true);
    return found;
}

// From workspace coordinates into `target`'s frame; false when its placement
// cannot be inverted.
bool rootToLocal(const Object *target, Mat4d<double> &m)
{
    // The matrix is overwritten before the inversion is tried, so its content means nothing to the
    // caller after false.
    m = target->calcTrafoToRoot();
    try {
        m.invert();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

double ForensicUtils::impactAngle(double width, double length)
{
    // The comparisons are negated so that NaN fails them too.
    if (!(length > 0) || !(width >= 0))
        return NAN;
    // A width above the length would leave the domain of asin, so the quotient stops at 1. Width 5
    // and length 10 give 30 degrees; a round drop gives 90.
    return std::asin(std::min(width / length, 1.0));
}

SmartPtr<Droplet> ForensicUtils::createDroplet(const PhotoFit &fit, double startU, double startV, double endU,
                                               double endV, double ratio)
{
    const Vec3d<double> start{startU, startV, 0}, end{endU, endV, 0};
    const Vec3d<double> major = (end - start) * 0.5;
    const double majorPixels = major.length();
    // A ratio of 0 passes this test, while NaN in either value does not.
    if (!(majorPixels > 0) || !(ratio >= 0) || ratio > 1)
        return nullptr;
    const Vec3d<double> centre = (start + end) * 0.5;
    // the surface around the drop, as a plane (a scan's is found once)
    Vec3d<double> c3, origin, normal;
    if (!fit.surfaceAt(centre.x, centre.y, origin, normal) || !fit.rayToPlane(centre.x, centre.y, origin, normal, c3))
        return nullptr;
    // coordinates in the surface: e1, e2 across the normal
    Vec3d<double> e1 = (std::abs(normal.x) < 0.9 ? Vec3d<double>{1, 0, 0} : Vec3d<double>{0, 1, 0}).cross(normal);
    // For a unit normal the cross product is never shorter than about 0.43, because the helper
    // axis changes once the normal leans toward x. Without scaling to 1, distances along e1 would
    // come out too short.
    e1.normalize();
    const Vec3d<double> e2 = normal.cross(e1);
    // the Jacobian of pixel -> surface at the centre, by differences over a
    // tenth of the ellipse (at least a hundredth of a pixel)
    const double h = std::max(majorPixels * 0.1, 0.01);
    // Maps a pixel step to a surface step: column 0 for u, column 1 for v. A 40-pixel ellipse has
    // majorPixels 20 and so h = 2.
    Eigen::Matrix2d jac;
    for (int k = 0; k < 2; ++k) {
        Vec3d<double> p, m;
        const double du = k == 0 ? h : 0, dv = k == 1 ? h : 0;
        if (!fit.rayToPlane(centre.x + du, centre.y + dv, origin, normal, p) ||
            !fit.rayToPlane(centre.x - du, centre.y - dv, origin, normal, m))
            return nullptr;
        const Vec3d<double> d = (p - m) * (1 / (2 * h));
        jac(0, k) = d.dot(e1);
        jac(1, k) = d.dot(e2);
    }
    // the ellipse's half axes in pixels, carried onto the surface; the
    // singular values of the image of the unit circle are the true half axes
    const Eigen::Vector2d a1(major.x, major.y);
    // The marked major axis turned by a quarter and shortened; the two are perpendicular in the
    // picture, but in general not on a slanted surface, which is why the decomposition is needed.
    const Eigen::Vector2d a2 = Eigen::Vector2d(-major.y, major.x) * ratio;
    Eigen::Matrix2d axes;
    axes << jac * a1, jac * a2;
    // Example: with 0.002 surface units per pixel along u and 0.001 along v, a half axis of 10
    // pixels along u and ratio 0.5 give columns (0.02, 0) and (0, 0.005), so length 0.04 and width
    // 0.01.
    Eigen::JacobiSVD<Eigen::Matrix2d> svd(axes, Eigen::ComputeFullU);
    const double halfLength = svd.singularValues()(0), halfWidth = svd.singularValues()(1);
    if (!(halfLength > 0))
        return nullptr;
    // Eigen sorts singular values from the largest down, so column 0 belongs to the length. Its
    // sign is arbitrary and is settled by the marked direction.
    Eigen::Vector2d dir = svd.matrixU().col(0);
    if (dir.dot(jac * a1) < 0)
        dir = -dir; // the way the drop travelled: from start to end
    const Vec3d<double> direction = e1 * dir.x() + e2 * dir.y();
    SmartPtr<Droplet> drop(new Droplet);
    if (!drop->set(c3, direction, normal, 2 * halfLength, 2 * halfWidth))
        return nullptr;
    return drop;
}

const char16_t *const ForensicUtils::kDropFolderName = u"Blood Drops";

ForensicUtils::MarkResult ForensicUtils::markDroplet(Object *picture, double startU, double startV, double endU,
                                                     double endV, double ratio, SmartPtr<Droplet> *made)
{
    AllocMain lock(true); // the tree is read and changed
    const PhotoFit *fit = PhotoFit::getActiveIn(picture);
    if (!fit || !fit->isSolved() || !fit->getDepthSource())
        return NotPlaced;
    SmartPtr<Droplet> drop = createDroplet(*fit, startU, startV, endU, endV, ratio);
    Object *root = picture->findRoot();
    if (!drop || !root)
        return OffSurface;
    SmartPtr<Object> folder(root->findChild(String(kDropFolderName)));
    if (!folder) {
        folder = new Folder(String(kDropFolderName));
        root->addChild(folder.get(), Object::MakeNameUnique | Object::NotifyParent);
    }
    // Worked out once the folder hangs under the root, as its placement is taken relative to the
    // root.
    Mat4d<double> toLocal;
    if (!rootToLocal(folder.get(), toLocal))
        return OffSurface;
    // createDroplet answers in root coordinates. Length and width are passed on unchanged, which
    // relies on a transform without scale.
    drop->set(transformPoint(toLocal, drop->getCentre()), transformVector(toLocal, drop->getDirection()),
              transformVector(toLocal, drop->getNormal()), drop->getLength(), drop->getWidth());
    drop->setName(String(u"Drop"));
    folder->addChild(drop.get(), Object::MakeNameUnique | Object::NotifyParent);
    // Written only on success; with the other results the caller's pointer keeps what it held.
    if (made)
        *made = drop;
    return Marked;
}

bool ForensicUtils::dropletInPicture(const PhotoFit &fit, const Droplet &drop, double &startU, double &startV,
                                     double &endU, double &endV, double &ratio)
{
    if (!fit.isSolved())
        return false;
    const Mat4d<double> m = drop.calcTrafoToRoot();
    const Vec3d<double> centre = transformPoint(m, drop.getCentre());
    Vec3d<double> travel = transformVector(m, drop.getDirection()), normal = transformVector(m, drop.getNormal());
    // Unit vectors make the steps of h below true surface distances.
    if (!travel.normalize() || !normal.normalize())
        return false;
    const Vec3d<double> across = normal.cross(travel);
    // the Jacobian of surface (travel, across) -> pixel at the centre
    const double h = std::max(drop.getLength() * 0.1, 1e-6);
    Eigen::Matrix2d jac;
    for (int k = 0; k < 2; ++k) {
        const Vec3d<double> d = k == 0 ? travel : across;
        double pu, pv, mu, mv;
        if (!fit.project(centre + d * h, pu, pv) || !fit.project(centre - d * h, mu, mv))
            return false;
        jac(0, k) = (pu - mu) / (2 * h);
        jac(1, k) = (pv - mv) / (2 * h);
    }
    double cu, cv;
    if (!fit.project(centre, cu, cv))
        return false;
    Eigen::Matrix2d axes;
    // Example: at 1000 pixels per metre both ways, a drop 0.02 long and 0.01 wide gives half axes
    // of 10 and 5 pixels, hence ratio 0.5.
    axes << jac.col(0) * (drop.getLength() / 2), jac.col(1) * (drop.getWidth() / 2);
    Eigen::JacobiSVD<Eigen::Matrix2d> svd(axes, Eigen::ComputeFullU);
    // s1 is the larger, so the ratio stays within 0 to 1, the range createDroplet accepts.
    const double s1 = svd.singularValues()(0), s2 = svd.singularValues()(1);
    if (!(s1 > 0))
        return false;
    Eigen::Vector2d dir = svd.matrixU().col(0);
    if (dir.dot(jac.col(0)) < 0)
        dir = -dir;
    startU = cu - dir.x() * s1;
    startV = cv - dir.y() * s1;
    endU = cu + dir.x() * s1;
    endV = cv + dir.y() * s1;
    ratio = s2 / s1;
    return true;
}

bool ForensicUtils::trajectoryOf(const Droplet &drop, Vec3d<double> &point, Vec3d<double> &direction)
{
    const double alpha = impactAngle(drop.getWidth(), drop.getLength());
    // impactAngle answers NaN for sizes it cannot use, and this stops it from reaching the
    // direction.
    if (!std::isfinite(alpha))
        return false;
    const Mat4d<double> m = drop.calcTrafoToRoot();
    point = transformPoint(m, drop.getCentre());
    Vec3d<double> d = transformVector(m, drop.getDirection());
    Vec3d<double> n = transformVector(m, drop.getNormal());
    if (!d.normalize() || !n.normalize())
        return false;
    // back along the way the drop came: against its travel in the surface,
    // off the surface on the side it came from
    direction = d * -std::cos(alpha) + n * std::sin(alpha);
    // At an impact angle of 30 degrees this is -0.87 of the travel plus 0.5 of the normal; at 90
    // degrees it is the normal alone. Normalising matters when the two axes are not quite
    // perpendicular.
    return direction.normalize();
}

SmartPtr<Object> ForensicUtils::createTrajectories(Object *folder)
{
    if (!folder)
        return nullptr;
    AllocMain lock(true); // the tree is read and changed
    // Name and two ends per line in root coordinates, the far end first and the drop last,
    // gathered before the tree is changed.
    std::vector<std::pair<String, std::pair<Vec3d<double>, Vec3d<double>>>> lines;
    for (Droplet *drop : collect<Droplet>(folder)) {
        Vec3d<double> p, d;
        if (trajectoryOf(*drop, p, d))
            lines.push_back({drop->getName(), {p + d * kTrajectoryLength, p}});
    }
    // Leaves before an earlier set of trajectories is emptied.
    if (lines.empty())
        return nullptr;
    // A folder without a parent takes the result in itself.
    Object *parent = folder->getParent() ? folder->getParent() : folder;
    const String name = folder->getName() + String(u" Trajectories");
    SmartPtr<Object> target(classCast<Folder>(parent->findChild(name)));
    Mat4d<double> toLocal;
    // Inverted before the old lines are removed, so a failure here leaves them in place.
    if (!rootToLocal(parent, toLocal))
        return nullptr;
    if (target) {
        // The folder object itself stays, so whoever refers to it sees the new lines.
        while (target->numChildren() > 0)
            target->rmChild(target->getChild(target->numChildren() - 1));
    } else {
        target = new Folder(name);
        parent->addChild(target.get(), Object::MakeNameUnique | Object::NotifyParent);
    }
    for (const auto &[dropName, ends] : lines) {
        SmartPtr<Line> line(new Line(String(u"Trajectory ") + dropName, transformPoint(toLocal, ends.first),
                                     transformPoint(toLocal, ends.second)));
        target->addChild(line.get(), Object::MakeNameUnique);
    }
    // The lines were added without NotifyParent; this one notice stands for them all.
    target->postNotice(AttrStrings::ChildrenChanged);
    return target;
}

ForensicUtils::NearestPoint ForensicUtils::nearestPoint(const std::vector<Vec3d<double>> &points,
                                                        const std::vector<Vec3d<double>> &directions)
{
    NearestPoint out;
    // Surplus entries of the longer list are ignored.
    const std::size_t n = std::min(points.size(), directions.size());
    // sum over the lines of (I - d d^T) (x - p) = 0
    Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    std::vector<std::pair<Eigen::Vector3d, Eigen::Vector3d>> used;
    for (std::size_t i = 0; i < n; ++i) {
        Vec3d<double> dv = directions[i];
        if (!dv.normalize())
            continue;
        const Eigen::Vector3d d(dv.x, dv.y, dv.z), p(points[i].x, points[i].y, points[i].z);
        if (!p.allFinite())
            continue;
        // Removes the part along the line, so q * (x - p) is the offset of x from the line. The
        // sign of d does not matter, so lines may point either way.
        const Eigen::Matrix3d q = Eigen::Matrix3d::Identity() - d * d.transpose();
        a += q;
        b += q * p;
        // Only accepted lines are kept, so the count and the spread leave out the skipped ones.
        used.push_back({p, d});
    }
    if (used.size() < 2)
        return out;
    // parallel lines leave a direction in which the point is not fixed
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(a);
    // Eigenvalues come in ascending order. Two lines along x give 0, 2, 2 and are refused; one
    // along x and one along y give 1, 1, 2. For two lines the limit lies at an angle of about
    // 0.00002 radians.
    if (eig.eigenvalues()(0) < 1e-10 * eig.eigenvalues()(2))
        return out;
    const Eigen::Vector3d x = a.ldlt().solve(b);
    if (!x.allFinite())
        return out;
    double sum = 0;
    for (const auto &[p, d] : used) {
        const Eigen::Vector3d r = x - p;
        sum += (r - d * d.dot(r)).squaredNorm();
    }
    out.point = {x.x(), x.y(), x.z()};
    out.spread = std::sqrt(sum / double(used.size()));
    out.numLines = int(used.size());
    out.ok = true;
    return out;
}

SmartPtr<Origin> ForensicUtils::createOrigin(Object *folder)
{
    if (!folder)
        return nullptr;
    AllocMain lock(true); // the tree is read and changed
    std::vector<Vec3d<double>> points, directions;
    for (Line *line : collect<Line>(folder)) {
        const Mat4d<double> m = line->calcTrafoToRoot();
        const Vec3d<double> s = transformPoint(m, line->getStart());
        points.push_back(s);
        // Both ends are transformed before subtracting, so the direction is in root coordinates
        // too; nearestPoint scales it and skips a line without length.
        directions.push_back(transformPoint(m, line->getEnd()) - s);
    }
    const NearestPoint np = nearestPoint(points, directions);
    Mat4d<double> toLocal;
    // Checked before the folder is touched, so an existing origin keeps its values on failure.
    if (!np.ok || !rootToLocal(folder, toLocal))
        return nullptr;
    SmartPtr<Origin> origin(classCast<Origin>(folder->findChild(String(u"Origin"))));
    if (!origin) {
        origin = new Origin;
        folder->addChild(origin.get(), Object::MakeNameUnique | Object::NotifyParent);
    }
    origin->set(transformPoint(toLocal, np.point), np.spread, np.numLines);
    return origin;
}

} // namespace Zyv4m8p0i23502t0
