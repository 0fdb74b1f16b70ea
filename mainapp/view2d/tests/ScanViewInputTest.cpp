// The scan view's own mouse and key rules, driven by the window's events in
// the main frame: click picking with its tolerance, the context menus and
// their names, Shift and Ctrl switching the selection mode, and the mirror
// commands' marks.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/Tools2d.h>
#include <view2d/View2dCommands.h>

#include <zylib/app/AppInterface.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/DataExchange.h>
#include <zylib/ui/KeyState.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <tests/SuiteApp.h>

using namespace Zy;

namespace {

class ScanViewInputTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        FrameSuite::SetUp();
        if (HasFatalFailure())
            return;
        {
            AllocMain lock(ctx.get());
            scan = new PtSetObject(String(u"Input"));
            auto *points = new PointSet;
            points->allocate(120, 80, FieldDistance | FieldIntensity);
            for (uint32_t c = 0; c < 120; ++c)
                for (uint32_t r = 0; r < 80; ++r) {
                    points->distance(c)[r] = 1000;
                    points->intensity(c)[r] = uint16_t(c * 100);
                }
            points->validateData(true);
            scan->getScanDataInterf()->setPointSet(points);
            root->addChild(scan.get());
        }
        frame->resize(900, 700);
        QCoreApplication::processEvents();
        view = dynamic_cast<CAppView *>(theApp().createView2d(scan));
        ASSERT_NE(view, nullptr);
        view->getWindow()->setFixedSize(QSize(300, 200));
        QCoreApplication::processEvents();
        view->onFocusIn();
        view->onResize(QSize(300, 200));
        vp = qobject_cast<QAbstractScrollArea *>(view->getWindow())->viewport();
        CAppView::setMenuChooser([this](QMenu *menu) {
            ++menus;
            shown.clear();
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    shown << a->text();
            return nullptr;
        });
    }
    void TearDown() override
    {
        CAppView::setMenuChooser(nullptr);
        FrameSuite::TearDown();
    }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(pos), vp->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    void key(QEvent::Type type, int k)
    {
        QKeyEvent e(type, k, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    bool scanSelected()
    {
        AllocMain lock(ctx.get());
        return root->getCurrentSelection().containsObject(scan.get());
    }
    void clearObjectSelection()
    {
        AllocMain lock(ctx.get());
        root->getCurrentSelection().removeAll();
    }

    SmartPtr<PtSetObject> scan;
    CAppView *view = nullptr;
    QWidget *vp = nullptr;
    int menus = 0;
    QStringList shown;
};

} // namespace

// A release counts as a click when the last mouse move lay at most 3 pixels
// from the press in both directions; a click on empty picture selects the
// scan.
TEST_F(ScanViewInputTest, ClickToleranceAndEmptyPictureSelectsTheScan)
{
    const QPoint press(100, 100);
    const struct {
        QPoint moved;
        bool selects;
    } cases[] = {{{0, 0}, true}, {{3, 3}, true}, {{-3, 2}, true}, {{4, 0}, false}, {{0, -4}, false}};
    for (const auto &c : cases) {
        clearObjectSelection();
        mouse(QEvent::MouseMove, press, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, press + c.moved, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, press + c.moved, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(scanSelected(), c.selects) << c.moved.x() << "," << c.moved.y();
        EXPECT_EQ(view->pressPoint(), press);
    }
}

// The right release shows the view's menu, "Points2dMenu" over the current
// point selection of this scan; the menu key the scan's own menu; with Ctrl
// held no menu. The real menu pops up at the cursor once.
TEST_F(ScanViewInputTest, ContextMenusAndTheirNames)
{
    const QPoint at(50, 50);
    auto rightClick = [&] {
        mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    };
    // The first menu also goes into the manual (docs/view2d.md): the main
    // window with the menu where it opens.
    CAppView::MenuChooser counting = CAppView::setMenuChooser([&](QMenu *menu) {
        QPixmap shot = frame->grab();
        QPainter p(&shot);
        p.drawPixmap(frame->mapFromGlobal(vp->mapToGlobal(at)), menu->grab());
        p.end();
        EXPECT_TRUE(shot.save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-scan-context-menu.png")));
        return counting(menu);
    });
    rightClick();
    CAppView::setMenuChooser(counting);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(view->lastContextMenuName(), QStringLiteral("View2dMenu"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Zoom In"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(scanSelected()) << "the right click made the scan the selection";

    // A point selection under the cursor.
    const QPointF cell = view->mouseToViewCoord(at);
    {
        SmartPtr<PtSelectionBase> sel(new RectSelection(scan->getScanDataInterf(), int(cell.x()) - 2,
                                                        int(cell.y()) - 2, int(cell.x()) + 3, int(cell.y()) + 3));
        ASSERT_EQ(AppInterface::the()->select(sel), 0);
    }
    EXPECT_TRUE(view->hitCurrentSelection(at));
    EXPECT_FALSE(view->hitCurrentSelection(at + QPoint(40, 0)));
    EXPECT_FALSE(view->hitCurrentSelection(QPoint(-1, -1))) << "not the whole scan";
    rightClick();
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(view->lastContextMenuName(), QStringLiteral("Points2dMenu"));
    {
        // The menu acts on a point reference carrying the state's formula
        // of the current selection.
        SmartPtr<StateContext> state(ctx->getStateContext());
        SmartPtr<PtSelectionFormula> formula = state->getSelectionFormula();
        ASSERT_TRUE(formula);
        EXPECT_EQ(formula->result(), AppInterface::currentPointSelection(ctx.get()));
        ASSERT_EQ(state->getContextObjects().size(), 1u);
        SmartPtr<PtReference> ref = castToPtReference(state->getContextObjects().front());
        ASSERT_TRUE(ref);
        ASSERT_TRUE(ref->getSelectionFormula());
        EXPECT_EQ(ref->getSelectionFormula()->result(), AppInterface::currentPointSelection(ctx.get()));
        EXPECT_EQ(ref->getSelectionData(), AppInterface::currentPointSelection(ctx.get()).get());
    }

    // The menu key: the scan is the context object, its own menu shows.
    key(QEvent::KeyPress, Qt::Key_Menu);
    EXPECT_EQ(menus, 3);
    EXPECT_EQ(view->lastContextMenuName(), QString());
    EXPECT_FALSE(shown.isEmpty());

    // Ctrl held: the modes come back, no menu.
    {
        KeyStateScope ctrl([](int k) { return k == KeyState::Control; });
        rightClick();
    }
    EXPECT_EQ(menus, 3);

    // The real menu, closed by the user.
    CAppView::setMenuChooser(nullptr);
    QStringList seen;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : popup->actions())
                seen << a->text();
            popup->close();
            closer.stop();
        }
    });
    closer.start();
    rightClick();
    EXPECT_TRUE(seen.contains(QStringLiteral("Find Objects"))) << seen.join(u'|').toStdString();
}

// "Export Scan Points..." of the menu over the point selection opens the
// export dialog with the selection taken; started on a reference to the
// points of another scan, or with none, the dialog offers the full scan.
TEST_F(ScanViewInputTest, ExportFromThePointsMenuTakesTheSelection)
{
    const QPoint at(50, 50);
    const QPointF cell = view->mouseToViewCoord(at);
    {
        SmartPtr<PtSelectionBase> sel(new RectSelection(scan->getScanDataInterf(), int(cell.x()) - 2,
                                                        int(cell.y()) - 2, int(cell.x()) + 3, int(cell.y()) + 3));
        ASSERT_EQ(AppInterface::the()->select(sel), 0);
    }
    // The dialog's area choice, noted, then Cancel.
    int dialogs = 0;
    bool selectionTaken = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        auto *radio = dlg ? qobject_cast<QRadioButton *>(findControl(dlg, 8226)) : nullptr;
        if (!radio)
            return;
        selectionTaken = radio->isChecked();
        ++dialogs;
        dlg->reject();
    });
    driver.start();
    auto setTake = [](bool on) {
        ExportSettings s = theApp().getExportSettings();
        s.useSelection = on;
        theApp().setExportSettings(s);
    };
    setTake(false);
    QString found;
    CAppView::setMenuChooser([&](QMenu *menu) -> QAction * {
        std::function<QAction *(QMenu *)> find = [&](QMenu *m) -> QAction * {
            for (QAction *a : m->actions()) {
                if (a->menu()) {
                    if (QAction *inner = find(a->menu()))
                        return inner;
                } else if (a->text() == QStringLiteral("Export Scan Points...")) {
                    return a;
                }
            }
            return nullptr;
        };
        QAction *a = find(menu);
        found = a && a->isEnabled() ? a->text() : QString();
        return a;
    });
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    ASSERT_TRUE(suiteapp::waitFor([&] { return dialogs == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(view->lastContextMenuName(), QStringLiteral("Points2dMenu"));
    EXPECT_EQ(found, QStringLiteral("Export Scan Points..."));
    EXPECT_TRUE(selectionTaken);
    EXPECT_TRUE(theApp().getExportSettings().useSelection);

    // The same command on points of another scan, and on a plain object.
    SmartPtr<PtSetObject> other(new PtSetObject(String(u"Other")));
    {
        AllocMain lock(ctx.get());
        auto *points = new PointSet;
        points->allocate(4, 4, FieldDistance);
        points->validateData(true);
        other->getScanDataInterf()->setPointSet(points);
        root->addChild(other.get());
    }
    SmartPtr<PtReference> elsewhere(new PtReference);
    elsewhere->setSelectionData(new RectSelection(other->getScanDataInterf(), 0, 0, 2, 2));
    Command *exportCommand = UIDispatcher::the().getCommand(String(u"Model:Export"));
    ASSERT_NE(exportCommand, nullptr);
    for (Object *context : {static_cast<Object *>(elsewhere.get()), static_cast<Object *>(scan.get())}) {
        setTake(true);
        SmartPtr<StateContext> state(ctx->getStateContext());
        state->setContextObjects({SmartPtr<Object>(context)});
        state->setCallContext(StateContext::CallContextMenu);
        const int before = dialogs;
        exportCommand->execute(state.get());
        ASSERT_TRUE(suiteapp::waitFor([&] { return dialogs == before + 1 && !QApplication::activeModalWidget(); }));
        EXPECT_FALSE(selectionTaken) << context->getName().toQString().toStdString();
        EXPECT_FALSE(theApp().getExportSettings().useSelection);
    }
    setTake(false);
}

// "Select" of a point reference makes its points the workspace's point
// selection in place of the one before, whatever the selection mode.
TEST_F(ScanViewInputTest, SelectOfAPointReferenceReplacesTheSelection)
{
    ASSERT_EQ(AppInterface::the()->select(SmartPtr<PtSelectionBase>(
                  new RectSelection(scan->getScanDataInterf(), 0, 0, 10, 10))),
              0);
    ctx->setSelectionMode(2, ModelContext::NoSavedMode, ModelContext::NoSavedMode);
    SmartPtr<PtReference> ref(new PtReference);
    ref->setSelectionData(new RectSelection(scan->getScanDataInterf(), 5, 5, 20, 20));
    Command *select = UIDispatcher::the().getCommand(String(u"PtReference:Select"));
    ASSERT_NE(select, nullptr);
    SmartPtr<StateContext> state(ctx->getStateContext());
    state->setContextObjects({SmartPtr<Object>(ref.get())});
    ASSERT_EQ(select->evaluated(state.get()).accessibility, int(Enabled));
    select->execute(state.get());
    SmartPtr<PtSelectionBase> now = AppInterface::currentPointSelection(ctx.get());
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->isInside(5, 5));
    EXPECT_TRUE(now->isInside(19, 19));
    EXPECT_FALSE(now->isInside(2, 2)) << "the selection before is gone";
    EXPECT_EQ(ctx->getSelectionMode(), 2);
    ctx->setSelectionMode(0, ModelContext::NoSavedMode, ModelContext::NoSavedMode);

    // Without selection data there is nothing to select.
    SmartPtr<PtReference> empty(new PtReference);
    state->setContextObjects({SmartPtr<Object>(empty.get())});
    EXPECT_EQ(select->evaluated(state.get()).accessibility, int(Disabled));
}

// Shift switches a selection tool to unite and saves the mode, Ctrl with
// Shift to subtract; their release gives the saved modes back and frees
// the slots. Without a selection tool on top nothing changes.
TEST_F(ScanViewInputTest, ShiftAndCtrlSwitchTheSelectionMode)
{
    constexpr int free = ModelContext::NoSavedMode;
    std::set<int> held;
    KeyStateScope keys([&](int k) { return held.count(k) > 0; });
    auto modes = [&] {
        return std::array{ctx->getSelectionMode(), ctx->getSelModeBeforeMod1(), ctx->getSelModeBeforeMod2()};
    };
    ctx->setSelectionMode(3, free, free);
    // the move tool on top: Shift changes nothing
    key(QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_EQ(modes(), (std::array{3, free, free}));
    key(QEvent::KeyRelease, Qt::Key_Shift);

    view->pushInputMode(std::make_shared<SelectRectHandler>(view));
    const struct {
        QEvent::Type type;
        int key;
        std::set<int> heldAfter;
        std::array<int, 3> expected;
    } steps[] = {
        {QEvent::KeyPress, Qt::Key_Shift, {KeyState::Shift}, {1, 3, free}},
        {QEvent::KeyPress, Qt::Key_Shift, {KeyState::Shift}, {1, 3, free}}, // repeat: saved once
        {QEvent::KeyPress, Qt::Key_Control, {KeyState::Shift, KeyState::Control}, {2, 3, 1}},
        {QEvent::KeyRelease, Qt::Key_Control, {KeyState::Shift}, {1, 3, free}},
        {QEvent::KeyRelease, Qt::Key_Shift, {}, {3, free, free}},
    };
    for (const auto &s : steps) {
        held = s.heldAfter; // as the key state reads during the event
        key(s.type, s.key);
        EXPECT_EQ(modes(), s.expected) << (s.type == QEvent::KeyPress ? "press " : "release ") << s.key;
    }
    // Ctrl alone pans (a temporary move tool), the mode stays.
    held = {KeyState::Control};
    key(QEvent::KeyPress, Qt::Key_Control);
    EXPECT_EQ(modes(), (std::array{3, free, free}));
    EXPECT_EQ(view->getTopInputModeId(), BaseViewer::ModeMove2d);
    held.clear();
    key(QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(view->getTopInputModeId(), BaseViewer::ModeSelectRect2d);
}

// The mirror commands mirror the scan of the active view and check the
// axis it is mirrored about.
TEST_F(ScanViewInputTest, MirrorCommandsAndTheirMarks)
{
    Command *x = UIDispatcher::the().getCommand(String(u"View2d:Mirror#X"));
    Command *y = UIDispatcher::the().getCommand(String(u"View2d:Mirror#Y"));
    ASSERT_TRUE(x && y);
    SmartPtr<StateContext> s(new StateContext(ctx.get()));
    s->setViewers(view);
    const struct {
        Command *run;
        int markX, markY;
    } steps[] = {{nullptr, CheckOff, CheckOff}, {x, CheckOn, CheckOff}, {y, CheckOn, CheckOn}, {x, CheckOff, CheckOn}};
    for (const auto &st : steps) {
        if (st.run) {
            EXPECT_TRUE(st.run->evaluateAndExecute(s.get()));
        }
        EXPECT_EQ(x->evaluated(s.get()).switchability, st.markX);
        EXPECT_EQ(y->evaluated(s.get()).switchability, st.markY);
    }
    SmartPtr<StateContext> none(new StateContext(ctx.get()));
    EXPECT_EQ(x->evaluated(none.get()).accessibility, Disabled);
}

// "View2d:VisualizeLambda" marks the points at the jumps of the menu's scan
// (the object the menu was opened on, else the one selected object; inside
// its point selection when it has one) and shows them as the point
// selection; a menu object that is no scan leaves the framework's default.
TEST_F(ScanViewInputTest, VisualizeLambdaMarksTheJumpsOfTheSelectedScan)
{
    {
        AllocMain lock(ctx.get());
        PointSet *points = scan->getPointSet();
        for (uint32_t c = 0; c < 120; ++c)
            for (uint32_t r = 0; r < 80; ++r)
                points->distance(c)[r] = c < 60 ? 1000 : 4000;
    }
    Command *lambda = UIDispatcher::the().getCommand(String(u"View2d:VisualizeLambda"));
    ASSERT_NE(lambda, nullptr);
    SmartPtr<StateContext> s(new StateContext(ctx.get()));
    s->setViewers(view);
    s->setSelectedObjects({SmartPtr<Object>(root)});
    EXPECT_EQ(lambda->execute(s.get()).get(), nullptr) << "no scan";

    const auto marked = [&] {
        SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get());
        int n = 0;
        for (int c = 0; sel && c < 120; ++c)
            for (int r = 0; r < 80; ++r)
                n += sel->isInside(c, r) ? 1 : 0;
        return n;
    };
    // The menu's scan: a 3-D view's menu is opened on the scan under the
    // mouse while something else is selected.
    s->setContextObjects({SmartPtr<Object>(scan.get())});
    EXPECT_EQ(lambda->execute(s.get()).get(), scan.get()) << "the menu's scan";
    EXPECT_EQ(marked(), 160) << "the menu's scan, columns 59 and 60";
    s->setContextObjects({});
    {
        AllocMain lock(ctx.get());
        ctx->setMemberObject(String(u"PointSelection2d"), nullptr);
    }

    s->setSelectedObjects({SmartPtr<Object>(scan.get())});
    EXPECT_EQ(lambda->execute(s.get()).get(), scan.get());
    EXPECT_EQ(marked(), 160) << "columns 59 and 60";
    SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get());
    ASSERT_TRUE(sel);
    EXPECT_TRUE(sel->isInside(59, 10) && sel->isInside(60, 79));

    // Inside a point selection of rows 10..19 only.
    {
        AllocMain lock(ctx.get());
        ctx->setMemberObject(String(u"PointSelection2d"), new RectSelection(scan->getScanDataInterf(), 0, 10, 120, 20));
    }
    EXPECT_EQ(lambda->execute(s.get()).get(), scan.get());
    EXPECT_EQ(marked(), 20);
}
