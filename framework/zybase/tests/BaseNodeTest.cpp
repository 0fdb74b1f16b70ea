/*
 * Tests reference counting, class-tested casts, the class registry and visitors with small node
 * classes defined here. Shapes report their destruction to a Probe that outlives them, so a test
 * can check the deletion after the object is gone. The registry is shared by the whole process, so
 * tests that add records of their own keep them in local scopes and rely on the destructors to
 * take them out again.
 */
#include <zybase/BaseNode.h>
#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/Visitor.h>
#include <zybase/ZyClass.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::BaseNode;
using Zy::SmartPtr;

namespace {
// Outlives the shapes that point to it. It counts destructor runs and keeps the reference count
// seen in the last one.
struct Probe
{
    int destroyed = 0;
    int32_t countAtDestruction = 0;
};

class Shape : public BaseNode
{
    // The macro ends in a private section, so the public label after it is needed.
    ZY_DECLARE_CLASS(Shape)
public:
    Shape() = default;
    explicit Shape(Probe *p) : m_probe(p) {}
    ~Shape() override
    {
        if (m_probe) {
            ++m_probe->destroyed;
            // Read in the destructor body, while the BaseNode part still exists; it shows what the
            // count held before destruction began.
            m_probe->countAtDestruction = refCount();
        }
    }

private:
    // Null for shapes made by the default constructor, as creation by name does; these report
    // nothing.
    Probe *m_probe = nullptr;
};

class Circle : public Shape
{
    ZY_DECLARE_CLASS(Circle)
public:
    Circle() = default;
    explicit Circle(Probe *p) : Shape(p) {}
};

class Unrelated : public BaseNode
{
    ZY_DECLARE_CLASS(Unrelated)
};

} // namespace

// The quoted text is the registered name, not the C++ class name. Building a record calls the
// parent's Class(), so a parent registers before its children whatever the order of these lines.
ZY_IMPLEMENT_CLASS(Shape, BaseNode, u"ZyBaseTestShape")
ZY_IMPLEMENT_CLASS(Circle, Shape, u"ZyBaseTestCircle")
ZY_IMPLEMENT_CLASS(Unrelated, BaseNode, u"ZyBaseTestUnrelated")

TEST(ZyBaseSmartPtr, LastReleaseWritesMarkerAndDeletesOnce)
{
    Probe probe;
    auto *raw = new Circle(&probe);
    // A new object starts at 0; the first SmartPtr takes the first reference.
    EXPECT_EQ(raw->refCount(), 0);
    {
        SmartPtr<Circle> a(raw);
        EXPECT_EQ(raw->refCount(), 1);
        SmartPtr<Shape> b = a;
        // The copy into b raised the count to 2. The move hands that reference to c, so the count
        // stays 2 and b becomes null.
        SmartPtr<Shape> c = std::move(b);
        EXPECT_EQ(raw->refCount(), 2);
        EXPECT_TRUE(b.isNull());
        // Drops the count from 2 to 1; a still holds the object until the block ends.
        c = nullptr;
        EXPECT_EQ(probe.destroyed, 0);
    }
    EXPECT_EQ(probe.destroyed, 1);
    // The marker replaces the count before the destructor runs, so a released object can be told
    // from one that was never referenced, whose count is 0.
    EXPECT_EQ(probe.countAtDestruction, Zy::kReleasedMarker);
    EXPECT_EQ(uint32_t(Zy::kReleasedMarker), 0xF000DEADu);

    SmartPtr<Shape> null;
    null = nullptr; // releasing a null pointer does nothing
    EXPECT_FALSE(null);
}

TEST(ZyBaseSmartPtr, ReleasesFromManyThreadsDestroyExactlyOnce)
{
    // Repeated because the order of the final releases differs from run to run; each round has its
    // own object and probe.
    for (int round = 0; round < 20; ++round) {
        Probe probe;
        SmartPtr<Shape> root(new Shape(&probe));
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([copy = root]() mutable {
                for (int i = 0; i < 2000; ++i) {
                    SmartPtr<Shape> a = copy;
                    // Builds a second holder from the plain pointer. This works because the count
                    // lives in the object, so both holders share it.
                    SmartPtr<Shape> b(a.get());
                }
                copy = nullptr;
            });
        // From here the threads hold the remaining references, and whichever releases last
        // destroys the object.
        root = nullptr;
        for (auto &t : threads)
            t.join();
        // Read only after the joins, so the probe's plain integers need no lock.
        ASSERT_EQ(probe.destroyed, 1);
        ASSERT_EQ(probe.countAtDestruction, Zy::kReleasedMarker);
    }
}

TEST(ZyBaseSmartPtr, ClassTestedCasts)
{
    SmartPtr<BaseNode> circle(new Circle);
    SmartPtr<BaseNode> unrelated(new Unrelated);
    SmartPtr<BaseNode> null;

    // Failing casts give null and leave the source's count unchanged.
    EXPECT_TRUE(null.castTo<Shape>().isNull());
    EXPECT_TRUE(unrelated.castTo<Shape>().isNull());
    EXPECT_EQ(unrelated->refCount(), 1);
    // The object's real class decides: a Shape is not a Circle, so the cast down gives null.
    EXPECT_TRUE(SmartPtr<BaseNode>(new Shape).castTo<Circle>().isNull());

    // A successful cast adds one reference to the same object.
    {
        SmartPtr<Shape> s = circle.castTo<Shape>();
        ASSERT_TRUE(s);
        EXPECT_EQ(s.get(), circle.get());
        EXPECT_EQ(circle->refCount(), 2);
        // The free function works like the member, and adding const still counts as a reference:
        // circle, s and c make 3.
        SmartPtr<const Circle> c = Zy::castTo<const Circle>(circle);
        EXPECT_TRUE(c);
        EXPECT_EQ(circle->refCount(), 3);
    }
    // s and c gave their references back at the end of the block.
    EXPECT_EQ(circle->refCount(), 1);
    EXPECT_EQ(Zy::classCast<Circle>(circle.get()), circle.get());
    EXPECT_EQ(Zy::classCast<Circle>(unrelated.get()), nullptr);
}

TEST(ZyBaseConditionalRef, LastReferenceDestroysWhetherOwningOrNot)
{
    // Both values of the flag must give the same counts and the same destructions.
    for (bool owning : {false, true}) {
        SCOPED_TRACE(owning);
        Probe probe;
        auto *obj = new Shape(&probe);
        Zy::SmartPtr<Shape> other(obj);
        {
            Zy::ConditionalRef<Shape> ref(obj, owning);
            // One reference from other and one from ref, even when ref is not owning.
            EXPECT_EQ(obj->refCount(), 2);
        }
        // Another holder is left: nothing is destroyed.
        EXPECT_EQ(obj->refCount(), 1);
        EXPECT_EQ(probe.destroyed, 0);
        other = nullptr;
        EXPECT_EQ(probe.destroyed, 1);

        // The holder carried the only reference: count 0 destroys, never leaks.
        obj = new Shape(&probe);
        {
            // Takes the count from 0 to 1 and back to 0 at the end of the block, which destroys
            // the object. The probe is reused, so its total goes from 1 to 2.
            Zy::ConditionalRef<Shape> ref(obj, owning);
        }
        EXPECT_EQ(probe.destroyed, 2);
        EXPECT_EQ(probe.countAtDestruction, Zy::kReleasedMarker);
    }
    Zy::ConditionalRef<> empty(nullptr, true); // nothing happens
}

TEST(ZyBaseClass, RegistryParentChainAndCreation)
{
    // Found without an earlier call to Circle::Class(), because the static initialiser has already
    // registered the record.
    Zy::ZyClass *circle = Zy::ZyClass::lookup(Zy::String(u"ZyBaseTestCircle"));
    ASSERT_EQ(circle, Circle::Class());
    EXPECT_EQ(circle->getName(), u"ZyBaseTestCircle");
    EXPECT_TRUE(circle->isDerivedFrom(Shape::Class()));
    EXPECT_TRUE(circle->isDerivedFrom(BaseNode::Class()));
    EXPECT_TRUE(circle->isDerivedFrom(circle));
    EXPECT_FALSE(Shape::Class()->isDerivedFrom(circle));
    EXPECT_FALSE(circle->isDerivedFrom(Unrelated::Class()));
    EXPECT_FALSE(circle->isDerivedFrom(nullptr));
    const auto chain = circle->parentChain();
    // Circle, Shape, BaseNode: the class itself comes first and the root last.
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1], Shape::Class());
    EXPECT_EQ(chain[2], BaseNode::Class());
    EXPECT_EQ(circle->getModule(), Zy::getResourceModule());
    EXPECT_EQ(circle->getModule()->getName(), QStringLiteral("ZyBaseTests"));

    // createByName returns an object with no reference taken; the SmartPtr takes the first and so
    // also deletes it.
    SmartPtr<BaseNode> made(Zy::ZyClass::createByName(Zy::String(u"ZyBaseTestCircle")));
    ASSERT_TRUE(made);
    // Asked through a BaseNode pointer, the virtual call still answers with the real class.
    EXPECT_EQ(made->getClassType(), Circle::Class());
    EXPECT_EQ(Zy::ZyClass::createByName(Zy::String(u"NoSuchClass")), nullptr);
    EXPECT_EQ(Zy::ZyClass::lookup(Zy::String(u"zybasetestcircle")), nullptr); // names are exact
    EXPECT_EQ(Zy::ZyClass::createByName(Zy::String(u"FileSystemItem")), nullptr); // abstract
    EXPECT_NE(Zy::ZyClass::lookup(Zy::String(u"Directory")), nullptr);
}

TEST(ZyBaseClass, SecondRecordOfANameLeavesTheFirstFound)
{
    {
        // The null module differs from Circle's, so this counts as a clash between modules and the
        // record is not entered by name.
        Zy::ZyClass dup(u"ZyBaseTestCircle", Shape::Class(), nullptr);
        EXPECT_EQ(Zy::ZyClass::lookup(Zy::String(u"ZyBaseTestCircle")), Circle::Class());
    }
    // A record that was not entered leaves the registry alone when destroyed, so the first is
    // still found.
    EXPECT_EQ(Zy::ZyClass::lookup(Zy::String(u"ZyBaseTestCircle")), Circle::Class());
    {
        Zy::ZyClass temp(u"ZyBaseTestTemporary", nullptr, nullptr);
        EXPECT_EQ(Zy::ZyClass::lookup(Zy::String(u"ZyBaseTestTemporary")), &temp);
    }
    // This record was entered, so its destructor removed the name.
    EXPECT_EQ(Zy::ZyClass::lookup(Zy::String(u"ZyBaseTestTemporary")), nullptr);
}

// A second record of a name from the same module is told as a fault at
// once. Two modules may each hold a class of one name (each reaches its own
// record): that is told only when the name is looked up, once.
TEST(ZyBaseClass, NameClashesAreToldWhenTheyMatter)
{
    Zy::Module other(QStringLiteral("ZyBaseTestsOther"), QStringLiteral(":/zybasetestsother"));
    int warnings = 0;
    // Counts only warnings that mention this test's class name, so messages about other classes do
    // not disturb the numbers.
    const int sink = Zy::Log::addSink([&](int level, const QString &, int, const QString &text) {
        if (level == Zy::Log::Warning && text.contains(QStringLiteral("ZyBaseTestDialog")))
            ++warnings;
    });
    Zy::ZyClass first(u"ZyBaseTestDialog", Shape::Class(), Zy::getResourceModule());
    {
        Zy::ZyClass sameModule(u"ZyBaseTestDialog", Shape::Class(), Zy::getResourceModule());
        // Same name and same module: the constructor warns at once.
        EXPECT_EQ(warnings, 1);
    }
    Zy::ZyClass otherModule(u"ZyBaseTestDialog", Shape::Class(), &other);
    // Another module's record is logged only at Trace level, so the count stays at 1.
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(Zy::ZyClass::lookup(Zy::String(u"ZyBaseTestDialog")), &first);
    // The first lookup after the clash gives the second warning; the next one stays silent because
    // the name is now marked as told.
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(Zy::ZyClass::lookup(Zy::String(u"ZyBaseTestDialog")), &first);
    EXPECT_EQ(warnings, 2);
    // The sink refers to the local counter, so it has to be removed before the test returns.
    Zy::Log::removeSink(sink);
}

namespace {
// A small tree standing in for the model's objects.
class Node : public BaseNode
{
    ZY_DECLARE_CLASS(Node)
public:
    std::vector<SmartPtr<Node>> children;
};
class Plane : public Node
{
    ZY_DECLARE_CLASS(Plane)
};
class Scan : public Node
{
    ZY_DECLARE_CLASS(Scan)
};

// Visits a node before its children, in child order. The first answer other than 0 ends the whole
// walk and is passed up through each level to the caller.
int walk(Node *n, Zy::GeneralVisitor<Node *> &v)
{
    if (int r = v.visit(n))
        return r;
    for (auto &c : n->children)
        if (int r = walk(c.get(), v))
            return r;
    return 0;
}
} // namespace

ZY_IMPLEMENT_CLASS(Node, BaseNode, u"ZyBaseTestNode")
ZY_IMPLEMENT_CLASS(Plane, Node, u"ZyBaseTestPlane")
ZY_IMPLEMENT_CLASS(Scan, Node, u"ZyBaseTestScan")

TEST(ZyBaseVisitor, CollectingVisitorCollectsOnlyItsClassInOrder)
{
    SmartPtr<Node> root(new Node);
    SmartPtr<Plane> p1(new Plane), p2(new Plane), p3(new Plane);
    SmartPtr<Scan> s1(new Scan);
    SmartPtr<Node> folder(new Node);
    root->children = {p1, s1, folder};
    // The walk meets p1, s1, folder, p2, the unnamed Scan and p3, so the planes come out as p1,
    // p2, p3.
    folder->children = {p2, SmartPtr<Node>(new Scan), p3};

    Zy::CollectingVisitorTemplate<Plane, Node> planes;
    EXPECT_EQ(walk(root.get(), planes), 0);
    ASSERT_EQ(planes.collected().size(), 3u);
    EXPECT_EQ(planes.collected()[0], p1.get());
    EXPECT_EQ(planes.collected()[1], p2.get());
    EXPECT_EQ(planes.collected()[2], p3.get());
    EXPECT_EQ(p1->refCount(), 2); // the tree and p1: the visitor took none

    // With a const target class the visitor collects pointers to const and must find the same
    // three planes.
    Zy::CollectingVisitorTemplate<const Plane, Node> constPlanes;
    walk(root.get(), constPlanes);
    EXPECT_EQ(constPlanes.collected().size(), 3u);
}
