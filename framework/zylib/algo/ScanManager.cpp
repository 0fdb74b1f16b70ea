#include <zylib/algo/ScanManager.h>

#include <zylib/algo/RegistrationSettings.h>
#include <zylib/algo/RigidFit.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/GatherTrafo.h>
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

#include <Eigen/Sparse>
#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <map>
#include <unordered_map>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ScanManager, Object, u"ScanManager")

const char16_t *const ActionPlaceScan::placeClusterInternal = u"placeClusterInternal";
const char16_t *const ActionPlaceScan::placeClusterToOutside = u"placeClusterToOutside";
const char16_t *const ActionForceCurrentCorrespondences::askUser = u"askUser";
const char16_t *const ActionForceCurrentCorrespondences::question =
    u"Keep the current correspondences of %s?\nLater correspondence searches will leave them as they are.";

namespace {

using Eigen::Isometry3d;
using Eigen::Matrix3d;
using Eigen::Vector3d;

Vector3d E(const Vec3d<double> &v) { return {v.x, v.y, v.z}; }

// Row-vector placement (p_out = p_in * m) to a column-vector isometry.
Isometry3d toIso(const Mat4d<double> &m)
{
    Isometry3d t = Isometry3d::Identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            t.linear()(j, i) = m.at(i, j);
        t.translation()(i) = m.at(3, i);
    }
    return t;
}

Mat4d<double> toMat(const Isometry3d &t)
{
    Mat4d<double> m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.at(i, j) = t.linear()(j, i);
        m.at(3, i) = t.translation()(i);
    }
    m.at(3, 3) = 1.0;
    return m;
}

// The placement of `obj`'s frame in `frame`'s; identity when unreachable.
Isometry3d poseIn(const Object *obj, const Object *frame)
{
    Mat4d<double> m;
    return obj->calcTrafoTo(frame, m) ? toIso(m) : Isometry3d::Identity();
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

bool contains(const std::vector<SmartPtr<Object>> &list, const Object *o)
{
    return std::any_of(list.begin(), list.end(), [&](const SmartPtr<Object> &s) { return s.get() == o; });
}

RootObject *rootOf(const Object *obj)
{
    return obj ? obj->getRootObject() : nullptr;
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
    Mat4d<double> m;
    if (!parent->calcTrafoTo(frame, m))
        return false;
    out = transformPoint(m, local);
    return true;
}

std::vector<RegistrationTarget> collectTargets(Object *system)
{
    std::vector<RegistrationTarget> out;
    if (!system)
        return out;
    struct Walk : GeneralVisitor<Object *> {
        Object *system;
        std::vector<RegistrationTarget> *out;
        int visit(Object *o) override
        {
            RegistrationTarget t;
            if (isRegistrationTarget(o) && targetPosition(o, system, t.local)) {
                t.object = o;
                t.system = system;
                out->push_back(std::move(t));
            }
            return 0;
        }
    } walk;
    walk.system = system;
    walk.out = &out;
    system->structureVisitor(walk);
    return out;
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
        // A target that left the folder no longer takes part.
        if (c.isResolved() && folder && c.a->isDescendandOf(folder) && c.b->isDescendandOf(folder))
            ++n;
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

Object *ScanManager::systemOf(const Object *target, const std::vector<SmartPtr<Object>> &systems)
{
    for (const Object *o = target; o; o = o->getParent())
        for (const SmartPtr<Object> &s : systems)
            if (s.get() == o)
                return s.get();
    return nullptr;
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
    for (const auto *list : {&selected, &others})
        for (const SmartPtr<Object> &s : *list)
            if (s && s.get() != folder.get() && s->isDescendandOf(folder.get()) && !contains(excluded, s.get()) &&
                !contains(systems, s.get()))
                systems.push_back(s);
    const size_t nSelected = size_t(std::count_if(systems.begin(), systems.end(), [&](const SmartPtr<Object> &s) {
        return contains(selected, s.get());
    }));

    TargetCloud cloud;
    std::vector<RegistrationTarget> targets;
    std::vector<int> sysOf; // index into systems
    for (size_t i = 0; i < systems.size(); ++i) {
        const Isometry3d pose = poseIn(systems[i].get(), folder.get());
        for (RegistrationTarget &t : collectTargets(systems[i].get())) {
            cloud.pts.push_back(pose * E(t.local));
            targets.push_back(std::move(t));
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
    std::vector<std::vector<Near>> near(targets.size());
    if (!targets.empty()) {
        TargetTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        std::vector<std::pair<uint32_t, double>> matches;
        const nanoflann::SearchParams params(32, 0.0f, false);
        for (size_t i = 0; i < targets.size(); ++i) {
            matches.clear();
            tree.radiusSearch(cloud.pts[i].data(), radius * radius, matches, params);
            for (const auto &[j, d2] : matches) {
                const int sj = sysOf[j];
                if (sj == sysOf[i])
                    continue;
                auto it = std::find_if(near[i].begin(), near[i].end(), [&](const Near &n) { return n.system == sj; });
                if (it == near[i].end())
                    near[i].push_back({sj, 1, j, d2});
                else if (++it->count, d2 < it->d2) {
                    it->nearest = j;
                    it->d2 = d2;
                }
            }
        }
    }
    auto unique = [&](size_t i, int system) -> long {
        for (const Near &n : near[i])
            if (n.system == system)
                return n.count == 1 ? long(n.nearest) : -1;
        return -1;
    };

    ScanManager *manager = getActiveIn(folder.get(), true);
    manager->resolveCorrespondences();
    std::unordered_map<const Object *, int> selectedTarget; // target -> its selected system
    for (size_t i = 0; i < targets.size(); ++i)
        if (size_t(sysOf[i]) < nSelected)
            selectedTarget.emplace(targets[i].object.get(), sysOf[i]);
    bool changed = manager->removeUnconfirmed([&](const TargetCorrespondence &c) {
                       return selectedTarget.count(c.a.get()) || selectedTarget.count(c.b.get());
                   }) > 0;
    std::vector<char> found(systems.size(), 0);
    for (size_t i = 0; i < targets.size(); ++i) {
        if (size_t(sysOf[i]) >= nSelected)
            continue;
        for (const Near &n : near[i]) {
            if (n.count != 1 || unique(n.nearest, sysOf[i]) != long(i))
                continue; // ambiguous either way
            // A pair of two selected systems is met from both sides: once.
            if (size_t(n.system) < nSelected && n.nearest < i)
                continue;
            ++result.m_count;
            found[size_t(sysOf[i])] = found[size_t(n.system)] = 1;
            changed |= manager->addCorrespondence(targets[i].object.get(), targets[n.nearest].object.get());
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

PlacementResult ScanManager::placeSystems(Object *folder, bool internal, bool toOutside)
{
    PlacementResult result;
    const RegistrationFolderInterface rf = RegistrationFolderInterface::create(folder);
    if (!rf)
        return result;
    if (internal) {
        const std::vector<SmartPtr<Object>> systems = rf.collectSystems();
        std::vector<bool> fixed(systems.size());
        for (size_t i = 0; i < systems.size(); ++i)
            fixed[i] = placementTypeOf(systems[i].get()) == PlacementFixed;
        // Nothing fixed: the first system is the reference.
        if (!systems.empty() && std::none_of(fixed.begin(), fixed.end(), [](bool f) { return f; }))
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
        manager->resolveCorrespondences();
        for (TargetCorrespondence &c : manager->m_corrs) {
            c.residual = -1.0;
            if (!c.isResolved())
                continue;
            Object *sa = systemOf(c.a.get(), systems), *sb = systemOf(c.b.get(), systems);
            Vec3d<double> pa, pb;
            if (!sa || !sb || sa == sb || !targetPosition(c.a.get(), sa, pa) || !targetPosition(c.b.get(), sb, pb))
                continue;
            const auto ia = std::find_if(systems.begin(), systems.end(), [&](auto &s) { return s.get() == sa; });
            const auto ib = std::find_if(systems.begin(), systems.end(), [&](auto &s) { return s.get() == sb; });
            edges.push_back({int(ia - systems.begin()), int(ib - systems.begin()), E(pa), E(pb), &c});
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
    std::vector<int> var(n, -1);
    int nVar = 0;
    for (size_t i = 0; i < n; ++i)
        if (posed[i] && !fixed[i])
            var[i] = nVar++;
    std::vector<const Edge *> used;
    for (const Edge &e : edges)
        if (posed[size_t(e.a)] && posed[size_t(e.b)])
            used.push_back(&e);
    if (nVar > 0) {
        auto skew = [](const Vector3d &v) {
            Matrix3d m;
            m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
            return m;
        };
        // The normal equations in 6 x 6 blocks: one per free system, one per
        // pair of linked free systems.
        using Block = Eigen::Matrix<double, 6, 6>;
        using Jac = Eigen::Matrix<double, 3, 6>;
        std::vector<Block> diag(static_cast<size_t>(nVar));
        std::map<std::pair<int, int>, Block> off;
        for (const Edge *e : used) {
            const int va = var[size_t(e->a)], vb = var[size_t(e->b)];
            if (va >= 0 && vb >= 0 && va != vb)
                off.emplace(std::minmax(va, vb), Block::Zero());
        }
        std::vector<Block *> edgeBlock(used.size(), nullptr);
        for (size_t k = 0; k < used.size(); ++k) {
            const int va = var[size_t(used[k]->a)], vb = var[size_t(used[k]->b)];
            if (va >= 0 && vb >= 0 && va != vb)
                edgeBlock[k] = &off.find(std::minmax(va, vb))->second;
        }
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver;
        std::vector<Eigen::Triplet<double>> triplets;
        triplets.reserve(size_t(nVar + 2 * off.size()) * 36);
        Eigen::SparseMatrix<double> H(6 * nVar, 6 * nVar);
        for (int iter = 0; iter < 20; ++iter) {
            for (Block &b : diag)
                b.setZero();
            for (auto &entry : off)
                entry.second.setZero();
            Eigen::VectorXd g = Eigen::VectorXd::Zero(6 * nVar);
            for (size_t k = 0; k < used.size(); ++k) {
                const Edge *e = used[k];
                const Vector3d qa = pose[size_t(e->a)] * e->pa, qb = pose[size_t(e->b)] * e->pb;
                const Vector3d r = qa - qb;
                const int va = var[size_t(e->a)], vb = var[size_t(e->b)];
                // r depends on a's step by Ja, on b's by -Jb.
                Jac Ja, Jb;
                Ja << skew(-(qa - pose[size_t(e->a)].translation())), Matrix3d::Identity();
                Jb << skew(qb - pose[size_t(e->b)].translation()), -Matrix3d::Identity();
                if (va >= 0) {
                    diag[size_t(va)].noalias() += Ja.transpose() * Ja;
                    g.segment<6>(6 * va).noalias() += Ja.transpose() * r;
                }
                if (vb >= 0) {
                    diag[size_t(vb)].noalias() += Jb.transpose() * Jb;
                    g.segment<6>(6 * vb).noalias() += Jb.transpose() * r;
                }
                if (edgeBlock[k]) {
                    // Stored as (lower var, higher var).
                    if (va < vb)
                        edgeBlock[k]->noalias() += Ja.transpose() * Jb;
                    else
                        edgeBlock[k]->noalias() += Jb.transpose() * Ja;
                }
            }
            triplets.clear();
            for (int v = 0; v < nVar; ++v)
                for (int i = 0; i < 6; ++i)
                    for (int j = 0; j < 6; ++j)
                        // A system held by three targets on a line only:
                        // the free rotation about it stays still.
                        triplets.emplace_back(6 * v + i, 6 * v + j, diag[size_t(v)](i, j) + (i == j ? 1e-12 : 0.0));
            for (const auto &[key, b] : off)
                for (int i = 0; i < 6; ++i)
                    for (int j = 0; j < 6; ++j) {
                        triplets.emplace_back(6 * key.first + i, 6 * key.second + j, b(i, j));
                        triplets.emplace_back(6 * key.second + j, 6 * key.first + i, b(i, j));
                    }
            H.setFromTriplets(triplets.begin(), triplets.end());
            if (iter == 0)
                solver.analyzePattern(H);
            solver.factorize(H);
            if (solver.info() != Eigen::Success)
                break;
            const Eigen::VectorXd x = solver.solve(-g);
            if (solver.info() != Eigen::Success || !x.allFinite())
                break;
            for (size_t i = 0; i < n; ++i) {
                if (var[i] < 0)
                    continue;
                const Vector3d w = x.segment<3>(6 * var[i]), d = x.segment<3>(6 * var[i] + 3);
                const Vector3d c = pose[i].translation();
                Isometry3d step = Isometry3d::Identity();
                if (w.norm() > 0)
                    step.linear() = Eigen::AngleAxisd(w.norm(), w.normalized()).toRotationMatrix();
                step.translation() = c + d - step.linear() * c;
                pose[i] = step * pose[i];
            }
            // Steps below 1e-11 (metres, radians) change nothing a user sees.
            if (x.lpNorm<Eigen::Infinity>() < 1e-11)
                break;
        }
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
        const Mat4d<double> local = toMat(between.inverse() * pose[i]);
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

// ---- the actions

namespace {

int placeScanReaction(Object &obj, Attribute &attr, Observer *)
{
    bool internal = true, outside = false;
    if (const auto *m = attr.lookupNotifyInfo<InfoStringMap>()) {
        internal = optionOn(m->getInfo(String(ActionPlaceScan::placeClusterInternal)), internal);
        outside = optionOn(m->getInfo(String(ActionPlaceScan::placeClusterToOutside)), outside);
    }
    SmartPtr<Object> folder(&obj);
    RootObject *root = rootOf(&obj);
    SmartPtr<ModelContext> ctx(root ? root->getContext() : nullptr);
    FunctorThread *exec = ctx ? ctx->getExecutionThread() : nullptr;
    if (exec && !exec->isCurrentThread()) {
        // The context's own thread places; a SyncAll scope of the caller
        // waits for it.
        SmartPtr<GenericFunctor> f = makeFunctor([folder, ctx, internal, outside] {
            AllocMain lock(true, ctx.get());
            ScanManager::placeSystems(folder.get(), internal, outside);
        });
        if (exec->queue(f))
            return Action::Done;
    }
    ScanManager::placeSystems(&obj, internal, outside);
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
