// Drags of manipulation handles as history steps of a model object.
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ManipulatorObserver.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>

#include <gtest/gtest.h>

using namespace Zyv4m8p0i23502t0;

namespace {

// The translation sits in the last row, at (3, 0) to (3, 2), so a step multiplied on the left acts
// in the object's own frame.
Mat4d<double> translated(double x, double y, double z)
{
    Mat4d<double> m = Mat4d<double>::identity();
    m.at(3, 0) = x;
    m.at(3, 1) = y;
    m.at(3, 2) = z;
    return m;
}

Mat4d<double> localOf(const Object &o)
{
    Mat4d<double> m;
    o.getLocalTrafo(m);
    return m;
}

// Counts the TrafoChanged notices of an object.
class NoticeCounter : public Observer {
public:
    // Other notices can arrive as well, so the attribute type is tested with dynamic_cast and the
    // key is decoded before counting. The call is then passed on to the base class.
    int changedNotify(Observer *changed, Observer *source) override
    {
        auto *s = dynamic_cast<StringAttr *>(changed);
        if (s && AttrStrings::token(s->getValue()) == AttrStrings::TrafoChanged)
            ++count;
        return Observer::changedNotify(changed, source);
    }
    // Observation stops here, while count and the overriding notification still exist, and not
    // later in the base destructor.
    ~NoticeCounter() override { stopObserving(); }
    int count = 0;
};

struct Fixture {
    SmartPtr<RootObject> root{new RootObject};
    SmartPtr<Transform> object{new Transform(String(u"moved"))};
    SmartPtr<ManipulatorData> data{new ManipulatorData};
    SmartPtr<ManipulatorObserver> obs;
    SmartPtr<NoticeCounter> notices{new NoticeCounter};
    Fixture()
    {
        root->addChild(object.get());
        Mat4d<double> start = translated(1, 2, 3);
        start.at(0, 0) = 2; // a scale, so that steps compose in the object's frame
        object->setLocalTrafo(start);
        // The start placement is set before the observer is made; it is the one that undoing all
        // drags has to restore. The notice counter is attached last and so misses the set-up.
        obs = new ManipulatorObserver(object.get(), data.get());
        data->stepAttr()->addObserver(obs.get(), ManipulatorObserver::Priority, 0, true);
        object->noticeAttr()->addObserver(notices.get());
    }
    // One drag of `steps` steps, each a translation by (dx, 0, 0) in the
    // object's frame.
    void drag(int steps, double dx)
    {
        // A drag has no closing call. The next beginDrag starts a new history entry, and the steps
        // in between add to the current one.
        data->beginDrag();
        for (int i = 0; i < steps; ++i)
            data->dragStep(translated(dx, 0, 0));
    }
};

} // namespace

TEST(ManipulatorObserver, EachDragIsOneHistoryStepAndUndoRestoresExactly)
{
    Fixture f;
    const Mat4d<double> start = localOf(*f.object);
    EXPECT_FALSE(f.obs->canUndo());
    // Start x is 1 and the scale is 2, so three steps of 0.1 give 1 + 0.6 = 1.6. The later two
    // steps of -0.7 take off 2.8 and lead to -1.2.
    f.drag(3, 0.1); // the same step three times: each one moves
    const Mat4d<double> afterFirst = localOf(*f.object);
    // Steps are in the object's own frame: x scaled by 2.
    EXPECT_NEAR(afterFirst.at(3, 0), 1 + 3 * 0.1 * 2, 1e-12);
    EXPECT_EQ(f.obs->historySize(), 1u);
    // Notices are counted per step and history per drag: three steps give three notices and one
    // entry.
    EXPECT_EQ(f.notices->count, 3);
    f.drag(2, -0.7);
    const Mat4d<double> afterSecond = localOf(*f.object);
    EXPECT_EQ(f.obs->historySize(), 2u);

    struct Step {
        const char *what;
        bool (ManipulatorObserver::*op)();
        bool result;
        Mat4d<double> expected;
        bool canUndo, canRedo;
    };
    // The rows build on each other, so their order matters. Undoing all counts as one move: the
    // single redo after it goes straight to the placement after the second drag, without stopping
    // at the first.
    const Step steps[] = {
        {"undo the second drag", &ManipulatorObserver::undo, true, afterFirst, true, true},
        {"undo the first drag", &ManipulatorObserver::undo, true, start, false, true},
        {"nothing left to undo", &ManipulatorObserver::undo, false, start, false, true},
        {"redo the first", &ManipulatorObserver::redo, true, afterFirst, true, true},
        {"redo the second", &ManipulatorObserver::redo, true, afterSecond, true, false},
        {"nothing left to redo", &ManipulatorObserver::redo, false, afterSecond, true, false},
        {"undo all: the first placement", &ManipulatorObserver::undoAll, true, start, false, true},
        {"redo after undo all", &ManipulatorObserver::redo, true, afterSecond, true, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(((*f.obs).*s.op)(), s.result);
        EXPECT_EQ(localOf(*f.object), s.expected); // exact, not rounded
        EXPECT_EQ(f.obs->canUndo(), s.canUndo);
        EXPECT_EQ(f.obs->canRedo(), s.canRedo);
    }
    // A new drag after undo drops what could be redone.
    f.obs->undo();
    // The undo just before leaves one drag to redo, so canRedo would still be true if the new drag
    // did not discard it.
    f.drag(1, 0.5);
    EXPECT_FALSE(f.obs->canRedo());
}

TEST(ManipulatorObserver, MoverPlacesAndTheActiveObserverIsTheLastMadeActiveNotRetired)
{
    Fixture f;
    std::vector<Mat4d<double>> placed;
    // With a mover set, the observer hands over the finished placement and the mover must store
    // it. The mover here posts no TrafoChanged, so the count stays 0 although the object moved.
    f.obs->setMover([&](Object &o, const Mat4d<double> &m) {
        EXPECT_EQ(&o, f.object.get());
        placed.push_back(m);
        o.setLocalTrafo(m);
    });
    f.drag(1, 1.0);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], localOf(*f.object));
    EXPECT_EQ(f.notices->count, 0); // the mover decides about notices

    Fixture g;
    EXPECT_FALSE(ManipulatorObserver::active());
    ManipulatorObserver::makeActive(f.obs);
    ManipulatorObserver::makeActive(g.obs);
    EXPECT_EQ(ManipulatorObserver::active().get(), g.obs.get());
    // Retiring the latest observer brings back the one made active before it. The list of active
    // ones is shared by the whole program, so both are retired before the fixtures end.
    ManipulatorObserver::retire(g.obs.get());
    EXPECT_EQ(ManipulatorObserver::active().get(), f.obs.get());
    ManipulatorObserver::retire(f.obs.get());
    ManipulatorObserver::retire(f.obs.get()); // twice is harmless
    EXPECT_FALSE(ManipulatorObserver::active());
}
