/*
 * Checks the module status record, the two inclinometer records and the list and vector attributes
 * as plain objects in memory. A record is created and initialised, then read through its own
 * getters or through attributes found by number, while observers count the notices that writes
 * cause. Duplicates are taken with 0, which copies attribute values, and with 3, which starts from
 * defaults. Attribute tables are shared by the instances of a class, so two tests release theirs
 * and then create another to see lookups work again.
 */
#include <Common/ScannerModuleStatus.h>
#include <recording/InclinometerCalibProgress.h>
#include <recording/InclinometerMeasure.h>

#include <zylib/model/Attr.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::InclinometerCalibProgress;
using Zy::InclinometerMeasure;
using Zy::ScannerModuleStatus;

namespace {

// Counts the notices that reach it and passes them on to the base class, so the base handling
// still takes place. It has to be taken off again before its last pointer goes.
struct CountingObserver : Zy::Observer {
    int calls = 0;
    int changedNotify(Zy::Observer *changed, Zy::Observer *source) override
    {
        ++calls;
        return Zy::Observer::changedNotify(changed, source);
    }
};

Zy::SmartPtr<ScannerModuleStatus> newStatus()
{
    Zy::SmartPtr<ScannerModuleStatus> s(new ScannerModuleStatus);
    s->init();
    return s;
}

// Replaces the three lists whole, at whatever length the caller gives, so a test can make them
// shorter than five modules.
void setLists(ScannerModuleStatus &s, Zy::IntList status, Zy::IntList params, Zy::TextList revisions)
{
    s.attr<Zy::IntListAttr>(ScannerModuleStatus::TokStatus)->storeValue(status);
    s.attr<Zy::IntListAttr>(ScannerModuleStatus::TokParameterStatus)->storeValue(params);
    s.attr<Zy::TextListAttr>(ScannerModuleStatus::TokRevision)->storeValue(revisions);
}

} // namespace

TEST(ScannerModuleStatus, ReadsAnswerNeutralValuesOutsideTheLists)
{
    auto s = newStatus();
    EXPECT_EQ(s->getName(), Zy::String(u"ScannerModuleStatus"));
    EXPECT_EQ(s->getLastHardCodedAttrToken(), 4);
    // Runs one step past each end of the valid modules 0 to 4. The mask -1 has every bit set, so a
    // false answer cannot come from asking for the wrong bit.
    for (int m = -1; m <= 5; ++m) {
        EXPECT_EQ(s->getStatus(m), 0) << m;
        for (int slot = 0; slot < 5; ++slot)
            EXPECT_FALSE(s->hasParameterAccess(m, slot, -1)) << m << "/" << slot;
        if (m >= 0 && m < 5)
            EXPECT_TRUE(s->getRevision(m).isEmpty());
        else
            EXPECT_TRUE(s->getRevision(m).isNil()) << m;
    }

    // Access bits lie in one flat list with five slots per module, at module * 5 + slot: entry 24
    // is module 4, slot 4, and entry 3 is module 0, slot 3.
    Zy::IntList params(25, 0);
    params[24] = 0x4;
    params[3] = 0x1;
    setLists(*s, {1, 2, 0}, params, {Zy::String(u"r1")});
    struct Access {
        int module, slot, mask;
        bool expected;
    };
    // Access needs a bit in common: 0x4 & 0x4 has one, 0x4 & 0x3 has none, and a mask of 0 matches
    // nothing. The last two rows would land on entries -1 and 25, just outside the list.
    const Access cases[] = {
        {4, 4, 0x4, true}, {4, 4, 0x3, false}, {4, 4, 0, false}, {0, 3, 0x1, true},
        {0, 3, 0x6, false}, {0, 5, 0x1, false}, {0, -1, 0x1, false}, {-1, 4, -1, false}, {5, 0, -1, false},
    };
    for (const Access &a : cases)
        EXPECT_EQ(s->hasParameterAccess(a.module, a.slot, a.mask), a.expected) << a.module << "/" << a.slot;
    EXPECT_EQ(s->getStatus(1), 2);
    EXPECT_EQ(s->getStatus(3), 0) << "shorter than five modules";
    EXPECT_EQ(s->getRevision(0), Zy::String(u"r1"));
    EXPECT_TRUE(s->getRevision(1).isNil());
}

TEST(ScannerModuleStatus, ClearingAModuleCountsAndNotifiesEvenWhenItWasZero)
{
    auto s = newStatus();
    setLists(*s, {3}, {}, {});
    Zy::SmartPtr<CountingObserver> watch(new CountingObserver);
    s->getAttribute(ScannerModuleStatus::TokStatus)->addObserver(watch.get());
    s->clearStatus(3); // grows the list to four entries
    EXPECT_EQ(s->attr<Zy::IntListAttr>(ScannerModuleStatus::TokStatus)->getValue(), (Zy::IntList{3, 0, 0, 0}));
    s->clearStatus(0);
    s->clearStatus(0);
    EXPECT_EQ(s->getStatus(0), 0);
    // One notice comes from growing the list and two from module 0: the second clear writes 0 over
    // 0 and still notifies, while adding three entries at once makes a single notice.
    EXPECT_EQ(watch->calls, 3);
    EXPECT_EQ(s->getChangeCount(0), 2);
    EXPECT_EQ(s->getChangeCount(3), 1);
    // Modules beyond the five are refused rather than counted out of bounds.
    for (int m : {-1, 5, 1000}) {
        s->clearStatus(m);
        EXPECT_EQ(s->getChangeCount(m), 0);
    }
    EXPECT_EQ(watch->calls, 3);
    // Still the four entries left by clearing module 3: a refused index must not grow the list
    // either.
    EXPECT_EQ(s->attr<Zy::IntListAttr>(ScannerModuleStatus::TokStatus)->getValue().size(), 4u);
    s->getAttribute(ScannerModuleStatus::TokStatus)->rmObserver(watch.get());
}

TEST(ScannerModuleStatus, DuplicatesCopyOrResetAndTablesLiveWithTheInstances)
{
    auto s = newStatus();
    setLists(*s, {1, 1, 1, 1, 1}, Zy::IntList(25, 7), Zy::TextList(5, Zy::String(u"x")));
    Zy::SmartPtr<ScannerModuleStatus> copy(s->duplicate(0));
    EXPECT_EQ(copy->getStatus(4), 1);
    EXPECT_EQ(copy->getRevision(2), Zy::String(u"x"));
    Zy::SmartPtr<ScannerModuleStatus> fresh(s->duplicate(3));
    EXPECT_EQ(fresh->getStatus(4), 0);
    EXPECT_TRUE(fresh->getRevision(2).isEmpty());
    EXPECT_EQ(s->getAttrToken(Zy::String(u"Revision")), 4);
    EXPECT_EQ(s->getAttrName(3), Zy::String(u"ParameterStatus"));
    EXPECT_EQ(s->getAttrDefinition(5)->type, Zy::AttrTypeEnd);
    // The table drops its names and map with the last instance, so the original and both
    // duplicates have to be released before the checks.
    s = nullptr;
    copy = nullptr;
    fresh = nullptr;
    EXPECT_FALSE(ScannerModuleStatus::table().hasNames());
    EXPECT_FALSE(ScannerModuleStatus::table().hasMap());
    auto again = newStatus();
    EXPECT_EQ(again->getAttrToken(Zy::String(u"Status")), 1);
}

TEST(InclinometerRecords, TablesDefaultsAndLookups)
{
    Zy::SmartPtr<InclinometerMeasure> m(new InclinometerMeasure);
    m->init();
    struct Name {
        const char16_t *name;
        int token;
    };
    for (const Name &n : {Name{u"Event", 1}, Name{u"ZAxis", 2}, Name{u"Normal", 3}, Name{u"InclXAngle", 4},
                          Name{u"InclYAngle", 5}, Name{u"HorScannerAngle", 6}})
        EXPECT_EQ(m->getAttrToken(Zy::String(n.name)), n.token) << Zy::String(n.name).toUtf8();
    EXPECT_EQ(m->getAttrToken(Zy::String(u"NoSuchName")), -1);
    EXPECT_EQ(m->getAttrName(1), Zy::String(u"Event"));
    EXPECT_EQ(m->getLastHardCodedAttrToken(), 6);
    EXPECT_EQ(m->getName(), Zy::String(u"InclinometerMeasure"));
    EXPECT_EQ(m->attr<Zy::Vec3Attr>(2)->getValue(), Zy::Vec3r(0, 0, 1));
    EXPECT_EQ(m->attr<Zy::Vec3Attr>(3)->getValue(), Zy::Vec3r(0, 0, 1));
    EXPECT_EQ(m->attr<Zy::DoubleAttr>(4)->getValue(), 0.0);

    Zy::SmartPtr<InclinometerCalibProgress> p(new InclinometerCalibProgress);
    p->init();
    EXPECT_EQ(p->getAttrName(1), Zy::String(u"Event"));
    EXPECT_EQ(p->getLastHardCodedAttrToken(), 1);
    EXPECT_EQ(p->getAttrDefinition(2)->type, Zy::AttrTypeEnd);

    // The smart pointer takes over the created object and releases it at the end of the statement.
    // Each class answers to its own name, and the other record's name gives null.
    EXPECT_TRUE(Zy::SmartPtr<InclinometerMeasure>(InclinometerMeasure::checkCreateObject(Zy::String(u"InclinometerMeasure"))));
    EXPECT_EQ(InclinometerCalibProgress::checkCreateObject(Zy::String(u"InclinometerMeasure")), nullptr);
    EXPECT_EQ(InclinometerMeasure::checkCreateObject(Zy::String(u"InclinometerCalibProgress")), nullptr);
}

TEST(InclinometerRecords, DuplicatesAndTheirPlainMembers)
{
    Zy::SmartPtr<InclinometerMeasure> m(new InclinometerMeasure);
    m->init();
    m->attr<Zy::Vec3Attr>(2)->storeValue(Zy::Vec3r(0.1, 0.2, 0.97));
    m->attr<Zy::DoubleAttr>(4)->setValue(1.5);
    Zy::SmartPtr<InclinometerMeasure> copy(m->duplicate(0));
    EXPECT_EQ(copy->attr<Zy::Vec3Attr>(2)->getValue(), Zy::Vec3r(0.1, 0.2, 0.97));
    EXPECT_EQ(copy->attr<Zy::DoubleAttr>(4)->getValue(), 1.5);
    Zy::SmartPtr<InclinometerMeasure> fresh(m->duplicate(3));
    EXPECT_EQ(fresh->attr<Zy::Vec3Attr>(2)->getValue(), Zy::Vec3r(0, 0, 1));
    EXPECT_EQ(fresh->attr<Zy::DoubleAttr>(4)->getValue(), 0.0);

    Zy::SmartPtr<InclinometerCalibProgress> p(new InclinometerCalibProgress);
    p->init();
    p->setProgress(0.5);
    p->setMeasurement(1, 2, 3);
    // Progress and measurement are plain members outside the attributes, so even the copying
    // duplicate starts them at zero.
    Zy::SmartPtr<InclinometerCalibProgress> pc(p->duplicate(0));
    EXPECT_EQ(pc->getProgress(), 0.0);
    EXPECT_EQ(pc->getMeasurement(), Zy::Vec3r(0, 0, 0));
    EXPECT_EQ(p->getMeasurement(), Zy::Vec3r(1, 2, 3));

    Zy::SmartPtr<CountingObserver> watch(new CountingObserver);
    // Attached to the record and not to the attribute, so the count shows that an attribute write
    // travels up to its record.
    m->addObserver(watch.get());
    m->attr<Zy::StringAttr>(1)->setValue(Zy::String(u"36"));
    EXPECT_EQ(watch->calls, 1) << "the record's observers hear of its Event write";
    m->rmObserver(watch.get());

    m = nullptr;
    copy = nullptr;
    fresh = nullptr;
    EXPECT_FALSE(InclinometerMeasure::table().hasNames());
    Zy::SmartPtr<InclinometerMeasure> again(new InclinometerMeasure);
    again->init();
    EXPECT_EQ(again->getAttrToken(Zy::String(u"HorScannerAngle")), 6);
}

// The list and vector attributes read back what they write, and refuse
// malformed or oversized text.
TEST(RecordAttributes, TextFormsRoundTripAndRefuseBadInput)
{
    Zy::SmartPtr<Zy::IntListAttr> ints(new Zy::IntListAttr);
    EXPECT_EQ(ints->assignFrom(Zy::String(u"3 1 -2 3")), 0);
    EXPECT_EQ(ints->getValue(), (Zy::IntList{1, -2, 3}));
    EXPECT_EQ(ints->getValueString(), Zy::String(u"3 1 -2 3"));
    // The first number announces how many values follow. In turn: too few values, no number, a
    // negative count, too many values, a count far beyond the text, and a value above the 32-bit
    // limit of 2147483647.
    for (const char16_t *bad : {u"2 1", u"x", u"-1", u"2 1 2 3", u"99999999 1", u"1 99999999999"})
        EXPECT_NE(ints->assignFrom(Zy::String(bad)), 0) << Zy::String(bad).toUtf8();
    EXPECT_EQ(ints->getValue(), (Zy::IntList{1, -2, 3})) << "a refused text changes nothing";

    Zy::SmartPtr<Zy::TextListAttr> texts(new Zy::TextListAttr);
    EXPECT_EQ(texts->assignFrom(Zy::String(u"2 \"a b\" \"c\\\"d\"")), 0);
    EXPECT_EQ(texts->getValue(), (Zy::TextList{Zy::String(u"a b"), Zy::String(u"c\"d")}));
    // A second attribute reads the written text, so values left from the first parse cannot make
    // the round trip pass.
    Zy::SmartPtr<Zy::TextListAttr> back(new Zy::TextListAttr);
    EXPECT_EQ(back->assignFrom(texts->getValueString()), 0);
    EXPECT_EQ(back->getValue(), texts->getValue());

    Zy::SmartPtr<Zy::Vec3Attr> v(new Zy::Vec3Attr);
    EXPECT_EQ(v->assignFrom(Zy::String(u"0.5 -1 2e3")), 0);
    EXPECT_EQ(v->getValue(), Zy::Vec3r(0.5, -1, 2000));
    // Three finite numbers are required: two are too few, and nan is refused although number
    // parsers commonly accept it.
    EXPECT_NE(v->assignFrom(Zy::String(u"1 2")), 0);
    EXPECT_NE(v->assignFrom(Zy::String(u"1 2 nan")), 0);
}
