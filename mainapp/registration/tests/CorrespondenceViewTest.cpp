// The correspondence view in a real main frame: opened by its command from
// the user-interface queue, showing a registration folder with one node per
// system, its observers and their hand-off of work between threads, and a
// view closed while work for it is queued.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <registration/AppCorrespondenceView.h>
#include <registration/CorrespondenceViewObservers.h>
#include <dialogs/DlgLoadScansCorrView.h>

#include <zy3d/Camera.h>
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Models.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/LoadScansBackgroundManager.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/LayerManager.h>
#include <zylib/ui/VisibilityManager.h>
#include <zy3d/adapters/Create3dVisitors.h>

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tests/GlFrameSuite.h>
#include "RegistrationTestScene.h"
#include <zytest/EventLoopWait.h>
#include <zytest/LogLines.h>
#include <zytest/ModalDialog.h>

#include <climits>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>

using namespace Zy;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

using regtest::makeScan;
using regtest::waitFor;

class CorrespondenceViewTest : public suiteapp::GlFrameSuite, protected regtest::ClusterScans {
protected:
    void SetUp() override
    {
        GlFrameSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AllocMain lock(ctx.get());
        buildScans(*ctx->getRoot(), 5);
    }
    void TearDown() override
    {
        if (frame)
            suiteapp::closeMainFrame(frame);
    }
    CAppCorrespondenceView *openOn(Object *obj)
    {
        return dynamic_cast<CAppCorrespondenceView *>(theApp().createCorrespondenceView(SmartPtr<Object>(obj)));
    }
    // Waits until what the execution thread and the UI queue hold has run.
    void drainQueues()
    {
        SmartPtr<GenericFunctor> mark = makeFunctor([] {});
        ctx->getExecutionThread()->addFunctorToQueue(mark.get());
        ASSERT_TRUE(mark->waitDone(std::chrono::seconds(30)));
        ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));
    }
    std::vector<BaseViewer *> correspondenceViews()
    {
        return BaseViewer::getViewerList(BaseWindowDef::Type3d, BaseWindowDef::RoleCorrespondence);
    }
    Evaluation evaluateCreate(Object *selected)
    {
        Command *create = UIDispatcher::the().getCommand(String(u"CorrespondenceView:Create"));
        EXPECT_NE(create, nullptr);
        SmartPtr<StateContext> state(ctx->getStateContext());
        state->resetState();
        if (selected)
            state->setSelectedObjects({SmartPtr<Object>(selected)});
        return create ? create->evaluated(state.get()) : Evaluation{};
    }

};

} // namespace

TEST_F(CorrespondenceViewTest, CreateCommandOpensAnOrthographicPanningViewFromTheUiQueue)
{
    // Enabled for registration folders only, as far as "View3d:Create" is.
    EXPECT_EQ(evaluateCreate(scans).accessibility, Enabled);
    EXPECT_EQ(evaluateCreate(cluster.get()).accessibility, Enabled);
    EXPECT_EQ(evaluateCreate(a.get()).accessibility, NotAvailable);

    zytest::LogLines log(QStringLiteral("AppCorrespondenceView"));
    Command *create = UIDispatcher::the().getCommand(String(u"CorrespondenceView:Create"));
    SmartPtr<StateContext> state(ctx->getStateContext());
    state->resetState();
    state->setSelectedObjects({SmartPtr<Object>(scans)});
    SmartPtr<BaseNode> answered = create->execute(state.get());
    EXPECT_EQ(answered.get(), scans);
    EXPECT_TRUE(correspondenceViews().empty()); // not before the queue runs
    ASSERT_TRUE(waitFor([&] { return !correspondenceViews().empty(); }));
    EXPECT_EQ(log.lines().filter(QStringLiteral("to UI queue.")).size(), 1);

    auto *view = dynamic_cast<CAppCorrespondenceView *>(correspondenceViews().front());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewerType(), BaseWindowDef::Type3d);
    EXPECT_EQ(view->getOglViewer()->getViewerRole(), BaseWindowDef::RoleCorrespondence);
    EXPECT_TRUE(view->getOglViewer()->getCorrespondenceViewFlg());
    EXPECT_EQ(view->getRegistrationFolder().getFolder().get(), scans);
    // Its own input: panning.
    ASSERT_TRUE(view->hasOwnEventHandlerStack());
    EXPECT_TRUE(dynamic_cast<Z3::CameraTranslatingHandler *>(view->getEventHandlerStack()->top().get()));
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        auto root = view->getOglViewer()->getRoot();
        EXPECT_FALSE(root->isPerspective());
        const Z3::Vec3d dir = root->getCamera()->extractCamDir();
        EXPECT_NEAR(dir.z(), -1.0, 1e-9);
        // One node per system; the cluster's scans below its node.
        AllocMain model(ctx.get());
        auto nodeA = root->lookupMatchToObject(a.get());
        auto nodeC = std::dynamic_pointer_cast<Z3::_3Transform>(root->lookupMatchToObject(cluster.get()));
        ASSERT_TRUE(nodeA && nodeC);
        EXPECT_TRUE(std::dynamic_pointer_cast<Z3::_3PointSet>(nodeA));
        EXPECT_EQ(std::count_if(nodeC->children().begin(), nodeC->children().end(),
                                [](const auto &c) { return bool(std::dynamic_pointer_cast<Z3::_3PointSet>(c)); }),
                  2);
        EXPECT_EQ(nodeC->children().size(), 3u); // and the cluster's label
        EXPECT_EQ(root->lookupMatchToObject(c1.get())->parent(), nodeC.get());
        EXPECT_NEAR(nodeC->getTransformData()(1, 3), 5.0, 1e-9);
    }
    // Every system has its observer, coloured at once.
    ASSERT_EQ(view->systemObservers().size(), 3u);
    for (const auto &o : view->systemObservers())
        EXPECT_TRUE(o->isColorApplied());
    // The manipulator visualizers were prepared on a thread of their own.
    Z3::_3ModelContext *ctx3 = Z3::_3Models::theContext();
    ASSERT_TRUE(waitFor([&] { return ctx3->isCacheComplete(ctx3->getCacheKey()); }));
    using V = Z3::_3ModelContext;
    EXPECT_EQ(ctx3->preparedVisualizers(ctx3->getCacheKey()),
              (std::vector<V::Visualizer>{V::VIS_MANIPULATOR_MOVE_XY, V::VIS_MANIPULATOR_MOVE_YZ,
                                          V::VIS_MANIPULATOR_MOVE_XZ, V::VIS_MANIPULATOR_ROT_X,
                                          V::VIS_MANIPULATOR_ROT_Y, V::VIS_MANIPULATOR_ROT_Z}));
    // The scans arrive and are drawn.
    ASSERT_TRUE(waitFor([&] { return !view->isLoadingPoints(); }));
    view->getOglViewer()->enableOffscreenRendering(160, 120);
    view->redraw();
    QImage img;
    ASSERT_TRUE(view->getOglViewer()->grabFrame(img, 60000));
    int lit = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            lit += img.pixelColor(x, y) != img.pixelColor(0, 0);
    EXPECT_GT(lit, 0);
    frame->closeViewer(view);
}

TEST_F(CorrespondenceViewTest, CreateCommandPassesADisabledView3dCreateOnUnchanged)
{
    // Without a model "View3d:Create" has nothing to show: disabled.
    Command *create = UIDispatcher::the().getCommand(String(u"CorrespondenceView:Create"));
    Command *view3d = UIDispatcher::the().getCommand(String(u"View3d:Create"));
    ASSERT_TRUE(create && view3d);
    for (Object *selected : {static_cast<Object *>(scans), static_cast<Object *>(a.get())}) {
        SmartPtr<StateContext> empty(new StateContext);
        (void)selected;
        const Evaluation inner = view3d->evaluated(empty.get());
        ASSERT_NE(inner.accessibility, Enabled);
        const Evaluation outer = create->evaluated(empty.get());
        EXPECT_EQ(outer.accessibility, inner.accessibility);
        EXPECT_EQ(outer.switchability, inner.switchability);
    }
    // Without a selection nothing is queued.
    SmartPtr<StateContext> none(new StateContext);
    const int pending = getDelayedOperations().pendingCount();
    create->execute(none.get());
    EXPECT_EQ(getDelayedOperations().pendingCount(), pending);
}

TEST_F(CorrespondenceViewTest, AddObjectWithAScanShowsOnlyItAndIgnoresNullAndObjectsWithoutPlacement)
{
    CAppCorrespondenceView *view = openOn(a.get());
    ASSERT_NE(view, nullptr);
    SmartPtr<Object> plain(new Object);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(plain.get());
    }
    for (const SmartPtr<Object> &obj : {SmartPtr<Object>(a.get()), SmartPtr<Object>(), plain}) {
        if (obj != a)
            view->addObject(obj);
        // The scan alone: no registration folder, no systems, no observers.
        EXPECT_FALSE(view->getRegistrationFolder());
        EXPECT_TRUE(view->isShownInView(a.get()));
        for (Object *other : {static_cast<Object *>(b.get()), static_cast<Object *>(cluster.get()),
                              static_cast<Object *>(c1.get()), plain.get()})
            EXPECT_FALSE(view->isShownInView(other)) << other->getName().toUtf8();
        EXPECT_TRUE(view->systemObservers().empty());
        EXPECT_EQ(view->connectionLinesObserver(), nullptr);
    }
    frame->closeViewer(view);
}

// Token 147 from a worker: one line to the UI queue, the update on the
// user-interface thread; a nested lock on the UI thread re-posts as well.
TEST_F(CorrespondenceViewTest, ConnectionLineUpdatesRunOnTheUserInterfaceThread)
{
    CAppCorrespondenceView *view = openOn(scans);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->connectionLinesObserver() && view->connectionLinesObserver()->isWatching());
    drainQueues();
    const int before = view->connectionLineRequests(), rebuilt = view->connectionLineUpdates();
    zytest::LogLines log(QStringLiteral("CorrespondenceViewObservers"));
    std::thread([&] {
        AllocMain lock(ctx.get());
        ctx->getRoot()->postNotice(AttrStrings::CorrespondencesChanged);
    }).join();
    ASSERT_TRUE(waitFor([&] { return view->connectionLineRequests() > before; }));
    EXPECT_EQ(view->connectionLineRequests(), before + 1);
    EXPECT_EQ(view->lastConnectionLineRequestThread(), std::this_thread::get_id());
    EXPECT_EQ(log.lines().filter(QStringLiteral("to UI queue.")).size(), 1);
    // The request's rebuild follows on the execution thread.
    ASSERT_TRUE(waitFor([&] { return view->connectionLineUpdates() > rebuilt; }));
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        int lines = 0;
        for (const auto &c : view->getOglViewer()->getRoot()->children())
            lines += c->getName() == QStringLiteral("Connection Lines");
        EXPECT_EQ(lines, 1);
    }

    // Inside a nested lock on the UI thread: queued, not run in place.
    drainQueues();
    const int mid = view->connectionLineRequests();
    {
        AllocMain outer(ctx.get());
        AllocMain inner(ctx.get());
        ctx->getRoot()->postNotice(AttrStrings::CorrespondencesChanged);
        EXPECT_EQ(view->connectionLineRequests(), mid);
    }
    ASSERT_TRUE(waitFor([&] { return view->connectionLineRequests() > mid; }));
    EXPECT_EQ(view->lastConnectionLineRequestThread(), std::this_thread::get_id());
    // Switched off for a search or placement: nothing.
    drainQueues();
    view->connectionLinesObserver()->setEnabled(false);
    const int off = view->connectionLineRequests();
    std::thread([&] {
        AllocMain lock(ctx.get());
        ctx->getRoot()->postNotice(AttrStrings::CorrespondencesChanged);
    }).join();
    drainQueues();
    EXPECT_EQ(view->connectionLineRequests(), off);
    frame->closeViewer(view);
}

// Closing the view while its work is queued: the work finds the link
// cleared and does nothing (run under the address and thread sanitizers).
TEST_F(CorrespondenceViewTest, ClosingTheViewWithWorkQueuedNeitherCrashesNorRunsIt)
{
    CAppCorrespondenceView *view = openOn(scans);
    ASSERT_NE(view, nullptr);
    drainQueues();
    CorrespondenceViewLinkPtr link = view->link();
    // Work for the view from a worker (UI queue) and a blocked execution
    // thread (a line rebuild waiting behind a gate).
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    SmartPtr<GenericFunctor> blocker = makeFunctor([open] { open.wait(); });
    ctx->getExecutionThread()->addFunctorToQueue(blocker.get());
    std::thread([&] {
        AllocMain lock(ctx.get());
        ctx->getRoot()->postNotice(AttrStrings::CorrespondencesChanged);
    }).join();
    view->updateConntectionLines(false);
    SmartPtr<CAppCorrespondenceView> keep(view);
    const int updates = view->connectionLineUpdates();
    frame->closeViewer(view);
    EXPECT_FALSE(link->isLinked());
    gate.set_value();
    ASSERT_TRUE(blocker->waitDone(std::chrono::seconds(30)));
    SmartPtr<GenericFunctor> after = makeFunctor([] {});
    ctx->getExecutionThread()->addFunctorToQueue(after.get());
    ASSERT_TRUE(after->waitDone(std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));
    EXPECT_EQ(keep->connectionLineUpdates(), updates);
}

// The colour observer of one system, as a table: a change while the colour
// is not applied puts the colour on, while applied the points keep it; the
// flags and the re-attachment after each reaction.
TEST_F(CorrespondenceViewTest, TrafoChangeObserverReactsToMovesAndResets)
{
    auto node = Z3::_3PointSet::create();
    struct Case {
        bool applyFirst;
        bool expectColoured; // after the move
    };
    for (const Case &k : {Case{false, true}, Case{true, true}}) {
        SmartPtr<TrafoChangeObserver> obs(new TrafoChangeObserver(SmartPtr<Object>(a.get()), node));
        obs->setDrawColor(QColor(255, 0, 0));
        if (k.applyFirst)
            obs->applyColor();
        EXPECT_EQ(obs->isColorApplied(), k.applyFirst);
        EXPECT_TRUE(a->noticeAttr()->hasObserver(obs.get()));
        {
            AllocMain lock(ctx.get());
            a->postNotice(AttrStrings::TrafoChanged);
        }
        EXPECT_EQ(node->scanPtDrawColor().has_value(), k.expectColoured);
        EXPECT_EQ(obs->isColorApplied(), k.applyFirst); // a move never marks it applied
        EXPECT_TRUE(obs->isTransformChanged());
        EXPECT_TRUE(obs->isChangedSinceReset());
        EXPECT_FALSE(a->noticeAttr()->hasObserver(obs.get())); // left after reacting
        // reset (false, false): only changedSinceReset, and watching again.
        obs->reset(false, false);
        EXPECT_TRUE(obs->isTransformChanged());
        EXPECT_FALSE(obs->isChangedSinceReset());
        EXPECT_TRUE(a->noticeAttr()->hasObserver(obs.get()));
        // reset (true, true): white, not applied, unmoved.
        obs->reset(true, true);
        EXPECT_FALSE(node->scanPtDrawColor().has_value());
        EXPECT_FALSE(obs->isColorApplied());
        EXPECT_FALSE(obs->isTransformChanged());
        // Other notices pass by.
        {
            AllocMain lock(ctx.get());
            a->postNotice(AttrStrings::ChildrenChanged);
        }
        EXPECT_FALSE(obs->isChangedSinceReset());
        obs->applyColor();
        EXPECT_TRUE(node->scanPtDrawColor().has_value());
        obs = nullptr; // its end whitens the system and leaves the attribute
        EXPECT_FALSE(node->scanPtDrawColor().has_value());
        EXPECT_EQ(a->noticeAttr()->numObservers(), 0);
    }
    // Inside a nested lock the colour goes to the execution thread.
    zytest::LogLines log(QStringLiteral("CorrespondenceViewObservers"));
    {
        AllocMain outer(ctx.get());
        AllocMain inner(ctx.get());
        TrafoChangeObserver::setColorInternal(node, QColor(0, 0, 255));
        EXPECT_FALSE(node->scanPtDrawColor().has_value());
    }
    // The node is in no viewer, so no render lock orders the two threads:
    // its colour is read once the execution thread has run the change.
    drainQueues();
    EXPECT_TRUE(node->scanPtDrawColor().has_value());
    EXPECT_EQ(log.lines().filter(QStringLiteral("to thread queue.")).size(), 1);
}

// Key 149 with the askUser info, once: on token 150 or at the observer's
// end while armed; a spent observer does nothing more.
TEST_F(CorrespondenceViewTest, CloseObserverAsksOnceWithTheAskUserInfo)
{
    std::vector<std::string> asked;
    ActionRegistration reaction(AttrStrings::ForceCurrentCorrespondences, PtSetFolder::Class(),
                                [&](Object &obj, Attribute &attr, Observer *) {
                                    auto *info = attr.lookupNotifyInfo<InfoString>();
                                    asked.push_back(obj.getName().toUtf8() + ":" +
                                                    (info ? info->getString().toUtf8() : std::string("-")));
                                    return int(Action::Done);
                                });
    auto closing = [&] {
        AllocMain lock(ctx.get());
        ctx->getRoot()->postNotice(AttrStrings::Closing);
    };
    {
        SmartPtr<CorrespondenceViewCloseObserver> obs(new CorrespondenceViewCloseObserver(SmartPtr<Object>(scans)));
        EXPECT_TRUE(obs->isArmed());
        closing();
        EXPECT_EQ(asked, (std::vector<std::string>{"Scans:askUser"}));
        EXPECT_FALSE(obs->isArmed());
        closing(); // spent: nothing
        EXPECT_EQ(asked.size(), 1u);
    } // its end asks nothing more
    EXPECT_EQ(asked.size(), 1u);
    {
        SmartPtr<CorrespondenceViewCloseObserver> obs(new CorrespondenceViewCloseObserver(SmartPtr<Object>(cluster.get())));
    } // armed at its end: asks
    EXPECT_EQ(asked, (std::vector<std::string>{"Scans:askUser", "C:askUser"}));
    // The view drops its close observer with the window (asking then).
    CAppCorrespondenceView *view = openOn(scans);
    ASSERT_NE(view, nullptr);
    view->ensureCloseObserver();
    view->ensureCloseObserver();
    ASSERT_NE(view->closeObserver(), nullptr);
    frame->closeViewer(view);
    EXPECT_EQ(asked.size(), 3u);
}

// ---- system colours, labels, connection lines and loading

namespace {

std::vector<std::shared_ptr<Z3::_3ScanLabel>> labelsOf(CAppCorrespondenceView *view, const Z3::_3Transform &node)
{
    Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
    std::vector<std::shared_ptr<Z3::_3ScanLabel>> labels;
    for (const auto &c : node.children())
        if (auto l = std::dynamic_pointer_cast<Z3::_3ScanLabel>(c))
            labels.push_back(l);
    return labels;
}

QColor tableEntry(size_t k)
{
    const auto colors = Z3::_3Models::theContext()->getScanPointColors();
    const auto &c = colors.at(k % colors.size());
    return QColor(c[0], c[1], c[2]);
}

// Each system's observer holds entry k of the table at its place k, and the
// system has one label: its node's name on that colour.
void expectColouredAndLabelled(CAppCorrespondenceView *view, const std::vector<Object *> &systems)
{
    const auto &observers = view->systemObservers();
    ASSERT_EQ(observers.size(), systems.size());
    for (size_t k = 0; k < systems.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(observers[k]->getSystem(), systems[k]);
        EXPECT_EQ(observers[k]->getDrawColor(), tableEntry(k));
        const auto labels = labelsOf(view, *observers[k]->getTransform());
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->text(), observers[k]->getTransform()->getName());
        EXPECT_EQ(labels[0]->getName(), observers[k]->getTransform()->getName());
        EXPECT_EQ(labels[0]->bgColor(), tableEntry(k));
        EXPECT_EQ(labels[0]->getCorrespondingZYObject(), systems[k]);
    }
}

} // namespace

// Three systems get three colours of the table and a label each; a second
// run keeps the observers and the colours and replaces each label; removing
// the second system moves the third to place 1 with its colour; a renamed
// system's old label stays.
TEST_F(CorrespondenceViewTest, SystemsGetTableColoursAndOneLabelEach)
{
    CAppCorrespondenceView *view = openOn(scans);
    ASSERT_NE(view, nullptr);
    drainQueues();
    expectColouredAndLabelled(view, {a.get(), cluster.get(), b.get()});
    for (const auto &o : view->systemObservers())
        EXPECT_TRUE(o->isColorApplied()); // new systems are coloured at once

    const auto before = view->systemObservers();
    UpdateConnectionLinesObserver *lines = view->connectionLinesObserver();
    view->colorByRegistrationSystem();
    EXPECT_EQ(view->systemObservers(), before);
    EXPECT_NE(view->connectionLinesObserver(), lines);
    expectColouredAndLabelled(view, {a.get(), cluster.get(), b.get()});

    {
        AllocMain lock(ctx.get());
        scans->rmChild(cluster.get());
    }
    view->colorByRegistrationSystem();
    expectColouredAndLabelled(view, {a.get(), b.get()});
    EXPECT_EQ(view->systemObservers()[1].get(), before[2].get());

    // A label of another name (the system was renamed) is not the view's to remove.
    auto node = view->systemObservers()[0]->getTransform();
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        node->addChild(Z3::_3ScanLabel::create(QStringLiteral("old name")));
    }
    view->colorByRegistrationSystem();
    EXPECT_EQ(labelsOf(view, *node).size(), 2u);

    // findOrCreateTrafoObserver finds the system's observer, by system or by node.
    EXPECT_EQ(view->findOrCreateTrafoObserver(SmartPtr<Object>(b.get())).get(), before[2].get());
    EXPECT_EQ(view->findOrCreateTrafoObserver(before[2]->getTransform()).get(), before[2].get());
    // Not shown here: none.
    EXPECT_EQ(view->findOrCreateTrafoObserver(SmartPtr<Object>(new PtSetObject(String(u"elsewhere")))).get(), nullptr);
    EXPECT_EQ(view->findOrCreateTrafoObserver(SmartPtr<Object>()).get(), nullptr);
    // Shown but no system any more (the removed cluster's node): made anew, white.
    SmartPtr<TrafoChangeObserver> made = view->findOrCreateTrafoObserver(SmartPtr<Object>(cluster.get()));
    ASSERT_TRUE(made);
    EXPECT_EQ(view->systemObservers().back().get(), made.get());
    EXPECT_EQ(made->getDrawColor(), QColor(Qt::white));
    EXPECT_EQ(view->findOrCreateTrafoObserver(SmartPtr<Object>(cluster.get())).get(), made.get());

    // resetSystemColors on one system: only it turns white.
    std::vector<SmartPtr<Object>> onlyA{SmartPtr<Object>(a.get())};
    view->resetSystemColors(true, true, &onlyA);
    EXPECT_FALSE(view->systemObservers()[0]->isColorApplied());
    EXPECT_TRUE(view->systemObservers()[1]->isColorApplied());
    view->resetSystemColors(true, true, nullptr);
    EXPECT_FALSE(view->systemObservers()[1]->isColorApplied());
    frame->closeViewer(view);
}

// More systems than colours: the table repeats from its start.
TEST_F(CorrespondenceViewTest, TenSystemsOnEightColoursRepeatTheFirstEntries)
{
    auto *colours = Z3::_3Models::theContext();
    const auto saved = colours->getScanPointColors();
    colours->generateColorTable(8);
    SmartPtr<PtSetFolder> ten(new PtSetFolder(String(u"Ten")));
    std::vector<Object *> systems;
    {
        AllocMain lock(ctx.get());
        scans->addChild(ten.get());
        for (int i = 0; i < 10; ++i) {
            SmartPtr<PtSetObject> s = makeScan(u"S", 3.0 * i, 20);
            s->setName(String(QStringLiteral("S%1").arg(i)));
            ten->addChild(s.get());
            systems.push_back(s.get());
        }
    }
    CAppCorrespondenceView *view = openOn(ten.get());
    ASSERT_NE(view, nullptr);
    expectColouredAndLabelled(view, systems);
    EXPECT_EQ(view->systemObservers()[8]->getDrawColor(), view->systemObservers()[0]->getDrawColor());
    EXPECT_EQ(view->systemObservers()[9]->getDrawColor(), view->systemObservers()[1]->getDrawColor());
    frame->closeViewer(view);
    colours->generateColorTable(saved.size());
}

// The pairs of the folder's scan manager are joined by a line below the one
// connection-line node (a pair whose target has gone draws nothing); a burst
// of requests is served by one functor and one rebuild.
TEST_F(CorrespondenceViewTest, ConnectionLinesJoinCorrespondingTargetsOnceABurst)
{
    {
        AllocMain lock(ctx.get());
        SmartPtr<Object> aT1 = new ReferencePoint(String(u"T1"), 1, 2, 0);
        SmartPtr<Object> bT1 = new ReferencePoint(String(u"T1"), 1, 2, 0);
        SmartPtr<Object> cT2 = new ReferencePoint(String(u"T2"), 0, 1, 0); // of the cluster C, at (0, 5)
        SmartPtr<Object> aT2 = new ReferencePoint(String(u"T2"), 3, 3, 0);
        SmartPtr<Object> bT3 = new ReferencePoint(String(u"T3"), 0, 0, 0);
        SmartPtr<Object> gone = new ReferencePoint(String(u"T4"), 0, 0, 0); // never in the tree
        a->addChild(aT1.get());
        b->addChild(bT1.get());
        c1->addChild(cT2.get());
        a->addChild(aT2.get());
        b->addChild(bT3.get()); // no partner
        ScanManager *manager = ScanManager::getActiveIn(scans, true);
        ASSERT_NE(manager, nullptr);
        manager->addCorrespondence(aT1.get(), bT1.get());
        manager->addCorrespondence(aT2.get(), cT2.get(), true);
        manager->addCorrespondence(bT3.get(), gone.get());
    }
    CAppCorrespondenceView *view = openOn(scans);
    ASSERT_NE(view, nullptr);
    drainQueues();
    const QString name = ObjNames::key(28).toQString();
    auto lineNodes = [&] {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        std::vector<std::shared_ptr<Z3::_3Object>> found;
        for (const auto &c : view->getOglViewer()->getRoot()->children())
            if (c->getName() == name)
                found.push_back(c);
        return found;
    };
    auto segments = [&] {
        const auto nodes = lineNodes();
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        std::vector<Z3::Vec3d> all;
        for (const auto &n : nodes)
            for (const auto &c : n->children())
                if (auto l = std::dynamic_pointer_cast<Z3::_3Lines>(c))
                    all.insert(all.end(), l->segments().begin(), l->segments().end());
        return all;
    };
    // A at (0, 0), B at (10, 0), C1 at the cluster's origin, the cluster at (0, 5).
    const std::vector<Z3::Vec3d> expected{{1, 2, 0}, {11, 2, 0}, {3, 3, 0}, {0, 6, 0}};
    auto expectSegments = [&] {
        const auto got = segments();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_LT((got[i] - expected[i]).norm(), 1e-5) << i << ": " << got[i].transpose();
    };
    ASSERT_EQ(lineNodes().size(), 1u);
    expectSegments();

    // Three requests while the execution thread is busy.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    SmartPtr<GenericFunctor> blocker = makeFunctor([open] { open.wait(); });
    ctx->getExecutionThread()->addFunctorToQueue(blocker.get());
    const int rebuilt = view->connectionLineUpdates();
    {
        zytest::LogLines log(QString::fromLatin1(CAppCorrespondenceView::kSource));
        for (int i = 0; i < 3; ++i)
            view->updateConntectionLines(false);
        EXPECT_EQ(log.lines().filter(QStringLiteral("to thread queue.")).size(), 1);
        gate.set_value();
        drainQueues();
    }
    EXPECT_EQ(view->connectionLineUpdates(), rebuilt + 1);
    ASSERT_EQ(lineNodes().size(), 1u);
    expectSegments();
    // At once, even while a deferred rebuild is pending.
    view->updateConntectionLines(true);
    EXPECT_EQ(view->connectionLineUpdates(), rebuilt + 2);
    EXPECT_EQ(lineNodes().size(), 1u);
    frame->closeViewer(view);
}

// A request that no thread takes leaves nothing pending: the lines are not
// left without updates for good.
TEST_F(CorrespondenceViewTest, ALineRequestThatCannotBeQueuedLeavesNothingPending)
{
    CAppCorrespondenceView *view = openOn(scans);
    ASSERT_NE(view, nullptr);
    drainQueues();
    ASSERT_TRUE(ctx->getExecutionThread()->stop());
    zytest::LogLines log(QString::fromLatin1(CAppCorrespondenceView::kSource));
    for (int i = 0; i < 2; ++i) {
        view->updateConntectionLines(false);
        EXPECT_FALSE(view->connectionLinesPending()) << i;
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("to thread queue.")).size(), 0);
    const int rebuilt = view->connectionLineUpdates();
    view->updateConntectionLines(true);
    EXPECT_EQ(view->connectionLineUpdates(), rebuilt + 1);
    EXPECT_FALSE(view->connectionLinesPending());
    frame->closeViewer(view);
}

// The proposal in millions and the limit it gives, as the loading dialog
// shows and returns them.
TEST(CorrespondenceViewLoading, ProposalAndLimitOfPointsPerScan)
{
    struct Case {
        int budget, scans, millions, limit;
    } cases[] = {
        {100'000'000, 4, 25, 25'000'000},
        {300'000, 1, 1, 1'000'000},  // 0.3 million is raised to 1
        {3, 2, 1, 1'000'000},        // one point each
        {0, 3, 0, 0},                // no limit
        {-100'000'000, 4, -25, 0},   // the dialog shows no limit
        {2'000'000'000, 1, 2000, 2'000'000'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.budget);
        EXPECT_EQ(LoadScansBackgroundManager::proposalInMillions(c.budget, c.scans), c.millions);
        EXPECT_EQ(LoadScansBackgroundManager::pointsFromMillions(c.millions), c.limit);
    }
    // What a 32-bit count cannot hold becomes the most it holds.
    EXPECT_EQ(LoadScansBackgroundManager::pointsFromMillions(2148), INT32_MAX);
    EXPECT_EQ(LoadScansBackgroundManager::pointsFromMillions(1e9), INT32_MAX);
    EXPECT_EQ(LoadScansBackgroundManager::pointsFromMillions(2147), 2'147'000'000);
}

// A folder with a scan not in memory asks through the real "Load Scans"
// dialog: No loads nothing, Yes loads with the limit typed; blocked dialogs
// load nothing; a folder all in memory asks nothing.
TEST_F(CorrespondenceViewTest, UnloadedScansAreLoadedAfterTheLoadScansDialog)
{
    SmartPtr<PtSetFolder> folder(new PtSetFolder(String(u"Unloaded")));
    {
        AllocMain lock(ctx.get());
        scans->addChild(folder.get());
        SmartPtr<PtSetObject> unloaded(new PtSetObject(String(u"U")));
        unloaded->setFilePath(String(u"/nonexistent/U.pkx"));
        folder->addChild(unloaded.get());
        folder->addChild(makeScan(u"L", 0, 0).get());
    }
    struct Case {
        const char *name;
        const char *typed; // null: answer No
        bool blocked;
        int limit; // -1: nothing loaded
    } cases[] = {
        {"No", nullptr, false, -1},
        {"Yes with 7 million", "7", false, 7'000'000},
        {"Yes, unlimited", "0", false, 0},
        {"dialogs blocked", nullptr, true, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        QString proposed;
        if (!c.blocked)
            zytest::whenModal([&](QWidget *w) {
                asked = true;
                auto *dlg = qobject_cast<DlgLoadScansCorrView *>(w);
                ASSERT_NE(dlg, nullptr);
                auto *edit = dlg->item<QLineEdit>(DlgLoadScansCorrView::IdEdit);
                proposed = edit->text();
                if (!c.typed) {
                    dlg->item<QAbstractButton>(DlgLoadScansCorrView::IdNo)->click();
                    return;
                }
                edit->setText(QString::fromLatin1(c.typed));
                dlg->OnKillFocusEdit();
                dlg->item<QAbstractButton>(DlgLoadScansCorrView::IdYes)->click();
            });
        std::optional<DlgBaseBlock> block;
        if (c.blocked)
            block.emplace();
        CAppCorrespondenceView *view = openOn(folder.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(asked, !c.blocked);
        if (asked) {
            // The share of this machine's budget for the one scan not in memory.
            const int budget = theApp().evaluateMaxScanSizeSuggestion();
            EXPECT_EQ(proposed, QString::number(std::min(LoadScansBackgroundManager::proposalInMillions(budget, 1),
                                                         int(DlgLoadScansCorrView::MaxMillions))));
        }
        if (c.limit < 0) {
            EXPECT_EQ(view->scanLoader(), nullptr);
        } else {
            ASSERT_NE(view->scanLoader(), nullptr);
            EXPECT_EQ(view->scanLoader()->getMaxLoadPoints(), c.limit);
            EXPECT_EQ(view->scanLoader()->numAdded(), 1);
        }
        frame->closeViewer(view);
    }
    // All in memory: no question.
    bool asked = false;
    QPointer<QTimer> poll = zytest::whenModal([&](QWidget *w) {
        asked = true;
        w->close();
    });
    CAppCorrespondenceView *view = openOn(cluster.get());
    delete poll.data();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(asked);
    EXPECT_EQ(view->scanLoader(), nullptr);
    frame->closeViewer(view);
}

// The view's toolbar: its commands in order, the Exclude-all button with
// its drop-down menu of Exclude All and Include All.
TEST_F(CorrespondenceViewTest, ToolbarHoldsTheViewCommandsAndTheExcludeDropDown)
{
    QToolBar *bar = frame->findToolBar(QStringLiteral("ToolBarCorrespondenceView"));
    ASSERT_NE(bar, nullptr);
    auto localId = [](const QAction *a) { return a->isSeparator() ? 0 : UIDispatcher::the().getLocalID(a->data().toInt()); };
    std::vector<int> ids;
    for (const QAction *a : bar->actions())
        ids.push_back(localId(a));
    EXPECT_EQ(ids, (std::vector<int>{45625, 45627, 45624, 45655, 45656, 0, 45631, 0, 45647, 45648, 45649}));
    ASSERT_GE(bar->actions().size(), 2);
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(bar->actions()[1]));
    ASSERT_TRUE(button && button->menu());
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    std::vector<std::pair<QString, int>> entries;
    for (const QAction *a : button->menu()->actions())
        entries.emplace_back(a->text(), localId(a));
    EXPECT_EQ(entries, (std::vector<std::pair<QString, int>>{{QStringLiteral("Exclude All"), 45627},
                                                             {QStringLiteral("Include All"), 45646}}));
    // The shared action itself stays a plain one for the menus that show it.
    EXPECT_EQ(bar->actions()[1]->menu<QMenu *>(), nullptr);
}

TEST_F(CorrespondenceViewTest, TheViewOpensWithItsLayersAndAHiddenLayerGetsNoNodes)
{
    CAppCorrespondenceView *view = openOn(scans);
    ASSERT_NE(view, nullptr);
    LayerManager *layers = LayerManager::getLayerManager(ctx.get(), false);
    ASSERT_NE(layers, nullptr);
    VisibilityManager *vm = view->getVisibilityManager();
    ASSERT_NE(vm, nullptr);
    const int scanLayer = layers->findID(ObjNames::key(ObjNames::Scans));
    const int pictureLayer = layers->findID(ObjNames::key(ObjNames::Pictures));
    ASSERT_GT(scanLayer, 0);
    ASSERT_GT(pictureLayer, 0);
    EXPECT_NE(scanLayer, pictureLayer);
    // The view names the scans itself; their layer's names are off, the
    // layer itself stays on, and so do the pictures.
    EXPECT_FALSE(vm->areLayerNamesVisible(scanLayer));
    EXPECT_TRUE(vm->isLayerVisible(scanLayer));
    EXPECT_TRUE(vm->isLayerVisible(pictureLayer));
    {
        AllocMain lock(ctx.get());
        EXPECT_EQ(layers->layerOf(c1.get()), scanLayer); // below a cluster, still the scans' layer
        EXPECT_EQ(layers->layerOf(ctx->getRoot()), 0);
    }

    // The display graph leaves out a layer a view hides.
    for (bool shown : {true, false}) {
        SmartPtr<VisibilityManager> own(new VisibilityManager);
        own->setLayerVisible(scanLayer, shown);
        auto root = Z3::_3Root::create();
        AllocMain lock(ctx.get());
        Z3::Create3dPlovaVisitor content(root, own.get(), 1, -1, ctx->getRoot());
        content.setupMode(true, false);
        content.setScansByOctree(false);
        ctx->getRoot()->structureVisitor(content);
        EXPECT_EQ(bool(root->lookupMatchToObject(a.get())), shown);
        EXPECT_EQ(content.getNewPointSets().size(), shown ? 4u : 0u);
    }
}
