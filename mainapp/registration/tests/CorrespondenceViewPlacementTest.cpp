// The correspondence view's search and placement in the real main frame,
// on synthetic scenes whose true placements are known: the status text,
// the question about systems without partners and its answers, the
// placement through the framework's action and its follow-up.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <registration/AppCorrespondenceView.h>
#include <registration/CorrespondenceViewObservers.h>

#include <zylib/algo/ScanManager.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/MessageBox.h>

#include <RegistrationScene.h>

#include <gtest/gtest.h>

#include <tests/GlFrameSuite.h>
#include <zytest/EventLoopWait.h>
#include <zytest/ModalDialog.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <optional>

using namespace Zy;

namespace {

template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 30000, [] { getDelayedOperations().processQueue(); });
}

class CorrespondenceViewPlacementTest : public suiteapp::GlFrameSuite {
protected:
    void TearDown() override
    {
        // Closing answers through the test's responder while it is set.
        if (frame)
            suiteapp::closeMainFrame(frame);
        if (responderSet)
            setMessageBoxResponder(previous);
    }
    // A scene in the workspace, shown in a new correspondence view.
    CAppCorrespondenceView *show(regscene::Options o)
    {
        o.pointColumns = 16;
        {
            AllocMain lock(ctx.get());
            scene = regscene::make(o, ctx->getRoot());
            ctx->setModified(false);
        }
        view = dynamic_cast<CAppCorrespondenceView *>(theApp().createCorrespondenceView(SmartPtr<Object>(scene.folder)));
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_EQ(view->systemObservers().size(), scene.scans.size());
        }
        return view;
    }
    // Every message box answered by the test; what was asked is kept.
    void answer(int reply)
    {
        MessageBoxResponder r = [this, reply](const String &text, const String &, unsigned type) {
            asked.push_back(text.toUtf8());
            types.push_back(type);
            return reply;
        };
        const MessageBoxResponder old = setMessageBoxResponder(r);
        if (!responderSet)
            previous = old;
        responderSet = true;
    }
    std::string statusText() const
    {
        return frame->statusBarZY()->GetPaneText(frame->getStatusBarIndex(0)).toStdString();
    }
    int placementType(int i) const
    {
        AllocMain lock(ctx.get());
        return scene.scans[size_t(i)]->getPlacementType();
    }
    bool modified() const
    {
        AllocMain lock(ctx.get());
        return ctx->isModified();
    }
    int coloured() const
    {
        int n = 0;
        for (const auto &o : view->systemObservers())
            n += o->isColorApplied();
        return n;
    }

    regscene::Scene scene;
    CAppCorrespondenceView *view = nullptr;
    std::vector<std::string> asked;
    std::vector<unsigned> types;
    MessageBoxResponder previous;
    bool responderSet = false;
};

} // namespace

// Nothing selected: all shown systems are searched, the status bar tells
// how many pairs were found, the workspace counts as changed and the
// systems turn white; the lines are asked for once more.
TEST_F(CorrespondenceViewPlacementTest, SearchWithNothingSelectedSearchesAllAndShowsTheCount)
{
    regscene::Options o;
    o.scans = 2;
    o.targetsPerScan = 12;
    ASSERT_TRUE(show(o));
    ASSERT_EQ(coloured(), 2);
    const int lineRequests = view->connectionLineRequests();
    answer(IDYES);
    std::vector<SmartPtr<Object>> selected{SmartPtr<Object>(scene.folder)}; // a top folder: dropped
    view->runNearTargetSearch(selected);
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_EQ(statusText(), "Found 12 correspondences");
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(modified());
    EXPECT_EQ(coloured(), 0);
    EXPECT_EQ(view->connectionLineRequests(), lineRequests + 1);
    EXPECT_TRUE(view->connectionLinesObserver()->isEnabled());

    // The partition: the selected scan stays, the other is a partner.
    std::vector<SmartPtr<Object>> sel{SmartPtr<Object>(scene.scans[1].get())}, others, excluded;
    view->partitionSearchSystems(sel, others, excluded);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].get(), scene.scans[0].get());
    EXPECT_TRUE(excluded.empty());
}

// Two scans without partners: the question lists their paths, each on a
// line of its own; Yes fixes both and goes on; No, or dialogs blocked,
// fixes nothing but still refreshes the lines; the partners found are
// stored either way.
TEST_F(CorrespondenceViewPlacementTest, SystemsWithoutPartnersAreFixedOnlyOnYes)
{
    struct Case {
        const char *name;
        int reply; // 0: the real box, answered Yes with its button
        bool blocked;
        bool fixed;
    };
    for (const Case &k : {Case{"No", IDNO, false, false}, Case{"blocked", IDYES, true, false},
                          Case{"Yes", 0, false, true}}) {
        SCOPED_TRACE(k.name);
        regscene::Options o;
        o.scans = 4;
        o.isolated = {2, 3};
        o.cluster = k.name; // a scene of its own for each case
        ASSERT_TRUE(show(o));
        asked.clear();
        types.clear();
        if (k.reply) {
            answer(k.reply);
        } else {
            setMessageBoxResponder(previous);
            zytest::whenModal([this](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                ASSERT_NE(box, nullptr);
                asked.push_back(box->text().toStdString());
                types.push_back(MB_YESNO | (box->icon() == QMessageBox::Question ? MB_ICONQUESTION : 0u));
                box->button(QMessageBox::Yes)->click();
            });
        }
        const int lineRequests = view->connectionLineRequests();
        std::vector<SmartPtr<Object>> selected;
        {
            std::optional<DlgBaseBlock> block;
            std::optional<DlgBaseBlockLift> lift;
            if (k.blocked)
                block.emplace();
            else
                lift.emplace();
            view->runNearTargetSearch(selected);
        }
        EXPECT_EQ(view->connectionLineRequests(), lineRequests + 1);
        EXPECT_EQ(placementType(2), k.fixed ? PlacementFixed : PlacementFree);
        EXPECT_EQ(placementType(3), k.fixed ? PlacementFixed : PlacementFree);
        EXPECT_EQ(placementType(0), PlacementFree);
        // The partners' correspondences are stored whatever the answer: the
        // workspace changed either way.
        EXPECT_TRUE(modified());
        EXPECT_EQ(coloured(), k.fixed ? 0 : 4);
        if (k.blocked) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(types[0], MB_YESNO | MB_ICONQUESTION);
        const std::string a = scene.scans[2]->inqObjPath().toUtf8(), b = scene.scans[3]->inqObjPath().toUtf8();
        EXPECT_EQ(asked[0], "For the following scans / clusters no correspondence was found:\n" + a + "\n" + b +
                                "\n\nMaybe positioning wasn't exact enough or the scans have not enough "
                                "references.\nFix these scans /clusters at current position?");
    }
}

// Searched, then placed twice: the scans reach their true placements
// through the framework's action on the execution thread, every system
// turns white, the lines are asked for, and one close observer serves both
// placements.
TEST_F(CorrespondenceViewPlacementTest, PlacementMovesTheScansToTheirTruePlacements)
{
    regscene::Options o;
    o.scans = 3;
    ASSERT_TRUE(show(o));
    answer(IDYES);
    std::vector<SmartPtr<Object>> selected;
    view->runNearTargetSearch(selected);
    EXPECT_EQ(statusText(), "Found 90 correspondences");
    {
        AllocMain lock(ctx.get());
        EXPECT_GT(regscene::largestError(scene).translation, 1e-3);
    }
    EXPECT_EQ(view->closeObserver(), nullptr);
    const int lineRequests = view->connectionLineRequests();
    view->placeScans();
    CorrespondenceViewCloseObserver *first = view->closeObserver();
    ASSERT_NE(first, nullptr);
    {
        AllocMain lock(ctx.get());
        const regscene::PoseError e = regscene::largestError(scene);
        EXPECT_LT(e.translation, 1e-6);
        EXPECT_LT(e.rotation, 1e-6);
        EXPECT_EQ(ScanManager::getActiveIn(scene.folder)->lastPlacement().placed.size(), 2u);
    }
    // The placement's own TrafoChanged notices were served before the
    // reset: every system counts as unmoved and white.
    EXPECT_EQ(coloured(), 0);
    for (const auto &obs : view->systemObservers())
        EXPECT_FALSE(obs->isChangedSinceReset());
    EXPECT_EQ(view->connectionLineRequests(), lineRequests + 1);
    EXPECT_TRUE(view->connectionLinesObserver()->isEnabled());
    view->placeScans();
    EXPECT_EQ(view->closeObserver(), first);
    // A move after the reset is noticed again (TrafoChanged).
    {
        AllocMain lock(ctx.get());
        Mat4d<double> t;
        scene.scans[1]->getLocalTrafo(t);
        t.at(3, 0) += 0.5;
        scene.scans[1]->setLocalTrafo(t);
        scene.scans[1]->postNotice(AttrStrings::TrafoChanged);
    }
    TrafoChangeObserver *moved = view->systemObservers()[1].get();
    ASSERT_EQ(moved->getSystem(), scene.scans[1].get());
    EXPECT_TRUE(waitFor([&] { return moved->isChangedSinceReset(); }));

    // Closing the view asks once whether to keep the current
    // correspondences; Yes confirms them.
    asked.clear();
    {
        DlgBaseBlockLift lift;
        frame->closeViewer(view);
    }
    ASSERT_TRUE(waitFor([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Keep the current correspondences of " + scene.folder->inqObjPath().toUtf8()),
              std::string::npos);
    AllocMain lock(ctx.get());
    for (const TargetCorrespondence &c : ScanManager::getActiveIn(scene.folder)->getCorrespondences())
        EXPECT_TRUE(c.confirmed);
}
