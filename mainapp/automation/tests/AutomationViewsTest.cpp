// Frames, views and their lists in process: the rules of the 2-D and 3-D
// LookAt members, the viewer types clients are told, list indices and
// restrictions, wrappers by the kind of view, and wrappers of closed frames.
#include "TestHost.h"

#include <automation/CoApplication.h>
#include <automation/ViewWrappers.h>

#include <frame/ChildFrm.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ScanPicture.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zycom;
using namespace Automation;

namespace {

Bstr text(const char *s) { return Bstr(QString::fromUtf8(s).toStdU16String()); }

} // namespace

TEST(AutomationViews, EveryWrapperAnswersItsWholeInterface)
{
    EXPECT_TRUE(CoFrame::schemaTable().unbound().empty());
    EXPECT_TRUE(CoViewTree::schemaTable().unbound().empty());
    EXPECT_TRUE(CoView2d::schemaTable().unbound().empty());
    EXPECT_TRUE(CoView3d::schemaTable().unbound().empty());
    EXPECT_TRUE(CoViewUnknown::schemaTable().unbound().empty());
    EXPECT_TRUE(CoFrameList::schemaTable().unbound().empty());
    EXPECT_TRUE(CoViewList::schemaTable().unbound().empty());
    EXPECT_TRUE(CoFrameEnumerator::schemaTable().unbound().empty());
    EXPECT_TRUE(CoViewEnumerator::schemaTable().unbound().empty());
}

TEST(AutomationViews, View2dCentreAndZoom)
{
    const struct
    {
        int colFrom, rowFrom, colTo, rowTo;
        bool accepted;
        int centreCol, centreRow;
        double zoom; // window 800 x 600, picture 360 x 720
    } cases[] = {
        {0, 0, 359, 719, true, 179, 359, 600.0 / 719},
        {0, 0, 360, 720, false, 0, 0, 0},    // one past the picture
        {0, 0, 359, 720, false, 0, 0, 0},    // rows only
        {-1, 0, 10, 10, false, 0, 0, 0},     // before the picture
        {5, 5, 5, 10, false, 0, 0, 0},       // a single column
        {10, 5, 5, 10, false, 0, 0, 0},      // reversed
        {0, 0, 1, 1, true, 0, 0, 600.0},     // two by two: the height decides on a tie-free window
        {1, 1, 4, 4, true, 2, 2, 200.0},     // integer middle
        {0, 0, 3, 5, true, 1, 2, 120.0},     // rows decide
        {0, 0, 200, 5, true, 100, 2, 4.0},   // columns decide
        {0, 0, 100, 75, true, 50, 37, 8.0},  // both alike: 8
    };
    for (const auto &c : cases) {
        QPoint centre(-7, -7);
        double zoom = -1;
        const bool ok = placement2d(c.colFrom, c.rowFrom, c.colTo, c.rowTo, 360, 720, 800, 600, &centre, &zoom);
        SCOPED_TRACE(testing::Message() << c.colFrom << "," << c.rowFrom << " .. " << c.colTo << "," << c.rowTo);
        ASSERT_EQ(ok, c.accepted);
        if (!ok)
            continue;
        EXPECT_EQ(centre, QPoint(c.centreCol, c.centreRow));
        EXPECT_DOUBLE_EQ(zoom, c.zoom);
    }
    // Ends near the largest int do not overflow the middle.
    QPoint centre;
    double zoom = 0;
    ASSERT_TRUE(placement2d(2147483640, 0, 2147483646, 2, 2147483647, 3, 60, 60, &centre, &zoom));
    EXPECT_EQ(centre.x(), 2147483643);
}

TEST(AutomationViews, View3dRoleRules)
{
    const Point3 none{0, 0, 0}, shift{10, 20, 30};
    const struct
    {
        int role;
        Point3 camera, target, translation;
        Point3 position, direction;
    } cases[] = {
        // Camera at the target: it looks along X.
        {5, {1, 2, 3}, {1, 2, 3}, none, {1, 2, 3}, {1, 0, 0}},
        {5, {0, 0, 0}, {0, 3, 4}, shift, {0, 0, 0}, {0, 0.6, 0.8}},
        // Layout view: straight above the target.
        {7, {1, 2, 30}, {5, 6, 0}, none, {5, 6, 30}, {0, 0, -1}},
        {7, {1, 2, 3}, {1, 2, 3}, none, {1, 2, 3}, {1, 0, 0}},
        // Quick view: both points move by the display root's translation.
        {6, {0, 0, 0}, {2, 0, 0}, shift, {10, 20, 30}, {1, 0, 0}},
        {6, {1, 1, 1}, {1, 1, 1}, shift, {11, 21, 31}, {1, 0, 0}},
        // Other roles take the points as they are.
        {8, {0, 0, 5}, {0, 0, 0}, shift, {0, 0, 5}, {0, 0, -1}},
    };
    for (const auto &c : cases) {
        const CameraPose pose = placement3d(c.role, c.camera, c.target, c.translation);
        SCOPED_TRACE(testing::Message() << "role " << c.role);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose.position[i], c.position[i], 1e-12);
            EXPECT_NEAR(pose.direction[i], c.direction[i], 1e-12);
        }
    }
}

TEST(AutomationViews, ViewerTypesClientsAreTold)
{
    using W = Zy::BaseWindowDef;
    const std::pair<int, ViewerType> cases[] = {
        {W::TypeTree, Tree},       {W::Type2d, View2d}, {W::Type3d, View3d},
        {W::TypeNone, Unknown},    {W::TypeOverviewMap, Unknown}, {W::TypeWeb, Unknown},
        {W::TypeScannerGui, Unknown}, {-1, Unknown},
    };
    for (const auto &[kind, type] : cases)
        EXPECT_EQ(viewerTypeOf(kind), type) << kind;
}

namespace {

// A framework frame that is no child frame of the workspace area.
class PlainFrame : public QWidget, public Zy::BaseFrame
{
public:
    QWidget *getFrameWindow() const override { return const_cast<PlainFrame *>(this); }
};

// A 2-D view of a cols x rows picture in a window of a fixed size; records
// where it was asked to look.
class Fake2dView : public Zy::Base2dViewer
{
public:
    Fake2dView(int cols, int rows) : m_picture(new Zy::ScanPicture(cols, rows)) {}
    Zy::ScanPicture *getBitmap() const override { return m_picture.get(); }
    int getClientWidth() const override { return 800; }
    int getClientHeight() const override { return 600; }
    double getZoomFactor() const override { return m_zoom; }
    void zoomAt(QPointF imageCentre, double factor) override
    {
        m_centre = imageCentre;
        m_zoom = factor;
    }
    QPointF m_centre{-1, -1};
    double m_zoom = 1.0;

private:
    Zy::SmartPtr<Zy::ScanPicture> m_picture;
};

// Two child frames of the main window, each holding one view (a 2-D view, a
// web view), and a frame of another kind outside the main window.
class FramesAndViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.started);
        for (int i = 0; i < 2; ++i) {
            auto *pane = new QWidget;
            frames[i] = new CChildFrame(pane, host.window.get());
            views[i] = new QWidget(pane);
        }
        view2d = Zy::SmartPtr<Fake2dView>(new Fake2dView(360, 720));
        view2d->setWindow(views[0]);
        web = Zy::SmartPtr<Zy::BaseViewer>(new Zy::BaseViewer(Zy::BaseViewer::TypeWeb, Zy::BaseViewer::RoleWebPublishing));
        web->setWindow(views[1]);
    }
    void TearDown() override
    {
        view2d->setWindow(nullptr);
        web->setWindow(nullptr);
        view2d = nullptr;
        web = nullptr;
        for (QPointer<CChildFrame> &f : frames)
            delete f.data();
    }
    static int count(IFrameList *list)
    {
        std::int32_t n = -1;
        EXPECT_EQ(list->get_Count(&n), S_OK);
        return n;
    }

    automationtest::AppWithMainWindow host{u"AUTOMATIONVIEWS"};
    QPointer<CChildFrame> frames[2];
    QWidget *views[2] = {};
    Zy::SmartPtr<Fake2dView> view2d;
    Zy::SmartPtr<Zy::BaseViewer> web;
};

} // namespace

TEST_F(FramesAndViews, FrameListsCountEveryFrameAndHandOutChildFrames)
{
    ComPtr<IMainWindow> main;
    ASSERT_EQ(CoMainWindow::getObject(host.window.get(), main.put()), S_OK);
    ComPtr<IDispatch> d;
    ASSERT_EQ(main->get_Frames(d.put()), S_OK);
    ComPtr<IFrameList> frameList = d.query<IFrameList>();
    ASSERT_TRUE(frameList);
    EXPECT_EQ(count(frameList.get()), 2);

    ComPtr<IFrame> second, again;
    ASSERT_EQ(frameList->get_item(1, second.put()), S_OK);
    ASSERT_EQ(CoFrame::getObject(frames[1].data(), again.put()), S_OK);
    EXPECT_EQ(second.get(), again.get()) << "one wrapper per frame";
    ComPtr<IFrame> none;
    EXPECT_EQ(frameList->get_item(2, none.put()), E_INVALIDARG);
    EXPECT_EQ(frameList->get_item(-1, none.put()), E_INVALIDARG);
    EXPECT_EQ(frameList->get_Count(nullptr), E_INVALIDARG);
    EXPECT_EQ(frameList->get_item(0, nullptr), E_INVALIDARG);

    // Every frame of the program: one that is no child frame counts, but
    // has no wrapper.
    auto plain = std::make_unique<PlainFrame>();
    ComPtr<IFrameList> all;
    ASSERT_EQ(CoFrameList::make(nullptr, false, all.put()), S_OK);
    EXPECT_EQ(count(all.get()), 3);
    EXPECT_EQ(count(frameList.get()), 2) << "outside the main window";
    EXPECT_EQ(all->get_item(2, none.put()), E_FAIL);
    EXPECT_EQ(all->get_item(0, none.put()), S_OK);

    // The enumerator reads the list at every step.
    ComPtr<IFrameEnumerator> e;
    ASSERT_EQ(all->GetEnumerator(e.put()), S_OK);
    VARIANT_BOOL more = answerBool(false);
    EXPECT_EQ(e->MoveNext(&more), S_OK);
    EXPECT_EQ(more, answerBool(true));
    plain.reset();
    EXPECT_EQ(count(all.get()), 2);

    // A closed frame: its wrapper fails for good and the lists leave it out.
    delete frames[1].data();
    EXPECT_EQ(count(frameList.get()), 1);
    Bstr path;
    EXPECT_EQ(second->get_ObjectPath(path.put()), E_FAIL);
    ComPtr<IViewList> views;
    EXPECT_EQ(second->get_Views(views.put()), E_FAIL);
    EXPECT_EQ(second->LocateObject(text("x").get()), E_FAIL);
}

TEST_F(FramesAndViews, ListsOfAGoneWindowFail)
{
    auto window = std::make_unique<QWidget>();
    ComPtr<IFrameList> frameList;
    ASSERT_EQ(CoFrameList::make(window.get(), true, frameList.put()), S_OK);
    EXPECT_EQ(count(frameList.get()), 0);
    window.reset();
    std::int32_t n = 0;
    EXPECT_EQ(frameList->get_Count(&n), E_FAIL);
    ComPtr<IFrame> none;
    EXPECT_EQ(frameList->get_item(0, none.put()), E_FAIL);
    // Made for a window that was gone already: never a window again.
    ComPtr<IViewList> viewList;
    ASSERT_EQ(CoViewList::make(nullptr, true, viewList.put()), S_OK);
    EXPECT_EQ(viewList->get_Count(&n), E_FAIL);
}

TEST_F(FramesAndViews, ViewsByKindWithTheirFrame)
{
    ComPtr<IFrame> first;
    ASSERT_EQ(CoFrame::getObject(frames[0].data(), first.put()), S_OK);
    ComPtr<IViewList> inFirst;
    ASSERT_EQ(first->get_Views(inFirst.put()), S_OK);
    std::int32_t n = 0;
    ASSERT_EQ(inFirst->get_Count(&n), S_OK);
    ASSERT_EQ(n, 1);
    ComPtr<IView> view;
    ASSERT_EQ(inFirst->get_item(0, view.put()), S_OK);
    ASSERT_TRUE(view.query<IView2d>()) << "a 2-D view";
    ViewerType type = Unknown;
    EXPECT_EQ(view->get_ViewerType(&type), S_OK);
    EXPECT_EQ(type, View2d);
    ComPtr<IFrame> back;
    ASSERT_EQ(view->get_Frame(back.put()), S_OK);
    EXPECT_EQ(back.get(), first.get());
    Bstr path;
    EXPECT_EQ(view->get_ObjectPath(path.put()), E_FAIL) << "it shows no object";
    EXPECT_EQ(view->LocateObject(nullptr), E_INVALIDARG);
    EXPECT_EQ(view->LocateObject(text("No/Such/Object").get()), E_FAIL);

    // Every view of the program: the web view is of a kind clients do not know.
    ComPtr<IDispatch> d;
    CoApplication *made = nullptr;
    ASSERT_EQ(CoApplication::createInstance(&made), S_OK);
    const auto app = ComPtr<CoApplication>::adopt(made);
    ASSERT_EQ(app->get_Views(d.put()), S_OK);
    ComPtr<IViewList> all = d.query<IViewList>();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->get_Count(&n), S_OK);
    ASSERT_EQ(n, 2);
    ComPtr<IView> webView;
    ASSERT_EQ(all->get_item(1, webView.put()), S_OK);
    EXPECT_FALSE(webView.query<IView2d>());
    EXPECT_FALSE(webView.query<IView3d>());
    EXPECT_FALSE(webView.query<IViewTree>());
    EXPECT_EQ(webView->get_ViewerType(&type), S_OK);
    EXPECT_EQ(type, Unknown);
    EXPECT_EQ(webView->get_ViewerType(nullptr), E_INVALIDARG);

    // 2-D LookAt: the whole picture fits, one past it fails.
    ComPtr<IView2d> v2 = view.query<IView2d>();
    EXPECT_EQ(v2->LookAt(0, 0, 359, 719), S_OK);
    EXPECT_EQ(view2d->m_centre, QPointF(179, 359));
    EXPECT_DOUBLE_EQ(view2d->m_zoom, 600.0 / 719);
    EXPECT_EQ(v2->LookAt(0, 0, 360, 720), E_FAIL);
    EXPECT_EQ(view2d->m_centre, QPointF(179, 359)) << "a refused rectangle changes nothing";

    // A view whose viewer went answers E_FAIL; its window is still there.
    view2d->setWindow(nullptr);
    EXPECT_EQ(view->get_ViewerType(&type), E_FAIL);
    EXPECT_EQ(v2->LookAt(0, 0, 359, 719), E_FAIL);
}

TEST(AutomationViews, CentreAndZoomWithoutAFactorStepsIn)
{
    Zy::SmartPtr<Fake2dView> v(new Fake2dView(10, 10));
    v->m_zoom = 2.0;
    v->setCenterAndZoom(3, 4, 0);
    EXPECT_EQ(v->m_centre, QPointF(3, 4));
    EXPECT_NEAR(v->m_zoom, 2.0 * std::cbrt(2.0), 1e-12);
    v->setCenterAndZoom(5, 6, 1.5);
    EXPECT_EQ(v->m_centre, QPointF(5, 6));
    EXPECT_DOUBLE_EQ(v->m_zoom, 1.5);
}
