// The quick-view commands on a scan view in the main frame: select all
// points (and the zoom that fits them), clear the selection, the
// auto-contrast levels and the marked distance range, with their
// evaluation rules.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view3d/QuickviewCommands.h>

#include <zylib/app/AppInterface.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/StatusText.h>

#include <QApplication>

#include <thread>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>

using namespace Zy;

namespace {

SmartPtr<PtSetObject> addScan(RootObject *root, ModelContext *ctx, const char16_t *name, int cols, int rows)
{
    AllocMain lock(ctx);
    SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
    auto *points = new PointSet;
    points->allocate(uint32_t(cols), uint32_t(rows), FieldDistance | FieldIntensity);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            points->distance(uint32_t(c))[r] = 1000;
            points->intensity(uint32_t(c))[r] = uint16_t(c * 300 + r);
        }
    points->validateData(true);
    scan->getScanDataInterf()->setPointSet(points);
    root->addChild(scan.get());
    return scan;
}

class QuickviewCommandsTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        FrameSuite::SetUp();
        if (HasFatalFailure())
            return;
        scan = addScan(root, ctx.get(), u"Quick", 100, 50);
        frame->resize(900, 700);
        QCoreApplication::processEvents();
        view = dynamic_cast<CAppView *>(theApp().createView2d(scan));
        ASSERT_NE(view, nullptr);
        view->getWindow()->setFixedSize(QSize(400, 300));
        QCoreApplication::processEvents();
        view->onFocusIn();
        view->onResize(QSize(400, 300));
        state = new StateContext(ctx.get());
        state->setViewers(view);
    }
    Command *named(const char16_t *name)
    {
        Command *c = UIDispatcher::the().getCommand(String(name));
        EXPECT_NE(c, nullptr) << String(name).toQString().toStdString();
        return c;
    }
    SmartPtr<PtSelectionBase> current() { return AppInterface::currentPointSelection(ctx.get()); }

    SmartPtr<PtSetObject> scan;
    CAppView *view = nullptr;
    SmartPtr<StateContext> state;
};

} // namespace

// Select all: the whole grid as a new selection whatever the mode, the mode
// put back, and the picture fitted: min(400 / 100, 300 / 50) = 4.0 about the
// grid's middle. Clear: only while the selection is this scan's.
TEST_F(QuickviewCommandsTest, SelectAllSelectsTheGridAndFitsItAndClearTakesItAway)
{
    Command *all = named(u"ViewQuick:SelectAll"), *clear = named(u"ViewQuick:ClearSelection");
    EXPECT_EQ(clear->evaluated(state.get()).accessibility, Disabled);
    ctx->setSelectionMode(1, -1, -1); // unite
    ASSERT_EQ(all->evaluated(state.get()).accessibility, Enabled);
    SmartPtr<BaseNode> answer;
    ASSERT_TRUE(all->evaluateAndExecute(state.get(), &answer));
    EXPECT_EQ(answer.get(), scan.get());
    EXPECT_EQ(ctx->getSelectionMode(), 1);
    auto *rect = dynamic_cast<RectSelection *>(current().get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->getScanDataInterf(), scan->getScanDataInterf());
    EXPECT_EQ(QRect(QPoint(rect->left(), rect->top()), QPoint(rect->right(), rect->bottom())),
              QRect(QPoint(0, 0), QPoint(100, 50)));
    EXPECT_EQ(view->getZoomPercent(), 400);
    EXPECT_DOUBLE_EQ(Commands::fitZoomFactor(400, 300, 100, 50), 4.0);

    EXPECT_EQ(clear->evaluated(state.get()).accessibility, Enabled);
    // Another scan's selection: nothing to clear here.
    SmartPtr<PtSetObject> other = addScan(root, ctx.get(), u"Other", 10, 10);
    AppInterface::the()->select(SmartPtr<PtSelectionBase>(new RectSelection(other->getScanDataInterf(), 0, 0, 2, 2)));
    EXPECT_EQ(clear->evaluated(state.get()).accessibility, Disabled);
    ASSERT_TRUE(all->evaluateAndExecute(state.get()));
    ASSERT_TRUE(clear->evaluateAndExecute(state.get()));
    SmartPtr<PtSelectionBase> left = current();
    EXPECT_TRUE(!left || left->extentIn(100, 50).isEmpty());
    EXPECT_EQ(ctx->getSelectionMode(), 1);

    // Without a scan viewer: disabled, and nothing runs.
    SmartPtr<StateContext> none(new StateContext(ctx.get()));
    EXPECT_EQ(all->evaluated(none.get()).accessibility, Disabled);
    EXPECT_EQ(all->execute(none.get()), nullptr);
}

// Another contrast level of a scan of 4 M cells or more is painted on a
// thread of its own, as its first picture is (the windows keep repainting);
// a smaller one here. Either way the view shows the picture of that level.
TEST_F(QuickviewCommandsTest, AContrastLevelOfALargeScanIsPaintedBesideTheUserInterface)
{
    SmartPtr<PtSetObject> large = addScan(root, ctx.get(), u"Large", 2048, 2048);
    auto *largeView = dynamic_cast<CAppView *>(theApp().createView2d(large));
    ASSERT_NE(largeView, nullptr);
    const struct Case {
        const char *what;
        CAppView *view;
        const char16_t *command;
        int level;
        bool beside;
    } cases[] = {{"large", largeView, u"ViewQuick:AutoContrast#3", 3, true},
                 {"small", view, u"ViewQuick:AutoContrast#4", 4, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SmartPtr<StateContext> own(new StateContext(ctx.get()));
        own->setViewers(k.view);
        ASSERT_TRUE(named(k.command)->evaluateAndExecute(own.get()));
        EXPECT_EQ(k.view->contrastLevel(), k.level);
        EXPECT_EQ(k.view->contrastPaintThread() != std::this_thread::get_id(), k.beside);
        ASSERT_TRUE(k.view->getBitmap());
        EXPECT_TRUE(k.view->getBitmap()->snapshot()
                    == AutoContrastBitmapPainter::paintImage(*k.view->shownPointSet(), k.level));
    }
}

// Auto-contrast levels: radio marks on the view's level, a change shown as
// "Contrast Adjustment level n.", the same level again changes nothing; the
// marked range twice is back where it was, "On" then "Off".
TEST_F(QuickviewCommandsTest, ContrastLevelsAndTheMarkedRangeChangeTheViewSettings)
{
    Command *two = named(u"ViewQuick:AutoContrast#2"), *zero = named(u"ViewQuick:AutoContrast#0");
    EXPECT_EQ(dynamic_cast<Commands::QuickviewCommand_AutoContrast *>(two)->variantNumber(), 2);
    EXPECT_EQ(zero->evaluated(state.get()).switchability, RadioOn);
    EXPECT_EQ(two->evaluated(state.get()).switchability, RadioOff);
    SmartPtr<BaseNode> answer;
    ASSERT_TRUE(two->evaluateAndExecute(state.get(), &answer));
    EXPECT_EQ(answer.get(), scan.get());
    EXPECT_EQ(view->getViewSettings().autoContrast, 2);
    EXPECT_EQ(view->contrastLevel(), 2); // painted at that level
    EXPECT_EQ(StatusText::current().toQString(), QStringLiteral("Contrast Adjustment level 2."));
    EXPECT_EQ(two->evaluated(state.get()).switchability, RadioOn);
    const unsigned long long shown = StatusText::count();
    ASSERT_TRUE(two->evaluateAndExecute(state.get(), &answer));
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(StatusText::count(), shown);

    theApp().getViewPropSettings().minDistance = 2.5;
    theApp().getViewPropSettings().maxDistance = 7.0;
    Command *range = named(u"ViewQuick:ToggleMarkDistanceRange");
    EXPECT_EQ(range->evaluated(state.get()).switchability, CheckOff);
    ASSERT_TRUE(range->evaluateAndExecute(state.get()));
    EXPECT_TRUE(view->getViewSettings().markDistanceRange);
    EXPECT_EQ(view->getViewSettings().rangeFrom, 2.5);
    EXPECT_EQ(view->getViewSettings().rangeTo, 7.0);
    EXPECT_TRUE(StatusText::current().toQString().endsWith(QStringLiteral(": On")));
    EXPECT_EQ(range->evaluated(state.get()).switchability, CheckOn);
    ASSERT_TRUE(range->evaluateAndExecute(state.get()));
    EXPECT_FALSE(view->getViewSettings().markDistanceRange);
    EXPECT_TRUE(StatusText::current().toQString().endsWith(QStringLiteral(": Off")));
    EXPECT_EQ(Commands::QuickviewCommand_ToggleMarkDistanceRange::description(QStringLiteral("Mark\nRange"), true),
              QStringLiteral("Range: On"));

    // Not a scan viewer: the contrast commands are not available.
    SmartPtr<StateContext> none(new StateContext(ctx.get()));
    EXPECT_EQ(two->evaluated(none.get()).accessibility, NotAvailable);
}
