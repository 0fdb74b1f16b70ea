/*
 * Checks that objects and factories defined at namespace scope can be looked up by name once main
 * runs. Named objects and factory entries enter their registries on construction and leave them on
 * destruction, which the tests show with short-lived local ones. StaticGlobal is checked for
 * giving one shared instance, even to code that runs during static initialisation.
 */
#include <zybase/Registration.h>

#include <gtest/gtest.h>

#include <memory>

namespace Zy = Zyv4m8p0i23502t0;

namespace {
// Stands in for a command type defined by a library above ZyBase.
class Action : public Zy::NamedObject
{
public:
    // Passes typeid(Action), not the derived type, so lookups through NamedRegistry<Action> find
    // objects of derived classes.
    Action(const char16_t *name) : Zy::NamedObject(Zy::String(name), Zy::getResourceModule(), typeid(Action)) {}
    virtual Zy::String run() const = 0;
};

// One class serving two names, telling them apart by the name it was built with.
class MirrorAction : public Action
{
public:
    using Action::Action;
    // For "View2d:Mirror#X" the sign is at 13, so the text from 14 on, "X", is returned. Without
    // the sign, find gives -1 and the whole name comes back.
    Zy::String run() const override { return getName().substr(getName().find(u'#') + 1); }
};

ZY_REGISTER_NAMED(MirrorAction, s_mirrorX, u"View2d:Mirror#X");
ZY_REGISTER_NAMED(MirrorAction, s_mirrorY, u"View2d:Mirror#Y");

struct Widget
{
    virtual ~Widget() = default;
    virtual int kind() const = 0;
};
struct Knob : Widget
{
    int kind() const override { return 7; }
};
const Zy::FactoryRegistry<Widget>::Entry s_knob(Zy::String(u"Knob"), nullptr, [] { return new Knob; });

struct Counter
{
    int value = 0;
};
Counter &counter()
{
    return Zy::StaticGlobal<Counter>::get();
}
// Runs before main, so the instance must come into being on first use.
[[maybe_unused]] const int s_counterInit = (counter().value = 5);
} // namespace

TEST(ZyBaseRegistration, NamedObjectsExistBeforeMainAndAnswerTheirOwnName)
{
    Action *x = Zy::NamedRegistry<Action>::find(Zy::String(u"View2d:Mirror#X"));
    Action *y = Zy::NamedRegistry<Action>::find(Zy::String(u"View2d:Mirror#Y"));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_NE(x, y);
    EXPECT_EQ(typeid(*x), typeid(*y));
    EXPECT_EQ(x->run(), u"X");
    EXPECT_EQ(y->run(), u"Y");
    EXPECT_EQ(x->getModule(), Zy::getResourceModule());
    EXPECT_EQ(Zy::NamedRegistry<Action>::find(Zy::String(u"view2d:mirror#x")), nullptr);
    EXPECT_EQ(Zy::NamedRegistry<Action>::find(Zy::String(u"view2d:mirror#x"), true), x);
    // Exactly the two static objects; a local one left registered would raise this count.
    EXPECT_EQ(Zy::NamedRegistry<Action>::all().size(), 2u);
    {
        MirrorAction z(u"View2d:Mirror#Z");
        EXPECT_EQ(Zy::NamedRegistry<Action>::find(Zy::String(u"View2d:Mirror#Z")), &z);
    }
    EXPECT_EQ(Zy::NamedRegistry<Action>::find(Zy::String(u"View2d:Mirror#Z")), nullptr);
}

TEST(ZyBaseRegistration, FactoriesAndGlobals)
{
    std::unique_ptr<Widget> w(Zy::FactoryRegistry<Widget>::create(Zy::String(u"Knob")));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind(), 7);
    // An unknown name gives null, so callers must check the result.
    EXPECT_EQ(Zy::FactoryRegistry<Widget>::create(Zy::String(u"Dial")), nullptr);
    {
        Zy::FactoryRegistry<Widget>::Entry dial(Zy::String(u"Dial"), nullptr, [] { return new Knob; });
        EXPECT_TRUE(Zy::FactoryRegistry<Widget>::contains(Zy::String(u"Dial")));
    }
    EXPECT_FALSE(Zy::FactoryRegistry<Widget>::contains(Zy::String(u"Dial")));
    EXPECT_EQ(counter().value, 5);
    EXPECT_EQ(&counter(), &Zy::StaticGlobal<Counter>::get());
}
