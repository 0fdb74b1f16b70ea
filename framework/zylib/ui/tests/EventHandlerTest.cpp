// The input-handler stack of a workspace and the views' weak hold on it.
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/model/Transform.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/Object2d.h>
#include <zylib/ui/ObjectPairHandler.h>
#include <zylib/ui/KeyState.h>

#include <gtest/gtest.h>

#include <optional>

using namespace Zy;

namespace {

// Appends its id to a shared log and gives a fixed answer, so the log's order is the order in
// which the stack asked its handlers. The log is borrowed through a raw pointer and must outlive
// every event the handler gets.
class Recorder : public EventHandler
{
public:
    Recorder(int id, std::vector<int> *log, bool consume) : EventHandler(id), m_log(log), m_consume(consume) {}
    bool handleEvent(EventTarget &, const InputEvent &) override
    {
        m_log->push_back(getId());
        return m_consume;
    }

private:
    std::vector<int> *m_log;
    bool m_consume;
};

} // namespace

TEST(EventHandlerStack, TopFirstUntilOneConsumesDefaultStays)
{
    std::vector<int> log;
    EventHandlerStack stack;
    auto base = std::make_shared<Recorder>(1, &log, true);
    // This flag is what lets the handler survive popAndUnrefAll() below; 2 and 3 go without it,
    // which leaves a size of 1.
    base->setDefault(true);
    stack.push(base);
    // Handlers 2 and 3 decline, so the event travels down to 1, whose true becomes the result of
    // dispatch().
    stack.push(std::make_shared<Recorder>(2, &log, false));
    stack.push(std::make_shared<Recorder>(3, &log, false));
    EventTarget target;
    EXPECT_TRUE(stack.dispatch(target, InputEvent()));
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    stack.popAndUnrefAll();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.top(), base);
}

TEST(EventHandlerStack, PopTemporaryStopsAtTheFirstLastingHandler)
{
    std::vector<int> log;
    EventHandlerStack stack;
    auto lasting = std::make_shared<Recorder>(1, &log, true);
    auto buried = std::make_shared<Recorder>(2, &log, true);
    buried->setTemporary(true); // below a lasting one: stays
    stack.push(buried);
    stack.push(lasting);
    // From bottom to top the stack is now 2, 1, 3, 4. The first popTemporary() takes 4 and 3 and
    // stops at 1; the second finds 1 on top and removes nothing, so 2 stays although it is
    // temporary.
    for (int id : {3, 4}) {
        auto t = std::make_shared<Recorder>(id, &log, true);
        t->setTemporary(true);
        stack.push(t);
    }
    stack.popTemporary();
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.top(), lasting);
    stack.popTemporary();
    EXPECT_EQ(stack.size(), 2u);
}

TEST(EventHandlerStack, ViewsHoldTheWorkspaceStackWeakly)
{
    Models *models = Models::instance();
    // The Models instance is shared by the whole process, so the current id is kept here and put
    // back at the end for whatever runs next.
    const int previous = models->theID();
    // Without a current workspace the slot is emptied.
    models->setCurrent(-1);
    EventHandlerStackSlot slot = std::make_shared<EventHandlerStack>();
    EXPECT_EQ(bindEventHandlerStack(&slot), &slot);
    EXPECT_TRUE(slot.expired());

    // No setCurrent() follows, yet the bind below must find a stack: the test counts on
    // newContext() leaving the new workspace current.
    const int id = models->newContext(String(u"handlers"), true);
    ASSERT_GE(id, 0);
    bindEventHandlerStack(&slot);
    ASSERT_FALSE(slot.expired());
    // Null here means an existing but empty stack; after the workspace is gone the same call gives
    // null for an expired slot.
    EXPECT_EQ(topEventHandler(slot), nullptr);
    std::vector<int> log;
    auto handler = std::make_shared<Recorder>(7, &log, true);
    // The strong pointer from lock() lives only for this statement. Keeping it in a variable would
    // hold the stack alive and the slot would not expire after rmContext().
    slot.lock()->push(handler);
    EXPECT_EQ(topEventHandler(slot), handler.get());
    // A second view binds the same stack.
    EventHandlerStackSlot other;
    bindEventHandlerStack(&other);
    EXPECT_EQ(other.lock(), slot.lock());

    // The workspace closes while the view lives on: the view finds no stack.
    models->rmContext(id);
    EXPECT_TRUE(slot.expired());
    EXPECT_EQ(topEventHandler(slot), nullptr);
    // Only the local pointer is left, so the stack gave up its share of the handler when the
    // workspace went.
    EXPECT_EQ(handler.use_count(), 1);
    models->setCurrent(previous);
}

namespace {

// Records the notices and commands a handler gets.
class NoticeRecorder : public EventHandler
{
public:
    // With the default of -1 the handler takes no command unless it is asked for id -1 itself.
    NoticeRecorder(int id, std::vector<std::string> *log, int takesCommand = -1)
        : EventHandler(id), m_log(log), m_command(takesCommand) {}
    bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
    // Answers true, as does the input notice, yet the test expects the handler below to be told
    // too: the result does not end the round.
    bool OnActiveViewChanged() override
    {
        m_log->push_back("active" + std::to_string(getId()));
        return true;
    }
    bool OnInputViewChanged() override
    {
        m_log->push_back("input" + std::to_string(getId()));
        return true;
    }
    // Takes one id and only for CmdExecute; the same id with CmdUpdate is declined.
    bool OnCmdMsg(int id, int code, void *) override { return id == m_command && code == CmdExecute; }

private:
    std::vector<std::string> *m_log;
    int m_command;
};

} // namespace

TEST(EventHandlerStack, ViewChangeNoticesReachEveryHandlerTopFirst)
{
    std::vector<std::string> log;
    EventHandlerStack stack;
    stack.push(std::make_shared<NoticeRecorder>(1, &log));
    stack.push(std::make_shared<NoticeRecorder>(2, &log));
    stack.notifyActiveViewChanged();
    stack.notifyInputViewChanged();
    EXPECT_EQ(log, (std::vector<std::string>{"active2", "active1", "input2", "input1"}));

    // The defaults of the per-message interface: nothing taken, every view served.
    struct Plain : EventHandler {
        // Only handleEvent() is overridden, so the calls on this object below reach the base
        // class's own answers.
        Plain() : EventHandler(22) {}
        bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
    } plain;
    EventTarget target;
    EXPECT_FALSE(plain.OnCmdMsg(57607, EventHandler::CmdExecute, nullptr));
    EXPECT_FALSE(plain.OnKillFocus(nullptr));
    EXPECT_TRUE(plain.isViewerSupported(target));
    EXPECT_FALSE(plain.isQuickViewHandler());
    plain.setQuickViewHandler(true);
    EXPECT_TRUE(plain.isQuickViewHandler());
    // Asked directly and never pushed on the stack, so only its own OnCmdMsg() decides the result.
    NoticeRecorder taker(3, &log, 40001);
    EXPECT_TRUE(taker.OnCmdMsg(40001, EventHandler::CmdExecute, nullptr));
    EXPECT_FALSE(taker.OnCmdMsg(40001, EventHandler::CmdUpdate, nullptr));
}

TEST(KeyState, TheInstalledProviderAnswersUntilItsScopeEnds)
{
    // Nothing is held on the test display: the platform answers up.
    const int keys[] = {KeyState::Control, KeyState::Shift, KeyState::Alt, KeyState::LButton,
                        KeyState::RButton, KeyState::MButton, 999};
    for (int key : keys)
        EXPECT_FALSE(KeyState::isDown(key)) << key;
    {
        // From here the lambda answers every isDown() call until the scope ends.
        KeyStateScope ctrl([](int key) { return key == KeyState::Control; });
        EXPECT_TRUE(KeyState::isDown(KeyState::Control));
        EXPECT_FALSE(KeyState::isDown(KeyState::Shift));
        {
            // The inner provider replaces the outer one and is not merged with it: Control reads
            // as up here although the outer scope reports it down. Leaving the block brings the
            // outer provider back.
            KeyStateScope shift([](int key) { return key == KeyState::Shift; });
            EXPECT_TRUE(KeyState::isDown(KeyState::Shift));
            EXPECT_FALSE(KeyState::isDown(KeyState::Control));
        }
        EXPECT_TRUE(KeyState::isDown(KeyState::Control));
    }
    EXPECT_FALSE(KeyState::isDown(KeyState::Control));
}

// Where the tools that pick objects by their place find them: every kind of
// object with a place, under a placed parent (moved by (10, 20, 30)), in
// the workspace's frame; objects without a place have none.
TEST(ObjectPairHandler, PositionsOfObjectsInTheWorkspacesFrame)
{
    using namespace Zyv4m8p0i23502t0;
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<Transform> placed(new Transform(String(u"placed")));
    placed->setTranslation(10, 20, 30);
    root->addChild(placed.get());
    SmartPtr<Sphere> sphere(new Sphere);
    sphere->set({1, 2, 3}, 0.1);
    // Of these two only o counts for the expected place: (4, 5, 6) moved by the parent gives (14,
    // 25, 36), and n does not enter.
    const double o[3] = {4, 5, 6}, n[3] = {0, 0, 1};
    SmartPtr<Plane> plane(new Plane(String(u"plane"), o, n));
    SmartPtr<ReferencePoint> point(new ReferencePoint(String(u"point"), 7, 8, 9));
    SmartPtr<Pipe> pipe(new Pipe);
    pipe->setPosition({-1, -2, -3});
    SmartPtr<Text2d> text(new Text2d(String(u"text")));
    text->setPosition({0.5, 0.5, 0.5});
    // No position is set on the scan, so its expected place is the parent's shift alone, (10, 20,
    // 30).
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"scan")));
    // Sits under the same moved parent as the others but has no place of its own, so the answer
    // must be empty and not the parent's shift.
    SmartPtr<Object> plain(new Object);
    const struct {
        // A borrowed pointer; the smart pointers above keep the objects alive through the loop.
        Object *object;
        std::optional<Vec3d<double>> expected;
    } cases[] = {
        {sphere.get(), Vec3d<double>(11, 22, 33)}, {plane.get(), Vec3d<double>(14, 25, 36)},
        {point.get(), Vec3d<double>(17, 28, 39)},  {pipe.get(), Vec3d<double>(9, 18, 27)},
        {text.get(), Vec3d<double>(10.5, 20.5, 30.5)}, {scan.get(), Vec3d<double>(10, 20, 30)},
        {plain.get(), std::nullopt},                 {nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        // The object must hang under the moved parent before it is asked, since the shift comes
        // from there. The null row skips this and goes straight to positionOf(), which must answer
        // empty.
        if (c.object)
            placed->addChild(c.object);
        const std::optional<Vec3d<double>> p = ObjectPairHandler::positionOf(c.object);
        // Has to be an ASSERT: once both sides agree on having a value, testing p alone is enough
        // to dereference c.expected below.
        ASSERT_EQ(p.has_value(), c.expected.has_value()) << (c.object ? c.object->getName().toQString().toStdString() : "null");
        if (p) {
            EXPECT_LT((*p - *c.expected).length(), 1e-12) << c.object->getName().toQString().toStdString();
        }
    }
}
