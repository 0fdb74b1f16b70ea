// View wrappers on the real views of the main frame (Mesa on the test
// display): the 3-D camera placed by LookAt in each role, view points
// activated by name and by index, the view's frame, and the workspace tree.
#include <tests/GlFrameSuite.h>

#include <automation/ViewWrappers.h>

#include <frame/AppTreeView.h>
#include <frame/ChildFrm.h>
#include <view3d/App3dView.h>

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Folder.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/TreeObject.h>

#include <gtest/gtest.h>

using namespace zycom;
using namespace Automation;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

// The result is mostly used as a temporary, as in text("0").get(). Such a pointer is good until
// the end of the full expression and must not be stored.
Bstr text(const char *s) { return Bstr(QString::fromUtf8(s).toStdU16String()); }

// Fixture that puts views into the suite's main frame and keeps them in `views`, so that their
// windows can be destroyed before the frame is deleted.
class View3dWrapper : public suiteapp::GlFrameSuite
{
protected:
    void TearDown() override
    {
        // The views go first because their host widgets sit in the frame. A test may have
        // destroyed a view's window already, as LookAtPlacesTheCameraByRole does, so destroyWindow
        // must bear a second call.
        for (auto &v : views)
            v->destroyWindow();
        views.clear();
        if (frame) {
            // The application must let go of the frame before it is deleted, or it would keep a
            // dangling pointer.
            theApp().setMainWnd(nullptr);
            delete frame;
        }
    }
    // A view of `role` in a new child frame, and its wrapper.
    ComPtr<IView3d> makeView(int role, CApp3dView **made = nullptr)
    {
        auto *host = new QWidget;
        host->resize(256, 192);
        frame->paneToTabbedDocument(host);
        Zy::SmartPtr<CApp3dView> view;
        // Zero means success. EXPECT is used because ASSERT needs a function returning void;
        // callers therefore check the returned wrapper themselves.
        EXPECT_EQ(createApp3dView(host, nullptr, role, &view), 0);
        // Keeps the view for TearDown, and keeps the plain pointer handed out through `made`
        // usable during the test.
        views.push_back(view);
        if (made)
            *made = view.get();
        ComPtr<IView> wrapper;
        // The wrapper is looked up by window. If it does not offer IView3d, the query result is
        // empty.
        EXPECT_EQ(getViewObject(view->getWindow(), wrapper.put()), S_OK);
        return wrapper.query<IView3d>();
    }
    // Goes through viewer and root unchecked, so it may be used only while the view has both.
    static Z3::Camera &camera(CApp3dView *v) { return *v->getOglViewer()->getRoot()->getCamera(); }
    // Compares each component with a tolerance, since directions such as 0.6, 0.8 are not exact in
    // binary.
    static void expectNear(const Z3::Vec3d &a, const Z3::Vec3d &b)
    {
        EXPECT_NEAR(a.x(), b.x(), 1e-5);
        EXPECT_NEAR(a.y(), b.y(), 1e-5);
        EXPECT_NEAR(a.z(), b.z(), 1e-5);
    }

    std::vector<Zy::SmartPtr<CApp3dView>> views;
};

} // namespace

TEST_F(View3dWrapper, LookAtPlacesTheCameraByRole)
{
    CApp3dView *view = nullptr;
    ComPtr<IView3d> w = makeView(Zy::BaseWindowDef::Role3d, &view);
    ASSERT_TRUE(w);
    ViewerType type = Unknown;
    EXPECT_EQ(w->get_ViewerType(&type), S_OK);
    EXPECT_EQ(type, View3d);
    ComPtr<IFrame> f;
    ASSERT_EQ(w->get_Frame(f.put()), S_OK);
    ComPtr<IFrame> own;
    ASSERT_EQ(CoFrame::getObject(view->getViewFrame()->getFrameWindow(), own.put()), S_OK);
    // Compares pointers, not contents: asking the view and asking by frame window must give the
    // same wrapper object.
    EXPECT_EQ(f.get(), own.get());

    // Looking at a point from the point itself: along X.
    EXPECT_EQ(w->LookAt(1, 2, 3, 1, 2, 3), S_OK);
    expectNear(camera(view).getCamPos(), Z3::Vec3d(1, 2, 3));
    expectNear(camera(view).extractCamDir(), Z3::Vec3d(1, 0, 0));
    // The difference 0, 3, 4 has length 5, which gives the unit direction 0, 0.6, 0.8.
    EXPECT_EQ(w->LookAt(0, 0, 0, 0, 3, 4), S_OK);
    expectNear(camera(view).getCamPos(), Z3::Vec3d(0, 0, 0));
    expectNear(camera(view).extractCamDir(), Z3::Vec3d(0, 0.6, 0.8));

    // A layout view stands straight above its target.
    CApp3dView *layout = nullptr;
    ComPtr<IView3d> l = makeView(Zy::BaseWindowDef::RoleLayout, &layout);
    ASSERT_TRUE(l);
    // Only the height is taken from the eye: x and y come from the target 5, 6 and z from the
    // eye's 30. The camera then looks straight down, whatever slant the two points describe.
    EXPECT_EQ(l->LookAt(1, 2, 30, 5, 6, 0), S_OK);
    expectNear(camera(layout).getCamPos(), Z3::Vec3d(5, 6, 30));
    expectNear(camera(layout).extractCamDir(), Z3::Vec3d(0, 0, -1));

    // Gone: E_FAIL.
    view->destroyWindow();
    EXPECT_EQ(w->LookAt(1, 2, 3, 4, 5, 6), E_FAIL);
    EXPECT_EQ(w->ActivateViewpoint(text("0").get()), E_FAIL);
}

TEST_F(View3dWrapper, ViewpointsByNameOrIndex)
{
    CApp3dView *view = nullptr;
    ComPtr<IView3d> w = makeView(Zy::BaseWindowDef::Role3d, &view);
    ASSERT_TRUE(w);
    const std::shared_ptr<Z3::_3Root> root = view->getOglViewer()->getRoot();
    size_t above = 0, side = 0;
    {
        // The block ends the write lock before ActivateViewpoint is called.
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        // addViewPoint records the camera as it stands, so the position is set before each call.
        camera(view).setCamPos(Z3::Vec3d(0, 0, 50));
        above = root->addViewPoint(QStringLiteral("Above"));
        camera(view).setCamPos(Z3::Vec3d(40, 0, 2));
        side = root->addViewPoint(QStringLiteral("7"));
        // Moves the camera away from both recorded places, so the first activation has to move it
        // back.
        camera(view).setCamPos(Z3::Vec3d(1, 1, 1));
    }
    EXPECT_EQ(w->ActivateViewpoint(text("Above").get()), S_OK);
    expectNear(camera(view).getCamPos(), Z3::Vec3d(0, 0, 50));
    EXPECT_EQ(root->getActiveViewPointIndex(), long(above));
    // A name first, then an index.
    EXPECT_EQ(w->ActivateViewpoint(text("7").get()), S_OK);
    expectNear(camera(view).getCamPos(), Z3::Vec3d(40, 0, 2));
    EXPECT_EQ(root->getActiveViewPointIndex(), long(side));
    EXPECT_EQ(w->ActivateViewpoint(text("0").get()), S_OK);
    expectNear(camera(view).getCamPos(), Z3::Vec3d(0, 0, 50));
    // The indexes are 0 and 1, so "2" is the first one past the end.
    for (const char *none : {"Nowhere", "2", "-1", ""})
        EXPECT_EQ(w->ActivateViewpoint(text(none).get()), E_FAIL) << none;
    EXPECT_EQ(w->ActivateViewpoint(nullptr), E_FAIL);
}

// The workspace tree of the main frame: LookAt opens the rows above an
// object, shows its row and makes it the workspace's selection; rows close
// and open again; a path without a row fails.
TEST_F(View3dWrapper, TreeLooksAtExpandsAndCollapses)
{
    Zy::SmartPtr<Zy::Folder> outer(new Zy::Folder(Zy::String(u"Outer")));
    Zy::SmartPtr<Zy::Folder> inner(new Zy::Folder(Zy::String(u"Inner")));
    Zy::SmartPtr<Zy::Folder> leaf(new Zy::Folder(Zy::String(u"Leaf")));
    QString path;
    {
        // The path is read under the same lock that covers the insertion, and after it, because it
        // depends on where the folders hang.
        Zy::AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(outer.get());
        outer->addChild(inner.get());
        inner->addChild(leaf.get());
        path = leaf->inqObjPath().toQString();
    }
    // The cast gives null for another kind of view, which the next line catches together with a
    // missing tree control.
    auto *tree = dynamic_cast<CAppTreeView *>(theApp().openViewTree(Zy::SmartPtr<Zy::Object>(ctx->getRoot())));
    ASSERT_TRUE(tree && tree->treeCtrl());
    ComPtr<IView> view;
    ASSERT_EQ(getViewObject(tree->getWindow(), view.put()), S_OK);
    ComPtr<IViewTree> w = view.query<IViewTree>();
    ASSERT_TRUE(w);

    const Bstr leafPath(path.toStdU16String());
    ASSERT_EQ(w->LookAt(leafPath.get()), S_OK);
    Zy::TreeLinkedObject *row = Zy::TreeLinkedObject::treeObject(leaf.get(), tree->treeModel());
    ASSERT_TRUE(row);
    EXPECT_EQ(tree->treeCtrl()->currentIndex(), row->getItem());
    // Leaf's row can be seen only if its parent is open, so Inner is the row to check.
    EXPECT_TRUE(tree->treeCtrl()->isExpanded(Zy::TreeLinkedObject::treeObject(inner.get(), tree->treeModel())->getItem()));
    {
        Zy::AllocMain lock(ctx.get());
        // The selection is read from the model under the lock, which shows that LookAt changes
        // more than the tree control's current row.
        const auto selected = ctx->getRoot()->getCurrentSelection().objects();
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected.front().get(), leaf.get());
    }

    // Drops the last two parts of leaf's path, those of Leaf and Inner: a/b/c/d would become a/b.
    const Bstr outerPath(QString(path).section(QLatin1Char('/'), 0, -3).toStdU16String());
    // LookAt has left Outer open, so collapsing comes first and both calls make a visible change.
    EXPECT_EQ(w->CollapseItem(outerPath.get(), answerBool(true)), S_OK);
    // A plain QModelIndex stays good only while the model's rows do not change; closing and
    // opening a row changes the view alone.
    const QModelIndex outerRow = Zy::TreeLinkedObject::treeObject(outer.get(), tree->treeModel())->getItem();
    EXPECT_FALSE(tree->treeCtrl()->isExpanded(outerRow));
    EXPECT_EQ(w->ExpandItem(outerPath.get(), answerBool(true)), S_OK);
    EXPECT_TRUE(tree->treeCtrl()->isExpanded(outerRow));
    // A row without children opens without failing.
    EXPECT_EQ(w->ExpandItem(leafPath.get(), answerBool(false)), S_OK);
    for (const char *none : {"No/Such/Object", ""})
        EXPECT_EQ(w->ExpandItem(text(none).get(), answerBool(false)), E_FAIL) << none;
    EXPECT_EQ(w->LookAt(nullptr), E_FAIL);
}
