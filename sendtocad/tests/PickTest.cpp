// The arithmetic of a pick, the mark over a picked pixel, and the pick mode
// on a handler stack in a scan view (without a CAD link).
#include "CadTestSupport.h"

#include <pick/SendToHarvoHandler.h>
#include <pick/SendToHarvoPick.h>

#include <zylib/model/Transform.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>

#include <zybase/Module.h>

#include <QColor>
#include <QImage>
#include <QPainter>

using namespace cadtest;
using Zy::PickResult;

namespace {

bool isMagenta(const QImage &img, int x, int y)
{
    return img.pixel(x, y) == qRgb(255, 0, 255);
}

Zy::InputEvent mouse(Zy::InputEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    Zy::InputEvent e;
    e.type = type;
    e.button = button;
    e.pos = pos;
    return e;
}

// A left click at a window point through the stack, as a view delivers it.
bool click(Zy::EventHandlerStack &stack, TestScanView &view, QPoint pos)
{
    const bool pressed = stack.dispatch(view, mouse(Zy::InputEvent::Press, Qt::LeftButton, pos));
    const bool released = stack.dispatch(view, mouse(Zy::InputEvent::Release, Qt::LeftButton, pos));
    return pressed && released;
}

// A handler that takes nothing (a temporary tool over the pick mode).
struct Passive : Zy::EventHandler {
    Passive() : EventHandler(9) {}
    bool handleEvent(Zy::EventTarget &, const Zy::InputEvent &) override { return false; }
};

} // namespace

TEST(PickMaths, WindowToImageBoundsAndMeasurement)
{
    struct Row {
        QPointF window;
        QPointF scroll;
        double zoom;
        QPoint pixel;
    } rows[] = {
        {{0, 0}, {0, 0}, 4.0, {0, 0}},     {{3.9, 7.99}, {0, 0}, 4.0, {0, 1}},
        {{4, 8}, {0, 0}, 4.0, {1, 2}},     {{1, 1}, {8, 4}, 4.0, {2, 1}},
        {{-0.5, 2}, {0, 0}, 4.0, {-1, 0}}, {{5, 5}, {0, 0}, 0.5, {10, 10}},
        {{5, 5}, {0, 0}, 0.0, {-1, -1}},   // no zoom: nowhere
    };
    for (const Row &r : rows)
        EXPECT_EQ(Zy::pickWindowToImage(r.window, r.scroll, r.zoom), r.pixel) << r.window.x() << "," << r.window.y();

    struct Bounds {
        QPoint pixel;
        bool inside;
    } bounds[] = {{{0, 0}, true}, {{9, 4}, true}, {{10, 0}, false}, {{0, 5}, false}, {{-1, 2}, false}, {{2, -1}, false}};
    for (const Bounds &b : bounds)
        EXPECT_EQ(Zy::pickInBounds(b.pixel, 10, 5), b.inside) << b.pixel.x() << "," << b.pixel.y();

    EXPECT_FALSE(Zy::isMeasuredPoint({0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(Zy::isMeasuredPoint({-0.0f, 0.0f, -0.0f}));
    EXPECT_TRUE(Zy::isMeasuredPoint({0.0f, 0.0f, 1e-30f}));
    EXPECT_TRUE(Zy::isMeasuredPoint({-2.0f, 0.0f, 0.0f}));
}

TEST(PickMaths, RowVectorTransformOfTheScanThenItsParents)
{
    // T turns by 90 degrees about z and shifts; M adds (1, 2, 3).
    const Zy::Mat4d<double> t = turnAndShift(10, 20, 30);
    Zy::Mat4d<double> m = Zy::Mat4d<double>::identity();
    m.at(3, 0) = 1;
    m.at(3, 1) = 2;
    m.at(3, 2) = 3;
    const Zy::Mat4d<double> r = Zy::pickGlobalTrafo(t, m);
    // The scan's transformation applies first: (x, y, z) -> (-y + 10, x + 20, z + 30) -> + (1, 2, 3).
    const Zy::Vec3d<double> q = Zy::pickTransform(r, {2.0, 5.0, 7.0});
    EXPECT_EQ(q, Zy::Vec3d<double>(-5.0 + 11.0, 2.0 + 22.0, 7.0 + 33.0));
    // M first would be another point: the order matters.
    EXPECT_NE(Zy::pickTransform(Zy::pickGlobalTrafo(m, t), {2.0, 5.0, 7.0}), q);
}

TEST(PickMaths, ScanPointInWorkspaceCoordinatesAndTheExportUnit)
{
    // Scan (turned, shifted) in a folder (shifted) in a folder (turned, shifted).
    Zy::SmartPtr<Zy::Transform> outer(new Zy::Transform(Zy::String(u"Project")));
    outer->setTrafoOut(turnAndShift(100, 0, 0));
    Zy::SmartPtr<Zy::Transform> inner(new Zy::Transform(Zy::String(u"Site")));
    inner->setTranslation(1, 2, 3);
    outer->addChild(inner.get());
    Zy::SmartPtr<Zy::PtSetObject> scan = makeScan(6, 5, {{4, 1}});
    scan->setTrafoOut(turnAndShift(10, 20, 30));
    inner->addChild(scan.get());

    // The export unit is the setting of attribute 117.
    int exportUnit = Zy::LengthConverterOnUsage::Metre;
    const auto oldSource = Zy::LengthConverterOnUsage::setUnitSource(
        [&exportUnit](int attribute) { return attribute == 117 ? exportUnit : 0; });
    const Zy::LengthConverterOnUsage lengths(Zy::LengthConverterOnUsage::Export);
    const Zy::LengthConverterOnUsage &metres = lengths;
    // Pixel (2, 3) holds (2.25, 1.5, 1.75): scan -> (8.5, 22.25, 31.75), site -> (9.5, 24.25, 34.75),
    // project -> (75.75, 9.5, 34.75) metres.
    PickResult got = Zy::pickScanPoint(*scan, {2, 3}, lengths);
    ASSERT_EQ(got.outcome, PickResult::Picked);
    EXPECT_EQ(got.point, Zy::Vec3d<double>(75.75, 9.5, 34.75));
    exportUnit = Zy::LengthConverterOnUsage::Foot;
    got = Zy::pickScanPoint(*scan, {2, 3}, lengths);
    ASSERT_EQ(got.outcome, PickResult::Picked);
    EXPECT_DOUBLE_EQ(got.point.x, 248.523622);
    EXPECT_DOUBLE_EQ(got.point.y, 31.167979);
    EXPECT_DOUBLE_EQ(got.point.z, 114.009186);

    struct Row {
        QPoint pixel;
        PickResult::Outcome outcome;
    } rows[] = {
        {{0, 0}, PickResult::Picked},         {{5, 4}, PickResult::Picked},
        {{4, 1}, PickResult::NoMeasurement},  {{6, 0}, PickResult::OutOfBounds},
        {{0, 5}, PickResult::OutOfBounds},    {{-1, 0}, PickResult::OutOfBounds},
        {{0, -1}, PickResult::OutOfBounds},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Zy::pickScanPoint(*scan, r.pixel, metres).outcome, r.outcome) << r.pixel.x() << "," << r.pixel.y();

    Zy::PtSetObject unloaded;
    EXPECT_EQ(Zy::pickScanPoint(unloaded, {0, 0}, metres).outcome, PickResult::NoPoints);
    Zy::LengthConverterOnUsage::setUnitSource(oldSource);
}

TEST(PickMark, GeometryRoundsHalvesAwayFromZero)
{
    struct Row {
        int index, col, row;
        double zoom;
        int left, top, right, bottom;
        const char *label;
    } rows[] = {
        {0, 3, 2, 4.0, 12, 8, 16, 12, "[1]"},
        {1, 1, 1, 2.5, 3, 3, 5, 5, "[2]"},       // 2.5 -> 3, 5.0 -> 5
        {11, 3, 0, 0.5, 2, 0, 2, 1, "[12]"},     // 1.5 -> 2, 2.0 -> 2: no width
        {2, 0, 0, 1.0, 0, 0, 1, 1, "[3]"},
    };
    for (const Row &r : rows) {
        const Zy::PickMarkGeometry g = Zy::pickMarkGeometry(r.index, r.col, r.row, r.zoom);
        EXPECT_EQ(g.left, r.left);
        EXPECT_EQ(g.top, r.top);
        EXPECT_EQ(g.right, r.right);
        EXPECT_EQ(g.bottom, r.bottom);
        EXPECT_EQ(g.label, QString::fromLatin1(r.label));
        EXPECT_EQ(g.labelTopLeft, QPoint(r.right + 5, r.bottom));
    }
}

TEST(PickMark, DoubleMagentaFrameAndLabelOnAnImage)
{
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setPen(Qt::black);
        Zy::drawPickMark(p, 0, 3, 2, 4.0); // pixel (12, 8)-(16, 12)
        EXPECT_EQ(p.pen().color(), QColor(Qt::black)); // the painter is restored
    }
    // Inner frame: the pixel's border, inside.
    for (int x = 12; x < 16; ++x) {
        EXPECT_TRUE(isMagenta(img, x, 8)) << x;
        EXPECT_TRUE(isMagenta(img, x, 11)) << x;
    }
    for (int y = 8; y < 12; ++y) {
        EXPECT_TRUE(isMagenta(img, 12, y)) << y;
        EXPECT_TRUE(isMagenta(img, 15, y)) << y;
    }
    EXPECT_FALSE(isMagenta(img, 13, 9)); // the pixel itself stays visible
    EXPECT_FALSE(isMagenta(img, 14, 10));
    // Outer frame 2 further out, a free ring between.
    for (int x = 10; x < 18; ++x) {
        EXPECT_TRUE(isMagenta(img, x, 6)) << x;
        EXPECT_TRUE(isMagenta(img, x, 13)) << x;
    }
    EXPECT_TRUE(isMagenta(img, 10, 10));
    EXPECT_TRUE(isMagenta(img, 17, 10));
    EXPECT_FALSE(isMagenta(img, 11, 10));
    EXPECT_FALSE(isMagenta(img, 13, 7));
    EXPECT_FALSE(isMagenta(img, 9, 10));
    // The label "[1]" starts at (right + 5, bottom) = (21, 12): magenta there, none left of it.
    bool labelInk = false;
    for (int y = 12; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            if (!isMagenta(img, x, y) || (x < 18 && y < 14))
                continue;
            EXPECT_GE(x, 21) << x << "," << y;
            labelInk = true;
        }
    EXPECT_TRUE(labelInk);

    // The picture in the documentation, made when asked for.
    const QString doc = qEnvironmentVariable("ZY_DOC_PICK_MARKS");
    if (!doc.isEmpty()) {
        QImage shot(240, 140, QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const int g = 90 + ((x / 8 * 37 + y / 8 * 53) % 70);
                shot.setPixel(x, y, qRgb(g, g, g));
            }
        QPainter p(&shot);
        Zy::drawPickMark(p, 0, 4, 3, 8.0);
        Zy::drawPickMark(p, 1, 12, 9, 8.0);
        Zy::drawPickMark(p, 2, 21, 5, 8.0);
        p.end();
        EXPECT_TRUE(shot.save(doc));
    }
}

TEST(PickMode, ClicksMarkMeasuredScanPixelsAndTheRightButtonEndsTheMode)
{
    ContextScope scope;
    Zy::SmartPtr<Zy::PtSetObject> scan = makeScan(8, 6, {{5, 5}});
    Zy::SmartPtr<TestScanView> view(new TestScanView(scan.get()));
    Zy::SmartPtr<TestScanView> other(new TestScanView(scan.get()));
    Zy::SmartPtr<TestScanView> notScan(new TestScanView(scan.get(), Zy::BaseWindowDef::Role3d));
    view->makeActiveViewer();

    auto stack = Zy::EventHandlerStack::of(scope.context());
    auto mode = std::make_shared<Zy::SendToHarvo2DHandler>(0, view.get(), nullptr);
    mode->setEventHandlerStack(stack);
    // The mode's cursor went onto every 2-D scan view, hot spot (9, 10).
    const Zy::CursorShape cursor2d(1002, Zy::Module::find(QStringLiteral("SendToHarvoPlugin")));
    ASSERT_TRUE(cursor2d.isValid());
    EXPECT_EQ(cursor2d.cursor().hotSpot(), QPoint(9, 10));
    EXPECT_EQ(view->getCursor(), cursor2d);
    EXPECT_EQ(other->getCursor(), cursor2d);
    EXPECT_EQ(notScan->getCursor(), Zy::CursorShape());
    stack->push(mode); // pushed again on activation
    view->popCursor();
    EXPECT_EQ(view->getCursor(), cursor2d);
    view->popCursor(); // under it the cross of the intersection-point pick
    EXPECT_EQ(view->getCursor(), Zy::CursorShape(Zy::CursorShape::IdCross));
    view->pushCursor(cursor2d);

    struct Row {
        QPoint pixel;
        bool consumed;
        size_t marks;
    } rows[] = {
        {{2, 3}, true, 1},
        {{5, 5}, false, 1},  // no measurement
        {{7, 0}, true, 2},
        {{8, 0}, false, 2},  // right of the image
        {{0, 6}, false, 2},  // below it
    };
    for (const Row &r : rows) {
        EXPECT_EQ(click(*stack, *view, view->windowPointOf(r.pixel.x(), r.pixel.y())), r.consumed)
            << r.pixel.x() << "," << r.pixel.y();
        EXPECT_EQ(mode->pickedPixels().size(), r.marks);
    }
    EXPECT_EQ(mode->pickedPixels(), (std::vector<QPoint>{{2, 3}, {7, 0}}));
    // A drag is no pick; views of other roles are not served.
    stack->dispatch(*view, mouse(Zy::InputEvent::Press, Qt::LeftButton, view->windowPointOf(1, 1)));
    stack->dispatch(*view, mouse(Zy::InputEvent::Release, Qt::LeftButton, view->windowPointOf(4, 4)));
    EXPECT_FALSE(click(*stack, *notScan, notScan->windowPointOf(1, 1)));
    EXPECT_EQ(mode->pickedPixels().size(), 2u);

    // The marks are drawn over the view they were picked in.
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        stack->top()->drawOn(p, *view);
    }
    EXPECT_TRUE(isMagenta(img, 8, 12));  // frame of pixel (2, 3) at zoom 4
    EXPECT_TRUE(isMagenta(img, 28, 0));  // frame of pixel (7, 0)

    // Another view becomes active: the marks go, picks are made there.
    other->makeActiveViewer();
    mode->OnActiveViewChanged();
    EXPECT_TRUE(mode->pickedPixels().empty());
    EXPECT_EQ(mode->getCurrentViewer(), other.get());

    // A shown object that is no scan: the click is taken, nothing marked.
    Zy::SmartPtr<Zy::Folder> folder(new Zy::Folder(Zy::String(u"Folder")));
    other->setObject(folder.get());
    EXPECT_TRUE(mode->OnLButtonDownDelayed(0, other->windowPointOf(1, 1)));
    EXPECT_TRUE(mode->pickedPixels().empty());

    // The right button pops temporary handlers above the mode, then the mode.
    auto temporary = std::make_shared<Passive>();
    temporary->setTemporary(true);
    stack->push(temporary);
    std::weak_ptr<Zy::SendToHarvo2DHandler> alive = mode;
    mode.reset();
    EXPECT_TRUE(stack->dispatch(*view, mouse(Zy::InputEvent::Release, Qt::RightButton, {})));
    EXPECT_TRUE(stack->empty());
    EXPECT_TRUE(alive.expired());
    // The views show the cursor they had before the mode: the cross and the
    // mode's cursor it pushed are gone.
    for (TestScanView *v : {view.get(), other.get()}) {
        EXPECT_EQ(v->getCursor(), Zy::CursorShape());
        EXPECT_EQ(v->cursorDepth(), 1);
    }
}

TEST(PickMode, OnlyRoleThreeViewsWithThePickInterfaceAreServed)
{
    Zy::SmartPtr<TestScanView> scanView(new TestScanView);
    Zy::SmartPtr<TestScanView> view3d(new TestScanView(nullptr, Zy::BaseWindowDef::Role3d));
    Zy::SmartPtr<Zy::BaseViewer> plain(new Zy::BaseViewer(Zy::BaseWindowDef::Type2d, Zy::BaseWindowDef::Role2dScan));
    EXPECT_TRUE(Zy::SendToHarvoHandler::isViewerSupported(scanView.get()));
    EXPECT_FALSE(Zy::SendToHarvoHandler::isViewerSupported(view3d.get()));
    EXPECT_FALSE(Zy::SendToHarvoHandler::isViewerSupported(plain.get()));
    EXPECT_FALSE(Zy::SendToHarvoHandler::isViewerSupported(nullptr));
    // Without a current view a click is not taken.
    Zy::SendToHarvo3DHandler mode(0, nullptr, nullptr);
    EXPECT_FALSE(mode.OnLButtonDownDelayed(0, {1, 1}));
    EXPECT_FALSE(mode.OnRButtonUp(0, {})); // not on a stack
}
