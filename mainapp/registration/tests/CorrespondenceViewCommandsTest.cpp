// The correspondence view's commands in the real main frame: what they
// answer in which state, the search set of Update, excluding and including,
// grouping (also from a worker thread) and ungrouping, and the beeps of the
// placement.
#include <app/App.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <registration/AppCorrespondenceView.h>
#include <registration/CorrespondenceViewCommands.h>

#include <zylib/algo/ScanManager.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBeep.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>

#include <gtest/gtest.h>

#include <tests/GlFrameSuite.h>
#include "RegistrationTestScene.h"
#include <zytest/LogLines.h>

#include <QItemSelectionModel>

#include <future>
#include <thread>

using namespace Zy;

namespace {

using regtest::makeScan;
using regtest::waitFor;

class CountingBeeper : public Beeper {
public:
    CountingBeeper() : m_previous(setBeeper(this)) {}
    ~CountingBeeper() override { setBeeper(m_previous); }
    void beep(unsigned type) override { types.push_back(type); }
    std::vector<unsigned> types;

private:
    Beeper *m_previous;
};

class CorrespondenceViewCommandsTest : public suiteapp::GlFrameSuite, protected regtest::ClusterScans {
protected:
    void SetUp() override
    {
        GlFrameSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AllocMain lock(ctx.get());
        buildScans(*ctx->getRoot());
    }
    void TearDown() override
    {
        if (frame)
            suiteapp::closeMainFrame(frame);
    }
    CAppCorrespondenceView *open()
    {
        view = dynamic_cast<CAppCorrespondenceView *>(theApp().createCorrespondenceView(SmartPtr<Object>(scans)));
        return view;
    }
    static Command *command(const char16_t *name)
    {
        Command *c = UIDispatcher::the().getCommand(String(name));
        EXPECT_NE(c, nullptr) << String(name).toUtf8();
        return c;
    }
    SmartPtr<StateContext> selecting(std::vector<SmartPtr<Object>> objects)
    {
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        state->setSelectedObjects(objects);
        return state;
    }
    int evaluate(const char16_t *name, std::vector<SmartPtr<Object>> selected = {})
    {
        Command *c = command(name);
        if (!c)
            return -1;
        const Evaluation e = c->evaluated(selecting(std::move(selected)).get());
        EXPECT_EQ(e.switchability, NoMark);
        return e.accessibility;
    }
    SmartPtr<BaseNode> run(const char16_t *name, std::vector<SmartPtr<Object>> selected = {})
    {
        Command *c = command(name);
        return c ? c->execute(selecting(std::move(selected)).get()) : SmartPtr<BaseNode>();
    }
    std::string actionOf(Object *o)
    {
        AllocMain lock(ctx.get());
        return o->actionAttr()->getValue().toUtf8();
    }
    SmartPtr<Object> obj(Object *o) { return SmartPtr<Object>(o); }

    CAppCorrespondenceView *view = nullptr;
};

const char16_t *const kViewCommands[] = {u"CorrespondenceView:Update",      u"CorrespondenceView:ExcludeAll",
                                         u"CorrespondenceView:IncludeNext", u"CorrespondenceView:IncludeAll",
                                         u"CorrespondenceView:Group",       u"CorrespondenceView:UnGroup",
                                         u"CorrespondenceView:PlaceScans"};

} // namespace

// Without a correspondence view every command answers 1 and its execution
// does nothing; the commands are bound to their toolbar and menu ids.
TEST_F(CorrespondenceViewCommandsTest, WithoutAViewEverythingIsDisabled)
{
    const int ids[] = {45625, 45627, 45624, 45646, 45655, 45656, 45631};
    for (size_t i = 0; i < std::size(kViewCommands); ++i) {
        SCOPED_TRACE(String(kViewCommands[i]).toUtf8());
        Command *c = command(kViewCommands[i]);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(UIDispatcher::the().getLocalID(c->getID()), ids[i]);
        EXPECT_EQ(evaluate(kViewCommands[i], {obj(a.get()), obj(b.get())}), Disabled);
        EXPECT_FALSE(run(kViewCommands[i], {obj(a.get()), obj(b.get())}));
    }
    AllocMain lock(ctx.get());
    EXPECT_EQ(a->getParent(), scans); // Group did nothing
}

// What each command answers for a selection in the view on the scans folder.
TEST_F(CorrespondenceViewCommandsTest, EnablingTable)
{
    ASSERT_NE(open(), nullptr);
    SmartPtr<PtSetFolder> lone(new PtSetFolder(String(u"Lone")));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(lone.get()); // a scan folder outside: no cluster
    }
    struct Case {
        const char16_t *command;
        std::vector<SmartPtr<Object>> selected;
        int expected;
    };
    const std::vector<Case> cases = {
        {u"CorrespondenceView:Update", {obj(lone.get())}, NotAvailable}, // a single folder that is no cluster
        {u"CorrespondenceView:Update", {obj(scans)}, NotAvailable},
        {u"CorrespondenceView:Update", {obj(scans), obj(a.get())}, Enabled},
        {u"CorrespondenceView:Update", {obj(cluster.get())}, Enabled},
        {u"CorrespondenceView:Update", {}, Enabled},
        {u"CorrespondenceView:ExcludeAll", {}, Enabled},
        {u"CorrespondenceView:IncludeNext", {}, Disabled}, // nothing excluded
        {u"CorrespondenceView:IncludeAll", {}, Disabled},
        {u"CorrespondenceView:Group", {obj(a.get()), obj(b.get())}, Enabled},
        {u"CorrespondenceView:Group", {obj(a.get()), obj(cluster.get()), obj(b.get())}, Enabled},
        {u"CorrespondenceView:Group", {obj(a.get())}, Disabled},
        {u"CorrespondenceView:Group", {obj(a.get()), obj(c1.get())}, Disabled}, // one of a sub-cluster
        {u"CorrespondenceView:Group", {obj(c1.get()), obj(c2.get())}, Disabled},
        {u"CorrespondenceView:Group", {obj(scans), obj(a.get())}, Disabled},
        {u"CorrespondenceView:UnGroup", {obj(cluster.get())}, Enabled},
        {u"CorrespondenceView:UnGroup", {obj(cluster.get()), obj(a.get())}, Disabled},
        {u"CorrespondenceView:UnGroup", {obj(a.get())}, Disabled},
        {u"CorrespondenceView:UnGroup", {obj(scans)}, Disabled},
        {u"CorrespondenceView:PlaceScans", {}, Enabled}, // a top folder with three systems
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(String(k.command).toUtf8() + " with " + std::to_string(k.selected.size()) + " selected");
        EXPECT_EQ(evaluate(k.command, k.selected), k.expected);
    }
    // Something excluded: the include commands are enabled.
    view->excludeSystem(obj(a.get()));
    EXPECT_EQ(evaluate(u"CorrespondenceView:IncludeNext"), Enabled);
    EXPECT_EQ(evaluate(u"CorrespondenceView:IncludeAll"), Enabled);
    EXPECT_FALSE(run(u"CorrespondenceView:IncludeAll"));
    EXPECT_FALSE(view->isExcluded(nullptr));
    frame->closeViewer(view);
}

// The search set of Update: the whole selection for objects directly in the
// folder, the cluster below the folder for a scan deeper down, nothing (all
// shown systems) for the folder itself or an object outside it.
TEST_F(CorrespondenceViewCommandsTest, UpdateSearchesTheSystemsHoldingTheSelection)
{
    SmartPtr<PtSetObject> deep = makeScan(u"Deep", 4, 0);
    SmartPtr<PtSetFolder> inner(new PtSetFolder(String(u"Inner")));
    SmartPtr<PtSetObject> outside = makeScan(u"Outside", 0, 9);
    {
        AllocMain lock(ctx.get());
        cluster->addChild(inner.get());
        inner->addChild(deep.get());
        ctx->getRoot()->addChild(outside.get());
    }
    struct Case {
        const char *name;
        std::vector<SmartPtr<Object>> selected;
        std::vector<Object *> searched;
    };
    const std::vector<Case> cases = {
        {"two scans of the folder", {obj(b.get()), obj(a.get())}, {b.get(), a.get()}},
        {"the folder", {obj(scans), obj(a.get())}, {}},
        {"a scan of the cluster", {obj(c1.get()), obj(a.get())}, {cluster.get()}},
        {"a scan two levels down", {obj(deep.get())}, {cluster.get()}},
        {"an object outside", {obj(outside.get())}, {}},
        {"nothing", {}, {}},
    };
    AllocMain lock(ctx.get());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Object *> got;
        for (const auto &o : Commands::CorrespondenceView_Update::searchSet(*selecting(k.selected), scans))
            got.push_back(o.get());
        EXPECT_EQ(got, k.searched);
    }
}

// Update runs the search, beeps plainly and answers the first selected
// object; ExcludeAll keeps the first fixed system and brings back one more;
// without a fixed one every system goes and the first comes back.
TEST_F(CorrespondenceViewCommandsTest, UpdateAndExcludeAll)
{
    CountingBeeper beeps;
    DlgBaseBlock quiet; // the question about scans without partners takes its default
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(run(u"CorrespondenceView:Update", {obj(a.get()), obj(b.get())}).get(), a.get());
    EXPECT_EQ(beeps.types, std::vector<unsigned>{MB_OK});

    EXPECT_FALSE(run(u"CorrespondenceView:ExcludeAll"));
    EXPECT_EQ(view->excludedSystems(), (std::vector<SmartPtr<Object>>{obj(cluster.get()), obj(b.get())}));
    EXPECT_EQ(view->lastIncluded().get(), a.get());
    EXPECT_EQ(actionOf(a.get()), AttrStrings::key(AttrStrings::Select).toUtf8());
    {
        AllocMain lock(ctx.get());
        cluster->setPlacementType(PlacementFixed);
    }
    EXPECT_FALSE(run(u"CorrespondenceView:ExcludeAll"));
    // The cluster stays, A and B go out, A comes back at once.
    EXPECT_EQ(view->excludedSystems(), std::vector<SmartPtr<Object>>{obj(b.get())});
    EXPECT_FALSE(view->isExcluded(obj(cluster.get())));
    EXPECT_EQ(view->lastIncluded().get(), a.get());
    frame->closeViewer(view);
}

// Group from a worker thread: queued to the user-interface thread (one
// line), where it makes the cluster of the two scans, confirms the folder's
// correspondences, clears the folder's rows in the trees and selects the
// cluster, which the view shows as one system. Run on the user-interface
// thread it answers the folder.
TEST_F(CorrespondenceViewCommandsTest, GroupFromAWorkerThreadMakesAndSelectsTheCluster)
{
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(view->systemObservers().size(), 3u);
    for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::TypeTree, 0))
        if (auto *tree = dynamic_cast<CAppTreeView *>(v); tree && tree->treeCtrl()) {
            AllocMain lock(ctx.get());
            ctx->getRoot()->getCurrentSelection().set({obj(a.get()), obj(b.get())});
            lock.release();
            tree->mirrorSelection();
        }
    zytest::LogLines log(QStringLiteral("AppCorrespondenceView"));
    Command *group = command(u"CorrespondenceView:Group");
    ASSERT_NE(group, nullptr);
    SmartPtr<StateContext> state = selecting({obj(b.get()), obj(a.get())});
    std::thread worker([&] { EXPECT_FALSE(group->execute(state.get())); });
    worker.join();
    {
        AllocMain lock(ctx.get());
        EXPECT_EQ(a->getParent(), scans); // not before the queue runs
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("to UI queue.")).size(), 1);
    ASSERT_TRUE(waitFor([&] {
        AllocMain lock(ctx.get());
        return a->getParent() != scans;
    }));
    SmartPtr<PtSetFolder> made;
    {
        AllocMain lock(ctx.get());
        made = classCast<PtSetFolder>(a->getParent());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->getParent(), scans);
        EXPECT_EQ(b->getParent(), made.get());
        EXPECT_EQ(made->numChildren(), 2);
        EXPECT_EQ(made->getChild(0), a.get()); // the folder's order, not the selection's
        EXPECT_EQ(ctx->getRoot()->getCurrentSelection().objects(), std::vector<SmartPtr<Object>>{obj(made.get())});
        EXPECT_EQ(scans->actionAttr()->getValue().toUtf8(),
                  AttrStrings::key(AttrStrings::ForceCurrentCorrespondences).toUtf8());
    }
    for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::TypeTree, 0))
        if (auto *tree = dynamic_cast<CAppTreeView *>(v); tree && tree->treeCtrl()) {
            AllocMain lock(ctx.get());
            for (Object *o : std::vector<Object *>{a.get(), b.get(), cluster.get()}) {
                if (TreeLinkedObject *t = TreeLinkedObject::treeObject(o, tree->treeModel())) {
                    EXPECT_FALSE(tree->treeCtrl()->selectionModel()->isSelected(t->getItem()));
                }
            }
        }
    // The view shows the folder's two systems now: C and the new cluster.
    ASSERT_TRUE(waitFor([&] { return view->systemObservers().size() == 2u; }));
    {
        AllocMain lock(ctx.get());
        EXPECT_TRUE(view->lookupDisplayObject(made.get()));
        auto nodeA = view->lookupDisplayObject(a.get());
        ASSERT_TRUE(nodeA);
        EXPECT_EQ(nodeA->parent(), view->lookupDisplayObject(made.get()).get());
    }

    // On the user-interface thread: answered with the folder.
    SmartPtr<BaseNode> answered = run(u"CorrespondenceView:Group", {obj(cluster.get()), obj(made.get())});
    EXPECT_EQ(answered.get(), scans);
    AllocMain lock(ctx.get());
    EXPECT_EQ(cluster->getParent(), made->getParent());
    EXPECT_NE(cluster->getParent(), scans);
    lock.release();
    frame->closeViewer(view);
}

// UnGroup of the only sub-cluster: its scans move into the folder where
// they were, its correspondences join the folder's and the empty cluster
// leaves the tree; the view shows the scans as systems of their own.
TEST_F(CorrespondenceViewCommandsTest, UnGroupOfTheOnlySubCluster)
{
    Mat4d<double> before;
    {
        AllocMain lock(ctx.get());
        Mat4d<double> pose = Mat4d<double>::identity();
        pose.m[13] = 5;
        cluster->setLocalTrafo(pose);
        ASSERT_TRUE(c2->calcTrafoTo(scans, before));
        // A pair between the cluster's scans, kept by the cluster's manager.
        SmartPtr<ReferencePoint> t1(new ReferencePoint), t2(new ReferencePoint);
        c1->addChild(t1.get());
        c2->addChild(t2.get());
        ASSERT_TRUE(ScanManager::getActiveIn(cluster.get(), true)->addCorrespondence(t1.get(), t2.get(), true));
    }
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(run(u"CorrespondenceView:UnGroup", {obj(cluster.get())}));
    {
        AllocMain lock(ctx.get());
        EXPECT_EQ(cluster->getParent(), nullptr);
        EXPECT_EQ(c1->getParent(), scans);
        EXPECT_EQ(c2->getParent(), scans);
        Mat4d<double> after;
        ASSERT_TRUE(c2->calcTrafoTo(scans, after));
        EXPECT_EQ(after, before);
        ScanManager *manager = ScanManager::getActiveIn(scans);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->getCorrespondences().size(), 1u);
        EXPECT_TRUE(manager->getCorrespondences()[0].confirmed);
    }
    ASSERT_TRUE(waitFor([&] { return view->systemObservers().size() == 4u; }));
    {
        AllocMain lock(ctx.get());
        EXPECT_FALSE(view->lookupDisplayObject(cluster.get()));
        auto node = std::dynamic_pointer_cast<Zy3dv4m8p0i23502t0::_3Transform>(view->lookupDisplayObject(c2.get()));
        ASSERT_TRUE(node);
        EXPECT_NEAR(node->getTransformData()(1, 3), 5.0, 1e-6);
    }
    frame->closeViewer(view);
}

// PlaceScans marks the first selected object and places; without a scan
// manager in the folder (nothing searched) it beeps a warning, with one a
// plain beep. A single-system top folder cannot be placed.
TEST_F(CorrespondenceViewCommandsTest, PlaceScansBeepsAWarningWithoutAScanManager)
{
    CountingBeeper beeps;
    DlgBaseBlock quiet;
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(run(u"CorrespondenceView:PlaceScans", {obj(b.get())}));
    EXPECT_EQ(actionOf(b.get()), AttrStrings::key(34).toUtf8());
    EXPECT_EQ(beeps.types, std::vector<unsigned>{MB_ICONWARNING});
    {
        AllocMain lock(ctx.get());
        ScanManager::getActiveIn(scans, true);
    }
    EXPECT_FALSE(run(u"CorrespondenceView:PlaceScans"));
    EXPECT_EQ(beeps.types, (std::vector<unsigned>{MB_ICONWARNING, MB_OK}));
    frame->closeViewer(view);

    SmartPtr<PtSetFolder> single(new PtSetFolder(String(u"Single")));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(single.get());
        single->addChild(makeScan(u"Only", 0, 0).get());
    }
    view = dynamic_cast<CAppCorrespondenceView *>(theApp().createCorrespondenceView(obj(single.get())));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(evaluate(u"CorrespondenceView:PlaceScans"), Disabled);
    frame->closeViewer(view);
}
