// Value types of attributes, definition tables, record bases and named fields.
#include <zylib/model/AttrTable.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numbers>
#include <sstream>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;

namespace {

// A record with one attribute of every value type.
class AllTypes : public AttrRecord<AllTypes> {
    ZYLIB_CLASS(AllTypes)
public:
    // Numbers run from 1 without a gap, so TokMat is 10 and TokEnd is 11. TokEnd belongs to the
    // closing row of attrDefs, not to an attribute, so TokMat is the last hard-coded token.
    enum Token { TokInt = 1, TokInt64, TokReal, TokBool, TokText, TokInts, TokTexts, TokVec, TokColor, TokMat, TokEnd };
    static const AttrDefinition attrDefs[];

    // The default axis is stored only if initRecord answers true. On false the method leaves at
    // once, so a vector the record already has is not overwritten with (0, 0, 1).
    void init(int createType = 0, const AttrContainer *source = nullptr) override
    {
        if (!initRecord(createType, source))
            return;
        attr<Vec3Attr>(TokVec)->storeValue(Vec3r(0, 0, 1));
    }
};
ZY_IMPLEMENT_CLASS(AllTypes, AttrContainer, u"AllTypes")

const AttrDefinition AllTypes::attrDefs[] = {
    {TokInt, u"Int", AttrTypeInt, 1},          {TokInt64, u"Int64", AttrTypeInt64, 1},
    {TokReal, u"Real", AttrTypeReal, 1},       {TokBool, u"Bool", AttrTypeBool, 1},
    {TokText, u"Text", AttrTypeText, 1},       {TokInts, u"Ints", AttrTypeIntList, 1},
    {TokTexts, u"Texts", AttrTypeTextList, 1}, {TokVec, u"Vec", AttrTypeVec3, 1},
    {TokColor, u"Color", AttrTypeColor, 1},    {TokMat, u"Mat", AttrTypeMat4, 1},
    {TokEnd, nullptr, AttrTypeEnd, 1},
};

// The entries differ widely in size and sit off the diagonal, two of them at the mirrored places
// (1, 2) and (2, 1). A text form that drops digits or swaps rows with columns gives a matrix that
// compares unequal.
Mat4r sampleMatrix()
{
    Mat4r m = Mat4r::identity();
    m.at(0, 3) = 500016.607;
    m.at(1, 2) = -std::numbers::pi;
    m.at(2, 1) = 1e-300;
    return m;
}

// The class given to attr has to fit the type code of the token in attrDefs. The values lie where
// a text form easily loses something: range ends, quotes, line breaks, and doubles without a short
// decimal form.
void fill(AllTypes &r)
{
    r.attr<IntAttr>(AllTypes::TokInt)->storeValue(std::numeric_limits<int>::min());
    r.attr<Int64Attr>(AllTypes::TokInt64)->storeValue(std::numeric_limits<int64_t>::min() + 1);
    r.attr<DoubleAttr>(AllTypes::TokReal)->storeValue(0.1);
    r.attr<BoolAttr>(AllTypes::TokBool)->storeValue(true);
    r.attr<StringAttr>(AllTypes::TokText)->storeValue(String(u"a \"quoted\"\nline"));
    r.attr<IntListAttr>(AllTypes::TokInts)->storeValue(IntList{3, -1, 0, 2147483647});
    // A blank inside an element, an empty element and a lone closing brace would each mislead a
    // reader that splits at blanks or ends the block at the first brace it meets.
    r.attr<TextListAttr>(AllTypes::TokTexts)->storeValue(TextList{String(u"x y"), String::copyEmpty(), String(u"}")});
    r.attr<Vec3Attr>(AllTypes::TokVec)->storeValue(Vec3r(1.0 / 3, -2e-17, 1e300));
    r.attr<ColorAttr>(AllTypes::TokColor)->storeValue(Color3d(1, 0.5, 0.25));
    r.attr<Mat4Attr>(AllTypes::TokMat)->storeValue(sampleMatrix());
}

// Adds the braces that readAttributesBlock is given in these tests. The check is an EXPECT because
// the ASSERT macros return without a value and do not compile in a function that returns a string.
std::string writeRecord(const AttrContainer &c)
{
    std::ostringstream out;
    WriteContextBase ctx;
    out << "{";
    EXPECT_EQ(c.writeAttributes(out, &ctx), 0);
    out << "\n}";
    return out.str();
}

// Every value type survives the model text format exactly, and the table
// creates the attribute class its type code names.
TEST(ZyLibAttrValueTypes, EveryTypeRoundTripsThroughTheModelText)
{
    SmartPtr<AllTypes> a(new AllTypes);
    a->init();
    fill(*a);
    const std::string text = writeRecord(*a);

    SmartPtr<AllTypes> b(new AllTypes);
    b->init();
    std::istringstream in(text);
    ReadContextBase ctx;
    ASSERT_EQ(b->readAttributesBlock(in, &ctx), 0) << text;
    EXPECT_TRUE(b->isEqualTo(*a)) << text;
    EXPECT_EQ(b->attr<Mat4Attr>(AllTypes::TokMat)->getValue(), sampleMatrix());
    EXPECT_EQ(b->attr<Vec3Attr>(AllTypes::TokVec)->getValue().x, 1.0 / 3);
    EXPECT_EQ(b->attr<TextListAttr>(AllTypes::TokTexts)->getValue()[2], String(u"}"));
    EXPECT_EQ(b->attr<Int64Attr>(AllTypes::TokInt64)->getValue(), std::numeric_limits<int64_t>::min() + 1);

    // The text forms (settings, copies between types) round-trip as well.
    SmartPtr<AllTypes> c(new AllTypes);
    c->init();
    // Attributes are paired by number, and the text goes straight from one to the other. This path
    // has no braces or attribute names, so it tests the value texts apart from the block reader.
    a->attributeVisitor([&](Attribute *src) {
        EXPECT_EQ(c->getAttribute(src->getNumber())->assignFrom(src->getValueString()), 0)
            << src->getValueString().toUtf8();
        return true;
    });
    EXPECT_TRUE(c->isEqualTo(*a));
}

// Each bad text is tried through assignFrom and assignQuietly, and both must answer
// RC_WRONG_FORMAT. The record is compared once after the loop, over all its attributes, so damage
// to a neighbouring value would show too.
TEST(ZyLibAttrValueTypes, BadTextsAreRefusedAndLeaveTheValue)
{
    struct Case {
        int token;
        const char16_t *text;
    } cases[] = {
        {AllTypes::TokInt64, u"9223372036854775808"}, // one past the range
        {AllTypes::TokInt64, u"12abc"},
        {AllTypes::TokInts, u"3 1 2"},                 // count says more than there is
        {AllTypes::TokInts, u"-1"},                    // negative count
        {AllTypes::TokInts, u"2000000000 1"},          // count beyond the limit: nothing allocated
        {AllTypes::TokInts, u"1 2 3"},                 // trailing word
        {AllTypes::TokTexts, u"2 \"a\""},
        {AllTypes::TokVec, u"1 2"},
        {AllTypes::TokVec, u"1 2 nan"},
        {AllTypes::TokColor, u"1 x 0"},
        {AllTypes::TokMat, u"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0"}, // 15 of 16
    };
    SmartPtr<AllTypes> r(new AllTypes);
    r->init();
    fill(*r);
    // This has to be a duplicate. A second pointer to r would compare the record with itself and
    // could not reveal a change.
    SmartPtr<AllTypes> before(r->duplicate(0));
    for (const Case &c : cases) {
        SCOPED_TRACE(String(c.text).toUtf8());
        EXPECT_EQ(r->getAttribute(c.token)->assignFrom(String(c.text)), RC_WRONG_FORMAT);
        EXPECT_EQ(r->getAttribute(c.token)->assignQuietly(String(c.text)), RC_WRONG_FORMAT);
    }
    EXPECT_TRUE(r->isEqualTo(*before));

    // The same kinds of damage inside a block: 3 of 16 matrix entries, a list that announces 5
    // numbers and has one, and a text list that announces one element and has none.
    const char *texts[] = {"{ Mat { value 1 2 3 } }", "{ Ints { value 5 1 } }", "{ Texts { value 1 } }"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        std::istringstream in(t);
        ReadContextBase ctx;
        EXPECT_EQ(r->readAttributesBlock(in, &ctx), RC_WRONG_FORMAT);
    }
}

TEST(ZyLibAttrRecord, TableNamesCopiesAndCreationByName)
{
    SmartPtr<AllTypes> r(AllTypes::checkCreateObject(String(u"AllTypes")));
    ASSERT_TRUE(r);
    EXPECT_EQ(AllTypes::checkCreateObject(String(u"alltypes")), nullptr);
    r->init();
    EXPECT_EQ(r->getName(), String(u"AllTypes"));
    EXPECT_EQ(r->getLastHardCodedAttrToken(), int(AllTypes::TokMat));
    EXPECT_EQ(r->getAttrToken(String(u"Color")), int(AllTypes::TokColor));
    EXPECT_EQ(r->getAttrName(AllTypes::TokMat), String(u"Mat"));
    EXPECT_EQ(r->getAttrDefinition(AllTypes::TokEnd)->type, int(AttrTypeEnd));
    EXPECT_EQ(r->getAttrToken(String(u"nothing")), -1);
    EXPECT_EQ(r->attr<Vec3Attr>(AllTypes::TokVec)->getValue(), Vec3r(0, 0, 1)); // default from init

    fill(*r);
    SmartPtr<AllTypes> copy(r->duplicate(0));
    EXPECT_TRUE(copy->isEqualTo(*r));
    // Unlike mode 0, mode 3 takes no values over: the vector is back at the default from init and
    // the list is empty, although fill had changed both.
    SmartPtr<AllTypes> fresh(r->duplicate(3));
    EXPECT_EQ(fresh->attr<Vec3Attr>(AllTypes::TokVec)->getValue(), Vec3r(0, 0, 1));
    EXPECT_TRUE(fresh->attr<IntListAttr>(AllTypes::TokInts)->getValue().empty());

    // The last instance frees the shared tables; the next init builds them.
    r = nullptr;
    copy = nullptr;
    fresh = nullptr;
    EXPECT_FALSE(AllTypes::table().hasNames());
    // Constructing the record is not enough here; the name lookup below relies on init having
    // built the tables again.
    SmartPtr<AllTypes> again(new AllTypes);
    again->init();
    EXPECT_TRUE(AllTypes::table().hasMap());
    EXPECT_EQ(again->getAttrToken(String(u"Mat")), int(AllTypes::TokMat));
}

// Field numbers are handed out in order: GPS gets 0, the appended GPS 1, the nameless entries 2
// and 3, and the last field 4. Refused calls answer -1 and use up no number.
TEST(ZyLibAttrContainer, AddFieldByName)
{
    AttrContainer host;
    SmartPtr<AllTypes> first(new AllTypes), other(new AllTypes), entryA(new AllTypes), entryB(new AllTypes);
    SmartPtr<AttrContainer> plain(new AttrContainer);

    EXPECT_EQ(host.addField(String(u"GPS"), plain.get(), 0), 0);
    EXPECT_EQ(host.addField(String(u"gps"), first.get(), 0), -1);  // clash without a flag
    EXPECT_EQ(host.getField(String(u"GPS")), plain.get());
    // Replacing matches the name without regard to case and keeps both the number and the old
    // spelling, so field 0 is still called GPS after being replaced as gps.
    EXPECT_EQ(host.addField(String(u"gps"), first.get(), AttrContainer::ReplaceField), 0);
    EXPECT_EQ(host.getField(String(u"GPS")), first.get());
    EXPECT_EQ(host.fieldName(0), String(u"GPS"));
    EXPECT_EQ(host.addField(String(u"GPS"), other.get(), AttrContainer::AppendField), 1);
    EXPECT_EQ(host.getField(String(u"GPS")), first.get()); // the first of that name
    // Nameless list entries never clash.
    EXPECT_EQ(host.addField(String::NIL, entryA.get(), AttrContainer::AppendField), 2);
    EXPECT_EQ(host.addField(String::NIL, entryB.get(), 0), 3);
    EXPECT_EQ(host.getField(3), entryB.get());
    EXPECT_EQ(host.addField(String(u"x"), nullptr, 0), -1);
    EXPECT_EQ(host.numFields(), 4);
    // Removal by name takes the first match, number 0. That slot then answers null and the later
    // fields keep their numbers, so a number held elsewhere still means the same field.
    EXPECT_TRUE(host.removeField(String(u"gps")));
    EXPECT_EQ(host.getField(String(u"GPS")), other.get());
    EXPECT_EQ(host.getField(0), nullptr);
    EXPECT_EQ(host.addField(String(u"next"), plain.get()), 4); // numbers are not reused
}

} // namespace
