// Target-based registration on synthetic scenes with known placements:
// the near-target search, the place-scan action (keys 71 and 149), the
// correspondences kept in the workspace, and SyncAll waiting for the
// placement on the context's execution thread.
#include <zylib/algo/RegistrationSettings.h>
#include <zylib/algo/RigidFit.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/ui/MessageBox.h>

#include <RegistrationScene.h>

#include <zybase/Module.h>

#include <zytest/Files.h>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

using namespace Zyv4m8p0i23502t0;

ZY_DEFINE_RESOURCE_MODULE("zylib_registration_tests", "")

namespace {

constexpr double kDeg = std::numbers::pi / 180;
constexpr double kRadius = 0.25;

std::vector<SmartPtr<Object>> systemsOf(const regscene::Scene &s)
{
    return std::vector<SmartPtr<Object>>(s.scans.begin(), s.scans.end());
}

ScanManager::NearTargetSearchResult searchAll(const regscene::Scene &s)
{
    return ScanManager::runNearTargetCorrespondenceSearch(SmartPtr<Object>(s.folder), systemsOf(s), {}, {}, kRadius);
}

// Key 71 on the folder with the two options, as the view sets it.
void placeByAction(Object *folder, bool internal = true, bool outside = false)
{
    SmartPtr<InfoStringMap> options(new InfoStringMap);
    options->addInfo(String(ActionPlaceScan::placeClusterInternal), String() << internal);
    options->addInfo(String(ActionPlaceScan::placeClusterToOutside), String() << outside);
    folder->runAction(AttrStrings::PlaceScans, options.get());
    folder->actionAttr()->removeNotifyInfo(options.get(), true);
}

// A model context made current for one test.
struct ScopedContext {
    int id = Models::instance()->newContext(u"registration", true, true);
    SmartPtr<ModelContext> ctx = Models::instance()->context(id);
    ~ScopedContext() { Models::instance()->rmContext(id); }
};

} // namespace

// The closed-form fit gives a rotation, never a mirror, for every layout of
// targets a scanner meets: coplanar ones (all at one height, where the cross
// covariance has rank 2 and the SVD's third axis may come either way round),
// 3, 4 and many, exact and noisy; and it places the targets.
TEST(RigidFit, LayoutsGiveARotationThatPlacesTheTargets)
{
    using V = Eigen::Vector3d;
    std::mt19937 gen(23);
    std::normal_distribution<double> noise(0, 0.002);
    std::uniform_real_distribution<double> spread(-15, 15);
    std::vector<V> many3d, manyFlat;
    for (int i = 0; i < 12; ++i) {
        many3d.emplace_back(spread(gen), spread(gen), spread(gen) * 0.3);
        manyFlat.emplace_back(spread(gen), spread(gen), 1.5);
    }
    const struct {
        const char *name;
        std::vector<V> targets;
        double noise;
    } layouts[] = {
        {"3 at one height", {{2, 1, 1.6}, {-4, 3, 1.6}, {1, -6, 1.6}}, 0},
        {"4 at one height", {{5, 0, 0.8}, {0, 7, 0.8}, {-6, 1, 0.8}, {2, -5, 0.8}}, 0},
        {"4 on a tilted plane", {{5, 0, 2.5}, {0, 7, 0}, {-6, 1, -3}, {2, -5, 3.5}}, 0},
        {"4 in space", {{5, 0, 0}, {0, 7, 2}, {-6, 1, -1}, {2, -5, 4}}, 0},
        {"many in space", many3d, 0},
        {"many at one height", manyFlat, 0},
        {"3 at one height, noisy", {{2, 1, 1.6}, {-4, 3, 1.6}, {1, -6, 1.6}}, 0.002},
        {"many at one height, noisy", manyFlat, 0.002},
    };
    // Turns about the vertical (a levelled scanner), one tilted, one a half turn.
    const Eigen::Matrix3d turns[] = {
        Eigen::AngleAxisd(37 * kDeg, V::UnitZ()).toRotationMatrix(),
        Eigen::AngleAxisd(-121 * kDeg, V::UnitZ()).toRotationMatrix(),
        (Eigen::AngleAxisd(200 * kDeg, V::UnitZ()) * Eigen::AngleAxisd(4 * kDeg, V(1, 2, 0).normalized()))
            .toRotationMatrix(),
        Eigen::AngleAxisd(180 * kDeg, V::UnitZ()).toRotationMatrix(),
    };
    const V shift(12.5, -3.25, 0.4);
    for (const auto &l : layouts)
        for (const auto &R0 : turns) {
            SCOPED_TRACE(testing::Message() << l.name << ", turn " << (&R0 - turns));
            std::vector<V> reference;
            for (const V &p : l.targets)
                reference.push_back(R0 * p + shift + V(noise(gen), noise(gen), noise(gen)) * (l.noise > 0));
            const RigidFit fit = fitRigid(l.targets, reference);
            ASSERT_TRUE(fit.ok);
            EXPECT_NEAR(fit.R.determinant(), 1.0, 1e-9);
            EXPECT_LT((fit.R * fit.R.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-9);
            EXPECT_LT((fit.R - R0).norm(), l.noise > 0 ? 0.01 : 1e-9);
            for (size_t i = 0; i < reference.size(); ++i)
                EXPECT_LT((fit.R * l.targets[i] + fit.t - reference[i]).norm(), l.noise > 0 ? 0.01 : 1e-9);
        }
}

// Searched and placed through the action: every shared target is paired,
// and the scans come back to their true placements, exactly without noise
// and within the noise's reach with it.
TEST(Registration, SearchAndPlacementRecoverTheTruePlacements)
{
    struct Case {
        const char *name;
        regscene::Options::Layout layout;
        int scans;
        double noise, maxShift, maxTurn;
    };
    for (const Case &k : {Case{"room, noise-free", regscene::Options::Room, 4, 0.0, 1e-6, 1e-6},
                          Case{"chain, noise-free", regscene::Options::Chain, 6, 0.0, 1e-6, 1e-6},
                          Case{"room, 2 mm noise", regscene::Options::Room, 4, 0.002, 0.003, 0.01 * kDeg}}) {
        SCOPED_TRACE(k.name);
        regscene::Options o;
        o.layout = k.layout;
        o.scans = k.scans;
        o.noise = k.noise;
        const regscene::Scene s = regscene::make(o);
        ASSERT_GT(regscene::largestError(s).translation, 0.001); // the scans start off their places

        const auto found = searchAll(s);
        EXPECT_EQ(found.getNumCorrespondences(), std::uint64_t(s.sharedTargets));
        EXPECT_TRUE(found.getOverlapFreeSystems().empty());

        placeByAction(s.folder);
        const regscene::PoseError e = regscene::largestError(s);
        EXPECT_LT(e.translation, k.maxShift);
        EXPECT_LT(e.rotation, k.maxTurn);

        // Residuals are kept with every pair; the first scan stayed.
        const ScanManager *m = ScanManager::getActiveIn(s.folder);
        ASSERT_NE(m, nullptr);
        for (const TargetCorrespondence &c : m->getCorrespondences()) {
            EXPECT_GE(c.residual, 0.0);
            EXPECT_LT(c.residual, k.noise > 0 ? 10 * k.noise : 1e-6);
        }
        EXPECT_EQ(m->lastPlacement().placed.size(), size_t(k.scans - 1));
        EXPECT_EQ(m->lastPlacement().fixed.size(), 1u);
        EXPECT_TRUE(m->lastPlacement().unlinked.empty());
        EXPECT_EQ(regscene::poseError([&] {
                      Mat4d<double> t;
                      s.scans[0]->getLocalTrafo(t);
                      return t;
                  }(), s.truth[0]).translation, 0.0);
    }
}

// Noisy targets on long chains and in a room where every scan sees every
// other: the placement is the best least squares the targets allow. Each
// scan lies within a few standard deviations of the drift that noise alone
// leaves (along a chain it grows with the distance from the fixed first
// scan), and the errors of all scans, weighed by their covariance, are as
// large as noise makes them, no larger (about 1 per degree of freedom).
TEST(Registration, NoisyScenesDriftNoMoreThanTheirNoiseAllows)
{
    struct Case {
        const char *name;
        regscene::Options::Layout layout;
        int scans;
        double noise;
        bool bothEnds; // the last scan fixed at its true place too: a loop to close
    };
    for (const Case &k : {Case{"chain of 50, 2 mm", regscene::Options::Chain, 50, 0.002, false},
                          Case{"chain of 120, 5 mm", regscene::Options::Chain, 120, 0.005, false},
                          Case{"chain of 50 fixed at both ends, 2 mm", regscene::Options::Chain, 50, 0.002, true},
                          Case{"room of 20, 2 mm", regscene::Options::Room, 20, 0.002, false}}) {
        SCOPED_TRACE(k.name);
        regscene::Options o;
        o.layout = k.layout;
        o.scans = k.scans;
        o.noise = k.noise;
        o.seed = 5;
        const regscene::Scene s = regscene::make(o);
        std::vector<int> fixed{0};
        if (k.bothEnds) {
            s.scans.back()->setLocalTrafo(s.truth.back());
            s.scans.front()->setPlacementType(PlacementFixed);
            s.scans.back()->setPlacementType(PlacementFixed);
            fixed.push_back(k.scans - 1);
        }
        ASSERT_EQ(searchAll(s).getNumCorrespondences(), std::uint64_t(s.sharedTargets));
        placeByAction(s.folder);
        ASSERT_EQ(ScanManager::getActiveIn(s.folder)->lastPlacement().placed.size(), size_t(k.scans) - fixed.size());

        const regscene::Drift drift = regscene::expectedDrift(s, k.noise, fixed);
        ASSERT_EQ(drift.dof, 6 * (k.scans - int(fixed.size())));
        for (size_t i = 1; i + (k.bothEnds ? 1 : 0) < s.scans.size(); ++i) {
            Mat4d<double> m;
            s.scans[i]->getLocalTrafo(m);
            const regscene::PoseError e = regscene::poseError(m, s.truth[i]);
            EXPECT_GT(drift.translation[i], 0.0);
            EXPECT_LT(e.translation, 4 * drift.translation[i]) << "scan " << i;
            EXPECT_LT(e.rotation, 4 * drift.rotation[i]) << "scan " << i;
        }
        // The weighed sum is a chi-square of `dof` degrees: per degree
        // 1 +- sqrt(2 / dof).
        const double spread = std::sqrt(2.0 / drift.dof);
        EXPECT_GT(drift.normalized, 1 - 4 * spread);
        EXPECT_LT(drift.normalized, 1 + 4 * spread);
        // Drift grows along a chain: the far end is the least sure, or the
        // middle when both ends are held.
        if (k.layout == regscene::Options::Chain) {
            const double far = drift.translation[k.bothEnds ? size_t(k.scans / 2) : size_t(k.scans - 1)];
            EXPECT_GT(far, 5 * drift.translation[1]);
        }
    }
}

// Targets in surveyed coordinates, kilometres from their scans' origins
// (scans at the identity when placed right): the placement loses no
// digits to the distance and puts the scans back exactly.
TEST(Registration, TargetsFarFromTheScansOriginsArePlacedExactly)
{
    SmartPtr<RootObject> root(new RootObject);
    PtSetFolder *folder = findScansFolder(*root, true);
    const Eigen::Vector3d site(512345.0, 5401234.0, 312.0);
    std::vector<Eigen::Vector3d> world;
    for (int k = 0; k < 12; ++k) // spread over 30 x 20 x 6 m
        world.push_back(site + Eigen::Vector3d(30.0 * std::sin(1.3 * k), 20.0 * std::cos(2.1 * k), 3.0 * std::sin(0.7 * k)));
    std::vector<SmartPtr<PtSetObject>> scans;
    std::vector<std::vector<Object *>> targets(4);
    for (int i = 0; i < 4; ++i) {
        SmartPtr<PtSetObject> scan(new PtSetObject(String() << "Scan" << i));
        folder->addChild(scan.get());
        for (int k = 0; k < 12; ++k) {
            SmartPtr<ReferencePoint> t(
                new ReferencePoint(String() << "T" << k, world[size_t(k)].x(), world[size_t(k)].y(), world[size_t(k)].z()));
            scan->addChild(t.get());
            targets[size_t(i)].push_back(t.get());
        }
        // Off by a turn about the site and a shift.
        Eigen::Isometry3d off = Eigen::Isometry3d::Identity();
        off.linear() = Eigen::AngleAxisd(0.01 * i, Eigen::Vector3d(0.2, 0.3, 1.0).normalized()).toRotationMatrix();
        off.translation() = site - off.linear() * site + Eigen::Vector3d(0.3, -0.2, 0.1) * i;
        scan->setLocalTrafo(placementOf(off));
        scans.push_back(scan);
    }
    ScanManager *m = ScanManager::getActiveIn(folder, true);
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            for (int k = 0; k < 12; ++k)
                m->addCorrespondence(targets[size_t(i)][size_t(k)], targets[size_t(j)][size_t(k)]);
    const PlacementResult r = ScanManager::placeSystems(folder);
    EXPECT_EQ(r.placed.size(), 3u);
    EXPECT_LT(r.maxResidual, 1e-6);
    for (const auto &scan : scans) {
        Mat4d<double> t;
        scan->getLocalTrafo(t);
        const regscene::PoseError e = regscene::poseError(t, Mat4d<double>::identity());
        EXPECT_LT(e.translation, 1e-3) << scan->getName().toUtf8(); // a turn of 1e-10 moves the origin by that much
        EXPECT_LT(e.rotation, 1e-9) << scan->getName().toUtf8();
    }
}

// A scan whose targets are far from all others: the search lists it, the
// placement leaves it where it is and reports it; a fixed scan stays too
// and the others are placed against it.
TEST(Registration, UnlinkedAndFixedSystemsStay)
{
    regscene::Options o;
    o.scans = 4;
    o.isolated = {3};
    const regscene::Scene s = regscene::make(o);
    const auto found = searchAll(s);
    EXPECT_EQ(found.getNumCorrespondences(), std::uint64_t(s.sharedTargets));
    ASSERT_EQ(found.getOverlapFreeSystems().size(), 1u);
    EXPECT_EQ(found.getOverlapFreeSystems()[0].get(), s.scans[3].get());

    // Scan 2 fixed at its (wrong) place: scan 1 is free now and follows it.
    s.scans[1]->setPlacementType(PlacementFixed);
    Mat4d<double> isolatedBefore, fixedBefore;
    s.scans[3]->getLocalTrafo(isolatedBefore);
    s.scans[1]->getLocalTrafo(fixedBefore);
    const PlacementResult r = ScanManager::placeSystems(s.folder);
    ASSERT_EQ(r.unlinked.size(), 1u);
    EXPECT_EQ(r.unlinked[0].get(), s.scans[3].get());
    ASSERT_EQ(r.fixed.size(), 1u);
    EXPECT_EQ(r.fixed[0].get(), s.scans[1].get());
    EXPECT_EQ(r.placed.size(), 2u);
    Mat4d<double> after;
    s.scans[3]->getLocalTrafo(after);
    EXPECT_EQ(after, isolatedBefore);
    s.scans[1]->getLocalTrafo(after);
    EXPECT_EQ(after, fixedBefore);
    // Scan 1 now sits where scan 2's wrong place puts it: its targets meet
    // scan 2's, so the residuals vanish while scan 1 is off its truth.
    EXPECT_LT(r.maxResidual, 1e-6);
    EXPECT_GT(regscene::poseError([&] {
                  Mat4d<double> t;
                  s.scans[0]->getLocalTrafo(t);
                  return t;
              }(), s.truth[0]).translation, 1e-4);
}

// What the user reads of a placement: how many systems moved by how many
// pairs and those that stayed unlinked; without correspondences, that
// nothing was placed.
TEST(Registration, PlacementReportTellsWhatMoved)
{
    regscene::Options o;
    o.scans = 4;
    o.isolated = {3};
    const regscene::Scene s = regscene::make(o);
    SmartPtr<PtSetFolder> empty(new PtSetFolder(u"Empty"));
    EXPECT_EQ(ScanManager::placementReport(empty.get()).toQString(),
              QStringLiteral("Nothing was placed: \"Empty\" holds no correspondences."));
    searchAll(s);
    const PlacementResult r = ScanManager::placeSystems(s.folder);
    const QString report = ScanManager::placementReport(s.folder).toQString();
    EXPECT_TRUE(report.startsWith(QStringLiteral("2 scan(s) or cluster(s) of \"%1\" placed by %2 correspondence(s) (RMS ")
                                      .arg(s.folder->getDisplayName().toQString())
                                      .arg(r.correspondencesUsed)))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral(" 1 scan(s) or cluster(s) linked to no fixed one stayed where they were.")))
        << report.toStdString();
}

// Pairs the search must not make: too far apart, or ambiguous (a second
// target of either system within the radius). Targets of excluded systems
// take no part.
TEST(Registration, SearchDropsFarAndAmbiguousPairs)
{
    struct Case {
        const char *name;
        std::vector<Vec3d<double>> a, b; // targets of scans A and B (both at the identity)
        bool excludeB;
        std::uint64_t pairs;
    };
    const Vec3d<double> p(1, 2, 0), q(5, 0, 1), r(0, 4, 2);
    const Vec3d<double> dx(0.05, 0, 0), far(0.5, 0, 0);
    for (const Case &k : {Case{"three close pairs", {p, q, r}, {p + dx, q, r}, false, 3},
                          Case{"one too far", {p, q, r}, {p + far, q, r}, false, 2},
                          Case{"two of B near p", {p, q, r}, {p + dx, p - dx, q, r}, false, 2},
                          Case{"two of A near one of B", {p, p + dx * 2, q}, {p + dx, q}, false, 1},
                          Case{"B excluded", {p, q, r}, {p, q, r}, true, 0}}) {
        SCOPED_TRACE(k.name);
        SmartPtr<RootObject> root(new RootObject);
        PtSetFolder *folder = findScansFolder(*root, true);
        SmartPtr<PtSetObject> A(new PtSetObject(u"A")), B(new PtSetObject(u"B"));
        folder->addChild(A.get());
        folder->addChild(B.get());
        int n = 0;
        for (auto [scan, list] : {std::pair{A.get(), &k.a}, std::pair{B.get(), &k.b}})
            for (const auto &v : *list) {
                if (n % 2) {
                    SmartPtr<Sphere> sphere(new Sphere);
                    sphere->set(v, 0.07);
                    scan->addChild(sphere.get());
                } else {
                    SmartPtr<ReferencePoint> t(new ReferencePoint(String(u"T") << n, v.x, v.y, v.z));
                    scan->addChild(t.get());
                }
                ++n;
            }
        std::vector<SmartPtr<Object>> excluded;
        if (k.excludeB)
            excluded.push_back(SmartPtr<Object>(B.get()));
        const auto found = ScanManager::runNearTargetCorrespondenceSearch(
            SmartPtr<Object>(folder), {SmartPtr<Object>(A.get())}, {SmartPtr<Object>(B.get())}, excluded, 0.1);
        EXPECT_EQ(found.getNumCorrespondences(), k.pairs);
        EXPECT_EQ(found.getOverlapFreeSystems().size(), k.pairs ? 0u : 1u);
        EXPECT_EQ(ScanManager::getActiveIn(folder)->getCorrespondences().size(), size_t(k.pairs));
    }
}

// The correspondences with their residuals are written with the workspace
// and read back; a pair naming a target that is not there is kept as it
// was read. A damaged entry is an error, not a crash.
TEST(Registration, CorrespondencesAreKeptInTheWorkspace)
{
    regscene::Options o;
    o.scans = 3;
    const regscene::Scene s = regscene::make(o);
    searchAll(s);
    ScanManager::placeSystems(s.folder);
    ScanManager *m = ScanManager::getActiveIn(s.folder);
    const size_t count = m->getCorrespondences().size();
    ASSERT_GT(count, 0u);
    m->confirmAll();

    std::ostringstream out;
    WriteContextBase w;
    ASSERT_EQ(s.root->writeTo(out, &w), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("correspondence 2 \"Scan001\" \"T"), std::string::npos) << text.substr(0, 2000);

    // Read back: same pairs, same residuals, confirmed.
    ReadContextBase ctx;
    int rc = 0;
    std::istringstream whole(text);
    SmartPtr<Object> back = Object::readObject(whole, &ctx, &rc);
    ASSERT_TRUE(back) << rc;
    PtSetFolder *folder = findScansFolder(*classCast<RootObject>(back.get()), false);
    ASSERT_NE(folder, nullptr);
    ScanManager *m2 = ScanManager::getActiveIn(folder);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->resolveCorrespondences(), int(count));
    for (size_t i = 0; i < count; ++i) {
        const TargetCorrespondence &a = m->getCorrespondences()[i], &b = m2->getCorrespondences()[i];
        EXPECT_EQ(a.a->inqObjPath(), b.a->inqObjPath());
        EXPECT_EQ(a.b->inqObjPath(), b.b->inqObjPath());
        EXPECT_DOUBLE_EQ(a.residual, b.residual);
        EXPECT_TRUE(b.confirmed);
    }

    // A target gone: the pair stays unresolved and is written as read.
    folder->findChild(String(u"Scan001"))->findChild(String(u"T1"))->remove();
    {
        std::ostringstream o2;
        WriteContextBase w2;
        ASSERT_EQ(back->writeTo(o2, &w2), 0);
        std::istringstream i2(o2.str());
        ReadContextBase c2;
        SmartPtr<Object> again = Object::readObject(i2, &c2, &rc);
        ASSERT_TRUE(again);
        ScanManager *m4 = ScanManager::getActiveIn(findScansFolder(*classCast<RootObject>(again.get()), false));
        ASSERT_NE(m4, nullptr);
        EXPECT_EQ(m4->getCorrespondences().size(), count);
        EXPECT_EQ(m4->resolveCorrespondences(), int(count) - 2); // T1 of Scan001 was in two pairs
    }

    // Damaged entries.
    for (const char *bad : {"correspondence 0 1 \"a\" 0 0", "correspondence 1 \"a\" 1 \"b\" 1 nan",
                            "correspondence 1000 \"a\"", "correspondence 1 \"a\""}) {
        SCOPED_TRACE(bad);
        std::istringstream b(std::string("RootObject \"w\" { ScanManager \"M\" {\n") + bad + "\n} }\n");
        ReadContextBase c3;
        int r3 = 0;
        SmartPtr<Object> obj = Object::readObject(b, &c3, &r3);
        EXPECT_FALSE(obj);
        EXPECT_NE(r3, 0);
    }
}

// Key 149: with askUser one question; No (or blocked dialogs) keeps the
// pairs unconfirmed, Yes confirms them, and a later search keeps confirmed
// pairs while it replaces the others.
TEST(Registration, ForcingConfirmsTheCurrentCorrespondences)
{
    regscene::Options o;
    o.scans = 2;
    const regscene::Scene s = regscene::make(o);
    searchAll(s);
    ScanManager *m = ScanManager::getActiveIn(s.folder);
    auto confirmed = [&] {
        size_t n = 0;
        for (const auto &c : m->getCorrespondences())
            n += c.confirmed;
        return n;
    };
    auto force = [&] {
        SmartPtr<InfoString> info(new InfoString(String(ActionForceCurrentCorrespondences::askUser)));
        s.folder->runAction(AttrStrings::ForceCurrentCorrespondences, info.get());
        s.folder->actionAttr()->removeNotifyInfo(info.get(), true);
    };
    int asked = 0;
    String question;
    int answer = IDNO;
    const MessageBoxResponder before = setMessageBoxResponder([&](const String &text, const String &, unsigned type) {
        ++asked;
        question = text;
        EXPECT_EQ(type, MB_YESNO | MB_ICONQUESTION);
        return answer;
    });
    force();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(question.find(s.folder->inqObjPath()), -1);
    EXPECT_EQ(confirmed(), 0u);
    {
        DlgBaseBlock block;
        answer = IDYES;
        force();
        EXPECT_EQ(confirmed(), 0u);
    }
    force();
    EXPECT_EQ(asked, 2);
    const size_t all = m->getCorrespondences().size();
    EXPECT_EQ(confirmed(), all);
    setMessageBoxResponder(before);

    // Scan 2's targets moved far: a new search finds nothing, the confirmed
    // pairs stay.
    Mat4d<double> t;
    s.scans[1]->getLocalTrafo(t);
    t.at(3, 0) += 50;
    s.scans[1]->setLocalTrafo(t);
    const auto found = searchAll(s);
    EXPECT_EQ(found.getNumCorrespondences(), 0u);
    EXPECT_EQ(m->getCorrespondences().size(), all);
}

// With a model context the action runs on the context's execution thread;
// the SyncAll scope of the caller ends only after it placed the scans.
TEST(Registration, SyncAllWaitsForThePlacementOnTheExecutionThread)
{
    ScopedContext c;
    regscene::Options o;
    o.scans = 3;
    const regscene::Scene s = regscene::make(o, c.ctx->getRoot());
    {
        AllocMain lock(true, c.ctx.get());
        searchAll(s);
    }
    {
        AllocMain lock(true, c.ctx.get());
        SyncAll sync(false, c.ctx.get());
        placeByAction(s.folder);
        lock.release();
    }
    AllocMain lock(true, c.ctx.get());
    const regscene::PoseError e = regscene::largestError(s);
    EXPECT_LT(e.translation, 1e-6);
    EXPECT_LT(e.rotation, 1e-6);
    EXPECT_EQ(ScanManager::getActiveIn(s.folder)->lastPlacement().placed.size(), 2u);
    EXPECT_TRUE(c.ctx->isModified());
}

// A cluster placed to the outside moves as a whole against the other
// systems of its parent folder.
TEST(Registration, AClusterIsPlacedAsAWholeToTheOutside)
{
    regscene::Options o;
    o.scans = 3;
    const regscene::Scene s = regscene::make(o);
    searchAll(s);
    // Scans 2 and 3 go into a cluster, registered among themselves; the
    // cluster as a whole is off by a shift.
    SmartPtr<PtSetFolder> cluster(new PtSetFolder(u"Cluster 1"));
    s.folder->addChild(cluster.get());
    ScanManager::placeSystems(s.folder); // all three at their places first
    cluster->addChild(s.scans[1].get());
    cluster->addChild(s.scans[2].get());
    Mat4d<double> shift = Mat4d<double>::identity();
    shift.at(3, 0) = 0.05;
    shift.at(3, 2) = -0.03;
    cluster->setLocalTrafo(shift);
    placeByAction(cluster.get(), false, true);
    Mat4d<double> after;
    cluster->getLocalTrafo(after);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(after.m[i], Mat4d<double>::identity().m[i], 1e-6) << i;
}

// The scene program writes a workspace that reads back with its scans and
// targets, and the true placements beside it: searched and placed, the
// scans reach them. Bad options are refused without a file.
TEST(Registration, SceneProgramWritesAWorkspaceAndItsTruth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/make-registration-scene");
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    for (const QStringList &bad : {QStringList{dir.filePath("a.kvw"), "--scans", "0"},
                                   QStringList{dir.filePath("a.kvw"), "--noise", "x"},
                                   QStringList{dir.filePath("a.kvw"), "--seed"},
                                   QStringList{dir.filePath("a.kvw"), "--colour", "red"}}) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        EXPECT_EQ(run(bad), 2);
        EXPECT_FALSE(QFile::exists(dir.filePath("a.kvw")));
    }
    const QString path = dir.filePath("scene/room.kvw");
    ASSERT_EQ(run({path, "--scans", "3", "--targets", "12", "--seed", "7"}), 0);

    ModelStorage storage(false);
    SmartPtr<RootObject> root = storage.load(String(path));
    ASSERT_TRUE(root) << storage.getErrorText().toUtf8();
    PtSetFolder *scans = findScansFolder(*root, false);
    ASSERT_NE(scans, nullptr);
    std::vector<SmartPtr<Object>> systems = RegistrationFolderInterface::create(scans).collectSystems();
    ASSERT_EQ(systems.size(), 3u);
    for (const auto &s : systems)
        EXPECT_EQ(collectTargets(s.get()).size(), 12u);

    std::istringstream truth(zytest::readFile(path + QStringLiteral(".truth")).toStdString());
    std::vector<Mat4d<double>> expected;
    std::string name;
    while (truth >> name) {
        Mat4d<double> m;
        for (double &v : m.m)
            truth >> v;
        EXPECT_EQ(name, systems[expected.size()]->getName().toUtf8());
        expected.push_back(m);
    }
    ASSERT_EQ(expected.size(), 3u);
    const auto found = ScanManager::runNearTargetCorrespondenceSearch(SmartPtr<Object>(scans), systems, {}, {}, kRadius);
    EXPECT_EQ(found.getNumCorrespondences(), 36u);
    ScanManager::placeSystems(scans);
    for (size_t i = 0; i < systems.size(); ++i) {
        Mat4d<double> m;
        systems[i]->getLocalTrafo(m);
        const regscene::PoseError e = regscene::poseError(m, expected[i]);
        EXPECT_LT(e.translation, 1e-6) << i;
        EXPECT_LT(e.rotation, 1e-6) << i;
    }
}
