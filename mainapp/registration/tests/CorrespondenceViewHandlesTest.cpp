// Editing registration systems in the correspondence view of a real main
// frame: manipulation handles built for the selected scan or cluster on the
// root's token 73, dragged with the mouse through the view's window, undone
// by the commands; systems excluded and included again; the tree observer.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <registration/AppCorrespondenceView.h>
#include <registration/CorrespondenceViewObservers.h>

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/_3Manipulator.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ManipulatorObserver.h>
#include <zylib/model/Models.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <tests/GlFrameSuite.h>
#include "RegistrationTestScene.h"
#include <zytest/EventLoopWait.h>

#include <cmath>
#include <limits>

using namespace Zy;
namespace Z3 = Zy3dv4m8p0i23502t0;
using M = Mat4d<double>;
using Handles = CreateManipulatingHandleObserver;

namespace {

using regtest::waitFor;

// A loaded scan of a 3 x 3 grid of points 1 m apart, placed at (x, y, 0).
SmartPtr<PtSetObject> makeScan(const char16_t *name, double x, double y)
{
    return regtest::makeScan(name, x, y, 3);
}

// A mouse event sent to the view's window, as the user makes it.
void sendMouse(CApp3dView *v, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QWidget *w = v->getWindow();
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void drag(CApp3dView *v, QPointF from, QPointF to)
{
    sendMouse(v, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

M localOf(Object *o)
{
    AllocMain lock(true);
    M m;
    o->getLocalTrafo(m);
    return m;
}

class CorrespondenceViewHandlesTest : public suiteapp::GlFrameSuite {
protected:
    void SetUp() override
    {
        GlFrameSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AllocMain lock(ctx.get());
        scans = findScansFolder(*ctx->getRoot(), true);
        a = makeScan(u"A", 0, 0);
        b = makeScan(u"B", 10, 0);
        c1 = makeScan(u"C1", 0, 0);
        cluster = new PtSetFolder(String(u"C"));
        M pose = M::identity();
        pose.m[13] = 6;
        cluster->setLocalTrafo(pose);
        scans->addChild(a.get());
        scans->addChild(b.get());
        scans->addChild(cluster.get());
        cluster->addChild(c1.get());
    }
    void TearDown() override
    {
        if (frame)
            suiteapp::closeMainFrame(frame);
    }
    CAppCorrespondenceView *open()
    {
        auto *view = dynamic_cast<CAppCorrespondenceView *>(theApp().createCorrespondenceView(SmartPtr<Object>(scans)));
        if (view) {
            EXPECT_TRUE(waitFor([&] { return !view->isLoadingPoints(); }));
            view->getOglViewer()->setAnimationTime(0);
        }
        return view;
    }
    // Selects `obj` (none: nothing) and announces token `token` on the root.
    void announce(Object *obj, int token = Handles::TokenCreate)
    {
        RootObject *root = ctx->getRoot();
        {
            AllocMain lock(ctx.get());
            root->getCurrentSelection().removeAll();
            if (obj)
                root->getCurrentSelection().add(obj);
        }
        root->postNotice(token);
    }
    std::vector<std::shared_ptr<Z3::_3ManipulationHandle>> handlesIn(CAppCorrespondenceView *view)
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        Z3::Gather3dManipulationHandlesVisitor gather;
        view->getOglViewer()->getRoot()->traverseVisitor(gather, 1);
        return gather.getList();
    }
    // Where a point of a handle's frame is on the window (y from the top).
    QPointF onScreen(CAppCorrespondenceView *view, const Z3::_3Object &node, const Z3::Vec3d &local)
    {
        Z3::OglViewer *viewer = view->getOglViewer();
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        const Z3::Vec3d world = (node.trafoToWorld() * local.homogeneous()).head<3>();
        const Z3::Vec3d p = viewer->fromCameraToClipSpace(world, *viewer->getCamera());
        return {p.x(), viewer->getViewSizeY() - p.y()};
    }
    void run(const char16_t *command)
    {
        Command *c = UIDispatcher::the().getCommand(String(command));
        ASSERT_NE(c, nullptr);
        SmartPtr<StateContext> state(ctx->getStateContext());
        EXPECT_TRUE(c->evaluateAndExecute(state.get())) << String(command).toUtf8();
    }

    PtSetFolder *scans = nullptr;
    SmartPtr<PtSetObject> a, b, c1;
    SmartPtr<PtSetFolder> cluster;
};

int countColour(const QImage &img, QColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) < 30 && std::abs(p.green() - c.green()) < 30 &&
                 std::abs(p.blue() - c.blue()) < 30;
        }
    return n;
}

} // namespace

TEST(CorrespondenceViewHandleTables, MasksSizesFramesAndScaleCorrection)
{
    // Masks by role and inclinometer.
    EXPECT_EQ(Handles::handleMasks(BaseWindowDef::Role3d, true), std::make_pair(0x111111u, 0u));
    EXPECT_EQ(Handles::handleMasks(BaseWindowDef::Role3d, false), std::make_pair(0x111111u, 0u));
    EXPECT_EQ(Handles::handleMasks(BaseWindowDef::RoleCorrespondence, false), std::make_pair(0x11u, 0x111011u));
    EXPECT_EQ(Handles::handleMasks(BaseWindowDef::RoleCorrespondence, true), std::make_pair(0x11u, 0x111000u));
    using K = Z3::_3ManipulationHandle::Kind;
    using HL = std::vector<std::pair<K, int>>;
    EXPECT_EQ(Z3::_3Manipulator::handlesOf(0x11, 0x111000),
              (HL{{K::MovePlane, 2}, {K::Rotate, 2}, {K::MoveAxis, 0}, {K::MoveAxis, 1}, {K::MoveAxis, 2}}));
    EXPECT_EQ(Z3::_3Manipulator::handlesOf(0x11, 0x111011).size(), 7u);
    EXPECT_EQ(Z3::_3Manipulator::handlesOf(0x111111, 0).size(), 6u);
    EXPECT_EQ(Z3::_3Manipulator::handlesOf(0x111111, 0x11).size(), 6u); // the same turns once

    // Size: 0.3 x diagonal, at least 2.
    const std::pair<float, float> sizes[] = {
        {5.0f, 2.0f}, {10.0f, 3.0f}, {0.0f, 2.0f}, {std::numeric_limits<float>::quiet_NaN(), 2.0f}, {100.0f, 30.0f}};
    for (const auto &[diagonal, size] : sizes)
        EXPECT_FLOAT_EQ(Handles::handleSize(diagonal), size) << diagonal;

    // The frame cancels the object's rotation: rotation x frame = size x identity.
    M turned = M::identity();
    const double c = std::cos(0.3), s = std::sin(0.3);
    turned.at(0, 0) = c, turned.at(0, 1) = s, turned.at(1, 0) = -s, turned.at(1, 1) = c;
    turned.at(3, 0) = 7; // translation ignored
    const M h = Handles::handleFrame(turned, 2.5f);
    M product;
    M::multiply(product, h, turned);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(product.at(i, k), i == k ? 2.5 : 0.0, 1e-12);

    // Scale correction: uniform leaves T, (1, 2, 1) pre-multiplies by
    // diag(1, 0.5, 1) keeping the translation, a flat axis skips.
    M t = M::identity();
    for (int k = 0; k < 12; ++k)
        t.m[k] = 0.1 * (k + 1);
    t.at(3, 0) = 4, t.at(3, 1) = 5, t.at(3, 2) = 6;
    struct Case {
        double sx, sy, sz;
        bool corrected;
        double rowFactor[3];
    };
    const Case cases[] = {{2, 2, 2, false, {1, 1, 1}},
                          {1, 2, 1, true, {1, 0.5, 1}},
                          {4, 1, 0.5, true, {0.25, 1, 2}},
                          {2, 1, 0, false, {1, 1, 1}}, // singular: no exception, no change
                          {1, std::numeric_limits<double>::quiet_NaN(), 1, false, {1, 1, 1}}};
    for (const Case &cs : cases) {
        M object = M::identity();
        object.at(0, 0) = cs.sx, object.at(1, 1) = cs.sy, object.at(2, 2) = cs.sz;
        object.at(3, 0) = 9; // the object's translation plays no part
        M got = t;
        EXPECT_EQ(Handles::correctHandleScale(object, got), cs.corrected) << cs.sx << cs.sy << cs.sz;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got.at(i, k), t.at(i, k) * cs.rowFactor[i], 1e-12) << i << k;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got.at(3, k), t.at(3, k));
    }
}

// Token 73 builds handles for the selected scan, shown in the frame; a
// mouse drag on the move handle moves the scan by the dragged amount; the
// commands undo it exactly.
TEST_F(CorrespondenceViewHandlesTest, HandlesOfTheSelectedScanDragAndUndo)
{
    CAppCorrespondenceView *view = open();
    ASSERT_NE(view, nullptr);
    Z3::OglViewer *viewer = view->getOglViewer();
    QImage before;
    ASSERT_TRUE(viewer->grabFrame(before, 60000));
    const QColor red(230, 40, 40), blue(60, 90, 255);

    announce(a.get());
    ASSERT_NE(view->handleObserver(), nullptr);
    SmartPtr<ManipulatorObserver> manipulator(view->handleObserver()->manipulatorObserver());
    ASSERT_TRUE(manipulator);
    EXPECT_EQ(ManipulatorObserver::active().get(), manipulator.get());
    const auto handles = handlesIn(view);
    ASSERT_EQ(handles.size(), 7u); // no inclinometer: masks 0x11, 0x111011
    QImage shown;
    ASSERT_TRUE(viewer->grabFrame(shown, 60000));
    EXPECT_GT(countColour(shown, red), countColour(before, red));
    EXPECT_GT(countColour(shown, blue), countColour(before, blue));

    // The handle of moves in the XY plane, at the middle of its square.
    std::shared_ptr<Z3::_3ManipulationHandle> plane;
    for (const auto &h : handles)
        if (h->kind() == Z3::_3ManipulationHandle::MovePlane && h->axis() == 2)
            plane = h;
    ASSERT_TRUE(plane);
    const Z3::Vec3d middle(0.375, 0.375, 0);
    const QPointF from = onScreen(view, *plane, middle);
    const M start = localOf(a.get());
    drag(view, from, from + QPointF(30, -20));
    // The handle and the scan followed the cursor.
    const QPointF to = onScreen(view, *plane, middle);
    EXPECT_NEAR(to.x(), from.x() + 30, 1.0);
    EXPECT_NEAR(to.y(), from.y() - 20, 1.0);
    const M moved = localOf(a.get());
    EXPECT_GT(moved.at(3, 0), start.at(3, 0));
    EXPECT_GT(moved.at(3, 1), start.at(3, 1));
    EXPECT_NEAR(moved.at(3, 2), start.at(3, 2), 1e-9);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        AllocMain model(ctx.get());
        auto node = std::dynamic_pointer_cast<Z3::_3Transform>(view->lookupDisplayObject(a.get()));
        ASSERT_TRUE(node);
        EXPECT_NEAR(node->getTransformData()(0, 3), moved.at(3, 0), 1e-4);
        EXPECT_NEAR(node->getTransformData()(1, 3), moved.at(3, 1), 1e-4);
    }
    EXPECT_EQ(manipulator->historySize(), 1u);
    drag(view, to, to + QPointF(-10, 0));
    EXPECT_EQ(manipulator->historySize(), 2u);
    const M second = localOf(a.get());

    run(u"Object3D:ManipulatorUndo");
    EXPECT_EQ(localOf(a.get()), moved);
    run(u"Object3D:ManipulatorRedo");
    EXPECT_EQ(localOf(a.get()), second);
    run(u"Object3D:ManipulatorUndoAll");
    EXPECT_EQ(localOf(a.get()), start);
    // The handles came back with the scan.
    const QPointF back = onScreen(view, *plane, middle);
    EXPECT_NEAR(back.x(), from.x(), 1.0);
    EXPECT_NEAR(back.y(), from.y(), 1.0);

    // Token 74 removes them; the commands have nothing to act on.
    announce(a.get(), Handles::TokenRemove);
    EXPECT_TRUE(handlesIn(view).empty());
    EXPECT_EQ(view->handleObserver()->manipulatorObserver(), nullptr);
    EXPECT_FALSE(ManipulatorObserver::active());
    Command *undo = UIDispatcher::the().getCommand(String(u"Object3D:ManipulatorUndo"));
    SmartPtr<StateContext> state(ctx->getStateContext());
    EXPECT_EQ(undo->evaluated(state.get()).accessibility, Disabled);
    frame->closeViewer(view);
}

// Which objects get handles, and which: a scan using its inclinometer gets
// no tilting turns; a scan inside a cluster, nothing selected and a flat
// placement with unequal scales (no inverse scale) are handled quietly.
TEST_F(CorrespondenceViewHandlesTest, WhichObjectsGetWhichHandles)
{
    CAppCorrespondenceView *view = open();
    ASSERT_NE(view, nullptr);
    {
        AllocMain lock(ctx.get());
        b->setInclinometerAxis(Vec3d<double>(0, 0, 1));
        M flat = M::identity();
        flat.at(0, 0) = 2, flat.at(2, 2) = 0; // z axis of length 0, scales 2, 1, 0
        flat.m[13] = 6;
        cluster->setLocalTrafo(flat);
    }
    struct Case {
        const char *what;
        Object *selected;
        size_t handles;
    };
    const Case cases[] = {
        {"scan", a.get(), 7},
        {"scan using its inclinometer", b.get(), 5},
        {"cluster with a flat placement", cluster.get(), 7},
        {"scan inside a cluster", c1.get(), 0},
        {"nothing selected", nullptr, 0},
        {"the folder itself", scans, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        announce(a.get()); // handles of another object first: they go
        ASSERT_EQ(handlesIn(view).size(), 7u);
        EXPECT_NO_THROW(announce(c.selected));
        EXPECT_EQ(handlesIn(view).size(), c.handles);
        EXPECT_EQ(view->handleObserver()->manipulatorObserver() != nullptr, c.handles > 0);
    }
    QImage img;
    EXPECT_TRUE(view->getOglViewer()->grabFrame(img, 60000));
    // A closed view builds nothing more and nothing fails.
    CreateManipulatingHandleObserver *observer = view->handleObserver();
    SmartPtr<CreateManipulatingHandleObserver> keep(observer);
    frame->closeViewer(view);
    EXPECT_NO_THROW(announce(a.get()));
    EXPECT_EQ(keep->manipulatorObserver(), nullptr);
}

// ---- excluding and including systems

namespace {

// Counts the writes of an object's attribute 1.
class ActionCounter : public Observer {
public:
    ~ActionCounter() override { stopObserving(); }
    int changedNotify(Observer *changed, Observer *source) override
    {
        if (auto *s = dynamic_cast<StringAttr *>(changed))
            keys.push_back(AttrStrings::token(s->getValue()));
        return Observer::changedNotify(changed, source);
    }
    std::vector<int> keys;
};

class CorrespondenceViewSystemsTest : public CorrespondenceViewHandlesTest {
protected:
    void SetUp() override
    {
        CorrespondenceViewHandlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        view = open();
        ASSERT_NE(view, nullptr);
        systems = {SmartPtr<Object>(a.get()), SmartPtr<Object>(b.get()), SmartPtr<Object>(cluster.get())};
        // A label below each system's node, at the middle of its points.
        Z3::OglViewer *viewer = view->getOglViewer();
        for (const auto &s : systems) {
            std::shared_ptr<Z3::_3Object> node;
            {
                Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
                AllocMain model(ctx.get());
                node = view->lookupDisplayObject(s.get());
            }
            ASSERT_TRUE(node);
            Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
            node->addChild(Z3::_3ScanLabel::create(s->getName().toQString(), Z3::Vec3d(1, 1, 0)));
            nodes.push_back(node);
        }
    }
    void TearDown() override
    {
        if (view)
            frame->closeViewer(view);
        CorrespondenceViewHandlesTest::TearDown();
    }
    // Which systems show their own content, as a string like "A.C".
    std::string shown()
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        std::string out;
        for (size_t i = 0; i < nodes.size(); ++i)
            out += nodes[i]->isVisible() && nodes[i]->getVisibilityFlag() ? "ABC"[i] : '.';
        return out;
    }
    std::string excluded()
    {
        std::string out;
        for (const auto &s : view->excludedSystems())
            out += s->getName().toUtf8();
        return out;
    }
    void excludeAll()
    {
        for (const auto &s : systems)
            view->excludeSystem(s);
    }

    CAppCorrespondenceView *view = nullptr;
    std::vector<SmartPtr<Object>> systems;
    std::vector<std::shared_ptr<Z3::_3Object>> nodes;
};

} // namespace

// Exclude A, B and C, then include the next three times: each time the
// one before is excluded again (it stays selected and unmoved).
TEST_F(CorrespondenceViewSystemsTest, IncludeNextShowsOneSystemAfterTheOther)
{
    EXPECT_EQ(shown(), "ABC");
    EXPECT_FALSE(view->isExcluded(nullptr));
    SmartPtr<ActionCounter> keysOfA(new ActionCounter);
    a->actionAttr()->addObserver(keysOfA.get());
    excludeAll();
    view->excludeSystem(systems[0]); // twice: listed once
    EXPECT_EQ(excluded(), "ABC");
    EXPECT_EQ(shown(), "...");
    EXPECT_TRUE(view->isExcluded(nullptr));
    EXPECT_EQ(keysOfA->keys, (std::vector<int>{34, 34}));

    const struct {
        const char *shown, *excluded, *last;
    } steps[] = {{"A..", "BC", "A"}, {".B.", "CA", "B"}, {"..C", "AB", "C"}};
    for (const auto &st : steps) {
        view->includeSystem(false, true, nullptr);
        EXPECT_EQ(shown(), st.shown);
        EXPECT_EQ(excluded(), st.excluded);
        EXPECT_EQ(view->lastIncluded()->getName().toUtf8(), st.last);
        // The included system was selected (key 33).
        AllocMain lock(ctx.get());
        EXPECT_EQ(ctx->getRoot()->getCurrentSelection().get(0)->getName().toUtf8(), st.last);
    }
    // A was included without a name: 33 only (34 again when B came).
    EXPECT_EQ(keysOfA->keys, (std::vector<int>{34, 34, 33, 34}));
}

TEST_F(CorrespondenceViewSystemsTest, AMovedSystemStaysAndOneThatLeftTheFolderIsDropped)
{
    excludeAll();
    view->includeSystem(false, true, nullptr); // A
    {
        // The user moves A.
        AllocMain lock(ctx.get());
        M moved = localOf(a.get());
        moved.m[12] += 1;
        a->setLocalTrafo(moved);
    }
    a->postNotice(AttrStrings::TrafoChanged);
    view->includeSystem(false, true, nullptr); // B; A stays
    EXPECT_EQ(shown(), "AB.");
    EXPECT_EQ(excluded(), "C");

    // C leaves the folder: the next inclusion drops it and finds nothing.
    view->excludeSystem(systems[1]);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(cluster.get());
    }
    EXPECT_EQ(excluded(), "CB");
    view->includeSystem(true, true, nullptr);
    EXPECT_EQ(excluded(), "");
    EXPECT_EQ(view->lastIncluded().get(), b.get());
}

// includeAll brings everything back and writes no key; an excluded
// system's label stays in the frame while its points go.
TEST_F(CorrespondenceViewSystemsTest, IncludeAllWritesNoKeyAndLabelsOfExcludedSystemsStay)
{
    Z3::OglViewer *viewer = view->getOglViewer();
    ASSERT_FALSE(view->systemObservers().empty());
    // A's points and its label's background both show A's colour.
    const QColor colourOfA = view->systemObservers().front()->getDrawColor();
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    const int pointsOfA = countColour(img, colourOfA);
    EXPECT_GT(pointsOfA, 0);

    excludeAll();
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    const int labelOfA = countColour(img, colourOfA);
    EXPECT_GT(labelOfA, 0);
    EXPECT_LT(labelOfA, pointsOfA);
    // Nothing of it is picked or framed either.
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        Z3::PlovaBoundingBoxVisitor box;
        box.ignoreLabels(true);
        nodes[0]->traverseVisitor(box, 1);
        EXPECT_FALSE(box.getBBox().isValid());
    }

    std::vector<SmartPtr<ActionCounter>> counters;
    for (const auto &s : systems) {
        counters.emplace_back(new ActionCounter);
        s->actionAttr()->addObserver(counters.back().get());
    }
    view->includeAll();
    EXPECT_EQ(excluded(), "");
    EXPECT_EQ(shown(), "ABC");
    for (const auto &c : counters)
        EXPECT_TRUE(c->keys.empty());
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    EXPECT_EQ(countColour(img, colourOfA), pointsOfA);
}

// ---- the tree observer

TEST_F(CorrespondenceViewSystemsTest, TreeObserverRecoloursTogglesAndStopsWithTheView)
{
    ModifyTreeObserver *first = view->treeObserver();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->watchedCount(), 5u); // the folder, A, B, C and C1
    auto recoloured = [&, last = first]() mutable {
        const bool changed = view->treeObserver() != last;
        last = view->treeObserver();
        return changed;
    };
    struct Case {
        const char *what;
        Object *object;
        bool notice; // attribute 2, else 1
        int token;
        bool recolours;
    };
    const Case cases[] = {
        {"29 on a folder's notice", cluster.get(), true, 29, true},
        {"30 on a folder's notice", cluster.get(), true, 30, true},
        {"29 on a folder's action: passed on", cluster.get(), false, 29, false},
        {"0 on a scan's action", a.get(), false, 0, true},
        {"29 on a scan's notice: not watched", a.get(), true, 29, false},
        {"another token", b.get(), false, 146, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.notice)
            c.object->postNotice(c.token);
        else
            c.object->runAction(c.token);
        EXPECT_EQ(recoloured(), c.recolours);
    }

    // Two tokens 158: excluded, then included again.
    b->runAction(ModifyTreeObserver::TokenToggle);
    EXPECT_TRUE(view->isExcluded(systems[1]));
    EXPECT_EQ(shown(), "A.C");
    b->runAction(ModifyTreeObserver::TokenToggle);
    EXPECT_FALSE(view->isExcluded(systems[1]));
    EXPECT_EQ(shown(), "ABC");

    // A scan added after the last recolouring is not watched until the next.
    SmartPtr<PtSetObject> d = makeScan(u"D", 20, 0);
    {
        AllocMain lock(ctx.get());
        scans->addChild(d.get());
    }
    d->runAction(ModifyTreeObserver::TokenToggle);
    EXPECT_FALSE(view->isExcluded(SmartPtr<Object>(d.get())));
    a->runAction(0);
    EXPECT_TRUE(recoloured());
    d->runAction(ModifyTreeObserver::TokenToggle);
    EXPECT_TRUE(view->isExcluded(SmartPtr<Object>(d.get()))); // listed, though not shown here

    // After the view has gone, token 0 does nothing.
    SmartPtr<ModifyTreeObserver> keep(view->treeObserver());
    frame->closeViewer(view);
    view = nullptr;
    EXPECT_NO_THROW(a->runAction(0));
    EXPECT_NO_THROW(a->runAction(ModifyTreeObserver::TokenToggle));
}
