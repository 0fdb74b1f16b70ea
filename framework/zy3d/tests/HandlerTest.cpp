/*
 * Sends hand-made input events to the handler stack, the camera handlers and the navigation
 * control of an OglViewer, then checks the camera pose or the calls that result. Handlers work on
 * the viewer's own camera, so a test keeps one pointer to it and reads each result there. A drag
 * is a Press followed by Moves and a Release, and the handler remembers it between those calls, so
 * their order matters.
 */
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewer.h>

#include <gtest/gtest.h>

using namespace Zy3dv4m8p0i23502t0;

namespace {

// Writes its name to the log for each event and its name with + or - when it gains or loses the
// top place. It does not own the log, which must outlive it. The consume flag is what handleEvent
// returns, so it decides whether the handler below gets the event too.
struct Recorder : EventHandler {
    std::vector<std::string> *log;
    std::string name;
    bool consume;
    Recorder(std::vector<std::string> *l, std::string n, bool c) : EventHandler(0), log(l), name(std::move(n)), consume(c) {}
    bool handleEvent(OglViewer &, const InputEvent &) override
    {
        log->push_back(name);
        return consume;
    }
    void informActivated(bool on) override { log->push_back(name + (on ? "+" : "-")); }
};

InputEvent mouse(InputEvent::Type t, QPoint p, Qt::MouseButtons b = Qt::LeftButton)
{
    InputEvent e;
    e.type = t;
    e.pos = p;
    // The parameter b fills only buttons, the ones held down. The button that changed is none for
    // a Move and the left one otherwise.
    e.button = t == InputEvent::Move ? Qt::NoButton : Qt::LeftButton;
    e.buttons = b;
    return e;
}

// A 200 x 100 view from 10 m south of the origin, looking north at it.
std::shared_ptr<Camera> lookNorthFrom10m(OglViewer &viewer)
{
    viewer.onSize(200, 100);
    auto cam = viewer.getCamera();
    cam->setCamPos(Vec3d(0, -10, 0));
    cam->setCamDir(Vec3d(0, 1, 0), Vec3d(0, 0, 1));
    cam->setRotCenter(Vec3d(0, 0, 0));
    // The document distance is set to the true distance between camera and centre, so the two
    // agree when a handler uses either.
    cam->setDocDistance(10);
    return cam;
}

} // namespace

TEST(HandlerStack, TopFirstUntilConsumedAndPopAllKeepsTheDefault)
{
    OglViewer viewer; // no render thread needed for input
    std::vector<std::string> log;
    EventHandlerStack stack;
    auto base = std::make_shared<Recorder>(&log, "base", true);
    // This flag, not the place at the bottom, is what makes popAndUnrefAll stop at the handler.
    base->setDefault(true);
    stack.push(base);
    stack.push(std::make_shared<Recorder>(&log, "pass", false));
    stack.push(std::make_shared<Recorder>(&log, "top", false));
    // Pushing has already logged activations, so the log is emptied to show the dispatch alone.
    log.clear();
    EXPECT_TRUE(stack.dispatch(viewer, InputEvent{}));
    EXPECT_EQ(log, (std::vector<std::string>{"top", "pass", "base"}));
    log.clear();
    stack.popAndUnrefAll();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.top(), base);
    // Each pop tells the handler that leaves first and then the one it uncovers. So "pass" is
    // switched on for a moment before it goes too, and a handler must cope with that.
    EXPECT_EQ(log, (std::vector<std::string>{"top-", "pass+", "pass-", "base+"}));
    // A plain pop takes the default handler as well; only popAndUnrefAll spares it.
    stack.pop();
    EXPECT_TRUE(stack.empty());
    EXPECT_FALSE(stack.dispatch(viewer, InputEvent{}));
    EXPECT_EQ(stack.pop(), nullptr);
}

TEST(CameraHandlers, ExamineOrbitsPansAndZoomsAboutTheCentre)
{
    OglViewer viewer;
    auto cam = lookNorthFrom10m(viewer);
    CameraExaminingHandler h;
    // Drag 100 px to the left: the view turns 40 degrees about Z around the centre.
    h.handleEvent(viewer, mouse(InputEvent::Press, QPoint(150, 50)));
    h.handleEvent(viewer, mouse(InputEvent::Move, QPoint(50, 50)));
    h.handleEvent(viewer, mouse(InputEvent::Release, QPoint(50, 50), Qt::NoButton));
    // 100 pixels give 40 degrees, which is 0.4 degrees a pixel. The camera must stay 10 from the
    // centre, since orbiting changes the direction and not the distance.
    EXPECT_NEAR(cam->getRotZVal(), 40.0, 1e-9);
    EXPECT_NEAR(cam->getCamPos().norm(), 10.0, 1e-9);
    EXPECT_LT((cam->getRotCenter() - Vec3d::Zero()).norm(), 1e-12);
    // A move without a button pressed does nothing.
    const Vec3d before = cam->getCamPos();
    // The false result leaves the event to the handlers further down the stack.
    EXPECT_FALSE(h.handleEvent(viewer, mouse(InputEvent::Move, QPoint(0, 0), Qt::NoButton)));
    EXPECT_EQ(cam->getCamPos(), before);
    // One notch of the wheel moves 15 % closer to the centre.
    InputEvent wheel;
    wheel.type = InputEvent::Wheel;
    wheel.wheelDelta = 120;
    h.handleEvent(viewer, wheel);
    EXPECT_NEAR(cam->getCamPos().norm(), 8.5, 1e-9);
    // Panning with the right button moves camera and centre together.
    h.handleEvent(viewer, mouse(InputEvent::Press, QPoint(100, 50), Qt::RightButton));
    h.handleEvent(viewer, mouse(InputEvent::Move, QPoint(100, 60), Qt::RightButton));
    // The centre was at the origin until now, so its new position is the shift itself.
    const Vec3d shift = cam->getRotCenter();
    EXPECT_GT(shift.norm(), 0.0);
    // The shift lies in the picture plane. A part along the view direction would be a zoom.
    EXPECT_NEAR(shift.dot(cam->extractCamDir()), 0.0, 1e-9);
}

TEST(CameraHandlers, ResetInputEndsADragAndModesCarryTheirNumbers)
{
    OglViewer viewer;
    auto cam = lookNorthFrom10m(viewer);
    CameraExaminingHandler h;
    h.handleEvent(viewer, mouse(InputEvent::Press, QPoint(150, 50)));
    h.resetInput(); // e.g. a drag of an object took over
    const Vec3d before = cam->getCamPos();
    // The event still says that the left button is held, so only the forgotten Press can keep the
    // camera still.
    h.handleEvent(viewer, mouse(InputEvent::Move, QPoint(50, 50)));
    EXPECT_EQ(cam->getCamPos(), before);

    // The numbers commands compare with the top handler's.
    EXPECT_EQ(CameraExaminingHandler().getId(), 22);
    EXPECT_EQ(CameraFlyingHandler().getId(), 23);
    EXPECT_EQ(CameraWalkingHandler().getId(), 24);
    EXPECT_EQ(CameraZrollingHandler().getId(), 25);
    EXPECT_EQ(CameraTranslatingHandler().getId(), 26);
    EXPECT_EQ(SetRotationPointHandler().getId(), 12);
    // Only OglViewers are served.
    Zyv4m8p0i23502t0::EventTarget other;
    // The viewer is passed as its base type, so the handler has to find out at run time what it
    // was given.
    EXPECT_TRUE(h.isViewerSupported(static_cast<const Zyv4m8p0i23502t0::EventTarget &>(viewer)));
    EXPECT_FALSE(h.isViewerSupported(other));
}

TEST(CameraHandlers, ClickSetsTheRotationCentreOnAPickedPoint)
{
    OglViewer viewer;
    viewer.onSize(100, 100);
    auto root = viewer.getRoot();
    root->setPerspective(false);
    auto cam = root->getCamera();
    static_cast<OrthoCamera *>(cam.get())->setHeight(100);
    cam->setCamPos(Vec3d(0, 0, 50));
    cam->setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    root->addChild(_3PointSet::create(PointCloud::build({{10.5f, 19.5f, 2.f, 0}})));
    SetRotationPointHandler h;
    EXPECT_TRUE(h.isTemporary());
    // Nothing lies under pixel (5, 5), so the handler stays active and waits for another click
    // instead of ending with no centre.
    h.handleEvent(viewer, mouse(InputEvent::Press, QPoint(5, 5)));
    EXPECT_FALSE(h.done());
    h.handleEvent(viewer, mouse(InputEvent::Press, QPoint(60, 30)));
    EXPECT_TRUE(h.done());
    // The centre takes the depth of the picked point, z = 2, and not just the place under the
    // pixel.
    EXPECT_LT((cam->getRotCenter() - Vec3d(10.5, 19.5, 2)).norm(), 1e-6);
}

TEST(NavigationCtrl, LevelsTheViewAboutTheCentreAndForWalking)
{
    OglViewer viewer;
    auto cam = viewer.getCamera();
    cam->setCamPos(Vec3d(0, -10, 10));
    cam->setCamDir(Vec3d(0, 1, -1), Vec3d(0, 0, 1));
    cam->setRotCenter(Vec3d(0, 0, 0));
    NavigationCtrl &nav = viewer.getNavigationCtrl();
    nav.setViewAlignedAngle(0.0);
    // A RotXVal of -90 is a level view. The camera looked down at 45 degrees from (0, -10, 10),
    // and it sinks to z = 0 on a circle of radius sqrt(200) around the centre.
    EXPECT_NEAR(cam->getRotXVal(), -90.0, 1e-9);
    EXPECT_NEAR(cam->getCamPos().norm(), std::sqrt(200.0), 1e-9) << "it orbits the centre";
    EXPECT_NEAR(cam->getCamPos().z(), 0.0, 1e-9);
    // The view is tilted again so that prepareWalkMode has something to level. The position is
    // read after this call, because only the levelling must leave it alone.
    cam->setRotXVal(-30);
    const Vec3d at = cam->getCamPos();
    nav.prepareWalkMode();
    EXPECT_NEAR(cam->getRotXVal(), -90.0, 1e-9);
    EXPECT_EQ(cam->getCamPos(), at) << "walking starts where the camera is";
    // Snapping keeps the tilt while orbiting.
    nav.setSnapZ(true);
    CameraExaminingHandler h;
    viewer.onSize(100, 100);
    h.handleEvent(viewer, mouse(InputEvent::Press, QPoint(50, 50)));
    h.handleEvent(viewer, mouse(InputEvent::Move, QPoint(40, 90)));
    EXPECT_NEAR(cam->getRotXVal(), -90.0, 1e-9);
    // The drag goes 10 pixels left and 40 down. At 0.4 degrees a pixel the first part gives 4
    // degrees about Z, and the second is dropped by the snapping.
    EXPECT_NEAR(cam->getRotZVal(), 4.0, 1e-9);
}
