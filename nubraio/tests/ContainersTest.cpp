/*
 * Tests ownership, linking and notification in the HarvoBase containers. Elements of a counting
 * type show whether a container deletes, clones or merely points to what it holds, and a counting
 * observer shows how often a container calls back. The count of living elements is one static
 * shared by the tests, so a test that checks it first sets it to zero. Inner blocks end the
 * containers' lives before the final counts are read.
 */
#include "base/AssoArray.h"
#include "base/List.h"
#include "base/ListReference.h"
#include "base/Ref.h"

#include <gtest/gtest.h>

#include <vector>

using namespace HarvoBase;

namespace {

// An element that counts the living copies.
struct Counted
{
    // Both constructors raise it and the destructor lowers it, so a leaked element leaves it above
    // the expected number and a second delete takes it below.
    static int alive;
    int v;
    explicit Counted(int x) : v(x) { ++alive; }
    Counted(const Counted &o) : v(o.v) { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

struct Recorder : HObserver
{
    int calls = 0;
    void update(HSubject *) override { ++calls; }
};

// Copies the numbers out in list order, so the result stays valid after the list changes or dies.
std::vector<int> values(const ListAbstr<Counted> &l)
{
    std::vector<int> out;
    for (Iter<Counted> it(l); !it.finished(); it.next())
        out.push_back(it.current()->v);
    return out;
}

TEST(List, OwnsItsElements)
{
    Counted::alive = 0;
    {
        List<Counted> l;
        l.append(new Counted(1));
        l.append(new Counted(2));
        l.prepend(new Counted(0));
        EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(l.count(), 3);

        // takeAt unlinks the node without deleting its element, so the test has to delete it.
        Counted *taken = l.takeAt(l.head()->next); // 1 leaves the list
        EXPECT_EQ(values(l), (std::vector<int>{0, 2}));
        delete taken;

        List<Counted> copy;
        copy.append(new Counted(9));
        copy = l; // the 9 is deleted, clones appended
        EXPECT_EQ(values(copy), (std::vector<int>{0, 2}));
        // Self-assignment must not empty the target before cloning, because target and source are
        // the same list.
        copy = copy;
        EXPECT_EQ(values(copy), (std::vector<int>{0, 2}));
        // Two elements in l and their two clones in copy make 4. Assigning an empty list then
        // deletes the clones and leaves 2.
        EXPECT_EQ(Counted::alive, 4);
        copy = List<Counted>();
        EXPECT_EQ(copy.count(), 0);
        EXPECT_EQ(Counted::alive, 2);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(List, RemovingKeepsLinksConsistent)
{
    List<Counted> l;
    Counted *a = l.append(new Counted(1));
    // The removed node is both head and tail, so both ends must become null.
    l.removeAt(l.findNode(a));
    EXPECT_EQ(l.head(), nullptr);
    EXPECT_EQ(l.tail(), nullptr);
    EXPECT_EQ(l.count(), 0);

    l.append(new Counted(1));
    l.append(new Counted(2));
    // When the head goes, its successor becomes the head and must lose its prev link. Here it is
    // also the tail.
    l.removeAt(l.head());
    EXPECT_EQ(l.head(), l.tail());
    EXPECT_EQ(l.head()->element->v, 2);
    EXPECT_EQ(l.head()->prev, nullptr);

    l.append(new Counted(3));
    l.append(new Counted(4));
    // The list is 2, 3, 4 at this point. Taking out 3 and then the tail 4 leaves 2, which shows
    // that the links around the middle were joined.
    l.removeAt(l.head()->next); // middle
    l.removeAt(l.tail());
    EXPECT_EQ(values(l), (std::vector<int>{2}));
    EXPECT_EQ(l.count(), 1);
}

TEST(List, AppendUniqueIsByIdentityAndPointerListsNeverDelete)
{
    Counted::alive = 0;
    // Equal numbers at different addresses: appendUnique accepts both, and returns null when the
    // same address comes again.
    Counted a(1), same(1);
    {
        // The elements live on the stack, so neither removeAt nor the list's destructor may delete
        // them.
        ListRefPoly<Counted> l;
        EXPECT_EQ(l.appendUnique(&a), &a);
        EXPECT_EQ(l.appendUnique(&a), nullptr);
        EXPECT_EQ(l.count(), 1);
        EXPECT_EQ(l.appendUnique(&same), &same);
        EXPECT_EQ(l.count(), 2);
        l.removeAt(l.head());
    }
    EXPECT_EQ(Counted::alive, 2);
}

TEST(List, TakenElementSurvivesTheList)
{
    Counted::alive = 0;
    Counted *kept;
    {
        List<Counted> l;
        l.append(new Counted(5));
        l.append(new Counted(6));
        kept = l.takeAt(l.tail());
    }
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(kept->v, 6);
    delete kept;
}

TEST(HSubject, NotifiesInAttachOrder)
{
    // Declared outside the block because the list's destructor still calls the attached observers.
    Recorder r1, r2, stranger;
    {
        List<Counted> l;
        l.attach(&r1);
        l.attach(&r2);
        // A second attach adds a second node, so one removal calls r1 twice and r2 once.
        l.attach(&r1);
        l.detach(&stranger); // never attached: nothing happens
        EXPECT_EQ(l.observerCount(), 3);
        l.append(new Counted(1));
        EXPECT_EQ(r1.calls, 0); // appending does not notify
        l.removeAt(l.head());
        EXPECT_EQ(r1.calls, 2);
        EXPECT_EQ(r2.calls, 1);
        l.detach(&r1); // the first node only
        l.notify();
        EXPECT_EQ(r1.calls, 3);
        EXPECT_EQ(r2.calls, 2);
    }
    // the list's destruction tells the remaining observers once
    EXPECT_EQ(r1.calls, 4);
    EXPECT_EQ(r2.calls, 3);

    List<Counted> l;
    for (HObserver *nullObserver : {static_cast<HObserver *>(nullptr)}) {
        // A null observer is an error for both calls, unlike detaching one that was never
        // attached.
        EXPECT_THROW(l.attach(nullObserver), Error);
        EXPECT_THROW(l.detach(nullObserver), Error);
    }
}

TEST(AssoArray, SetReplacesAddDuplicatesFindTakesTheFirst)
{
    int v1 = 1, v2 = 2, v3 = 3;
    AssoArray<Text, Ref<int>> a;
    a.set(Text(u"k"), &v1);
    a.set(Text(u"m"), &v2);
    a.set(Text(u"k"), &v3); // replaces in place
    ASSERT_EQ(a.count(), 2);
    EXPECT_EQ(a.entries().first()->key, Text(u"k"));
    EXPECT_EQ(a.find(Text(u"k"))->value.get(), &v3);
    // add does not look for an existing key. The new entry goes behind the first m, so find still
    // answers &v2.
    a.add(Text(u"m"), &v1);
    EXPECT_EQ(a.count(), 3);
    EXPECT_EQ(a.find(Text(u"m"))->value.get(), &v2);
    EXPECT_EQ(a.find(Text(u"x")), nullptr);

    std::vector<std::string> walked;
    for (a.startWalk(); !a.walkFinished(); a.walkNext())
        walked.push_back(a.walkEntry()->key.toStdString());
    EXPECT_EQ(walked, (std::vector<std::string>{"k", "m", "m"}));

    Recorder r, er;
    // The array and its entry list are separate subjects with their own observers.
    a.attach(&r);
    a.entries().attach(&er);
    a.clear();
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(er.calls, 3); // one per removed entry
    EXPECT_EQ(v3, 3);       // values are never owned
    // The recorders were declared after the array and so die before it. Left attached, they would
    // be called by its destructor when already gone.
    a.entries().detach(&er);
    a.detach(&r);
}

TEST(Ref, NullUseThrowsWithItsText)
{
    Ref<int> r;
    Temp<int> t;
    // Both start out null, and dereferencing must throw before anything is read. The message tells
    // which of the two classes threw.
    try {
        *r;
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message().toStdString(), "Null pointer dereferenced");
    }
    try {
        *t;
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message().toStdString(), "Temp<T>: Null pointer dereferenced");
    }
    int x = 4;
    EXPECT_EQ(*Ref<int>(&x), 4);
}

TEST(Wrappers, OwnershipAndOrder)
{
    Counted::alive = 0;
    {
        ListPartOf<Counted> owned;
        Counted *a = new Counted(1), *b = new Counted(2), *c = new Counted(3);
        owned.append(a);
        owned.append(b);
        owned.append(c);
        // After take the list no longer owns b. The second take finds nothing and returns false,
        // and appending b again gives ownership back.
        EXPECT_TRUE(owned.take(b));
        EXPECT_FALSE(owned.take(b));
        owned.append(b); // moved to the end
        std::vector<int> order;
        for (Counted *e : owned)
            order.push_back(e->v);
        EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));

        ArrayPartOf<Counted> slots(3);
        EXPECT_TRUE(slots.add(new Counted(7)));
        EXPECT_TRUE(slots.add(new Counted(8)));
        // The emptied slot reads as null, and 8 stays behind for the array to delete.
        delete slots.take(0);
        EXPECT_EQ(slots[0], nullptr);

        // Points to elements that owned still holds. If it deleted them too, the count would end
        // below zero.
        ArrayRefOf<Counted> table(2);
        EXPECT_TRUE(table.add(a));
        EXPECT_TRUE(table.add(c));
        EXPECT_FALSE(table.add(b)); // full
        EXPECT_EQ(table.next(), a);
        EXPECT_EQ(table.next(), c);
        EXPECT_EQ(table.next(), nullptr);
    }
    EXPECT_EQ(Counted::alive, 0);
}

} // namespace
