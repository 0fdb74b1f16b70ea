// The viewer family: kinds and their class records, lookups, input modes on
// the viewer's stack, the cursor stack, view parameters and the visibility
// settings of canvas views.
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DlgVisibilityCtrl.h>
#include <zylib/ui/ViewParam.h>
#include <zylib/ui/VisibilityManager.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Zy;

namespace {

struct Mode : EventHandler {
    Mode(int id, bool temporary) : EventHandler(id) { setTemporary(temporary); }
    bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
};

std::shared_ptr<EventHandler> mode(int id, bool temporary = false)
{
    return std::make_shared<Mode>(id, temporary);
}

// A workspace made current for one test.
struct CurrentContext {
    Models *models = Models::instance();
    int previous = models->theID();
    int id = models->newContext(String(u"viewers"), true);
    ~CurrentContext()
    {
        models->rmContext(id);
        models->setCurrent(previous);
    }
};

} // namespace

TEST(ViewerFamily, KindsClassRecordsAndLookups)
{
    SmartPtr<Base2dViewer> scan(new Base2dViewer);
    SmartPtr<Base2dViewer> picture(new Base2dViewer(BaseWindowDef::RolePicture));
    SmartPtr<Base3dViewer> view3d(new Base3dViewer);
    SmartPtr<Base3dViewer> map(new Base3dViewer(BaseWindowDef::TypeOverviewMap, BaseWindowDef::RoleOverviewMap));
    SmartPtr<BaseViewer> task(new BaseViewer(BaseWindowDef::TypeNone, BaseWindowDef::RoleTaskView));

    struct Case {
        BaseViewer *viewer;
        int type, role;
        bool canvas, is2d, is3d;
    } cases[] = {
        {scan.get(), 2, 3, true, true, false},     {picture.get(), 2, 4, true, true, false},
        {view3d.get(), 3, 5, true, false, true},   {map.get(), 4, 9, true, false, true},
        {task.get(), 0, 11, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(c.viewer->getViewerType(), c.type);
        EXPECT_EQ(c.viewer->getViewerRole(), c.role);
        const ZyClass *cls = c.viewer->getClassType();
        EXPECT_TRUE(cls->isDerivedFrom(BaseViewer::Class()));
        EXPECT_EQ(cls->isDerivedFrom(CanvasViewer::Class()), c.canvas);
        EXPECT_EQ(cls->isDerivedFrom(Base2dViewer::Class()), c.is2d);
        EXPECT_EQ(cls->isDerivedFrom(Base3dViewer::Class()), c.is3d);
        // Canvas views come with a visibility manager they host.
        auto *canvas = dynamic_cast<CanvasViewer *>(c.viewer);
        ASSERT_EQ(canvas != nullptr, c.canvas);
        if (canvas) {
            ASSERT_NE(canvas->getVisibilityManager(), nullptr);
            EXPECT_EQ(canvas->getVisibilityManager()->getHost(), canvas);
        }
    }

    // 0 and -1 both mean "any" in the lookups; the list copy is in order.
    auto mine = [&](const std::vector<BaseViewer *> &list) {
        std::vector<BaseViewer *> out;
        for (BaseViewer *v : list)
            for (const Case &c : cases)
                if (v == c.viewer)
                    out.push_back(v);
        return out;
    };
    EXPECT_EQ(mine(BaseViewer::getViewerList(0, 0)), mine(BaseViewer::getViewerList(-1, -1)));
    EXPECT_EQ(mine(BaseViewer::viewerList()).size(), 5u);
    EXPECT_EQ(mine(BaseViewer::getViewerList(BaseWindowDef::Type2d, 0)).size(), 2u);
    EXPECT_EQ(mine(BaseViewer::getViewerList(0, BaseWindowDef::RoleOverviewMap)),
              std::vector<BaseViewer *>{map.get()});
    map->makeActiveViewer();
    EXPECT_EQ(BaseViewer::getActiveViewer(nullptr, 0, 0), map.get());

    // Orientation is kept in quarter turns.
    const std::pair<int, int> turns[] = {{1, 1}, {4, 0}, {-1, 3}, {7, 3}};
    for (auto [in, out] : turns) {
        scan->setOrientation(in);
        EXPECT_EQ(scan->getOrientation(), out) << in;
    }

    // A manager that is replaced lets go of the view.
    SmartPtr<VisibilityManager> old(scan->getVisibilityManager());
    scan->destroyVisibilityManager();
    EXPECT_EQ(scan->getVisibilityManager(), nullptr);
    EXPECT_EQ(old->getHost(), nullptr);
    EXPECT_FALSE(scan->showVisibilityDlg());
}

TEST(ViewerFamily, InputModesGoOnTheWorkspaceStackOrTheViewersOwn)
{
    BaseViewer tree(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree);
    Models::instance()->setCurrent(-1);
    // No workspace: nothing to push on, nothing on top.
    tree.pushInputMode(mode(22));
    EXPECT_EQ(tree.getTopInputMode(), nullptr);
    EXPECT_EQ(tree.getTopInputModeId(), -1);

    CurrentContext ctx;
    ASSERT_GE(ctx.id, 0);
    Base3dViewer view;
    // Viewers of a workspace share its stack.
    view.pushInputMode(mode(BaseWindowDef::ModeExamine));
    EXPECT_EQ(tree.getTopInputModeId(), BaseWindowDef::ModeExamine);
    view.pushInputMode(mode(BaseWindowDef::ModeSetRotationPoint, true));
    view.pushInputMode(mode(BaseWindowDef::ModeManipulateObject, true));
    EXPECT_EQ(view.popTemporaryInputMode(false), 1);
    EXPECT_EQ(view.getTopInputModeId(), BaseWindowDef::ModeSetRotationPoint);
    view.pushInputMode(mode(BaseWindowDef::ModeSelectBrush3d, true));
    EXPECT_EQ(view.popTemporaryInputMode(), 2);
    EXPECT_EQ(view.getTopInputModeId(), BaseWindowDef::ModeExamine);
    EXPECT_EQ(view.popTemporaryInputMode(), 0); // a lasting mode stays

    // A view with a stack of its own (plan and correspondence views) keeps
    // its modes apart.
    Base3dViewer plan(BaseWindowDef::Type3d, BaseWindowDef::RoleLayout);
    plan.setOwnEventHandlerStack(std::make_shared<EventHandlerStack>());
    plan.pushInputMode(mode(BaseWindowDef::ModeTranslateCamera));
    EXPECT_EQ(plan.getTopInputModeId(), BaseWindowDef::ModeTranslateCamera);
    EXPECT_EQ(view.getTopInputModeId(), BaseWindowDef::ModeExamine);
    EXPECT_EQ(plan.popInputMode()->getId(), BaseWindowDef::ModeTranslateCamera);
    EXPECT_EQ(plan.popInputMode(), nullptr);

    // The default handler carries the mark only while it is the default.
    auto first = mode(BaseWindowDef::ModeMove2d);
    auto second = mode(BaseWindowDef::ModeZoomIn2d);
    view.setDefaultHandler(first);
    EXPECT_TRUE(first->isDefault());
    view.setDefaultHandler(second);
    EXPECT_FALSE(first->isDefault());
    EXPECT_TRUE(second->isDefault());
    EXPECT_EQ(view.getDefaultHandler(), second);
}

TEST(ViewerFamily, CursorStackIsShownOverTheWindow)
{
    QWidget parent;
    BaseViewer view(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan);
    view.setCursor(CursorShape(CursorShape::IdCross));
    ASSERT_TRUE(view.create(QRect(0, 0, 50, 50), &parent, 0));
    // The shape set before the window existed is shown once it does.
    EXPECT_EQ(view.getWindow()->cursor().shape(), Qt::CrossCursor);

    view.pushCursor(CursorShape(CursorShape::IdWait));
    EXPECT_EQ(view.getWindow()->cursor().shape(), Qt::WaitCursor);
    view.setCursor(CursorShape(CursorShape::IdHand)); // replaces the top
    EXPECT_EQ(view.cursorDepth(), 2);
    EXPECT_EQ(view.getCursor(), CursorShape(CursorShape::IdHand));
    view.popCursor();
    view.popCursor(); // the last shape stays
    EXPECT_EQ(view.cursorDepth(), 1);
    EXPECT_EQ(view.getWindow()->cursor().shape(), Qt::CrossCursor);

    // A program cursor that cannot be found is the arrow, and says so.
    const CursorShape missing(8199, nullptr);
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(missing.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(CursorShape(CursorShape::IdWait).isValid());
    {
        WaitCursor wait;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ViewerFamily, ViewParametersAreHandedOutAndTakenOver)
{
    Base3dViewer from;
    Base2dViewer to;
    SmartPtr<BaseViewParam> p = from.getBaseViewParam();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->viewerType(), BaseWindowDef::Type3d);
    EXPECT_EQ(from.getBaseViewParam().get(), p.get()); // one record per viewer
    p->attr<Vec3Attr>(BaseViewParam::AttrPosition)->setValue(Vec3r(1, 2, 3));
    p->attr<DoubleAttr>(BaseViewParam::AttrFieldOfView)->setValue(0.5);

    EXPECT_EQ(to.setBaseViewParam(nullptr), 1);
    ASSERT_EQ(to.setBaseViewParam(p.get()), 0);
    SmartPtr<BaseViewParam> taken = to.getBaseViewParam();
    EXPECT_EQ(taken->position(), Vec3r(1, 2, 3));
    EXPECT_DOUBLE_EQ(taken->fieldOfView(), 0.5);
    EXPECT_EQ(taken->viewerType(), BaseWindowDef::Type2d);

    // The stored form of an open view defaults to "shown maximised".
    SmartPtr<ViewParam> stored(new ViewParam);
    stored->init(0, nullptr);
    EXPECT_EQ(stored->attr<IntAttr>(ViewParam::AttrShowCommand)->getValue(), 3);
    EXPECT_EQ(stored->attr<IntAttr>(ViewParam::AttrActive)->getValue(), 0);
}

TEST(ViewerFamily, VisibilitySettingsDialogChangesTheManager)
{
    // Ranges the manager refuses leave it as it was.
    VisibilityManager vm;
    struct Range {
        double min, max;
        bool ok;
    } ranges[] = {{1, 50, true}, {0, 0, true}, {5, 0, true}, {60, 50, false}, {-1, 10, false},
                  {1, std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Range &r : ranges) {
        const double min = vm.getMinDist(), max = vm.getMaxDist();
        EXPECT_EQ(vm.setDistRange(r.min, r.max), r.ok) << r.min << ".." << r.max;
        if (!r.ok) {
            EXPECT_EQ(vm.getMinDist(), min);
            EXPECT_EQ(vm.getMaxDist(), max);
        }
    }

    QWidget parent;
    SmartPtr<Base3dViewer> view(new Base3dViewer);
    view->setViewerName(String(u"3D View 1"));
    ASSERT_TRUE(view->create(QRect(0, 0, 100, 100), &parent, 0));
    VisibilityManager *m = view->getVisibilityManager();
    ASSERT_TRUE(m->setDistRange(2, 40));
    ASSERT_TRUE(view->showVisibilityDlg());
    QPointer<DlgVisibilityCtrl> dlg = DlgVisibilityCtrl::findFor(m);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isModal());
    EXPECT_TRUE(dlg->windowTitle().contains(QStringLiteral("3D View 1")));
    EXPECT_DOUBLE_EQ(dlg->minDistBox()->value(), 2);

    // A switch goes to the manager at once.
    QCheckBox *points = dlg->checkBox(VisibilityManager::AttrScanPointsVisible);
    ASSERT_NE(points, nullptr);
    EXPECT_TRUE(points->isChecked());
    points->click();
    EXPECT_FALSE(m->getScanPointsVisible());
    // A refused range is reported and put back.
    dlg->minDistBox()->setValue(80);
    EXPECT_FALSE(dlg->errorText().isEmpty());
    EXPECT_DOUBLE_EQ(m->getMinDist(), 2);
    EXPECT_DOUBLE_EQ(dlg->minDistBox()->value(), 2);
    dlg->maxDistBox()->setValue(30);
    EXPECT_TRUE(dlg->errorText().isEmpty());
    EXPECT_DOUBLE_EQ(m->getMaxDist(), 30);

    // Asked again: the same dialog.
    ASSERT_TRUE(view->showVisibilityDlg());
    EXPECT_EQ(DlgVisibilityCtrl::findFor(m), dlg.data());
    // The dialog goes with the view's window.
    view->destroyWindow();
    EXPECT_TRUE(dlg.isNull());
}
