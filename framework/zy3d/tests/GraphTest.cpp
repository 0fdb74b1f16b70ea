/*
 * Builds small scene trees under a _3Root, changes them, and checks what the root, the camera and
 * the frame snapshot report afterwards. The graph tests read the tree directly: parents, child
 * order, versions, boxes, view points and camera poses. The level-of-detail and picking tests go
 * one step further, since RenderScene::fromRoot turns the tree into a snapshot and selectNodes or
 * pickScene then work on that. After a change to the tree or the camera they therefore take a new
 * snapshot before they ask again. Expected numbers come from flat grid clouds and from a view of
 * one world unit a pixel, so they can be worked out by hand.
 */
#include <zy3d/RenderScene.h>
#include <zy3d/_3Root.h>
#include <zy3d/_3Shapes.h>

#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace Zy3dv4m8p0i23502t0;

namespace {

// The points lie row by row in the plane z = 0, and the last field of each is its running index j
// * nx + i. The extent is one step less than the counts suggest: 11 x 6 points at step 1 cover
// 0..10 by 0..5.
std::shared_ptr<const PointCloud> gridCloud(int nx, int ny, float step, uint32_t cap = 256)
{
    // The small default capacity makes larger grids split: 300 x 300 points at 256 a node need at
    // least 352 nodes, which the level-of-detail test relies on.
    std::vector<Point3dC> pts;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            pts.push_back({float(i) * step, float(j) * step, 0.f, uint32_t(j * nx + i)});
    LodOptions opt;
    opt.nodeCapacity = cap;
    return PointCloud::build(std::move(pts), opt);
}

// A root seen from above, orthographic, in a view of 100 x 100 pixels:
// one world unit a pixel.
std::shared_ptr<_3Root> pixelPerUnitFromAbove()
{
    // The projection is switched before the camera is fetched, because the static_cast below is
    // unchecked and needs an OrthoCamera.
    auto root = _3Root::create();
    root->setPerspective(false);
    auto cam = root->getCamera();
    cam->setAspect(1.0);
    // Height 100 at aspect 1 gives width 100 too, so the view covers -50..50 both ways. With +Y
    // up, row 0 is at the top, y = 49.5.
    static_cast<OrthoCamera *>(cam.get())->setHeight(100);
    cam->setCamPos(Vec3d(0, 0, 50));
    cam->setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    return root;
}

} // namespace

TEST(Graph, LookupMatchFindsNestedNodesAndVersionsCountChanges)
{
    auto root = _3Root::create();
    // Only the addresses of these ints matter: the graph compares the pointers and needs no real
    // model objects.
    int modelA = 0, modelB = 0, other = 0;
    auto t = _3Transform::create();
    auto label = _3LabelObject::create(QStringLiteral("A"));
    label->setCorrespondingZYObject(&modelA);
    auto ps = _3PointSet::create(gridCloud(4, 4, 1));
    ps->setCorrespondingZYObject(&modelB);
    ps->setVisible(false); // hidden nodes are still found
    // The version is compared with "greater than" and not with an exact count, so one call may
    // raise it by more than one.
    const uint64_t v0 = root->version();
    root->addChild(t);
    t->addChild(label);
    t->addChild(ps);
    EXPECT_GT(root->version(), v0);
    EXPECT_EQ(root->lookupMatchToObject(&modelA).get(), label.get());
    EXPECT_EQ(root->lookupMatchToObject(&modelB).get(), ps.get());
    EXPECT_EQ(root->lookupMatchToObject(&other), nullptr);
    // The transform t has no model object set, yet a search for null must not return it.
    EXPECT_EQ(root->lookupMatchToObject(nullptr), nullptr);
    const uint64_t v1 = root->version();
    // The label hangs two levels down, so its change has to travel up through t to raise the
    // root's version.
    label->setText(QStringLiteral("B"));
    EXPECT_GT(root->version(), v1);
    EXPECT_EQ(label->find3Root(), root.get());
    // The local pointer keeps the label alive after its removal, so it can still be asked for its
    // root.
    t->rmChild(label.get());
    EXPECT_EQ(label->find3Root(), nullptr);
}

TEST(Graph, MovingAChildTakenFromItsParentsListKeepsEveryNode)
{
    auto root = _3Root::create();
    auto a = _3Group::create(), b = _3Group::create();
    root->addChild(a);
    root->addChild(b);
    auto x = _3Group::create(), y = _3Group::create(), z = _3Group::create();
    a->addChild(x);
    a->addChild(y);
    a->addChild(z);
    using List = std::vector<_3Object *>;
    // Raw pointers in list order let one comparison check both which nodes are there and how they
    // are ordered.
    auto list = [](const _3Object &n) {
        List l;
        for (const auto &c : n.children())
            l.push_back(c.get());
        return l;
    };
    // The argument is an element of the old parent's own list.
    b->addChild(a->children()[0]);
    // Taking x out moves y to the front of a's list. An addChild that read its argument again
    // after that step would find y there and move or lose the wrong node.
    EXPECT_EQ(list(*a), (List{y.get(), z.get()}));
    EXPECT_EQ(list(*b), (List{x.get()}));
    EXPECT_EQ(x->parent(), b.get());
    EXPECT_EQ(y->parent(), a.get());
    // Reordering inside one parent.
    a->insertChild(0, a->children()[1]);
    // The list was y, z and its element 1 is z, so inserting that at 0 must give z, y, with no
    // node doubled or dropped.
    EXPECT_EQ(list(*a), (List{z.get(), y.get()}));
    EXPECT_EQ(z->parent(), a.get());
    EXPECT_EQ(y->parent(), a.get());
}

TEST(Graph, BoundingBoxFollowsTransformsAndVisibility)
{
    auto root = _3Root::create();
    auto t = _3Transform::create();
    t->setTrafoOut(translation(Vec3d(100, 0, 0)));
    auto ps = _3PointSet::create(gridCloud(11, 6, 1)); // 0..10 x 0..5
    ps->setTrafoOut(translation(Vec3d(0, 0, 7)));
    // If the hidden label counted, the box would start at x = -1000 instead of 100.
    auto hidden = _3LabelObject::create(QStringLiteral("far"), Vec3d(-1000, 0, 0));
    hidden->setVisible(false);
    root->addChild(t);
    t->addChild(ps);
    root->addChild(hidden);
    PlovaBoundingBoxVisitor v;
    root->traverseVisitor(v, 1);
    ASSERT_TRUE(v.getBBox().isValid());
    // The two offsets add up: the grid corner (0, 0, 0) goes up 7 by the point set's own matrix
    // and along 100 by its parent's. The far corner (10, 5, 0) ends at (110, 5, 7) in the same
    // way.
    EXPECT_EQ(v.getBBox().min, Vec3d(100, 0, 7));
    EXPECT_EQ(v.getBBox().max, Vec3d(110, 5, 7));
}

TEST(Graph, ViewPointsHaveUniqueNamesAndRestoreTheCamera)
{
    auto root = _3Root::create();
    auto cam = root->getCamera();
    cam->setCamPos(Vec3d(1, 2, 3));
    EXPECT_EQ(root->addViewPoint(QStringLiteral("Origin")), 0u);
    cam->setCamPos(Vec3d(4, 5, 6));
    // Names are compared without regard to case, so "origin" clashes with "Origin" and gets the
    // suffix " (2)". The return value is the position in the list, not a lasting id: it shifts
    // when an earlier entry is removed.
    EXPECT_EQ(root->addViewPoint(QStringLiteral("origin")), 1u);
    EXPECT_EQ(root->getViewPoint(1).name, QStringLiteral("origin (2)"));
    EXPECT_TRUE(root->activateViewPoint(size_t(0)));
    // The camera is fetched from the root again, so the check holds whether or not activation puts
    // another camera object in place.
    EXPECT_EQ(root->getCamera()->getCamPos(), Vec3d(1, 2, 3));
    EXPECT_EQ(root->getActiveViewPointIndex(), 0);
    EXPECT_FALSE(root->activateViewPoint(size_t(7)));
    // Removing below the active one keeps it active; removing it clears it.
    root->addViewPoint(QStringLiteral("Third"));
    // The list is now Origin, origin (2), Third, with Third active. Removing entry 0 moves Third
    // from 2 to 1, and removing entry 1 then takes the active one itself, which leaves -1.
    root->activateViewPoint(size_t(2));
    EXPECT_TRUE(root->rmViewPoint(0));
    EXPECT_EQ(root->getActiveViewPointIndex(), 1);
    EXPECT_TRUE(root->rmViewPoint(1));
    EXPECT_EQ(root->getActiveViewPointIndex(), -1);
    // A view point keeps its own pose, not a reference to the camera.
    root->getCamera()->setCamPos(Vec3d(9, 9, 9));
    // After both removals entry 0 is "origin (2)", which was stored while the camera stood at (4,
    // 5, 6).
    EXPECT_EQ(root->getViewPoint(0).camera->getCamPos(), Vec3d(4, 5, 6));
}

TEST(Graph, ActivateViewPointOfAPointSetStandsAtItsOrigin)
{
    auto root = _3Root::create();
    auto ps = _3PointSet::create(gridCloud(3, 3, 1));
    Mat4d pose = translation(Vec3d(10, 20, 1.5));
    // Only the upper left 3 x 3 block is replaced, so the translation set above stays in the last
    // column.
    pose.block<3, 3>(0, 0) = Eigen::AngleAxisd(M_PI / 2, Vec3d::UnitZ()).toRotationMatrix();
    ps->setTrafoOut(pose);
    root->addChild(ps);
    EXPECT_TRUE(root->activateViewPoint(*ps, 5));
    auto cam = root->getCamera();
    // A tolerance is needed because the cosine of M_PI / 2 is not exactly zero in floating point.
    EXPECT_LT((cam->getCamPos() - Vec3d(10, 20, 1.5)).norm(), 1e-12);
    EXPECT_LT((cam->extractCamDir() - Vec3d(-1, 0, 0)).norm(), 1e-12); // the frame's +Y, turned
    auto empty = _3Group::create();
    root->addChild(empty);
    // A group with nothing in it gives no place to stand, and the call reports that with false.
    EXPECT_FALSE(root->activateViewPoint(*empty, 5));
}

TEST(Graph, SwitchingProjectionKeepsPoseAndVisibleWidth)
{
    auto root = _3Root::create();
    auto cam = root->getCamera();
    cam->setAspect(1.5);
    cam->setCamDir(Vec3d(1, 1, -1), Vec3d(0, 0, 1));
    cam->fitToBox(Box3d(Vec3d(0, 0, 0), Vec3d(10, 10, 10)));
    // The width seen in perspective grows with the distance, so it is measured at the document
    // distance, the depth at which both projections have to agree.
    const double width = cam->getWidth(cam->getDocDistance());
    const Vec3d dir = cam->extractCamDir();
    root->setPerspective(false);
    ASSERT_FALSE(root->isPerspective());
    // An orthographic view is equally wide at every distance, so the 1.0 passed here is arbitrary.
    EXPECT_NEAR(root->getCamera()->getWidth(1.0), width, 1e-9);
    EXPECT_LT((root->getCamera()->extractCamDir() - dir).norm(), 1e-12);
    root->setPerspective(true);
    auto p = root->getCamera();
    // The width is asked at the new camera's own document distance, since the switch need not
    // bring back the old one.
    EXPECT_NEAR(p->getWidth(p->getDocDistance()), width, 1e-9);
}

TEST(LevelOfDetail, SelectionKeepsTheBudgetAndParentsComeFirst)
{
    auto root = _3Root::create();
    auto a = _3PointSet::create(gridCloud(300, 300, 0.1f));
    auto b = _3PointSet::create(gridCloud(200, 100, 0.1f));
    // This moves b to y 40..49.9, clear of a, which ends at 29.9. The box fitted below, 30 x 50,
    // holds both sets, so all 90000 + 20000 points are in view.
    b->setTrafoOut(translation(Vec3d(0, 40, 0)));
    root->addChild(a);
    root->addChild(b);
    auto cam = root->getCamera();
    cam->setAspect(1.0);
    cam->setCamDir(Vec3d(0, 0.2, -1), Vec3d(0, 1, 0));
    cam->fitToBox(Box3d(Vec3d(0, 0, 0), Vec3d(30, 50, 0)));
    auto scene = RenderScene::fromRoot(*root, 400, 400);
    const uint64_t total = a->cloud()->size() + b->cloud()->size();

    for (uint64_t budget : {uint64_t(5000), uint64_t(40000), total}) {
        NodeSelection sel = selectNodes(*scene, *scene->camera, budget, 100000);
        EXPECT_LE(sel.points, budget);
        // visiblePoints counts everything in view whatever the budget, while points counts what
        // was chosen.
        EXPECT_EQ(sel.visiblePoints, total);
        // The set grows in the order of the selection, so finding a parent in it proves that the
        // parent came earlier, not just that it was chosen somewhere.
        std::set<std::pair<uint32_t, uint32_t>> chosen;
        for (const NodeRef &r : sel.nodes) {
            const auto &nodes = scene->pointSets[r.set].cloud->nodes();
            if (r.node != 0) {
                // find the parent: the node whose child range holds r.node
                bool parentChosen = false;
                for (uint32_t i = 0; i < nodes.size(); ++i)
                    if (nodes[i].firstChild >= 0 && r.node >= uint32_t(nodes[i].firstChild) &&
                        r.node < uint32_t(nodes[i].firstChild + nodes[i].childCount))
                        parentChosen = chosen.count({r.set, i}) > 0;
                EXPECT_TRUE(parentChosen) << "a node is drawn only over its parent";
            }
            chosen.insert({r.set, r.node});
        }
        // A budget of all points must draw all of them. A smaller one must be used by more than 80
        // %, for example over 4000 of 5000, so a selection that stops at the coarse nodes fails.
        if (budget == total)
            EXPECT_EQ(sel.points, total);
        else
            EXPECT_GT(sel.points, budget * 8 / 10) << "the budget is used";
        // Both point sets share it.
        bool setA = false, setB = false;
        // Set 0 is a, the first one added. Both must appear even at 5000 points, so the larger
        // cloud may not use up the budget alone.
        for (const NodeRef &r : sel.nodes)
            (r.set == 0 ? setA : setB) = true;
        EXPECT_TRUE(setA && setB);
    }
    // A set behind the camera costs nothing.
    cam->setCamDir(Vec3d(0, 0, 1), Vec3d(0, 1, 0));
    // The camera stood above the points looking down, so facing +Z puts both sets behind it. The
    // snapshot is taken anew to go with the turned view.
    scene = RenderScene::fromRoot(*root, 400, 400);
    EXPECT_TRUE(selectNodes(*scene, *scene->camera, total, 100000).nodes.empty());
}

TEST(Picking, NearestPointToTheCameraUnderThePixelWins)
{
    // Pixel (col, row) centre is world (col - 49.5, 49.5 - row).
    auto root = pixelPerUnitFromAbove();
    // The first two share x and y and differ only in z, so nothing but depth can decide between
    // them. By the rule above they lie under pixel (60, 30), and the third under (19, 50).
    std::vector<Point3dC> pts = {{10.5f, 19.5f, 0.f, 1}, {10.5f, 19.5f, 5.f, 2}, {-30.5f, -0.5f, 0.f, 3}};
    auto ps = _3PointSet::create(PointCloud::build(std::move(pts)));
    int model = 0;
    ps->setCorrespondingZYObject(&model);
    root->addChild(ps);
    auto scene = RenderScene::fromRoot(*root, 100, 100);
    PickResult r = pickScene(*scene, *scene->camera, 60, 30, 2);
    ASSERT_EQ(r.kind, PickResult::Point);
    // The index is the place in pts, counted from zero.
    EXPECT_EQ(r.pointIndex, 1u); // the one at z = 5, closer to the camera
    EXPECT_EQ(r.object, &model);
    EXPECT_LT((r.world - Vec3d(10.5, 19.5, 5)).norm(), 1e-6);
    r = pickScene(*scene, *scene->camera, 19, 50, 2);
    ASSERT_EQ(r.kind, PickResult::Point);
    EXPECT_EQ(r.pointIndex, 2u);
    // Pixel (90, 90) is world (40.5, -40.5), far from all three points.
    EXPECT_FALSE(pickScene(*scene, *scene->camera, 90, 90, 3).hit());
    // A label over the point is picked first.
    auto label = _3LabelObject::create(QStringLiteral("here"), Vec3d(10.5, 19.5, 0));
    root->addChild(label);
    scene = RenderScene::fromRoot(*root, 100, 100);
    // The label lies at z = 0, below the point at z = 5 that won before, so it wins by its kind
    // and not by its depth.
    EXPECT_EQ(pickScene(*scene, *scene->camera, 60, 30, 2).kind, PickResult::Label);
}

TEST(Graph, ShowPointSetFramesItAndColourTablesAreDistinct)
{
    auto root = _3Root::create();
    auto ps = _3PointSet::create(gridCloud(11, 11, 1));
    ps->setTrafoOut(translation(Vec3d(100, 0, 0)));
    root->addChild(ps);
    auto cam = root->getCamera();
    cam->setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    EXPECT_TRUE(root->showPointSet(*ps, *cam));
    // The grid covers 0..10 in x and y and is moved by 100, so its middle is (105, 5, 0), in world
    // coordinates and not in the set's own.
    EXPECT_LT((cam->getRotCenter() - Vec3d(105, 5, 0)).norm(), 1e-9);
    // A point set made without a cloud has nothing to frame.
    EXPECT_FALSE(root->showPointSet(*_3PointSet::create(), *cam));
}

// The shape nodes as a frame sees them: shared unit meshes placed by their
// matrix (a degenerate size refused), a measured polyline with its caption
// by its middle segment, a point's marker; each picked at its pixel.
TEST(Picking, ShapesAreSnapshotAndPickedWhereTheyLie)
{
    // Pixel (col, row) centre is world (col - 49.5, 49.5 - row).
    auto root = pixelPerUnitFromAbove();
    int sphereModel = 0, pipeModel = 0, measureModel = 0, pointModel = 0;
    auto sphere = _3Sphere::create(), other = _3Sphere::create();
    EXPECT_EQ(sphere->mesh(), other->mesh()) << "one unit mesh for all";
    EXPECT_FALSE(sphere->place(Mat4d::Identity(), Vec3d(-20, 20, 0), 0));
    ASSERT_TRUE(sphere->place(Mat4d::Identity(), Vec3d(-20, 20, 0), 5));
    sphere->setCorrespondingZYObject(&sphereModel);
    auto pipe = _3Pipe::create();
    // A zero direction gives the pipe no axis, so it is refused although its sizes are valid.
    EXPECT_FALSE(pipe->place(Mat4d::Identity(), Vec3d(20, 20, 0), Vec3d(0, 0, 0), 2, 10));
    ASSERT_TRUE(pipe->place(Mat4d::Identity(), Vec3d(20, 20, 0), Vec3d(1, 0, 0), 2, 20));
    pipe->setCorrespondingZYObject(&pipeModel);
    auto measure = _3MeasureObject::create();
    measure->setPolyline({Vec3d(-40, -20, 0), Vec3d(-10, -20, 0), Vec3d(-10, -40, 0)}, QColor(255, 200, 0));
    // The caption is plain text handed in, not measured by the node; 50 is the length 30 + 20 of
    // the two segments.
    measure->setCaption(QStringLiteral("d: 50.000 m"));
    measure->setCorrespondingZYObject(&measureModel);
    auto point = _3Point::create(QStringLiteral("Reference Point 1"), Vec3d(30.5, -30.5, 0));
    point->setCorrespondingZYObject(&pointModel);
    for (const auto &n : std::vector<std::shared_ptr<_3Object>>{sphere, pipe, measure, point})
        root->addChild(n);

    auto scene = RenderScene::fromRoot(*root, 100, 100);
    // The second sphere was never added to the root, so only the first one and the pipe are here,
    // in the order they were added.
    ASSERT_EQ(scene->meshes.size(), 2u);
    // The shared mesh has a fixed size, so the radius can only come from toWorld: 5 gives a width
    // of 10.
    EXPECT_NEAR(scene->meshes[0].mesh->bounds().transformed(scene->meshes[0].toWorld).size().x(), 10, 1e-6);
    ASSERT_EQ(scene->lines.size(), 1u);
    // Lines are stored as pairs of end points, so two segments take 4 entries and the corner at
    // (-10, -20, 0) appears twice.
    EXPECT_EQ(scene->lines[0].world.size(), 4u);
    ASSERT_EQ(scene->labels.size(), 2u);
    // The caption stands by the middle of the polyline's first segment of two.
    EXPECT_LT((scene->labels[0].world - Vec3d(-25, -20, 0)).norm(), 1e-9);
    EXPECT_EQ(scene->labels[0].text, QStringLiteral("d: 50.000 m"));
    EXPECT_FALSE(scene->labels[0].marker);
    ASSERT_TRUE(scene->labels[1].marker);
    EXPECT_TRUE(scene->worldBox.isValid());
    EXPECT_GE(scene->worldBox.max.x(), 30.5) << "a point of the model widens the box the clipping keeps";

    // The pixels come from the rule at the top: (29, 29) is world (-20.5, 20.5), inside the sphere
    // around (-20, 20). (19, 69) is (-30.5, -19.5), half a unit off the line at y = -20, and (80,
    // 80) is exactly the point at (30.5, -30.5).
    struct Case {
        const char *name;
        int px, py;
        const void *object;
        PickResult::Kind kind;
    } cases[] = {{"sphere", 29, 29, &sphereModel, PickResult::Triangle},
                 {"pipe", 75, 29, &pipeModel, PickResult::Triangle},
                 {"measurement", 19, 69, &measureModel, PickResult::Line},
                 {"point", 80, 80, &pointModel, PickResult::Label}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PickResult r = pickScene(*scene, *scene->camera, c.px, c.py, 3);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.object, c.object);
    }
    // This is world (-44.5, 44.5), away from all four shapes.
    EXPECT_FALSE(pickScene(*scene, *scene->camera, 5, 5, 3).hit());
}
