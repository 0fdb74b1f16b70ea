/*
 * Tests a container of numbered attributes: lookup by number and by name, the passing on of
 * attribute changes to observers of the container, and the text form with nested fields. All tests
 * use the small Settings class, whose second list is optional so that both layouts can be
 * compared.
 */
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <gtest/gtest.h>

#include <sstream>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;

namespace {

// Attributes 0..2 in the array, 100 and 102 in a second list from 100.
class Settings : public AttrContainer {
public:
    // Without the second list only numbers 0 to 2 exist, which makes 3 the first number out of
    // range.
    explicit Settings(bool secondList)
    {
        define<IntAttr>(0, u"zero");
        define<IntAttr>(1, u"one");
        define<StringAttr>(2, u"two");
        if (secondList) {
            // Number 102 then lies two places into the second list and leaves 101 as a hole, which
            // the lookup table below probes.
            setSecondListBase(100);
            define<IntAttr>(100, u"hundred");
            define<DoubleAttr>(102, u"hundredTwo");
        }
    }
};

TEST(ZyLibAttrContainer, GetAttributeTable)
{
    Settings plain(false);
    Settings ext(true);
    struct Case {
        const AttrContainer *c;
        int index;
        bool found;
        int number;
    } cases[] = {
        {&plain, 0, true, 0},
        {&plain, 2, true, 2},
        {&plain, 3, false, -1},   // one past the array, no second list
        {&plain, -1, false, -1},
        {&ext, 3, false, -1},     // second list starts above the index
        {&ext, 99, false, -1},
        {&ext, 100, true, 100},
        {&ext, 101, false, -1},   // a hole in the second list
        {&ext, 102, true, 102},
        {&ext, 103, false, -1},   // past the second list
        {&ext, -5, false, -1},    // negative: the unsigned difference is huge
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        Attribute *a = c.c->getAttribute(c.index);
        EXPECT_EQ(a != nullptr, c.found);
        if (a) {
            EXPECT_EQ(a->getNumber(), c.number);
            // An attribute that is found must also name the container it was asked from as its
            // location.
            EXPECT_EQ(a->getLocation(-1), c.c);
        }
    }
    EXPECT_EQ(ext.getAttribute1(), ext.getAttribute(1));
    // Lookup by name ignores case: "HUNDRED" finds the attribute defined as "hundred", and an
    // unknown name answers -1.
    EXPECT_EQ(ext.getAttrToken(u"HUNDRED"), 100);
    EXPECT_EQ(ext.getAttribute(u"hundredTwo"), ext.getAttribute(102));
    EXPECT_EQ(ext.getAttrToken(u"nope"), -1);
}

TEST(ZyLibAttrContainer, ContainerObserversSeeAttributeChanges)
{
    struct Obs : Observer {
        std::vector<Observer *> changed;
        int changedNotify(Observer *c, Observer *) override
        {
            // The first argument is the attribute that changed, not the container, so the test can
            // compare it with getAttribute.
            changed.push_back(c);
            return Done;
        }
    } obs;
    Settings s(true);
    s.addObserver(&obs);
    s.attr<IntAttr>(1)->setValue(4);
    s.attr<IntAttr>(100)->setValue(5);
    s.setRelationFlags(2, 0); // not passed on
    // With its relation flags cleared this third write must not reach the observer, which is why
    // two entries are expected below.
    s.attr<StringAttr>(2)->setValue(u"x");
    ASSERT_EQ(obs.changed.size(), 2u);
    EXPECT_EQ(obs.changed[0], s.getAttribute(1));
    EXPECT_EQ(obs.changed[1], s.getAttribute(100));
}

TEST(ZyLibAttrContainer, TextRoundTripWithFields)
{
    Settings a(true);
    a.attr<IntAttr>(1)->setValue(-3);
    // The quotes inside the text check that the writer escapes them and the reader undoes it.
    a.attr<StringAttr>(2)->setValue(u"a \"b\"");
    a.attr<DoubleAttr>(102)->setValue(0.1);
    SmartPtr<Settings> field(new Settings(false));
    field->attr<IntAttr>(0)->setValue(12);
    a.setField(0, field.get());

    std::stringstream text;
    WriteContextBase w;
    // writeAttributes puts out no enclosing braces, yet readAttributesBlock refuses text that
    // lacks the opening one, so the test adds both.
    text << "{";
    ASSERT_EQ(a.writeAttributes(text, &w), 0);
    text << "\n}";

    Settings b(true);
    // Field 0 has to be there before reading, since a block for an unknown field is skipped, as
    // the next test shows with result 23.
    b.setField(0, new Settings(false));
    EXPECT_EQ(b.readAttributesBlock(text, nullptr), 0) << text.str();
    EXPECT_TRUE(b.isEqualTo(a));
    EXPECT_EQ(b.getField(0)->getAttribute(0)->getValueString(), String(u"12"));
    EXPECT_EQ(b.attr<DoubleAttr>(102)->getValue(), 0.1); // exact round trip
}

TEST(ZyLibAttrContainer, BadTextIsRefusedCleanly)
{
    const char *texts[] = {
        "{ one { value 1 }",        // block not closed
        "{ one { value 1 ",         // attribute not closed
        "{ one { value x } }",      // bad number
        "one { value 1 } }",        // no opening brace
        "{ field 7 { zero { value 1 } } }", // unknown field: skipped
        "{ mystery { value 1 } one { value 2 } }", // unknown attribute: skipped
    };
    // Matched to the texts by position: 31 for the four malformed ones, 23 for the two where an
    // unknown part was skipped and reading went on.
    const int expected[] = {31, 31, 31, 31, 23, 23};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(texts[i]);
        Settings s(false);
        std::istringstream in(texts[i]);
        ReadContextBase ctx;
        EXPECT_EQ(s.readAttributesBlock(in, &ctx), expected[i]);
    }
}

} // namespace
