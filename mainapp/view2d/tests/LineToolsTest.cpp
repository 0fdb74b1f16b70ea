// The line, polygon, measuring, pipe and polygon-edge tools in scan views of
// a real main frame, driven by the views' own mouse and key events, on scans
// of made-up scenes.
#include <app/App.h>
#include <document/AppDoc.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/EdgeTool2d.h>
#include <view2d/LineTools2d.h>
#include <view2d/MeasureTools2d.h>
#include <view2d/PipeTool2d.h>
#include <input/InputModeCommands.h>

#include <zylib/algo/MeasureObject.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Line.h>
#include <zylib/model/Plane.h>
#include <zylib/model/Sphere.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/ui/DlgCalibDistance.h>
#include <zylib/ui/DlgPipeFitProperties.h>
#include <zylib/ui/KeyState.h>
#include <zylib/ui/MeasureObjectHandler.h>
#include <zylib/ui/Object2d.h>
#include <zylib/ui/ShotdirectionHandler.h>
#include <zylib/ui/StatusText.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <cmath>
#include <numbers>
#include <set>
#include <thread>

#include <tests/SuiteApp.h>
#include <zytest/LogLines.h>
#include <zytest/SyntheticScan.h>

using namespace Zy;
using zytest::V3;

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// 121 x 101 cells looking along +x.
zytest::ScanGrid frontGrid()
{
    return {121, 101, -24 * kDeg, 24 * kDeg, 70 * kDeg, 110 * kDeg};
}

// Drives a scan view with the window system's events, addressed by cells.
struct Driver {
    CAppView *view;
    QWidget *vp() const { return qobject_cast<QAbstractScrollArea *>(view->getWindow())->viewport(); }
    QPoint at(QPointF cell) const
    {
        const QPointF w = view->imageToWindowTransform().map(cell + QPointF(0.5, 0.5));
        return QPoint(int(std::floor(w.x())), int(std::floor(w.y())));
    }
    void send(QEvent::Type type, QPointF cell, Qt::MouseButton b, Qt::MouseButtons bs) const
    {
        const QPoint p = at(cell);
        QMouseEvent e(type, QPointF(p), vp()->mapToGlobal(QPointF(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(vp(), &e);
    }
    void click(QPointF cell) const
    {
        send(QEvent::MouseButtonPress, cell, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, cell, Qt::LeftButton, Qt::NoButton);
    }
    // As the window system sends it: press, release, double click, release.
    void doubleClick(QPointF cell) const
    {
        click(cell);
        send(QEvent::MouseButtonDblClick, cell, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, cell, Qt::LeftButton, Qt::NoButton);
    }
    void rightClick(QPointF cell) const
    {
        send(QEvent::MouseButtonPress, cell, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, cell, Qt::RightButton, Qt::NoButton);
    }
    void move(QPointF cell, Qt::MouseButtons held = Qt::NoButton) const
    {
        send(QEvent::MouseMove, cell, Qt::NoButton, held);
    }
    // `k` pressed and released; `mods`: the modifiers the events carry.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) const
    {
        QKeyEvent press(QEvent::KeyPress, k, mods), release(QEvent::KeyRelease, k, mods);
        QApplication::sendEvent(vp(), &press);
        QApplication::sendEvent(vp(), &release);
    }
};

class LineToolsTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        FrameSuite::SetUp();
        SelectLineHandler::beeper() = [this] { ++beeps; };
        ExceptionManager::the().setReporter([this](const ExceptionList &list) {
            for (const auto &e : list)
                reported.push_back(e->getCode());
        });
    }
    void TearDown() override
    {
        ExceptionManager::the().setReporter(nullptr);
        SelectLineHandler::beeper() = [] { QApplication::beep(); };
        FrameSuite::TearDown();
    }
    SmartPtr<PtSetObject> makeScan(const char16_t *name, const zytest::ScanGrid &g, const zytest::Scene &scene)
    {
        AllocMain lock(ctx.get());
        SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
        scan->getScanDataInterf()->setPointSet(zytest::scanScene(g, scene));
        root->addChild(scan.get());
        return scan;
    }
    SmartPtr<PtSetObject> wallScan(const char16_t *name = u"Wall")
    {
        return makeScan(name, frontGrid(), [](const V3 &d) { return zytest::hitPlane(d, V3(1, 0, 0), 5); });
    }
    // A view of the scan at 200 %, made the active one.
    Driver open(const SmartPtr<PtSetObject> &scan)
    {
        frame->resize(900, 700);
        QCoreApplication::processEvents();
        auto *v = dynamic_cast<CAppView *>(theApp().createView2d(scan));
        EXPECT_NE(v, nullptr);
        QWidget *w = v->getWindow();
        w->parentWidget()->resize(QSize(560, 460));
        w->resize(QSize(520, 400));
        QCoreApplication::processEvents();
        v->onFocusIn();
        v->zoomAt(QPointF(60, 50), 2.0);
        return Driver{v};
    }
    template <typename Tool, typename... Args>
    std::shared_ptr<Tool> push(const Driver &d, Args... args)
    {
        auto tool = std::make_shared<Tool>(args..., d.view);
        d.view->pushInputMode(tool);
        return tool;
    }
    SmartPtr<PtSelectionBase> current() const { return AppInterface::currentPointSelection(ctx.get()); }
    static Point2dSet pts(std::initializer_list<std::pair<int, int>> list)
    {
        Point2dSet s;
        for (auto [x, y] : list)
            s.push_back({std::uint16_t(x), std::uint16_t(y)});
        return s;
    }
    template <typename T>
    static std::vector<T *> childrenOf(Object *o)
    {
        std::vector<T *> found;
        for (const auto &c : o->children())
            if (auto *t = classCast<T>(c.get()))
                found.push_back(t);
        return found;
    }

    int beeps = 0;
    std::vector<int> reported;
};

} // namespace

// Clicks outside the scan are clamped to its edges; a click on the last of
// two or more points adds nothing, a second click on a lone first point
// does; the double click finishes without its last release adding a point;
// Esc abandons without selecting.
TEST_F(LineToolsTest, LineClicksAreClampedDeduplicatedAndFinishedByDoubleClick)
{
    SmartPtr<PtSetObject> scan = wallScan();
    Driver d = open(scan);
    auto tool = push<SelectLineHandler>(d, int(BaseWindowDef::ModeSelectLine2d));

    d.click({5, 5});
    d.click({5, 5}); // the duplicate test starts with two points
    EXPECT_EQ(tool->getPoints(), pts({{5, 5}, {5, 5}}));
    d.key(Qt::Key_Escape);
    EXPECT_TRUE(tool->getPoints().empty());
    EXPECT_EQ(tool->getSelection(), nullptr);
    EXPECT_EQ(current(), nullptr);

    // A click in another window (the workspace tree offers its clicks to the
    // top handler) is no place on the scan: the tool leaves it to that window.
    EventTarget tree;
    for (InputEvent::Type type : {InputEvent::Press, InputEvent::Release, InputEvent::DoubleClick}) {
        InputEvent click;
        click.type = type;
        click.pos = QPoint(5, 5);
        click.button = Qt::LeftButton;
        EXPECT_FALSE(tool->handleEvent(tree, click)) << type;
    }
    EXPECT_TRUE(tool->getPoints().empty());

    const QPoint lastCell(120, 100);
    d.view->scrollTo(QPoint(0, 0));
    d.click({-3.0, -2.0});  // left of and above the picture
    d.click({10, 10});
    d.click({10, 10});
    EXPECT_EQ(tool->getPoints(), pts({{0, 0}, {10, 10}}));
    d.view->zoomAt(QPointF(110, 90), 2.0);
    d.click({200, 300});  // past the end
    EXPECT_EQ(tool->getPoints().back(), (ShortPoint2d{std::uint16_t(lastCell.x()), std::uint16_t(lastCell.y())}));
    // The band follows the mouse from the last point.
    d.move({100, 60});
    ASSERT_EQ(tool->getRubberBand().size(), 2u);
    EXPECT_EQ(tool->getRubberBand()[1], QPointF(100.5, 60.5));

    d.doubleClick({100, 60});
    auto *line = dynamic_cast<LineSelection *>(current().get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getPolygon(), pts({{0, 0}, {10, 10}, {120, 100}, {100, 60}}));
    EXPECT_TRUE(line->isFinal());
    EXPECT_TRUE(tool->getPoints().empty()) << "the release after the double click adds nothing";
    EXPECT_EQ(tool->getSelection(), nullptr);
    ASSERT_EQ(d.view->getBitmap()->selections().size(), 1u);
}

// The polygon tool: freehand drawing adds one point per new cell, Enter
// finishes even a single point, a right click abandons, and the finished
// polygon selects its inside.
TEST_F(LineToolsTest, PolygonFromClicksAndFreehandSelectsItsInside)
{
    SmartPtr<PtSetObject> scan = wallScan();
    Driver d = open(scan);
    auto tool = push<SelectPolyHandler>(d);
    EXPECT_EQ(tool->getId(), BaseWindowDef::ModeSelectPolygon);

    d.click({40, 40});
    d.key(Qt::Key_Return);
    auto *one = dynamic_cast<PolySelection *>(current().get());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getPolygon(), pts({{40, 40}}));

    // Freehand: the button held over new cells adds them, the release on
    // the last one nothing.
    d.send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    d.move({11, 10}, Qt::LeftButton);
    d.move({11.4, 10.2}, Qt::LeftButton); // same cell
    d.move({12, 10}, Qt::LeftButton);
    d.move({12, 11}, Qt::LeftButton);
    d.send(QEvent::MouseButtonRelease, {12, 11}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tool->getPoints(), pts({{11, 10}, {12, 10}, {12, 11}}));
    // A right click abandons the outline (and is consumed: no tool goes).
    const size_t depth = d.view->getEventHandlerStack()->size();
    d.rightClick({30, 30});
    EXPECT_TRUE(tool->getPoints().empty());
    EXPECT_EQ(d.view->getEventHandlerStack()->size(), depth);

    d.click({20, 20});
    d.click({60, 20});
    d.click({60, 60});
    d.doubleClick({20, 60});
    auto *poly = dynamic_cast<PolySelection *>(current().get());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->getPolygon(), pts({{20, 20}, {60, 20}, {60, 60}, {20, 60}}));
    EXPECT_TRUE(poly->isInside(40, 40));
    EXPECT_TRUE(poly->isInside(20, 20));
    EXPECT_FALSE(poly->isInside(61, 40));
}

// A line belongs to one scan: giving the input to a view of another scan
// pauses its band; activating that view abandons it.
TEST_F(LineToolsTest, AnotherScansViewPausesAndThenAbandonsTheLine)
{
    SmartPtr<PtSetObject> a = wallScan(u"A"), b = wallScan(u"B");
    Driver da = open(a);
    Driver db = open(b);
    da.view->onFocusIn();
    auto tool = push<SelectLineHandler>(da, int(BaseWindowDef::ModeSelectLine2d));
    da.click({10, 10});
    da.move({20, 20});
    ASSERT_FALSE(tool->getRubberBand().empty());

    db.view->makeInputViewer();
    da.view->getEventHandlerStack()->notifyInputViewChanged();
    EXPECT_TRUE(tool->isSuspended());
    EXPECT_EQ(tool->getPoints().size(), 1u);
    da.view->makeInputViewer();
    da.view->getEventHandlerStack()->notifyInputViewChanged();
    EXPECT_FALSE(tool->isSuspended());

    db.view->makeActiveViewer();
    da.view->getEventHandlerStack()->notifyActiveViewChanged();
    EXPECT_TRUE(tool->getPoints().empty());
    EXPECT_FALSE(tool->isSuspended());
}

// Measuring along valid points: a cell without a point is declined with
// text 6499 and a beep, and a double click right after it does not finish;
// two points give their distance, stored as a measure object of the scan.
// Esc without a line, and a right click, remove the tool.
TEST_F(LineToolsTest, MeasureLineDeclinesHolesAndStoresTheDistance)
{
    // The wall with a hole: no points in columns 50 to 59.
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Holes", g, [g](const V3 &d) -> std::optional<zytest::Hit> {
        const long col = std::lround(g.colOf(d));
        if (col >= 50 && col < 60)
            return std::nullopt;
        return zytest::hitPlane(d, V3(1, 0, 0), 5);
    });
    Driver d = open(scan);
    const size_t base = d.view->getEventHandlerStack()->size();
    auto tool = push<MeasureLineHandler>(d);
    EXPECT_EQ(StatusText::current().toQString(), SelectLineHandler::resourceText(6503));
    EXPECT_TRUE(StatusText::current().toQString().startsWith(QStringLiteral("Measurement: Click to start")));

    d.click({20, 30});
    EXPECT_EQ(StatusText::current().toQString(), SelectLineHandler::resourceText(6502));
    d.doubleClick({55, 30}); // in the hole
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(tool->wasPointDeclined());
    EXPECT_EQ(StatusText::current().toQString(),
              QStringLiteral("Declined to add an invalid scan point. Please click to a valid scan point."));
    EXPECT_EQ(tool->getPoints().size(), 1u);
    EXPECT_EQ(tool->lastMeasureObject(), nullptr);

    d.doubleClick({90, 70});
    MeasureObject *m = tool->lastMeasureObject();
    ASSERT_NE(m, nullptr);
    const ScanPt p = scan->getPointSet()->getScanPt(20, 30), q = scan->getPointSet()->getScanPt(90, 70);
    EXPECT_NEAR(m->getLength(), std::hypot(double(p.x - q.x), double(p.y - q.y), double(p.z - q.z)), 1e-5);
    EXPECT_EQ(m->getParent(), scan.get());
    EXPECT_TRUE(ctx->isModified());
    EXPECT_EQ(StatusText::current().toQString(), SelectLineHandler::resourceText(6503));
    EXPECT_TRUE(tool->getPoints().empty());

    // One point and Enter: a beep, nothing stored, the line stays.
    d.click({30, 30});
    d.key(Qt::Key_Return);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(tool->getPoints().size(), 1u);
    // Esc with a line clears it, without one removes the tool.
    d.key(Qt::Key_Escape);
    EXPECT_TRUE(tool->getPoints().empty());
    EXPECT_EQ(d.view->getEventHandlerStack()->size(), base + 1);
    d.key(Qt::Key_Escape);
    EXPECT_EQ(d.view->getEventHandlerStack()->size(), base);
    // A right click removes it too, with or without a line.
    tool = push<MeasureLineHandler>(d);
    d.click({30, 30});
    d.rightClick({40, 30});
    EXPECT_EQ(d.view->getEventHandlerStack()->size(), base);

    // The screenshot of the manual: a measure line of three points with its
    // length, the band to the cursor.
    d.view->zoomAt(QPointF(60, 50), 4.0);
    tool = push<MeasureLineHandler>(d);
    d.click({20, 38});
    d.click({40, 62});
    d.click({75, 52});
    d.move({92, 40});
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-measure-line.png")));
    d.key(Qt::Key_Escape);
}

namespace {

// The wall 5 m ahead and, in front of it, a board 3 m ahead over columns
// 10 to 29.
zytest::Scene boardBeforeWall(const zytest::ScanGrid &g)
{
    return [g](const V3 &d) {
        const long col = std::lround(g.colOf(d));
        if (col >= 10 && col < 30)
            return zytest::hitPlane(d, V3(1, 0, 0), 3);
        return zytest::hitPlane(d, V3(1, 0, 0), 5);
    };
}

} // namespace

// The orthogonal measurement from a point on the board to the wall: the
// perpendicular distance 2 m in an object "Distance" of kind 2 under the
// scan, the line's end moved to the foot point. A first point without a
// scan point, or a placement without an inverse, measure nothing and leave
// the tool ready for the next clicks.
TEST_F(LineToolsTest, OrthogonalMeasureGivesThePerpendicularDistanceToThePlane)
{
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Board", g, boardBeforeWall(g));
    Driver d = open(scan);
    auto tool = push<MeasureLineOrthoHandler>(d);

    d.click({20, 50});
    d.click({80, 20});
    EXPECT_EQ(MeasureLineOrthoHandler::reentryCount(), 0);
    MeasureObject *m = tool->lastMeasureObject();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getName().toQString(), QStringLiteral("Distance"));
    EXPECT_EQ(m->getKind(), 2);
    EXPECT_NEAR(m->getLength(), 2.0, 1e-4);
    ASSERT_EQ(m->getPoints().size(), 2u);
    EXPECT_NEAR(m->getPoints()[1].x, 5.0, 1e-4);
    const ScanPt p = scan->getPointSet()->getScanPt(20, 50);
    EXPECT_NEAR(m->getPoints()[1].y, p.y, 1e-4); // straight back onto the wall
    EXPECT_EQ(m->getParent(), scan.get());
    EXPECT_TRUE(tool->getPoints().empty());
    // Esc takes back a first point; the tool stays for the next line.
    const std::size_t depth = d.view->getEventHandlerStack()->size();
    d.click({20, 50});
    ASSERT_EQ(tool->getPoints().size(), 1u);
    d.key(Qt::Key_Escape);
    EXPECT_TRUE(tool->getPoints().empty());
    EXPECT_EQ(d.view->getEventHandlerStack()->size(), depth);
    EXPECT_EQ(tool->lastMeasureObject(), m);

    // A first point in the sky (no point: a scene with a hole at column 70).
    SmartPtr<PtSetObject> holed = makeScan(u"Holed", g, [g](const V3 &dir) -> std::optional<zytest::Hit> {
        if (std::lround(g.colOf(dir)) == 70)
            return std::nullopt;
        return zytest::hitPlane(dir, V3(1, 0, 0), 5);
    });
    Driver h = open(holed);
    auto onHoled = push<MeasureLineOrthoHandler>(h);
    h.click({70, 50});
    h.click({90, 50});
    EXPECT_EQ(onHoled->lastMeasureObject(), nullptr);
    EXPECT_EQ(MeasureLineOrthoHandler::reentryCount(), 0);
    EXPECT_TRUE(childrenOf<MeasureObject>(holed.get()).empty());

    // A placement that cannot be inverted: no result, and the next
    // measurement works again once the placement is sound.
    Mat4d<double> flat = Mat4d<double>::identity();
    flat.at(2, 2) = 0;
    holed->setTrafoOut(flat);
    h.click({20, 50});
    h.click({90, 50});
    EXPECT_EQ(onHoled->lastMeasureObject(), nullptr);
    EXPECT_EQ(MeasureLineOrthoHandler::reentryCount(), 0);
    holed->setTrafoOut(Mat4d<double>::identity());
    h.click({20, 50});
    h.click({21, 50}); // on the same wall: no distance
    ASSERT_NE(onHoled->lastMeasureObject(), nullptr);
    EXPECT_NEAR(onHoled->lastMeasureObject()->getLength(), 0.0, 1e-4);
}

// The closest approach of two lines: crossing, crossing on the extended
// axis, with the axis reversed, passing each other in 3-D, parallel.
TEST(PipeGeometry, ClosestApproachOfTwoLines)
{
    struct Case {
        const char *name;
        V3 P, u, Q, v;
        int result;
        V3 out;
    } cases[] = {
        {"crossing", V3(0, 5, 0), V3(10, 0, 0), V3(5, 0, 0), V3(0, 10, 0), 0, V3(5, 5, 0)},
        {"on the extended axis", V3(0, 5, 0), V3(10, 0, 0), V3(20, 0, 0), V3(0, 2, 0), 0, V3(20, 5, 0)},
        {"axis reversed", V3(0, 5, 0), V3(10, 0, 0), V3(5, 10, 0), V3(0, -10, 0), 0, V3(5, 5, 0)},
        {"passing", V3(0, 0, 0), V3(1, 0, 0), V3(0, 0, 2), V3(0, 1, 0), 1, V3(0, 0, 1)},
        {"parallel", V3(0, 0, 0), V3(1, 1, 0), V3(0, 3, 0), V3(-2, -2, 0), 2, V3(7, 7, 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V3 out(7, 7, 7);
        EXPECT_EQ(SelectPipeHandler::closestApproach(c.P, c.u, c.Q, c.v, out), c.result);
        EXPECT_NEAR(out.x, c.out.x, 1e-9);
        EXPECT_NEAR(out.y, c.out.y, 1e-9);
        EXPECT_NEAR(out.z, c.out.z, 1e-9);
    }
}

// The pipe's parallelogram: the axis carried to both ends of the cross
// line; drawn right to left it has the same shape; cut at the grid; none
// for parallel lines.
TEST(PipeGeometry, SelectionCornersFromTheTwoLines)
{
    std::array<QPoint, 4> c;
    ASSERT_TRUE(SelectPipeHandler::pipeCorners({10, 20}, {10, 60}, {4, 40}, {16, 40}, 100, 100, c));
    EXPECT_EQ(c, (std::array<QPoint, 4>{QPoint(4, 20), QPoint(4, 60), QPoint(16, 60), QPoint(16, 20)}));
    ASSERT_TRUE(SelectPipeHandler::pipeCorners({10, 60}, {10, 20}, {4, 40}, {16, 40}, 100, 100, c));
    EXPECT_EQ(c, (std::array<QPoint, 4>{QPoint(4, 60), QPoint(4, 20), QPoint(16, 20), QPoint(16, 60)}));
    // a cross line beyond the axis segment meets its extension
    ASSERT_TRUE(SelectPipeHandler::pipeCorners({10, 20}, {10, 60}, {4, 80}, {16, 80}, 100, 100, c));
    EXPECT_EQ(c, (std::array<QPoint, 4>{QPoint(4, 20), QPoint(4, 60), QPoint(16, 60), QPoint(16, 20)}));
    ASSERT_TRUE(SelectPipeHandler::pipeCorners({2, 5}, {2, 95}, {-6, 50}, {30, 50}, 20, 90, c));
    EXPECT_EQ(c, (std::array<QPoint, 4>{QPoint(0, 5), QPoint(0, 89), QPoint(19, 89), QPoint(19, 5)}));
    EXPECT_FALSE(SelectPipeHandler::pipeCorners({10, 20}, {10, 60}, {20, 20}, {20, 30}, 100, 100, c));
}

// A pipe scanned 4 m ahead: the axis line along it, the cross line from
// edge to edge; the tool selects the pipe, fits it (radius and axis within a
// millimetre and a degree), adds it to the scan, opens its dialog and is
// ready for the next pipe. A cross line parallel to the axis is refused
// with error 26 and the axis line stays.
TEST_F(LineToolsTest, PipeFitOnAScannedCylinder)
{
    const V3 axisPoint(4, 0, 0), axis(0, 0, 1);
    const double radius = 0.3;
    // Shaded by the angle of incidence, so the picture shows the pipe.
    SmartPtr<PtSetObject> scan = makeScan(u"Pipe", frontGrid(), [&](const V3 &dir) {
        if (auto h = zytest::hitCylinder(dir, axisPoint, axis, radius)) {
            V3 n = dir * h->distance - axisPoint;
            n = n - axis * n.dot(axis);
            n.normalize();
            h->intensity = std::uint16_t(8000 + 50000 * std::fabs(n.dot(dir)));
            return h;
        }
        auto wall = zytest::hitPlane(dir, V3(1, 0, 0), 8);
        if (wall)
            wall->intensity = 3000;
        return wall;
    });
    Driver d = open(scan);
    auto tool = push<SelectPipeHandler>(d);
    EXPECT_EQ(tool->getId(), BaseWindowDef::ModeSelectPipe);
    EXPECT_EQ(StatusText::current().toQString(), QStringLiteral("Pipe Fit: Draw line along pipe axis"));
    // The pipe spans columns of about +-4.3 degrees around the middle (60).
    d.click({60, 15});
    d.click({60, 85});
    EXPECT_EQ(tool->numStoredLines(), 1);
    EXPECT_EQ(StatusText::current().toQString(), QStringLiteral("Pipe Fit: Draw line to indicate circumference of pipe"));
    // parallel: refused
    d.click({55, 20});
    d.click({55, 80});
    EXPECT_EQ(tool->numStoredLines(), 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], 26);
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(tool->lastPipe(), nullptr);

    // Dragging adds no points.
    d.send(QEvent::MouseButtonPress, {51, 50}, Qt::LeftButton, Qt::LeftButton);
    d.move({53, 50}, Qt::LeftButton);
    d.move({56, 50}, Qt::LeftButton);
    d.send(QEvent::MouseButtonRelease, {52, 50}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tool->getPoints().size(), 1u);
    {
        AllocMain lock(ctx.get());
        ctx->setModified(false);
    }
    d.click({69, 50});
    ASSERT_NE(tool->lastPipe(), nullptr);
    Pipe *pipe = tool->lastPipe();
    EXPECT_TRUE(ctx->isModified()) << "the fitted pipe is a change of the workspace";
    EXPECT_EQ(pipe->getParent(), scan.get());
    EXPECT_NEAR(pipe->getRadius(), radius, 0.001);
    EXPECT_LT(std::acos(std::min(1.0, std::fabs(pipe->getAxis().dot(axis)))), 1 * kDeg);
    const V3 w = pipe->getPosition() - axisPoint;
    EXPECT_LT((w - axis * w.dot(axis)).length(), 0.002);
    auto *sel = dynamic_cast<PolySelection *>(current().get());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->getPolygon().size(), 4u);
    EXPECT_TRUE(sel->isInside(60, 50));
    EXPECT_EQ(tool->numStoredLines(), 0);
    EXPECT_EQ(StatusText::current().toQString(), QStringLiteral("Pipe Fit: Draw line along pipe axis"));
    // The fit's dialog is open on the pipe's fit.
    DlgPipeFitProperties *dlg = nullptr;
    for (DlgBase *b : DlgBase::instances())
        if (auto *p = qobject_cast<DlgPipeFitProperties *>(b))
            dlg = p;
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->getObject(), PipeFitSVD::getActiveIn(pipe));
    EXPECT_EQ(dlg->text(DlgPipeFitProperties::IdRadius),
              QStringLiteral("%1 m").arg(pipe->getRadius(), 0, 'f', 4));

    // The screenshot of the manual: the fitted pipe's selection, and its
    // dialog (a window of its own) put beside it.
    d.view->zoomAt(QPointF(60, 50), 4.0);
    QCoreApplication::processEvents();
    QImage shot = frame->grab().toImage();
    {
        QPainter p(&shot);
        p.drawPixmap(shot.width() - dlg->width() - 16, 110, dlg->grab());
    }
    EXPECT_TRUE(shot.save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-pipe-fit.png")));
    dlg->closeDialog();
}

namespace {

// The wall with a bright square over columns and rows 40 to 59.
zytest::Scene brightSquare(const zytest::ScanGrid &g)
{
    return [g](const V3 &d) {
        std::optional<zytest::Hit> h = zytest::hitPlane(d, V3(1, 0, 0), 5);
        const auto c = std::lround(g.colOf(d)), r = std::lround(g.rowOf(d));
        if (h)
            h->intensity = c >= 40 && c < 60 && r >= 40 && r < 60 ? 60000 : 5000;
        return h;
    };
}

} // namespace

// The polygon-edge tool on a bright square: a click snaps onto the border
// within a pixel, moving along the border traces it, a click takes the
// traced path, moving back takes it back; the menu switches snapping off
// (clicks then stay where they are) and cancels; a finished polygon's
// successor gets a new mark grid.
TEST_F(LineToolsTest, PolygonEdgeSnapsToAndTracesTheSquaresBorder)
{
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Square", g, brightSquare(g));
    Driver d = open(scan);
    auto tool = push<SelectPolyEdgeHandler>(d);
    EXPECT_EQ(tool->getId(), BaseWindowDef::ModeSelectPolygonEdge2d);
    EXPECT_TRUE(tool->hasMarkGrid());

    d.click({35, 50});
    ASSERT_EQ(tool->getAcceptedPoints().size(), 1u);
    const ShortPoint2d snapped = tool->getAcceptedPoints()[0];
    EXPECT_NEAR(snapped.x, 39.5, 1.0);
    EXPECT_EQ(snapped.y, 50);

    // Down along the left border: traced, shown as part of the polygon.
    d.move({40, 56});
    ASSERT_GE(tool->getPendingEdge().size(), 6u);
    for (const EdgePoint &e : tool->getPendingEdge())
        EXPECT_NEAR(e.pos.x(), 39.5, 1.0);
    EXPECT_EQ(tool->getPoints().size(), 1 + tool->getPendingEdge().size());
    const size_t traced = tool->getPendingEdge().size();
    // Back up: the path behind the cursor goes.
    d.move({40, 52});
    EXPECT_LT(tool->getPendingEdge().size(), traced);
    d.move({40, 56});
    d.click({40, 56});
    EXPECT_TRUE(tool->getPendingEdge().empty());
    EXPECT_GE(tool->getAcceptedPoints().size(), 7u);

    // Snapping off from the menu: the release that opened it adds nothing,
    // clicks stay where they are.
    SelectPolyEdgeHandler::menuRunner() = [](QMenu &menu, QPoint) {
        for (QAction *a : menu.actions())
            if (a->data().toInt() == SelectPolyEdgeHandler::IdSnap) {
                EXPECT_TRUE(a->isChecked());
                a->trigger();
            }
    };
    const size_t before = tool->getAcceptedPoints().size();
    d.rightClick({50, 70});
    EXPECT_FALSE(tool->isFollowingEdges());
    EXPECT_FALSE(tool->isSnappingClicks());
    d.click({58, 70});
    ASSERT_EQ(tool->getAcceptedPoints().size(), before + 1);
    EXPECT_EQ(tool->getAcceptedPoints().back(), (ShortPoint2d{58, 70}));
    d.move({62, 50});
    EXPECT_TRUE(tool->getPendingEdge().empty());

    d.key(Qt::Key_Return);
    auto *poly = dynamic_cast<PolySelection *>(current().get());
    ASSERT_NE(poly, nullptr);
    EXPECT_TRUE(poly->isInside(45, 60));
    EXPECT_FALSE(tool->hasMarkGrid());
    // The next polygon has a grid again.
    d.click({10, 10});
    EXPECT_TRUE(tool->hasMarkGrid());

    // Cancel from the menu.
    SelectPolyEdgeHandler::menuRunner() = [](QMenu &menu, QPoint) {
        for (QAction *a : menu.actions())
            if (a->data().toInt() == SelectPolyEdgeHandler::IdCancel)
                a->trigger();
    };
    d.rightClick({10, 10});
    EXPECT_EQ(tool->getSelection(), nullptr);
    EXPECT_TRUE(tool->getPoints().empty());
    SelectPolyEdgeHandler::menuRunner() = [](QMenu &menu, QPoint pos) { menu.exec(pos); };

    // The command routing: update marks the menu entry, extra data does
    // nothing, other ids are not taken.
    QAction probe;
    probe.setCheckable(true);
    probe.setChecked(true);
    EXPECT_TRUE(tool->OnCmdMsg(SelectPolyEdgeHandler::IdSnap, EventHandler::CmdUpdate, &probe));
    EXPECT_FALSE(probe.isChecked());
    int extra = 0;
    EXPECT_TRUE(tool->OnCmdMsg(SelectPolyEdgeHandler::IdSnap, EventHandler::CmdExecute, &extra));
    EXPECT_FALSE(tool->isFollowingEdges());
    EXPECT_FALSE(tool->OnCmdMsg(45168, EventHandler::CmdExecute, nullptr));
}

// Taking back a traced path: with the cursor ahead of the last three points
// along their direction nothing goes; behind them, the points up to the
// last run of three it is ahead of stay; a run that starts the path, or
// none, takes back everything (it is traced anew). Shorter paths count
// runs of their length.
TEST(PolygonEdgeRules, RetractKeepsThePathUpToWhereTheCursorIs)
{
    // A path down the column x = 10 from y = 1, each point's direction down.
    auto path = [](int n) {
        std::vector<EdgePoint> p;
        for (int i = 1; i <= n; ++i)
            p.push_back({QPoint(10, i), QPointF(0, 1), 1});
        return p;
    };
    struct Case {
        int n;
        QPoint cursor;
        int keep;
    } cases[] = {
        {10, {10, 12}, 10}, // ahead of the end: all stay
        {10, {10, 10}, 10}, // on the last point (product 0 counts as ahead)
        {10, {10, 7}, 7},   // ahead of points 5 to 7 (indices 4-6): keep 7
        {10, {10, 4}, 4},
        {10, {10, 3}, 0},   // the run of three starts the path
        {10, {10, 0}, 0},   // behind everything
        {2, {10, 3}, 0},    // a two-point path: its run of two starts it, so it is traced anew
        {2, {10, 1}, 0},
        {0, {10, 1}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelectPolyEdgeHandler::keepCountBehind(path(c.n), c.cursor), c.keep)
            << c.n << " at " << c.cursor.y();
}

// The probes on the way from the last point to the cursor: none within about
// a pixel; one a pixel up to 20 pixels, then every (distance / 20)th pixel.
TEST(PolygonEdgeRules, FallbackProbesOnTheWayToTheCursor)
{
    using SP = SelectPolyEdgeHandler;
    EXPECT_TRUE(SP::fallbackProbes({5, 5}, {6, 6}).empty());
    EXPECT_TRUE(SP::fallbackProbes({5, 5}, {5, 5}).empty());
    EXPECT_EQ(SP::fallbackProbes({5, 5}, {7, 5}), (std::vector<QPoint>{{5, 5}, {6, 5}}));
    QPointF dir;
    EXPECT_EQ(SP::fallbackProbes({0, 0}, {4, -2}, &dir), (std::vector<QPoint>{{0, 0}, {1, -1}, {2, -1}, {3, -2}}));
    EXPECT_EQ(dir, QPointF(1, -0.5));
    const std::vector<QPoint> far = SP::fallbackProbes({0, 0}, {0, 100});
    ASSERT_EQ(far.size(), 20u);
    EXPECT_EQ(far[1], QPoint(0, 5));
    EXPECT_EQ(far.back(), QPoint(0, 95));
}

// The 2-D selection commands in a scan view: the check mark follows the
// tool on top, executing one replaces the tools above the view's bottom
// handler; without a workspace model they are disabled. Asked from a worker
// thread the command answers at once, logs one line and the tool changes
// later on the user-interface thread.
TEST_F(LineToolsTest, SelectionCommandsPushTheirToolsAndMarkIt)
{
    SmartPtr<PtSetObject> scan = wallScan();
    Driver d = open(scan);
    UIDispatcher &disp = UIDispatcher::the();
    Command *rect = disp.getCommand(String(u"View2d:SelectRectangle"));
    Command *poly = disp.getCommand(String(u"View2d:SelectPolygon"));
    Command *line = disp.getCommand(String(u"View2d:SelectLine"));
    ASSERT_TRUE(rect && poly && line && disp.getCommand(String(u"View2d:SelectCircle")) &&
                disp.getCommand(String(u"View2d:SelectEllipse")));
    EXPECT_TRUE(rect->getCommandInputDescription()->hasInputKind(36));
    EXPECT_TRUE(rect->getCommandInputDescription()->hasInputKind(44));
    auto state = [&](ModelContext *model) {
        SmartPtr<StateContext> s(new StateContext(model));
        s->setViewers(d.view);
        return s;
    };
    const size_t bottom = d.view->getEventHandlerStack()->size();
    EXPECT_EQ(rect->evaluated(state(ctx.get()).get()).accessibility, Enabled);
    EXPECT_EQ(rect->evaluated(state(ctx.get()).get()).switchability, CheckOff);
    EXPECT_EQ(rect->evaluated(state(nullptr).get()).accessibility, Disabled);
    EXPECT_EQ(rect->evaluated(state(nullptr).get()).switchability, CheckOff);

    EXPECT_EQ(rect->execute(state(ctx.get()).get()), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<SelectRectHandler>(d.view->getTopInputMode()));
    EXPECT_EQ(rect->evaluated(state(ctx.get()).get()).switchability, CheckOn);
    line->execute(state(ctx.get()).get());
    EXPECT_EQ(d.view->getTopInputModeId(), BaseWindowDef::ModeSelectLine2d);
    EXPECT_EQ(d.view->getEventHandlerStack()->size(), bottom + 1);
    EXPECT_EQ(rect->evaluated(state(ctx.get()).get()).switchability, CheckOff);
    EXPECT_EQ(line->evaluated(state(ctx.get()).get()).switchability, CheckOn);

    zytest::LogLines log(QStringLiteral("App3dView"));
    SmartPtr<StateContext> s = state(ctx.get());
    bool gotNothing = false;
    std::thread worker([&] { gotNothing = !poly->execute(s.get()); });
    worker.join();
    EXPECT_TRUE(gotNothing);
    EXPECT_EQ(d.view->getTopInputModeId(), BaseWindowDef::ModeSelectLine2d);
    ASSERT_TRUE(suiteapp::waitFor([&] { return d.view->getTopInputModeId() == BaseWindowDef::ModeSelectPolygon; }));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Adding Functor ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" to UI queue.")));
}

namespace {

// A handler for any viewer, for the scan-based rule.
struct ScanProbe : EventHandler {
    explicit ScanProbe(int id) : EventHandler(id) {}
    static bool staticIsViewerSupported(const BaseViewer *v) { return v != nullptr; }
    bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
};

} // namespace

// A scan-based mode needs the viewer's scan loaded.
TEST_F(LineToolsTest, ScanBasedModesNeedTheScanLoaded)
{
    SmartPtr<PtSetObject> scan = wallScan();
    Driver d = open(scan);
    Commands::ScanBasedHandlerCommand<ScanProbe, BaseWindowDef::ModeIdentifyObjects, 0> probe(
        String(u"Test:ScanBasedProbe"));
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(d.view);
    EXPECT_EQ(probe.evaluated(state.get()).accessibility, Enabled);
    probe.execute(state.get());
    EXPECT_EQ(d.view->getTopInputModeId(), BaseWindowDef::ModeIdentifyObjects);
    EXPECT_EQ(probe.evaluated(state.get()).switchability, CheckOn);
    SmartPtr<PointSet> kept(scan->getPointSet());
    scan->getScanDataInterf()->setPointSet(nullptr);
    EXPECT_EQ(probe.evaluated(state.get()).accessibility, Disabled);
    scan->getScanDataInterf()->setPointSet(kept.get());
}

namespace {

// Two targets 4 m ahead in front of the wall, 0.2 m in radius.
const V3 kSphere1(4.0, -0.5, 0.1), kSphere2(4.0, 0.6, -0.2);
constexpr double kSphereRadius = 0.2;

zytest::Scene targetsBeforeWall()
{
    return [](const V3 &d) -> std::optional<zytest::Hit> {
        for (const V3 &c : {kSphere1, kSphere2})
            if (auto h = zytest::hitSphere(d, c, kSphereRadius))
                return h;
        return zytest::hitPlane(d, V3(1, 0, 0), 5);
    };
}

// The cells of a scan nearer than `range` metres around a cell, as the
// workspace's current point selection.
void selectNearCells(ModelContext *ctx, PtSetObject *scan, QPoint around, double range)
{
    AllocMain lock(ctx);
    PointSet *points = scan->getPointSet();
    SmartPtr<CellSetSelection> sel(new CellSetSelection(scan->getScanDataInterf(), points->sizeCols(), points->sizeRows()));
    for (int c = std::max(0, around.x() - 15); c <= std::min(points->sizeCols() - 1, around.x() + 15); ++c)
        for (int r = std::max(0, around.y() - 15); r <= std::min(points->sizeRows() - 1, around.y() + 15); ++r)
            if (points->isPoint(c, r)) {
                const ScanPt p = points->getScanPt(c, r);
                if (std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) < range)
                    sel->add(c, r);
            }
    ctx->setMemberObject(String(u"PointSelection2d"), sel.get());
}

QPointF cellOf(const zytest::ScanGrid &g, V3 p)
{
    p.normalize();
    return {std::round(g.colOf(p)), std::round(g.rowOf(p))};
}

} // namespace

// Ctrl+Shift+S in a scan view fits a sphere to the current point selection
// and puts it under the selection's scan; a selection on the flat wall gives
// no sphere and the workspace reports why; without a selection nothing
// happens.
TEST_F(LineToolsTest, CtrlShiftSFitsASphereToTheSelectedPoints)
{
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Targets", g, targetsBeforeWall());
    Driver d = open(scan);
    std::set<int> held{KeyState::Control, KeyState::Shift};
    KeyStateScope keys([&](int k) { return held.count(k) > 0; });

    ctx->setModified(false);
    d.key(Qt::Key_S);
    EXPECT_TRUE(childrenOf<Sphere>(scan.get()).empty()) << "no selection";
    EXPECT_FALSE(ctx->isModified());

    const QPointF c1 = cellOf(g, kSphere1);
    selectNearCells(ctx.get(), scan.get(), c1.toPoint(), 4.5);
    d.key(Qt::Key_S);
    std::vector<Sphere *> spheres = childrenOf<Sphere>(scan.get());
    ASSERT_EQ(spheres.size(), 1u);
    EXPECT_TRUE(ctx->isModified()) << "the sphere is the workspace's";
    EXPECT_LT((spheres[0]->getCentre() - kSphere1).length(), 1e-3);
    EXPECT_NEAR(spheres[0]->getRadius(), kSphereRadius, 1e-3);
    EXPECT_TRUE(reported.empty());

    // Ctrl+S alone is no sphere fit.
    held = {KeyState::Control};
    d.key(Qt::Key_S);
    EXPECT_EQ(childrenOf<Sphere>(scan.get()).size(), 1u);

    held = {KeyState::Control, KeyState::Shift};
    {
        AllocMain lock(ctx.get());
        ctx->setMemberObject(String(u"PointSelection2d"), new RectSelection(scan->getScanDataInterf(), 2, 2, 12, 12));
    }
    d.key(Qt::Key_S);
    EXPECT_EQ(childrenOf<Sphere>(scan.get()).size(), 1u);
    EXPECT_EQ(reported, std::vector<int>{26});

    // Ctrl and Shift let go before the view got to the release of S (a
    // quick hand): the keys the release was made with count.
    held.clear();
    selectNearCells(ctx.get(), scan.get(), cellOf(g, kSphere2).toPoint(), 4.5);
    d.key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(childrenOf<Sphere>(scan.get()).size(), 2u);
}

// Ctrl+R removes the points of the current selection that lie at jumps of
// more than 30 mm (the outline of the targets against the wall) and nothing
// else; the scan's picture is painted anew.
TEST_F(LineToolsTest, CtrlRRemovesTheJumpPointsOfTheSelection)
{
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Targets", g, targetsBeforeWall());
    Driver d = open(scan);
    PointSet *points = scan->getPointSet();
    const int cols = points->sizeCols(), rows = points->sizeRows();
    auto range = [&](int c, int r) {
        const ScanPt p = points->getScanPt(c, r);
        return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    };
    const std::vector<std::vector<char>> empty(static_cast<size_t>(cols), std::vector<char>(static_cast<size_t>(rows), 0));
    std::vector<std::vector<char>> before = empty, edge = empty;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            before[size_t(c)][size_t(r)] = points->isPoint(c, r);
            for (auto [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nc = c + dc, nr = r + dr;
                if (nc >= 0 && nr >= 0 && nc < cols && nr < rows && points->isPoint(c, r) && points->isPoint(nc, nr) &&
                    std::fabs(range(c, r) - range(nc, nr)) > 0.030)
                    edge[size_t(c)][size_t(r)] = 1;
            }
        }
    // The left half, with the first target's outline.
    {
        AllocMain lock(ctx.get());
        ctx->setMemberObject(String(u"PointSelection2d"), new RectSelection(scan->getScanDataInterf(), 0, 0, 60, rows));
    }
    const QImage pictureBefore = d.view->shownImage();
    std::set<int> held{KeyState::Control};
    KeyStateScope keys([&](int k) { return held.count(k) > 0; });
    d.key(Qt::Key_R);
    int removed = 0, edgesOutside = 0;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const bool gone = edge[size_t(c)][size_t(r)] && c < 60;
            removed += gone;
            edgesOutside += edge[size_t(c)][size_t(r)] && c >= 60;
            EXPECT_EQ(points->isPoint(c, r), before[size_t(c)][size_t(r)] && !gone) << c << "," << r;
        }
    EXPECT_GT(removed, 20);
    EXPECT_GT(edgesOutside, 20) << "the second target keeps its outline";
    EXPECT_NE(d.view->shownImage(), pictureBefore);
}

// "View2d:MeasureObjects" puts the object measuring tool on the view: two
// clicks on objects give a measure object of the workspace, between the
// spheres' centres, or perpendicular to a plane; a right click forgets the
// first object. The tool stays for the next pair.
TEST_F(LineToolsTest, MeasureObjectsBetweenSpheresAndToAPlane)
{
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Targets", g, targetsBeforeWall());
    SmartPtr<Sphere> s1(new Sphere), s2(new Sphere);
    SmartPtr<Plane> wall(new Plane);
    {
        AllocMain lock(ctx.get());
        s1->set(kSphere1, kSphereRadius);
        s2->set(kSphere2, kSphereRadius);
        const double o[3] = {5, 0.3, 0}, n[3] = {-1, 0, 0};
        wall->set(o, n);
        for (Object *o2 : {static_cast<Object *>(s1.get()), static_cast<Object *>(s2.get()), static_cast<Object *>(wall.get())})
            scan->addChild(o2, Object::MakeNameUnique);
    }
    Driver d = open(scan);
    Command *measure = UIDispatcher::the().getCommand(String(u"View2d:MeasureObjects"));
    ASSERT_NE(measure, nullptr);
    SmartPtr<StateContext> s(new StateContext(ctx.get()));
    s->setViewers(d.view);
    EXPECT_TRUE(measure->evaluateAndExecute(s.get()));
    auto tool = std::dynamic_pointer_cast<MeasureObjectHandler>(d.view->getTopInputMode());
    ASSERT_TRUE(tool);
    EXPECT_EQ(measure->evaluated(s.get()).switchability, CheckOn);
    EXPECT_EQ(StatusText::current().toQString(), QStringLiteral("Click on the first object to measure from."));

    d.click(cellOf(g, kSphere1));
    EXPECT_EQ(tool->firstObject(), s1.get());
    d.click(cellOf(g, kSphere2));
    auto *m = classCast<MeasureObject>(tool->lastResult());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getParent(), root);
    EXPECT_EQ(m->getKind(), MeasureObject::BetweenObjects);
    EXPECT_NEAR(m->getLength(), (kSphere1 - kSphere2).length(), 1e-9);
    EXPECT_EQ(tool->firstObject(), nullptr);
    EXPECT_TRUE(ctx->isModified());

    // A click on the wall's picture where no object is: nothing.
    d.click({5, 5});
    EXPECT_EQ(tool->firstObject(), nullptr);
    // A right click forgets the first object.
    d.click(cellOf(g, kSphere2));
    EXPECT_EQ(tool->firstObject(), s2.get());
    d.rightClick({5, 5});
    EXPECT_EQ(tool->firstObject(), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<MeasureObjectHandler>(d.view->getTopInputMode()));

    // The second sphere to the wall: perpendicular, 1 m.
    d.click(cellOf(g, kSphere2));
    d.click(cellOf(g, V3(5, 0.3, 0)));
    m = classCast<MeasureObject>(tool->lastResult());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getKind(), MeasureObject::PlaneDistance);
    EXPECT_NEAR(m->getLength(), 1.0, 1e-9);
    ASSERT_EQ(m->getPoints().size(), 2u);
    EXPECT_NEAR(m->getPoints()[1].x, 5.0, 1e-9);
}

// "View:InteractiveShotdirection" clears every tool and puts the shot tool
// on top (checked while there); two spheres clicked in turn give a
// trajectory from the first toward the second in "Shot Trajectories"; other
// objects are not picked. Asked from another thread it runs later on the
// user-interface thread.
TEST_F(LineToolsTest, ShotDirectionFromTwoSpheres)
{
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Targets", g, targetsBeforeWall());
    SmartPtr<Sphere> s1(new Sphere), s2(new Sphere);
    SmartPtr<Text2d> label(new Text2d(String(u"Label")));
    {
        AllocMain lock(ctx.get());
        s1->set(kSphere1, kSphereRadius);
        s2->set(kSphere2, kSphereRadius);
        label->setPosition(V3(5, 0, 0.5));
        scan->addChild(s1.get(), Object::MakeNameUnique);
        scan->addChild(s2.get(), Object::MakeNameUnique);
        scan->addChild(label.get());
    }
    Driver d = open(scan);
    Command *shot = UIDispatcher::the().getCommand(String(u"View:InteractiveShotdirection"));
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(shot->getCommandInputDescription()->hasInputKind(44));
    EXPECT_TRUE(shot->getCommandInputDescription()->hasInputKind(36));
    SmartPtr<StateContext> s(new StateContext(ctx.get()));
    s->setViewers(d.view);
    const size_t bottom = d.view->getEventHandlerStack()->size();
    push<SelectRectHandler>(d);
    push<MeasureLineHandler>(d);
    EXPECT_EQ(shot->evaluated(s.get()).switchability, CheckOff);

    zytest::LogLines log(QStringLiteral("AppView"));
    std::thread worker([&] { EXPECT_EQ(shot->execute(s.get()), nullptr); });
    worker.join();
    ASSERT_TRUE(suiteapp::waitFor([&] { return d.view->getTopInputModeId() == ShotdirectionHandler::Mode; }));
    EXPECT_EQ(d.view->getEventHandlerStack()->size(), bottom);
    EXPECT_EQ(shot->evaluated(s.get()).switchability, CheckOn);
    EXPECT_EQ(shot->evaluated(s.get()).accessibility, Enabled);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Adding Functor ")));
    auto tool = std::dynamic_pointer_cast<ShotdirectionHandler>(d.view->getTopInputMode());
    ASSERT_TRUE(tool);
    EXPECT_EQ(StatusText::current().toQString(), QStringLiteral("Click on the sphere near the supposed origin."));

    d.click(cellOf(g, V3(5, 0, 0.5))); // the label: no sphere
    EXPECT_EQ(tool->firstObject(), nullptr);
    d.click(cellOf(g, kSphere1));
    EXPECT_EQ(StatusText::current().toQString(), QStringLiteral("Click on the sphere in shot direction."));
    d.click(cellOf(g, kSphere1)); // the same sphere again: still waiting
    EXPECT_EQ(tool->lastResult(), nullptr);
    d.click(cellOf(g, kSphere2));
    auto *line = classCast<Line>(tool->lastResult());
    ASSERT_NE(line, nullptr);
    Object *folder = line->getParent();
    ASSERT_TRUE(folder && classCast<Folder>(folder));
    EXPECT_EQ(folder->getName().toQString(), QStringLiteral("Shot Trajectories"));
    EXPECT_EQ(folder->getParent(), root);
    EXPECT_LT((line->getStart() - kSphere1).length(), 1e-9);
    EXPECT_LT((line->getEnd() - kSphere2).length(), 1e-9);

    // A second trajectory goes to the same folder.
    d.click(cellOf(g, kSphere2));
    d.click(cellOf(g, kSphere1));
    ASSERT_NE(tool->lastResult(), line);
    EXPECT_EQ(tool->lastResult()->getParent(), folder);
    EXPECT_EQ(folder->numChildren(), 2);

    SmartPtr<StateContext> noModel(new StateContext(nullptr));
    noModel->setViewers(d.view);
    EXPECT_EQ(shot->evaluated(noModel.get()).accessibility, Disabled);
}

// "View2d:AnalyseDistance" is enabled while the selected points are there
// for this thread and opens the distances of the selection, modeless.
TEST_F(LineToolsTest, AnalyseDistanceShowsTheDistancesOfTheSelection)
{
    const zytest::ScanGrid g = frontGrid();
    SmartPtr<PtSetObject> scan = makeScan(u"Targets", g, targetsBeforeWall());
    Driver d = open(scan);
    Command *analyse = UIDispatcher::the().getCommand(String(u"View2d:AnalyseDistance"));
    ASSERT_NE(analyse, nullptr);
    SmartPtr<StateContext> s(new StateContext(ctx.get()));
    s->setViewers(d.view);
    EXPECT_EQ(analyse->evaluated(s.get()).accessibility, Disabled) << "no selection";
    {
        AllocMain lock(ctx.get());
        // Two cells of the wall on the middle row, left and right of the targets.
        SmartPtr<CellSetSelection> sel(new CellSetSelection(scan->getScanDataInterf(), g.cols, g.rows));
        sel->add(0, 50);
        sel->add(120, 50);
        sel->add(60, 50);
        ctx->setMemberObject(String(u"PointSelection2d"), sel.get());
    }
    EXPECT_EQ(analyse->evaluated(s.get()).accessibility, Enabled);
    // Another thread loading the points: disabled until it is done.
    std::promise<void> loading, done;
    std::thread loader([&] {
        scan->getPointSet()->setLoading(true);
        loading.set_value();
        done.get_future().wait();
        scan->getPointSet()->setLoading(false);
    });
    loading.get_future().wait();
    EXPECT_EQ(analyse->evaluated(s.get()).accessibility, Disabled);
    done.set_value();
    loader.join();
    EXPECT_EQ(analyse->evaluated(s.get()).accessibility, Enabled);

    const size_t open = DlgBase::instances().size();
    EXPECT_TRUE(analyse->evaluateAndExecute(s.get()));
    ASSERT_EQ(DlgBase::instances().size(), open + 1);
    auto *dlg = dynamic_cast<DlgCalibDistance *>(DlgBase::instances().back());
    ASSERT_NE(dlg, nullptr);
    const DlgCalibDistance::Statistics &st = dlg->getStatistics();
    EXPECT_EQ(st.count, 3);
    const double edge = 5 / std::cos(24 * kDeg);
    EXPECT_NEAR(st.min, 5.0, 1e-4);
    EXPECT_NEAR(st.max, edge, 1e-4);
    EXPECT_NEAR(st.mean, (5.0 + 2 * edge) / 3, 1e-4);
    EXPECT_EQ(dlg->text(DlgCalibDistance::IdCount), QStringLiteral("3"));
    // A reference distance typed in gives the mean's offset from it; a text
    // that is no distance gives none.
    auto *reference = dlg->item<QLineEdit>(DlgCalibDistance::IdReference);
    auto *offset = dlg->item<QLineEdit>(DlgCalibDistance::IdOffset);
    ASSERT_TRUE(reference && offset);
    reference->setText(QLocale().toString(5.2));
    EXPECT_EQ(offset->text(), QStringLiteral("%1 mm").arg((st.mean - 5.2) * 1000, 0, 'f', 2));
    reference->setText(QStringLiteral("five"));
    EXPECT_EQ(offset->text(), QString());
    dlg->closeDialog();
    QCoreApplication::processEvents();
    EXPECT_EQ(DlgBase::instances().size(), open);
}
