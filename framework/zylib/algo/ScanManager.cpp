#include <zylib/algo/ScanManager.h>

#include <zylib/algo/RegistrationSettings.h>
#include <zylib/algo/RigidFit.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>

#include <zybase/Log.h>

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ScanManager, Object, u"ScanManager")

const char16_t *const ActionPlaceScan::placeClusterInternal = u"placeClusterInternal";
const char16_t *const ActionPlaceScan::placeClusterToOutside = u"placeClusterToOutside";
const char16_t *const ActionPlaceScan::placeSystem = u"placeSystem";
const char16_t *const ActionForceCurrentCorrespondences::askUser = u"askUser";
const char16_t *const ActionForceCurrentCorrespondences::question =
    u"Keep the current correspondences of %s?\nLater correspondence searches will leave them as they are.";

namespace {

using Eigen::Isometry3d;
using Eigen::Matrix3d;
using Eigen::Vector3d;

Vector3d E(const Vec3d<double> &v) { return {v.x, v.y, v.z}; }

// The placement of `obj`'s frame in `frame`'s (the product of the local
// placements on the way up when frame is an ancestor, or obj itself);
// false when it cannot be reached.
bool placementIn(const Object *obj, const Object *frame, Isometry3d &out)
{
    out = Isometry3d::Identity();
    Mat4d<double> m;
    for (const Object *o = obj; o; o = o->getParent()) {
        if (o == frame)
            return true;
        if (o->getLocalTrafo(m))
            out = isometryOf(m) * out;
    }
    if (!obj->calcTrafoTo(frame, m))
        return false;
    out = isometryOf(m);
    return true;
}

Isometry3d poseIn(const Object *obj, const Object *frame)
{
    Isometry3d t;
    return placementIn(obj, frame, t) ? t : Isometry3d::Identity();
}

int placementTypeOf(const Object *system)
{
    if (const auto *s = classCast<const PtSetObject>(system))
        return s->getPlacementType();
    if (const auto *f = classCast<const PtSetFolder>(system))
        return f->getPlacementType();
    return PlacementFree;
}

// Names from below `folder` down to `obj`; empty when obj is not below it.
std::vector<String> relativePath(const Object *obj, const Object *folder)
{
    std::vector<String> names;
    for (const Object *o = obj; o; o = o->getParent()) {
        if (o == folder) {
            std::reverse(names.begin(), names.end());
            return names;
        }
        names.push_back(o->getName());
    }
    return {};
}

Object *resolve(Object *folder, const std::vector<String> &names)
{
    Object *o = names.empty() ? nullptr : folder;
    for (const String &n : names) {
        Object *next = nullptr;
        for (const auto &c : o->children())
            if (c->getName() == n) {
                next = c.get();
                break;
            }
        if (!(o = next))
            return nullptr;
    }
    return o;
}

// The targets of every taking part system in the folder's frame, for the
// k-d tree.
struct TargetCloud {
    std::vector<Vector3d> pts;
    size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(size_t i, size_t d) const { return pts[i](int(d)); }
    template <class BBox>
    bool kdtree_get_bbox(BBox &) const { return false; }
};
using TargetTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, TargetCloud>, TargetCloud, 3>;

RootObject *rootOf(const Object *obj)
{
    return obj ? obj->getRootObject() : nullptr;
}

// Cholesky factorisation, in place, of a symmetric positive definite
// matrix of 6 x 6 blocks within its envelope: row i holds the blocks from
// the first column it is linked to up to the diagonal (fill-in stays
// inside). Linked systems numbered close to each other (breadth first)
// keep it narrow.
class BlockEnvelopeCholesky {
public:
    using Block = Eigen::Matrix<double, 6, 6>;
    explicit BlockEnvelopeCholesky(int n) : m_first(size_t(n)), m_rows(size_t(n))
    {
        for (int i = 0; i < n; ++i)
            m_first[size_t(i)] = i;
    }
    // Block (hi, lo), lo < hi, is not zero. All links before the first
    // clear().
    void link(int lo, int hi) { m_first[size_t(hi)] = std::min(m_first[size_t(hi)], lo); }
    // The matrix all zero, ready to be filled.
    void clear()
    {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            m_rows[i].resize(i - size_t(m_first[i]) + 1);
            for (Block &b : m_rows[i])
                b.setZero();
        }
    }
    Block &diagonal(int i) { return m_rows[size_t(i)].back(); }
    // Block (hi, lo) below the diagonal, lo < hi, linked.
    Block &lower(int hi, int lo) { return m_rows[size_t(hi)][size_t(lo - m_first[size_t(hi)])]; }
    // The filled matrix with `ridge` added to its diagonal, replaced by its
    // factor. False when it is not positive definite.
    bool factorize(double ridge)
    {
        const int n = int(m_first.size());
        for (int i = 0; i < n; ++i) {
            std::vector<Block> &row = m_rows[size_t(i)];
            const int fi = m_first[size_t(i)];
            for (int j = fi; j < i; ++j) {
                const int fj = m_first[size_t(j)];
                Block S = row[size_t(j - fi)];
                for (int k = std::max(fi, fj); k < j; ++k)
                    S.noalias() -= row[size_t(k - fi)] * m_rows[size_t(j)][size_t(k - fj)].transpose();
                // L_ij L_jj^T = S
                const Block &Ljj = m_rows[size_t(j)].back();
                row[size_t(j - fi)] = Ljj.triangularView<Eigen::Lower>().solve(S.transpose()).transpose();
            }
            Block S = row.back();
            S.diagonal().array() += ridge;
            for (int k = fi; k < i; ++k)
                S.noalias() -= row[size_t(k - fi)] * row[size_t(k - fi)].transpose();
            Eigen::LLT<Block> llt(S);
            if (llt.info() != Eigen::Success)
                return false;
            row.back() = llt.matrixL();
        }
        return true;
    }
    Eigen::VectorXd solve(const Eigen::VectorXd &b) const
    {
        const int n = int(m_first.size());
        Eigen::VectorXd y = b;
        for (int i = 0; i < n; ++i) {
            const int fi = m_first[size_t(i)];
            Eigen::Matrix<double, 6, 1> v = y.segment<6>(6 * i);
            for (int k = fi; k < i; ++k)
                v.noalias() -= m_rows[size_t(i)][size_t(k - fi)] * y.segment<6>(6 * k);
            y.segment<6>(6 * i) = m_rows[size_t(i)].back().triangularView<Eigen::Lower>().solve(v);
        }
        for (int i = n - 1; i >= 0; --i) {
            const int fi = m_first[size_t(i)];
            const Eigen::Matrix<double, 6, 1> xi =
                m_rows[size_t(i)].back().transpose().triangularView<Eigen::Upper>().solve(y.segment<6>(6 * i));
            y.segment<6>(6 * i) = xi;
            for (int k = fi; k < i; ++k)
                y.segment<6>(6 * k).noalias() -= m_rows[size_t(i)][size_t(k - fi)].transpose() * xi;
        }
        return y;
    }

private:
    std::vector<int> m_first;
    std::vector<std::vector<Block>> m_rows;
};

// The pairs (p_a of system a, p_b of system b, in their own frames) of two
// systems, as the sums over them that give their share of the normal
// equations and of the sum of squares at any placements: their count,
// centroids, and the sums of products of the points about the centroids
// (about the centroids, so that targets far from their system's origin,
// as in a geo-referenced survey, lose no digits).
struct LinkMoments {
    int a = 0, b = 0;
    double n = 0;
    Vector3d ca = Vector3d::Zero(), cb = Vector3d::Zero();
    Matrix3d maa = Matrix3d::Zero(), mbb = Matrix3d::Zero(), mab = Matrix3d::Zero();
    // First every pair for the centroids, then again for the products.
    void addToCentroids(const Vector3d &pa, const Vector3d &pb)
    {
        n += 1;
        ca += pa;
        cb += pb;
    }
    void finishCentroids()
    {
        ca /= n;
        cb /= n;
    }
    void addToProducts(const Vector3d &pa, const Vector3d &pb)
    {
        const Vector3d da = pa - ca, db = pb - cb;
        maa.noalias() += da * da.transpose();
        mbb.noalias() += db * db.transpose();
        mab.noalias() += da * db.transpose();
    }
};

Matrix3d skew(const Vector3d &v)
{
    Matrix3d m;
    m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
    return m;
}

// sum u x v from S = sum u v^T.
Vector3d crossOf(const Matrix3d &S)
{
    return {S(1, 2) - S(2, 1), S(2, 0) - S(0, 2), S(0, 1) - S(1, 0)};
}

// Gauss-Newton on sum |T_a p_a - T_b p_b|^2 over the links, for the systems
// with a variable number (var >= 0, 0 .. nVar - 1; the others stay): each
// step turns a system by a small rotation w about its origin c and shifts
// it by d (q' = exp(w)(q - c) + c + d). A pair's residual r = q_a - q_b
// moves with [skew(u_a), I] on a's step and [skew(u_b), -I] on b's, where
// u_a = c_a - q_a and u_b = q_b - c_b. With the points about their
// centroids (p_a = c_a' + a, p_b = c_b' + b in the systems' frames):
// u_a = g_a - R_a a, g_a = -R_a c_a'; u_b = g_b + R_b b, g_b = R_b c_b';
// r = R_a a - R_b b + D, D the distance of the placed centroids. The sums
// over the pairs follow from the link's sums, whatever the number of its
// pairs. A step that does not lower the sum is halved.
void refinePlacements(std::vector<Isometry3d> &pose, const std::vector<int> &var, int nVar,
                      const std::vector<LinkMoments> &links)
{
    using Block = BlockEnvelopeCholesky::Block;
    BlockEnvelopeCholesky solver(nVar);
    for (const LinkMoments &l : links) {
        const int va = var[size_t(l.a)], vb = var[size_t(l.b)];
        if (va >= 0 && vb >= 0 && va != vb)
            solver.link(std::min(va, vb), std::max(va, vb));
    }
    // sum |r|^2 = tr(Maa) + tr(Mbb) - 2 tr(R_a Mab R_b^T) + n |D|^2: exact up
    // to rounding of the order of the spread of the targets, which bounds
    // what a step can be seen to gain.
    double size = 0;
    for (const LinkMoments &l : links)
        size += l.maa.trace() + l.mbb.trace();
    const double rounding = 1e-13 * size;
    auto sumOfSquares = [&](const std::vector<Isometry3d> &at) {
        double sum = 0;
        for (const LinkMoments &l : links) {
            const Isometry3d &A = at[size_t(l.a)], &B = at[size_t(l.b)];
            const Vector3d D = A * l.ca - B * l.cb;
            sum += l.maa.trace() + l.mbb.trace() - 2 * (A.linear() * l.mab).cwiseProduct(B.linear()).sum() +
                   l.n * D.squaredNorm();
        }
        return sum;
    };
    double cost = sumOfSquares(pose);
    std::vector<Isometry3d> trial(pose.size());
    Eigen::VectorXd g(6 * nVar);
    for (int iter = 0; iter < 20; ++iter) {
        solver.clear();
        g.setZero();
        for (const LinkMoments &l : links) {
            const Isometry3d &A = pose[size_t(l.a)], &B = pose[size_t(l.b)];
            const int va = var[size_t(l.a)], vb = var[size_t(l.b)];
            const Matrix3d &Ra = A.linear(), &Rb = B.linear();
            const Vector3d ga = -(Ra * l.ca), gb = Rb * l.cb;
            const Vector3d Ua = l.n * ga, Ub = l.n * gb; // sum u_a, sum u_b
            const Vector3d D = A * l.ca - B * l.cb;      // sum r = n D
            const Matrix3d X = Ra * l.mab * Rb.transpose(); // sum (R_a a)(R_b b)^T
            // sum r x u_a = n D x g_a - sum (R_a a) x (R_b b), and for b
            // n D x g_b + the same.
            const Vector3d aXb = crossOf(X);
            if (va >= 0) {
                const Matrix3d Saa = l.n * ga * ga.transpose() + Ra * l.maa * Ra.transpose(); // sum u_a u_a^T
                Block &H = solver.diagonal(va);
                H.topLeftCorner<3, 3>() += Saa.trace() * Matrix3d::Identity() - Saa;
                H.topRightCorner<3, 3>() -= skew(Ua);
                H.bottomLeftCorner<3, 3>() += skew(Ua);
                H.bottomRightCorner<3, 3>().diagonal().array() += l.n;
                g.segment<3>(6 * va) += l.n * D.cross(ga) - aXb;
                g.segment<3>(6 * va + 3) += l.n * D;
            }
            if (vb >= 0) {
                const Matrix3d Sbb = l.n * gb * gb.transpose() + Rb * l.mbb * Rb.transpose(); // sum u_b u_b^T
                Block &H = solver.diagonal(vb);
                H.topLeftCorner<3, 3>() += Sbb.trace() * Matrix3d::Identity() - Sbb;
                H.topRightCorner<3, 3>() += skew(Ub);
                H.bottomLeftCorner<3, 3>() -= skew(Ub);
                H.bottomRightCorner<3, 3>().diagonal().array() += l.n;
                g.segment<3>(6 * vb) += l.n * D.cross(gb) + aXb;
                g.segment<3>(6 * vb + 3) -= l.n * D;
            }
            if (va >= 0 && vb >= 0 && va != vb) {
                // J_a^T J_b, with sum u_a u_b^T = n g_a g_b^T - X.
                const Matrix3d Cab = l.n * ga * gb.transpose() - X;
                Block K;
                K.topLeftCorner<3, 3>() = Cab.trace() * Matrix3d::Identity() - Cab.transpose();
                K.topRightCorner<3, 3>() = skew(Ua);
                K.bottomLeftCorner<3, 3>() = skew(Ub);
                K.bottomRightCorner<3, 3>() = -l.n * Matrix3d::Identity();
                if (va > vb)
                    solver.lower(va, vb) += K;
                else
                    solver.lower(vb, va) += K.transpose();
            }
        }
        Eigen::VectorXd x;
        // A system held by three targets on a line only: 1e-12 on the
        // diagonal keeps the free rotation about it still.
        if (!solver.factorize(1e-12) || !(x = solver.solve(-g)).allFinite())
            break;
        double newCost = cost;
        for (double scale = 1.0; scale > 1e-3; scale *= 0.5) {
            for (size_t i = 0; i < pose.size(); ++i) {
                trial[i] = pose[i];
                if (var[i] < 0)
                    continue;
                const Vector3d w = scale * x.segment<3>(6 * var[i]), d = scale * x.segment<3>(6 * var[i] + 3);
                // A proper rotation, kept orthonormal.
                const double angle = w.norm();
                const Eigen::Quaterniond turn(Eigen::AngleAxisd(angle, angle > 0 ? Vector3d(w / angle) : Vector3d::UnitX()));
                trial[i].linear() = (turn * Eigen::Quaterniond(pose[i].linear())).normalized().toRotationMatrix();
                trial[i].translation() = pose[i].translation() + d;
            }
            newCost = sumOfSquares(trial);
            // (Near the optimum the sums differ by rounding only.)
            if (newCost <= cost + rounding)
                break;
        }
        if (!(newCost <= cost + rounding))
            break; // no step along the direction lowers the sum: as good as it gets
        pose.swap(trial);
        cost = newCost;
        // Near the optimum each step leaves an error of the order of its
        // square: after a step below 1e-6 (metres, radians) what is left
        // is far below anything measurable.
        if (x.lpNorm<Eigen::Infinity>() < 1e-6)
            break;
    }
}

bool optionOn(const String &text, bool def)
{
    if (text.isEmpty())
        return def;
    return text == u"1" || text.equalsIgnoreCase(String(u"true"));
}

} // namespace

// ---- targets

bool isRegistrationTarget(const Object *obj)
{
    return classCast<const ReferencePoint>(obj) || classCast<const Sphere>(obj);
}

bool targetPosition(const Object *target, const Object *frame, Vec3d<double> &out)
{
    Vec3d<double> local;
    if (const auto *p = classCast<const ReferencePoint>(target))
        local = {p->getPosition()[0], p->getPosition()[1], p->getPosition()[2]};
    else if (const auto *s = classCast<const Sphere>(target))
        local = s->getCentre();
    else
        return false;
    // Both keep their place in their parent's frame.
    const Object *parent = target->getParent();
    if (!parent) {
        out = local;
        return frame == nullptr;
    }
    if (parent == frame) {
        out = local;
        return true;
    }
    Isometry3d t;
    if (frame ? !placementIn(parent, frame, t) : (t = isometryOf(parent->calcTrafoToRoot()), false))
        return false;
    const Vector3d q = t * E(local);
    out = {q.x(), q.y(), q.z()};
    return true;
}

std::vector<RegistrationTarget> collectTargets(Object *system)
{
    std::vector<RegistrationTarget> out;
    collectTargets(system, out);
    return out;
}

namespace {

// Asks the processor to fetch a target object that is read soon: its start
// and its end, where a reference point keeps its position. (A hint: never
// reads the memory, whatever the object is.)
void fetch(const Object *o)
{
    const char *p = reinterpret_cast<const char *>(o);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + sizeof(ReferencePoint) - sizeof(double));
}

// Below `obj`, in tree order; `from` is obj's placement in the system's
// frame. Walked directly (no visitor, no copies of child lists): a
// search over a thousand scans reads every target of every scan.
void collectTargetsBelow(Object *obj, Object *system, const Isometry3d &from, std::vector<RegistrationTarget> &out)
{
    const std::vector<SmartPtr<Object>> &children = obj->children();
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + 4 < children.size())
            fetch(children[i + 4].get());
        const SmartPtr<Object> &c = children[i];
        Object *o = c.get();
        RegistrationTarget t;
        bool target = true;
        if (const auto *p = classCast<const ReferencePoint>(o))
            t.local = {p->getPosition()[0], p->getPosition()[1], p->getPosition()[2]};
        else if (const auto *sphere = classCast<const Sphere>(o))
            t.local = sphere->getCentre();
        else
            target = false;
        if (target) {
            if (obj != system) {
                const Vector3d q = from * E(t.local);
                t.local = {q.x(), q.y(), q.z()};
            }
            t.object = c;
            t.system = system;
            out.push_back(std::move(t));
        }
        if (o->children().empty())
            continue;
        Mat4d<double> m;
        if (o->getLocalTrafo(m))
            collectTargetsBelow(o, system, from * isometryOf(m), out);
        else
            collectTargetsBelow(o, system, from, out);
    }
}

} // namespace

void collectTargets(Object *system, std::vector<RegistrationTarget> &out)
{
    if (system)
        collectTargetsBelow(system, system, Isometry3d::Identity(), out);
}

// ---- the manager

ScanManager::ScanManager()
{
    setName(String(u"Scan Manager"));
}

ScanManager *ScanManager::getActiveIn(Object *folder, bool create)
{
    if (!folder)
        return nullptr;
    for (const SmartPtr<Object> &c : folder->children())
        if (auto *m = classCast<ScanManager>(c.get()))
            return m;
    if (!create)
        return nullptr;
    SmartPtr<ScanManager> m(new ScanManager);
    folder->addChild(m.get());
    return m.get();
}

int ScanManager::resolveCorrespondences()
{
    Object *folder = getParent();
    int n = 0;
    for (TargetCorrespondence &c : m_corrs) {
        if (folder && !c.a && !c.pathA.empty())
            c.a = resolve(folder, c.pathA);
        if (folder && !c.b && !c.pathB.empty())
            c.b = resolve(folder, c.pathB);
        n += c.isResolved();
    }
    return n;
}

bool ScanManager::addCorrespondence(Object *a, Object *b, bool confirmed)
{
    if (!a || !b || a == b)
        return false;
    for (const TargetCorrespondence &c : m_corrs)
        if ((c.a.get() == a && c.b.get() == b) || (c.a.get() == b && c.b.get() == a))
            return false;
    TargetCorrespondence c;
    c.a = a;
    c.b = b;
    c.confirmed = confirmed;
    m_corrs.push_back(std::move(c));
    return true;
}

int ScanManager::forceCorrespondencesByName(Object *folder)
{
    const RegistrationFolderInterface rf = RegistrationFolderInterface::create(folder);
    if (!rf)
        return 0;
    // Per system: user-given name (upper-cased) -> its target, null when
    // the name is there twice.
    std::vector<std::pair<Object *, std::map<String, Object *>>> named;
    for (const SmartPtr<Object> &system : rf.collectSystems()) {
        std::map<String, Object *> names;
        for (const RegistrationTarget &t : collectTargets(system.get())) {
            if (!t.object || hasAutomaticName(*t.object) || t.object->getName().isEmpty())
                continue;
            auto [it, added] = names.emplace(t.object->getName().toUpper(), t.object.get());
            if (!added)
                it->second = nullptr;
        }
        named.emplace_back(system.get(), std::move(names));
    }
    ScanManager *manager = nullptr;
    int n = 0;
    for (size_t i = 0; i < named.size(); ++i)
        for (size_t j = i + 1; j < named.size(); ++j)
            for (const auto &[name, a] : named[i].second) {
                auto other = named[j].second.find(name);
                if (!a || other == named[j].second.end() || !other->second)
                    continue;
                if (!manager)
                    manager = getActiveIn(folder, true);
                // A plain copy: clang 14 cannot capture a structured binding.
                Object *const first = a;
                Object *b = other->second;
                auto same = std::find_if(manager->m_corrs.begin(), manager->m_corrs.end(), [&](const TargetCorrespondence &c) {
                    return (c.a.get() == first && c.b.get() == b) || (c.a.get() == b && c.b.get() == first);
                });
                if (same == manager->m_corrs.end()) {
                    manager->addCorrespondence(a, b, true);
                    ++n;
                } else if (!same->confirmed) {
                    same->confirmed = true;
                    ++n;
                }
            }
    return n;
}

int ScanManager::confirmAll()
{
    int n = 0;
    for (TargetCorrespondence &c : m_corrs)
        if (!c.confirmed) {
            c.confirmed = true;
            ++n;
        }
    return n;
}

void ScanManager::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *m = classCast<const ScanManager>(&from))
        m_corrs = m->m_corrs;
}

int ScanManager::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    const Object *folder = getParent();
    auto putPath = [&](const std::vector<String> &names) {
        out << ' ' << names.size();
        for (const String &n : names) {
            out << ' ';
            DataOutFormat<String>::put(out, n);
        }
    };
    for (const TargetCorrespondence &c : m_corrs) {
        // A resolved target is written where it is now; an unresolved one
        // as it was read, so nothing is lost.
        std::vector<String> a = c.a && folder ? relativePath(c.a.get(), folder) : c.pathA;
        std::vector<String> b = c.b && folder ? relativePath(c.b.get(), folder) : c.pathB;
        if (a.empty())
            a = c.pathA;
        if (b.empty())
            b = c.pathB;
        if (a.empty() || b.empty())
            continue;
        out << "\n" << indent << "correspondence";
        putPath(a);
        putPath(b);
        out << ' ';
        DataOutFormat<bool>::put(out, c.confirmed);
        out << ' ';
        DataOutFormat<double>::put(out, c.residual);
    }
    return out ? 0 : RC_WRITE_FAILED;
}

int ScanManager::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() != u"correspondence")
        return Object::readItem(in, ctx);
    auto getPath = [&](std::vector<String> &names) {
        int n = 0;
        // Deeper than any workspace: a damaged count.
        if (!DataInFormat<int>::get(in, n) || n < 1 || n > 256)
            return false;
        names.resize(size_t(n));
        for (String &s : names)
            if (!DataInFormat<String>::get(in, s))
                return false;
        return true;
    };
    TargetCorrespondence c;
    if (!getPath(c.pathA) || !getPath(c.pathB) || !DataInFormat<bool>::get(in, c.confirmed) ||
        !DataInFormat<double>::get(in, c.residual) || !std::isfinite(c.residual))
        return RC_WRONG_FORMAT;
    m_corrs.push_back(std::move(c));
    return 0;
}

// ---- the near-target search

ScanManager::NearTargetSearchResult ScanManager::runNearTargetCorrespondenceSearch(
    const SmartPtr<Object> &folder, const std::vector<SmartPtr<Object>> &selected,
    const std::vector<SmartPtr<Object>> &others, const std::vector<SmartPtr<Object>> &excluded, double radius)
{
    NearTargetSearchResult result;
    if (!RegistrationFolderInterface::create(folder))
        return result;
    if (radius <= 0)
        radius = PlaceScanSettings::the().searchRadius;
    // The taking part systems: the selected ones first, then their partners.
    std::vector<SmartPtr<Object>> systems;
    std::unordered_set<const Object *> taken(excluded.size() + selected.size() + others.size());
    for (const SmartPtr<Object> &s : excluded)
        taken.insert(s.get());
    size_t nSelected = 0;
    for (const auto *list : {&selected, &others}) {
        for (const SmartPtr<Object> &s : *list)
            if (s && s.get() != folder.get() && s->isDescendandOf(folder.get()) && taken.insert(s.get()).second)
                systems.push_back(s);
        if (list == &selected)
            nSelected = systems.size();
    }

    TargetCloud cloud;
    std::vector<RegistrationTarget> targets;
    targets.reserve(systems.size() * 32);
    std::vector<int> sysOf; // index into systems
    for (size_t i = 0; i < systems.size(); ++i)
        collectTargets(systems[i].get(), targets);
    cloud.pts.reserve(targets.size());
    sysOf.reserve(targets.size());
    for (size_t i = 0, k = 0; i < systems.size(); ++i) {
        const Isometry3d pose = poseIn(systems[i].get(), folder.get());
        for (; k < targets.size() && targets[k].system == systems[i].get(); ++k) {
            cloud.pts.push_back(pose * E(targets[k].local));
            sysOf.push_back(int(i));
        }
    }

    // For every target and every other system: how many of that system's
    // targets lie within the radius, and the nearest of them.
    struct Near {
        int system;
        int count;
        size_t nearest;
        double d2;
    };
    // near[begin[i] .. begin[i + 1]): target i's entries, one per system.
    std::vector<Near> near;
    near.reserve(targets.size() + 16); // mostly one other system near a target
    std::vector<size_t> begin(targets.size() + 1, 0);
    if (!targets.empty()) {
        TargetTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        std::vector<std::pair<uint32_t, double>> matches;
        const nanoflann::SearchParams params(32, 0.0f, false);
        for (size_t i = 0; i < targets.size(); ++i) {
            begin[i] = near.size();
            matches.clear();
            tree.radiusSearch(cloud.pts[i].data(), radius * radius, matches, params);
            for (const auto &[j, d2] : matches) {
                const int sj = sysOf[j];
                if (sj == sysOf[i])
                    continue;
                auto it = std::find_if(near.begin() + std::ptrdiff_t(begin[i]), near.end(),
                                       [&](const Near &n) { return n.system == sj; });
                if (it == near.end())
                    near.push_back({sj, 1, j, d2});
                else if (++it->count, d2 < it->d2) {
                    it->nearest = j;
                    it->d2 = d2;
                }
            }
        }
        begin[targets.size()] = near.size();
    }
    auto unique = [&](size_t i, int system) -> long {
        for (size_t k = begin[i]; k < begin[i + 1]; ++k)
            if (near[k].system == system)
                return near[k].count == 1 ? long(near[k].nearest) : -1;
        return -1;
    };

    ScanManager *manager = getActiveIn(folder.get(), true);
    manager->resolveCorrespondences();
    // A target of a selected system: one below it.
    std::unordered_map<const Object *, int> systemIndex;
    systemIndex.reserve(systems.size());
    for (size_t i = 0; i < systems.size(); ++i)
        systemIndex.emplace(systems[i].get(), int(i));
    auto ofSelected = [&](const Object *target) {
        for (const Object *o = target; o && o != folder.get(); o = o->getParent())
            if (auto it = systemIndex.find(o); it != systemIndex.end())
                return size_t(it->second) < nSelected;
        return false;
    };
    bool changed = manager->removeUnconfirmed([&](const TargetCorrespondence &c) {
                       return ofSelected(c.a.get()) || ofSelected(c.b.get());
                   }) > 0;
    // The pairs that stay and could be found again (confirmed ones of the
    // selected systems), either order.
    struct PairHash {
        size_t operator()(const std::pair<const Object *, const Object *> &p) const
        {
            return std::hash<const void *>()(p.first) * 31 + std::hash<const void *>()(p.second);
        }
    };
    std::unordered_set<std::pair<const Object *, const Object *>, PairHash> present;
    for (const TargetCorrespondence &c : manager->m_corrs)
        if (ofSelected(c.a.get()) || ofSelected(c.b.get()))
            present.insert(std::minmax<const Object *>(c.a.get(), c.b.get()));
    // At most one pair per unambiguous entry.
    manager->m_corrs.reserve(manager->m_corrs.size() +
                             size_t(std::count_if(near.begin(), near.end(), [](const Near &n) { return n.count == 1; })));
    std::vector<char> found(systems.size(), 0);
    for (size_t i = 0; i < targets.size(); ++i) {
        if (size_t(sysOf[i]) >= nSelected)
            continue;
        for (size_t k = begin[i]; k < begin[i + 1]; ++k) {
            const Near &n = near[k];
            if (n.count != 1 || unique(n.nearest, sysOf[i]) != long(i))
                continue; // ambiguous either way
            // A pair of two selected systems is met from both sides: once.
            if (size_t(n.system) < nSelected && n.nearest < i)
                continue;
            ++result.m_count;
            found[size_t(sysOf[i])] = found[size_t(n.system)] = 1;
            Object *a = targets[i].object.get(), *b = targets[n.nearest].object.get();
            if (present.empty() || present.insert(std::minmax<const Object *>(a, b)).second) {
                TargetCorrespondence c;
                c.a = a;
                c.b = b;
                manager->m_corrs.push_back(std::move(c));
                changed = true;
            }
        }
    }
    for (size_t s = 0; s < nSelected; ++s)
        if (!found[s])
            result.m_overlapFree.push_back(systems[s]);
    if (changed)
        if (RootObject *root = rootOf(folder.get()))
            root->postNotice(AttrStrings::CorrespondencesChanged);
    return result;
}

// ---- the placement

PlacementResult ScanManager::placeSystems(Object *folder, bool internal, bool toOutside, const Object *only)
{
    PlacementResult result;
    const RegistrationFolderInterface rf = RegistrationFolderInterface::create(folder);
    if (!rf)
        return result;
    if (internal) {
        const std::vector<SmartPtr<Object>> systems = rf.collectSystems();
        std::vector<bool> fixed(systems.size());
        for (size_t i = 0; i < systems.size(); ++i)
            fixed[i] = only ? systems[i].get() != only : placementTypeOf(systems[i].get()) == PlacementFixed;
        // Nothing fixed: the first system is the reference.
        if (!only && !systems.empty() && std::none_of(fixed.begin(), fixed.end(), [](bool f) { return f; }))
            fixed[0] = true;
        result = place(folder, systems, fixed);
    }
    if (toOutside && rf.isCluster()) {
        // The cluster as one unit against the other systems of the
        // registration folder it lies in.
        Object *outer = folder->getParent();
        while (outer && !RegistrationFolderInterface::create(outer))
            outer = outer->getParent();
        if (outer) {
            const std::vector<SmartPtr<Object>> systems = RegistrationFolderInterface::create(outer).collectSystems();
            std::vector<bool> fixed(systems.size());
            for (size_t i = 0; i < systems.size(); ++i)
                fixed[i] = systems[i].get() != folder;
            const PlacementResult r = place(outer, systems, fixed);
            for (const auto &s : r.placed)
                result.placed.push_back(s);
            for (const auto &s : r.unlinked)
                result.unlinked.push_back(s);
        }
    }
    return result;
}

PlacementResult ScanManager::place(Object *folder, const std::vector<SmartPtr<Object>> &systems,
                                   const std::vector<bool> &fixed)
{
    PlacementResult result;
    const size_t n = systems.size();
    std::vector<Isometry3d> pose(n);
    for (size_t i = 0; i < n; ++i)
        pose[i] = poseIn(systems[i].get(), folder);

    // The correspondences between two different systems, in their frames.
    struct Edge {
        int a, b;
        Vector3d pa, pb;
        TargetCorrespondence *corr;
    };
    std::vector<Edge> edges;
    ScanManager *manager = getActiveIn(folder, false);
    if (manager) {
        std::unordered_map<const Object *, int> index;
        index.reserve(n);
        edges.reserve(manager->m_corrs.size());
        for (size_t i = 0; i < n; ++i)
            index.emplace(systems[i].get(), int(i));
        // Pairs come in runs of the same two systems: the last answer first.
        const Object *lastObj[2] = {nullptr, nullptr};
        int lastIdx[2] = {-1, -1};
        auto systemIndex = [&](const Object *target) {
            const Object *parent = target->getParent();
            for (int k = 0; k < 2; ++k)
                if (parent && parent == lastObj[k])
                    return lastIdx[k];
            for (const Object *o = target; o && o != folder; o = o->getParent())
                if (auto it = index.find(o); it != index.end()) {
                    lastObj[1] = lastObj[0];
                    lastIdx[1] = lastIdx[0];
                    lastObj[0] = parent;
                    lastIdx[0] = it->second;
                    return it->second;
                }
            return -1;
        };
        manager->resolveCorrespondences();
        // (A target that left the folder belongs to none of its systems.)
        // Reading the targets is what a placement over many scans waits
        // for: the objects of the pairs a few steps ahead are fetched
        // meanwhile.
        std::vector<TargetCorrespondence> &corrs = manager->m_corrs;
        constexpr size_t ahead = 8;
        for (size_t k = 0; k < corrs.size(); ++k) {
            if (k + ahead < corrs.size()) {
                fetch(corrs[k + ahead].a.get());
                fetch(corrs[k + ahead].b.get());
            }
            TargetCorrespondence &c = corrs[k];
            c.residual = -1.0;
            if (!c.isResolved())
                continue;
            const int ia = systemIndex(c.a.get()), ib = systemIndex(c.b.get());
            Vec3d<double> pa, pb;
            if (ia < 0 || ib < 0 || ia == ib || !targetPosition(c.a.get(), systems[size_t(ia)].get(), pa) ||
                !targetPosition(c.b.get(), systems[size_t(ib)].get(), pb))
                continue;
            edges.push_back({ia, ib, E(pa), E(pb), &c});
        }
    }
    std::vector<std::vector<int>> adjacent(n);
    for (size_t e = 0; e < edges.size(); ++e) {
        adjacent[size_t(edges[e].a)].push_back(int(e));
        adjacent[size_t(edges[e].b)].push_back(int(e));
    }

    // 1. Closed form: outward from the fixed systems, each free system is
    // fitted to the systems placed so far as soon as it shares three
    // targets (not on a line) with them.
    std::vector<char> posed(n, 0);
    std::vector<int> queue;
    for (size_t i = 0; i < n; ++i)
        if (fixed[i]) {
            posed[i] = 1;
            queue.push_back(int(i));
        }
    std::vector<Vector3d> moving, reference;
    for (size_t q = 0; q < queue.size(); ++q) {
        for (int e : adjacent[size_t(queue[q])]) {
            const int k = edges[size_t(e)].a == queue[q] ? edges[size_t(e)].b : edges[size_t(e)].a;
            if (posed[size_t(k)])
                continue;
            moving.clear();
            reference.clear();
            for (int f : adjacent[size_t(k)]) {
                const Edge &g = edges[size_t(f)];
                const bool kIsA = g.a == k;
                const int other = kIsA ? g.b : g.a;
                if (!posed[size_t(other)])
                    continue;
                moving.push_back(kIsA ? g.pa : g.pb);
                reference.push_back(pose[size_t(other)] * (kIsA ? g.pb : g.pa));
            }
            const RigidFit fit = fitRigid(moving, reference);
            if (!fit.ok)
                continue; // tried again when another neighbour is placed
            pose[size_t(k)].linear() = fit.R;
            pose[size_t(k)].translation() = fit.t;
            posed[size_t(k)] = 1;
            queue.push_back(k);
        }
    }

    // 2. Joint least squares over every correspondence between placed
    // systems: Gauss-Newton on a small rotation w and shift d per free
    // system about its origin c (q' = exp(w)(q - c) + c + d).
    // Numbered in the order they were placed (breadth first): linked
    // systems get near numbers, the matrix a narrow band.
    std::vector<int> var(n, -1);
    int nVar = 0;
    for (int i : queue)
        if (!fixed[size_t(i)])
            var[size_t(i)] = nVar++;
    std::vector<const Edge *> used;
    for (const Edge &e : edges)
        if (posed[size_t(e.a)] && posed[size_t(e.b)])
            used.push_back(&e);
    if (nVar > 0) {
        // The pairs of two systems enter the normal equations only through
        // a few sums over them: one link per two linked systems.
        std::vector<LinkMoments> links;
        std::vector<size_t> linkOfEdge(used.size());
        std::unordered_map<std::uint64_t, size_t> linkOf;
        std::uint64_t lastKey = ~std::uint64_t(0);
        size_t last = 0;
        for (size_t k = 0; k < used.size(); ++k) {
            const Edge *e = used[k];
            const int lo = std::min(e->a, e->b), hi = std::max(e->a, e->b);
            const std::uint64_t key = std::uint64_t(lo) << 32 | std::uint32_t(hi);
            if (key != lastKey) { // pairs come in runs of the same two systems
                auto [it, added] = linkOf.try_emplace(key, links.size());
                if (added) {
                    links.emplace_back();
                    links.back().a = lo;
                    links.back().b = hi;
                }
                lastKey = key;
                last = it->second;
            }
            linkOfEdge[k] = last;
            links[last].addToCentroids(e->a == lo ? e->pa : e->pb, e->a == lo ? e->pb : e->pa);
        }
        for (LinkMoments &l : links)
            l.finishCentroids();
        for (size_t k = 0; k < used.size(); ++k) {
            const Edge *e = used[k];
            const bool aFirst = e->a == links[linkOfEdge[k]].a;
            links[linkOfEdge[k]].addToProducts(aFirst ? e->pa : e->pb, aFirst ? e->pb : e->pa);
        }
        refinePlacements(pose, var, nVar, links);
    }

    // 3. The results: new placements, residuals.
    double sum2 = 0;
    for (const Edge *e : used) {
        const double r = (pose[size_t(e->a)] * e->pa - pose[size_t(e->b)] * e->pb).norm();
        e->corr->residual = r;
        sum2 += r * r;
        result.maxResidual = std::max(result.maxResidual, r);
    }
    result.correspondencesUsed = int(used.size());
    result.rmsResidual = used.empty() ? 0.0 : std::sqrt(sum2 / double(used.size()));
    for (size_t i = 0; i < n; ++i) {
        Object *system = systems[i].get();
        if (fixed[i]) {
            result.fixed.push_back(systems[i]);
            continue;
        }
        if (!posed[i]) {
            result.unlinked.push_back(systems[i]);
            ZY_LOG_WARNING(String(u"Placement: ") + system->inqObjPath() +
                           String(u" is linked to no fixed scan or cluster and stays where it is."));
            continue;
        }
        // The system's own placement, below whatever lies between it and
        // the folder.
        const Object *parent = system->getParent();
        const Isometry3d between = parent ? poseIn(parent, folder) : Isometry3d::Identity();
        const Mat4d<double> local = placementOf(between.inverse() * pose[i]);
        Mat4d<double> old;
        system->getLocalTrafo(old);
        if (local == old)
            continue;
        system->setLocalTrafo(local);
        result.placed.push_back(systems[i]);
    }
    if (manager)
        manager->m_lastPlacement = result;
    for (const SmartPtr<Object> &s : result.placed) {
        s->noteModelChange();
        s->postNotice(AttrStrings::TrafoChanged);
    }
    if (!result.placed.empty())
        if (RootObject *root = rootOf(folder))
            if (ModelContext *ctx = root->getContext())
                ctx->setModified(true);
    return result;
}

String ScanManager::placementReport(Object *folder)
{
    const QString name = folder ? folder->getDisplayName().toQString() : QString();
    ScanManager *manager = folder ? getActiveIn(folder, false) : nullptr;
    if (!manager || manager->getCorrespondences().empty())
        return String(QStringLiteral("Nothing was placed: \"%1\" holds no correspondences.").arg(name));
    const PlacementResult &r = manager->lastPlacement();
    QString text;
    if (!r.placed.empty())
        text = QStringLiteral("%1 scan(s) or cluster(s) of \"%2\" placed by %3 correspondence(s) (RMS %4 mm).")
                   .arg(r.placed.size())
                   .arg(name)
                   .arg(r.correspondencesUsed)
                   .arg(r.rmsResidual * 1000.0, 0, 'f', 1);
    else if (r.correspondencesUsed > 0)
        text = QStringLiteral("Nothing moved: the scans of \"%1\" lie where their %2 correspondence(s) place them.")
                   .arg(name)
                   .arg(r.correspondencesUsed);
    else
        text = QStringLiteral("Nothing was placed: no correspondence of \"%1\" links a free scan to a fixed one.")
                   .arg(name);
    if (!r.unlinked.empty())
        text += QStringLiteral(" %1 scan(s) or cluster(s) linked to no fixed one stayed where they were.")
                    .arg(r.unlinked.size());
    return String(text);
}

// ---- the actions

namespace {

int placeScanReaction(Object &obj, Attribute &attr, Observer *)
{
    bool internal = true, outside = false;
    String onlyPath;
    if (const auto *m = attr.lookupNotifyInfo<InfoStringMap>()) {
        internal = optionOn(m->getInfo(String(ActionPlaceScan::placeClusterInternal)), internal);
        outside = optionOn(m->getInfo(String(ActionPlaceScan::placeClusterToOutside)), outside);
        onlyPath = m->getInfo(String(ActionPlaceScan::placeSystem));
    }
    // The one system to place, found by its path when the placement runs
    // (a path that names no system of the folder places nothing).
    auto place = [internal, outside, onlyPath](Object *folder) {
        if (onlyPath.isEmpty()) {
            ScanManager::placeSystems(folder, internal, outside);
            return;
        }
        for (const SmartPtr<Object> &system : RegistrationFolderInterface::create(folder).collectSystems())
            if (system->inqObjPath() == onlyPath) {
                ScanManager::placeSystems(folder, true, false, system.get());
                return;
            }
    };
    SmartPtr<Object> folder(&obj);
    RootObject *root = rootOf(&obj);
    SmartPtr<ModelContext> ctx(root ? root->getContext() : nullptr);
    FunctorThread *exec = ctx ? ctx->getExecutionThread() : nullptr;
    if (exec && !exec->isCurrentThread()) {
        // The context's own thread places; a SyncAll scope of the caller
        // waits for it.
        SmartPtr<GenericFunctor> f = makeFunctor([folder, ctx, place] {
            AllocMain lock(true, ctx.get());
            place(folder.get());
        });
        if (exec->queue(f))
            return Action::Done;
    }
    place(&obj);
    return Action::Done;
}

int forceCurrentReaction(Object &obj, Attribute &attr, Observer *)
{
    ScanManager *manager = ScanManager::getActiveIn(&obj, false);
    if (!manager || manager->getCorrespondences().empty())
        return Action::Done;
    const auto *info = attr.lookupNotifyInfo<InfoString>();
    if (info && info->getString() == String(ActionForceCurrentCorrespondences::askUser)) {
        if (DlgBaseBlock::isBlocked())
            return Action::Done;
        String text(ActionForceCurrentCorrespondences::question);
        text = text.replace(String(u"%s"), obj.inqObjPath());
        // The box releases the model lock while it waits.
        if (SyncMessageBoxUserDecide(text, 4, 32) != 6)
            return Action::Done;
        manager = ScanManager::getActiveIn(&obj, false); // the tree may have changed meanwhile
        if (!manager)
            return Action::Done;
    }
    manager->confirmAll();
    return Action::Done;
}

const ActionRegistration s_placeScans(ActionRegistration::Fallback{}, AttrStrings::PlaceScans, PtSetFolder::Class(),
                                      placeScanReaction);
const ActionRegistration s_forceCurrent(ActionRegistration::Fallback{}, AttrStrings::ForceCurrentCorrespondences,
                                        PtSetFolder::Class(), forceCurrentReaction);

} // namespace

} // namespace Zyv4m8p0i23502t0
