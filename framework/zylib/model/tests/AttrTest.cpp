/*
 * Tests single attributes and the observers that watch them: the text form in its formats, vetoes,
 * blocked and collected notifications, duplication, copying between types and cached edits.
 * Recorder counts the calls an attribute makes, so a test can tell the announcement before a
 * change from the notification after it. Result codes are compared as plain numbers: 0 for
 * success, 23 for skipped content, 31 for bad text.
 */
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;

namespace {

// Records what an attribute tells it; may veto announcements.
class Recorder : public Observer {
public:
    // Counted separately because a vetoed write is announced but never reported as changed.
    int changed = 0;
    int announced = 0;
    bool veto = false;
    int changedNotify(Observer *, Observer *) override
    {
        ++changed;
        return Done;
    }
    void toChangeNotify(Observer *subject, Observer *) override
    {
        ++announced;
        // A veto is given by leaving a failure info on the subject during the announcement;
        // setValue then answers false and keeps the old value.
        if (veto)
            subject->addNotifyInfo(new InfoFailed(1));
    }
};

std::string writeText(const Attribute &a, int fmt)
{
    std::ostringstream out;
    WriteContextBase ctx(fmt);
    // A failed write is reported here, so callers compare only the text.
    EXPECT_EQ(a.writeTo(out, &ctx), 0);
    return out.str();
}

TEST(ZyLibAttr, IntStreamFormTable)
{
    struct Case {
        int value;
        int format;
        const char *text;
    } cases[] = {
        {0, 0, ""},                                   // zero left out in the plain format
        {0, ModelOutFormat::WriteAll, "\nvalue 0"},
        {0, ModelOutFormat::ValuesOnly, "0"},
        {42, 0, "\nvalue 42"},
        {-7, 0, "\nvalue -7"},
        {INT_MAX, 0, "\nvalue 2147483647"},
        {123456789, ModelOutFormat::ValuesOnly, "123456789"}, // precision 8 must not round ints
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SmartPtr<IntAttr> a(new IntAttr);
        a->setValue(c.value);
        EXPECT_EQ(writeText(*a, c.format), c.text);
        // Text in this format is the bare number without its "value" key, so it is not read back
        // here.
        if (c.format & ModelOutFormat::ValuesOnly)
            continue;
        // Reading the text back (closed by the block end) gives the value.
        SmartPtr<IntAttr> b(new IntAttr);
        // Starts from a value no case uses. In the first case zero was left out of the text, and
        // reading must turn 99 into 0.
        b->setValue(99);
        std::istringstream in(std::string(c.text) + " }");
        EXPECT_EQ(b->readFrom(in, nullptr), 0);
        EXPECT_EQ(b->getValue(), c.value);
    }
}

TEST(ZyLibAttr, ReadFromTable)
{
    struct Case {
        const char *text;
        int result;
        int value;
        bool propagated; // the "}" went to the enclosing reader
    } cases[] = {
        {"value 5 }", 0, 5, true},
        {"}", 0, 0, true},                  // no value key: 0, not the old value
        {"", 0, 0, false},                  // end of input
        {"value 5 flags 1 }", 0, 5, true},
        {"future \"x\" value 6 }", 23, 6, true}, // unknown key skipped, 23 kept
        {"future { a b } value 8 }", 23, 8, true},
        {"value abc }", 31, 77, false},     // malformed value is an error
        {"value 99999999999 }", 31, 77, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SmartPtr<IntAttr> a(new IntAttr);
        // Shows whether the read stored anything: a refused text leaves 77, while text without a
        // value key resets it to 0. The number 99999999999 does not fit an int and is refused, not
        // cut down.
        a->setValue(77);
        std::istringstream in(c.text);
        ReadContextBase ctx;
        std::istringstream outerText("outer");
        // Stands for the reader of the enclosing block. It must exist on ctx before readFrom runs,
        // because the brace that ends the attribute is handed back to it.
        ModelInFormat outer(outerText, &ctx);
        EXPECT_EQ(a->readFrom(in, &ctx), c.result);
        EXPECT_EQ(a->getValue(), c.value);
        EXPECT_EQ(outer.takePropagatedKeyword() == u"}", c.propagated);
    }
}

TEST(ZyLibAttr, WriteFailures)
{
    SmartPtr<IntAttr> a(new IntAttr);
    a->setValue(3);
    std::ostringstream out;
    // A missing context gives 26 before anything reaches the stream, as the empty text confirms.
    EXPECT_EQ(a->writeTo(out, nullptr), 26);
    EXPECT_TRUE(out.str().empty());
    // The stream is broken by hand, so that the same write with a valid context now fails with 17.
    out.setstate(std::ios::badbit);
    WriteContextBase ctx;
    EXPECT_EQ(a->writeTo(out, &ctx), 17);
}

TEST(ZyLibAttr, StringRoundTripKeepsSpecialCharacters)
{
    // The third text looks like block syntax and must be read as a plain string, not as the end of
    // the attribute.
    const String texts[] = {String(u"plain"), String(u"with \"quotes\" and \\ and\nnewline"),
                            String(u"} { value"), String(u"Ümläut ✓")};
    for (const String &t : texts) {
        SmartPtr<StringAttr> a(new StringAttr);
        a->setValue(t);
        std::stringstream s;
        WriteContextBase w;
        ASSERT_EQ(a->writeTo(s, &w), 0);
        s << " }";
        SmartPtr<StringAttr> b(new StringAttr);
        EXPECT_EQ(b->readFrom(s, nullptr), 0);
        EXPECT_EQ(b->getValue(), t);
    }
}

TEST(ZyLibAttr, VetoKeepsOldValueAndClearsInfos)
{
    SmartPtr<IntAttr> a(new IntAttr);
    a->setValue(1);
    Recorder r;
    r.veto = true;
    // The second argument is the priority, and the final true asks for announcements, without
    // which this observer could not veto.
    a->addObserver(&r, 50, 0, true);
    // The refused write announces once, stores nothing and sends no change; the infos are empty
    // afterwards, so the old veto cannot block the next write.
    EXPECT_FALSE(a->setValue(2));
    EXPECT_EQ(a->getValue(), 1);
    EXPECT_EQ(r.announced, 1);
    EXPECT_EQ(r.changed, 0);
    EXPECT_TRUE(a->notifyInfos().empty());
    r.veto = false;
    EXPECT_TRUE(a->setValue(3));
    EXPECT_EQ(a->getValue(), 3);
    EXPECT_EQ(r.changed, 1);
    EXPECT_TRUE(a->notifyInfos().empty()); // the announcement info is gone after the change
}

TEST(ZyLibAttr, NoAnnouncementWithoutObserversThatWantIt)
{
    SmartPtr<IntAttr> a(new IntAttr);
    Recorder plain;
    a->addObserver(&plain); // no announcements asked
    a->setValue(4);
    EXPECT_EQ(plain.announced, 0);
    EXPECT_EQ(plain.changed, 1);
    // Every write notifies, also an unchanged value.
    a->setValue(4);
    EXPECT_EQ(plain.changed, 2);
}

TEST(ZyLibAttr, BlockedObservingStoresWithoutCalls)
{
    SmartPtr<IntAttr> own(new IntAttr);
    SmartPtr<IntAttr> deferred(new IntAttr);
    Recorder r1, r2;
    own->addObserver(&r1, 50, 0, true);
    deferred->addObserver(&r2, 50, 0, true);
    // This flag belongs to the attribute itself and silences it, whereas the other attribute is
    // only held back by the scope below.
    own->setObservingBlocked(true);
    {
        BlockUpdateObservers block;
        EXPECT_TRUE(own->setValue(10));
        EXPECT_TRUE(deferred->setValue(20));
        // A second write inside the scope: 20 and then 21 must end in one notification, not two.
        deferred->setValue(21);
        // Values are stored at once in the scope; only the observer calls are withheld.
        EXPECT_EQ(own->getValue(), 10);
        EXPECT_EQ(deferred->getValue(), 21);
        EXPECT_EQ(r1.changed + r1.announced + r2.changed + r2.announced, 0);
    }
    // At the end of the scope the collected attribute notifies once; the
    // attribute with its own block stays silent.
    EXPECT_EQ(r1.changed, 0);
    EXPECT_EQ(r2.changed, 1);
}

TEST(ZyLibAttr, DuplicateTable)
{
    SmartPtr<IntAttr> src(new IntAttr);
    src->setValue(9);
    AttrContainer owner;
    SmartPtr<CustAttr<int>> cust(new CustAttr<int>);
    // Gives the template a location, so the table can tell a copied location from an unset one.
    cust->setLocation(&owner);
    cust->setValue(5);
    struct Case {
        Attribute *from;
        int createType;
        bool plain;
        int value;
        bool custom;
        AttrContainer *location;
    } cases[] = {
        {src.get(), 0, true, 9, false, nullptr},
        {src.get(), 3, true, 0, false, nullptr},   // type 3: no template, default value
        {src.get(), 0, false, 9, true, nullptr},
        {cust.get(), 0, false, 5, true, &owner},   // location comes from the template
        {cust.get(), 3, false, 0, true, nullptr},
    };
    // Create type 0 takes value and location from the source, type 3 starts from defaults: the
    // custom source holding 5 gives 5 at owner, or 0 with no location. The plain flag alone
    // decides whether the duplicate is a CustAttr, whatever the source was.
    for (const Case &c : cases) {
        SmartPtr<Attribute> d(c.from->duplicate(c.createType, c.plain));
        ASSERT_TRUE(d);
        EXPECT_EQ(static_cast<IntAttr *>(d.get())->getValue(), c.value);
        // The class record is IntAttr's for both kinds, as the next check shows, so only the C++
        // type tells them apart.
        EXPECT_EQ(dynamic_cast<CustAttr<int> *>(d.get()) != nullptr, c.custom);
        EXPECT_EQ(d->getClassType(), IntAttr::Class());
        if (c.custom) {
            EXPECT_EQ(d->getLocation(-1), c.location);
        }
    }
}

TEST(ZyLibAttr, CrossTypeCopyAndCompare)
{
    SmartPtr<StringAttr> s(new StringAttr);
    s->setValue(u"42");
    SmartPtr<IntAttr> i(new IntAttr);
    // Copying converts the text "42" to the number 42, but the comparison that follows still finds
    // the two different, because their types differ.
    i->copyValue(s.get());
    EXPECT_EQ(i->getValue(), 42);
    EXPECT_FALSE(i->isEqualValue(s.get()));
    EXPECT_TRUE(i->isDifferentValue(s.get()));
    SmartPtr<IntAttr> j(new IntAttr);
    j->setValue(42);
    EXPECT_TRUE(i->isEqualValue(j.get()));
    // A text that is no number leaves the value alone.
    s->setValue(u"x1");
    i->copyValue(s.get());
    EXPECT_EQ(i->getValue(), 42);
    // assignFrom parses, refuses bad text.
    EXPECT_EQ(i->assignFrom(u" 17 "), 0);
    EXPECT_EQ(i->getValue(), 17);
    EXPECT_EQ(i->assignFrom(u"seventeen"), 31);
    EXPECT_EQ(i->getValue(), 17);
}

TEST(ZyLibAttr, CachedAttributeIsReadUntilStore)
{
    SmartPtr<IntAttr> a(new IntAttr);
    a->setValue(1);
    SmartPtr<IntAttr> edit(new IntAttr);
    edit->setValue(5);
    // From now on getValue answers from the edit attribute, 5, although 1 is still the attribute's
    // own stored value.
    a->setCachedAttribute(edit.get());
    EXPECT_EQ(a->getValue(), 5);
    // Inside a collecting scope the cached value is taken over at the touch.
    {
        BlockUpdateObservers block;
        // The touch makes 5 the stored value and ends the link to edit, so the reads after the
        // scope no longer depend on it.
        a->touch();
    }
    EXPECT_FALSE(a->isCachedAttributePending());
    EXPECT_EQ(a->getValue(), 5);
    a->setCachedAttribute(edit.get());
    // The edit is looked up at each read, not copied when it is attached, so this later change
    // shows through as 6.
    edit->setValue(6);
    EXPECT_EQ(a->getValue(), 6);
    // A plain store drops the pending edit and stores its own value.
    {
        BlockUpdateObservers block;
        // The new value 8 must win over the pending 6, which is dropped and not applied later.
        a->setValue(8);
    }
    EXPECT_FALSE(a->isCachedAttributePending());
    EXPECT_EQ(a->getValue(), 8);
}

TEST(ZyLibObserver, PriorityOrderAndRemovalDuringNotification)
{
    std::vector<int> calls;
    struct Obs : Observer {
        std::vector<int> *calls;
        int id;
        Observer *removeOther = nullptr;
        Observer *subject = nullptr;
        int changedNotify(Observer *, Observer *) override
        {
            calls->push_back(id);
            // Changes the observer list while the subject is still walking it, which the
            // notification loop has to survive.
            if (removeOther)
                subject->rmObserver(removeOther);
            return Done;
        }
    };
    SmartPtr<IntAttr> a(new IntAttr);
    Obs o100, o10, o50a, o50b;
    Obs *all[] = {&o100, &o10, &o50a, &o50b};
    // The ids follow the priorities except for the last: o50b also has priority 50, and 51 only
    // tells it from o50a in the recorded calls.
    const int ids[] = {100, 10, 50, 51};
    for (int i = 0; i < 4; ++i) {
        all[i]->calls = &calls;
        all[i]->id = ids[i];
        all[i]->subject = a.get();
    }
    a->addObserver(&o100, 100);
    a->addObserver(&o10, 10);
    a->addObserver(&o50a, 50);
    a->addObserver(&o50b, 50);
    // Lower priorities are called first, so o10 removes o50b before the priority 50 observers have
    // their turn. The expected calls are therefore 10, 50 and 100, without 51.
    o10.removeOther = &o50b; // removed before its turn: not called
    a->setValue(1);
    EXPECT_EQ(calls, (std::vector<int>{10, 50, 100}));
    EXPECT_EQ(a->numObservers(), 3);
    {
        // An observer that goes away unlinks itself.
        Obs temp;
        temp.calls = &calls;
        temp.id = 7;
        // Never removed by hand: the count must fall from 4 back to 3 through its destructor alone
        // at the end of the scope.
        a->addObserver(&temp, 1);
        EXPECT_EQ(a->numObservers(), 4);
    }
    EXPECT_EQ(a->numObservers(), 3);
}

} // namespace
