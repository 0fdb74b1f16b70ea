/*
 * Checks which objects of a scan tree count as registration folders, clusters and systems, and
 * what saving, grouping and ungrouping do to them. Each test builds its own Site, so a tree
 * changed by one test never reaches another. Lists are compared by name and in order, which makes
 * the order of children part of what is tested. Poses are compared relative to the scans folder,
 * before and after the objects move.
 */
#include "StorageTestUtil.h"
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/Folder.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/RegistrationFolder.h>
#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// Scans folder: scan A, cluster C (scans C1, C2, a sub-cluster CC with C3),
// a plain folder F with scan D, and a transform T that is no system.
struct Site {
    SmartPtr<Zy::RootObject> root{new Zy::RootObject};
    // A plain pointer that holds no reference: the folder lives in the tree of root, so it must
    // not be used once the Site is gone.
    Zy::PtSetFolder *scans = nullptr;
    SmartPtr<Zy::PtSetObject> a{new Zy::PtSetObject(u"A")}, c1{new Zy::PtSetObject(u"C1")},
        c2{new Zy::PtSetObject(u"C2")}, c3{new Zy::PtSetObject(u"C3")}, d{new Zy::PtSetObject(u"D")};
    SmartPtr<Zy::PtSetFolder> c{new Zy::PtSetFolder(u"C")}, cc{new Zy::PtSetFolder(u"CC")};
    SmartPtr<Zy::Folder> f{new Zy::Folder(u"F")};
    SmartPtr<Zy::Transform> t{new Zy::Transform(u"T")};

    Site()
    {
        scans = Zy::findScansFolder(*root, true);
        // The order of these calls is the order the tests expect back: the scans folder lists A,
        // C, F, T.
        scans->addChild(a.get());
        scans->addChild(c.get());
        c->addChild(c1.get());
        c->addChild(c2.get());
        c->addChild(cc.get());
        cc->addChild(c3.get());
        scans->addChild(f.get());
        f->addChild(d.get());
        scans->addChild(t.get());
    }
};

// Keeps order and repeats, so a comparison fails on a wrong sequence too. Entries must not be
// null.
std::vector<std::string> names(const std::vector<SmartPtr<Zy::Object>> &list)
{
    std::vector<std::string> out;
    for (const auto &o : list)
        out.push_back(o->getName().toUtf8());
    return out;
}

} // namespace

TEST(RegistrationFolder, FoldersAreRegistrationFoldersAndClustersLieInScanFolders)
{
    Site s;
    struct Case {
        Zy::Object *obj;
        bool folder, cluster, reference;
    };
    // C holds three systems (C1, C2, CC) and still supports no reference folder, so a count above
    // one is not enough by itself. The null row shows that create() takes a null object and then
    // answers false to all three questions.
    for (const Case &k : {Case{s.scans, true, false, true}, Case{s.c.get(), true, true, false},
                          Case{s.cc.get(), true, true, false}, Case{s.a.get(), false, false, false},
                          Case{s.f.get(), false, false, false}, Case{s.t.get(), false, false, false},
                          Case{nullptr, false, false, false}}) {
        const auto rf = Zy::RegistrationFolderInterface::create(k.obj);
        const std::string name = k.obj ? k.obj->getName().toUtf8() : "null";
        EXPECT_EQ(rf.holdsFolder(), k.folder) << name;
        EXPECT_EQ(rf.isCluster(), k.cluster) << name;
        EXPECT_EQ(rf.isReferenceFolderSupported(), k.reference) << name;
    }
    // A folder with a single system has nothing to place it against.
    SmartPtr<Zy::PtSetFolder> lone(new Zy::PtSetFolder(u"lone"));
    SmartPtr<Zy::PtSetObject> only(new Zy::PtSetObject(u"only"));
    lone->addChild(only.get());
    EXPECT_FALSE(Zy::RegistrationFolderInterface::create(lone.get()).isReferenceFolderSupported());

    // What lies in a scan folder, at any depth, takes part in registration;
    // elsewhere only what is in a registration scope of its own.
    for (Zy::Object *o : {(Zy::Object *)s.scans, (Zy::Object *)s.a.get(), (Zy::Object *)s.c3.get(),
                          (Zy::Object *)s.d.get(), (Zy::Object *)s.t.get()})
        EXPECT_TRUE(Zy::liesInRegistrationScope(o)) << o->getName().toUtf8();
    // Hangs beside the scans folder, directly under the root, so nothing above Inside is a scan
    // folder.
    SmartPtr<Zy::Folder> outside(new Zy::Folder(u"Outside"));
    SmartPtr<Zy::Transform> inside(new Zy::Transform(u"Inside"));
    s.root->addChild(outside.get());
    outside->addChild(inside.get());
    EXPECT_FALSE(Zy::liesInRegistrationScope(s.root.get()));
    EXPECT_FALSE(Zy::liesInRegistrationScope(inside.get()));
    EXPECT_FALSE(Zy::liesInRegistrationScope(nullptr));
    // Nothing but this flag on the parent differs between the two checks of Inside, so the answer
    // depends on what lies above an object.
    outside->setUsedForRegistration(true);
    EXPECT_TRUE(Zy::liesInRegistrationScope(inside.get()));
}

TEST(RegistrationFolder, SystemsAreScansAndClustersNeverTheirContents)
{
    Site s;
    const auto rf = Zy::RegistrationFolderInterface::create(s.scans);
    // D is reached through the plain folder F, while the walk stops at cluster C and reports it as
    // one system. T is left out.
    EXPECT_EQ(names(rf.collectSystems()), (std::vector<std::string>{"A", "C", "D"}));
    // Starting at C, its own contents are the systems; the nested cluster CC again hides C3.
    EXPECT_EQ(names(Zy::RegistrationFolderInterface::create(s.c.get()).collectSystems()),
              (std::vector<std::string>{"C1", "C2", "CC"}));

    // With the start object included, C is itself a system and ends the walk, so C1 and C2 are
    // missing even though the level range is wide open.
    Zy::CollectRegistrationSystems withStart(true, 0, 0xFFFFFFFFu);
    s.c->structureVisitor(withStart);
    EXPECT_EQ(names(withStart.getList()), (std::vector<std::string>{"C"}));
    // Levels 1 to 1 are the direct children only: D sits on level 2, below F, and drops out.
    Zy::CollectRegistrationSystems firstLevel(false, 1, 1);
    s.scans->structureVisitor(firstLevel);
    EXPECT_EQ(names(firstLevel.getList()), (std::vector<std::string>{"A", "C"}));

    // Having a place and being a system are separate questions: T is placed but no system.
    EXPECT_TRUE(Zy::isPlacedObject(s.t.get()));
    EXPECT_TRUE(Zy::isPlacedObject(s.c.get()));
    EXPECT_FALSE(Zy::isPlacedObject(s.f.get()));
    EXPECT_FALSE(Zy::isRegistrationSystem(s.t.get()));
}

TEST(RegistrationFolder, PlacementTypesAndClusterPosesAreSavedInTheWorkspace)
{
    ZyStorageTest::TempDir dir;
    Site s;
    s.a->setPlacementType(Zy::PlacementFixed);
    s.c->setPlacementType(Zy::PlacementFixed);
    Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
    // Both values have an exact binary form, so the loaded pose can be compared without a
    // tolerance.
    pose.m[12] = 4.5;
    pose.m[13] = -1.25;
    s.c->setLocalTrafo(pose);
    // The same placement value is reached under number 19 on a scan and 7 on a cluster folder.
    EXPECT_EQ(s.a->getAttribute(19)->getValueString().toUtf8(), "1");
    EXPECT_EQ(s.c->getAttribute(7)->getValueString().toUtf8(), "1");

    const std::string path = dir.file("site.kvw");
    Zy::ModelStorage save;
    ASSERT_EQ(save.saveModel(Zy::String::fromUtf8(path), s.root.get(), true), 0) << save.getErrorText().toUtf8();
    Zy::ModelStorage load;
    auto back = load.load(Zy::String::fromUtf8(path));
    ASSERT_TRUE(back) << load.getErrorText().toUtf8();
    auto *a = Zy::classCast<Zy::PtSetObject>(back->findChild(u"A", true));
    auto *c = Zy::classCast<Zy::PtSetFolder>(back->findChild(u"C", true));
    auto *cc = Zy::classCast<Zy::PtSetFolder>(back->findChild(u"CC", true));
    // A lost object or one of another type shows up as null here, before the pointers are used.
    ASSERT_TRUE(a && c && cc);
    EXPECT_EQ(a->getPlacementType(), Zy::PlacementFixed);
    EXPECT_EQ(c->getPlacementType(), Zy::PlacementFixed);
    // CC was never given a type, so this also shows that it does not take over the fixed placement
    // of its parent C.
    EXPECT_EQ(cc->getPlacementType(), Zy::PlacementFree);
    Zy::Mat4d<double> m;
    ASSERT_TRUE(c->getLocalTrafo(m));
    EXPECT_EQ(m.m[12], 4.5);
    EXPECT_EQ(m.m[13], -1.25);
    EXPECT_FALSE(cc->getLocalTrafo(m)); // identity
    EXPECT_TRUE(Zy::RegistrationFolderInterface::create(c).isCluster());
}

namespace {

// Elements 12, 13 and 14 hold the shift, so placedAt(1, 2, 3) changes only those three of the
// identity.
Zy::Mat4d<double> placedAt(double x, double y, double z)
{
    Zy::Mat4d<double> m = Zy::Mat4d<double>::identity();
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the returned matrix means nothing.
Zy::Mat4d<double> toFolder(const Zy::Object *o, const Zy::Object *folder)
{
    Zy::Mat4d<double> m;
    EXPECT_TRUE(o->calcTrafoTo(folder, m));
    return m;
}

std::vector<std::string> childNames(const Zy::Object &o)
{
    return names(o.children());
}

} // namespace

// Grouping moves the chosen children, in the folder's order, into a new
// cluster; ungrouping moves them back into the folder; every object keeps
// its place meanwhile and names stay unique among siblings.
TEST(RegistrationFolder, GroupingAndUngroupingKeepOrderAndPlaces)
{
    Site s;
    SmartPtr<Zy::PtSetObject> b(new Zy::PtSetObject(u"B"));
    s.scans->addChild(b.get());
    s.a->setLocalTrafo(placedAt(1, 2, 3));
    // The point (1, 0, 0) inside C lands at (-4, 1.5, 0) in the scans folder: turned to (0, 1, 0),
    // then shifted.
    Zy::Mat4d<double> turned = placedAt(-4, 0.5, 0);
    turned.m[0] = 0, turned.m[1] = 1, turned.m[4] = -1, turned.m[5] = 0; // a quarter turn about z
    s.c->setLocalTrafo(turned);
    // Must be taken before anything moves. C1 has no pose of its own, so its place here comes
    // wholly from C.
    const Zy::Mat4d<double> c1Before = toFolder(s.c1.get(), s.scans), aBefore = toFolder(s.a.get(), s.scans);

    // Not children here: nothing moves, no cluster.
    EXPECT_FALSE(s.scans->createSubFolder({SmartPtr<Zy::Object>(s.c1.get()), SmartPtr<Zy::Object>(s.d.get())}, true,
                                          true));
    EXPECT_EQ(childNames(*s.scans), (std::vector<std::string>{"A", "C", "F", "T", "B"}));

    // Selected out of order, a stranger and a repeat among them.
    auto cluster = s.scans->createSubFolder({SmartPtr<Zy::Object>(b.get()), SmartPtr<Zy::Object>(s.d.get()),
                                             SmartPtr<Zy::Object>(s.a.get()), SmartPtr<Zy::Object>(b.get())},
                                            true, true);
    ASSERT_TRUE(cluster);
    EXPECT_EQ(s.scans->getAttribute(Zy::Object::AttrNotice)->getValueString().toUtf8(),
              Zy::AttrStrings::key(Zy::AttrStrings::ChildrenChanged).toUtf8());
    EXPECT_EQ(childNames(*s.scans), (std::vector<std::string>{"C", "F", "T", "Cluster 1"}));
    // Asked for B, D, A, B: D lies in F and is skipped, the second B adds nothing, and the
    // folder's order puts A first.
    EXPECT_EQ(childNames(*cluster), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(Zy::RegistrationFolderInterface::create(cluster.get()).isCluster());
    // Exact, unlike the check of C1 below, where poses are multiplied and may round.
    EXPECT_EQ(toFolder(s.a.get(), s.scans), aBefore);
    // A second group gets the next free name; without uniqueName the plain one.
    auto second = s.scans->createSubFolder({SmartPtr<Zy::Object>(s.t.get())}, true, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->getName().toUtf8(), "Cluster 2");
    // C has no child of that name yet, so nothing clashes. C2 now lies one level deeper, and C
    // lists C1, CC, Cluster 1.
    EXPECT_EQ(s.c->createSubFolder({SmartPtr<Zy::Object>(s.c2.get())}, false, false)->getName().toUtf8(), "Cluster 1");

    // Ungrouping the turned, shifted cluster C: its children keep their
    // places and take the cluster's place in the list; names stay unique.
    SmartPtr<Zy::PtSetObject> clash(new Zy::PtSetObject(u"C1"));
    s.scans->addChild(clash.get());
    ASSERT_TRUE(s.c->moveChildrenToParentFolder());
    EXPECT_EQ(s.c->numChildren(), 0);
    // The emptied C stays first, and its three children follow the clash at the end. The "C2" here
    // is the scan C1 renamed, as C1 is taken; the real C2 is still inside the group, which turns
    // from Cluster 1 into Cluster 3 because 1 and 2 are in use.
    EXPECT_EQ(childNames(*s.scans), (std::vector<std::string>{"C", "F", "Cluster 1", "Cluster 2", "C1", "C2", "CC",
                                                               "Cluster 3"}));
    // Looked up by pointer, since the scan no longer goes by its old name.
    const Zy::Mat4d<double> c1After = toFolder(s.c1.get(), s.scans);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(c1After.m[i], c1Before.m[i], 1e-12) << i;
    // Has no parent that could take children, so the call must report failure.
    SmartPtr<Zy::PtSetFolder> orphan(new Zy::PtSetFolder(u"orphan"));
    EXPECT_FALSE(orphan->moveChildrenToParentFolder());
}
