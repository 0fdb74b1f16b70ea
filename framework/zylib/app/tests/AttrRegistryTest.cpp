/*
 * Checks the round trip of an attribute container through the registry: AttrWriteRegistry stores
 * the attributes as named values under a key, and AttrReadRegistry loads them into another
 * container of the same layout. One test covers value types, counts and the silence of observers,
 * the other covers values whose stored type or text differs from what the writer produces. Both
 * tests work on the same path, so each begins with freshKey, which removes what an earlier run
 * left there.
 */
#include <zylib/app/AttrRegistry.h>
#include <zylib/model/Attr.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;

namespace {

class Settings : public AttrContainer {
public:
    Settings()
    {
        define<IntAttr>(1, u"Port");
        define<BoolAttr>(2, u"On");
        define<Int64Attr>(3, u"Big");
        define<DoubleAttr>(4, u"Ratio");
        define<StringAttr>(5, u"Host");
        define<TextListAttr>(6, u"Names");
        // NotPersistent keeps this one out of the registry, so a full write or read counts 6
        // although seven attributes are defined.
        define<IntAttr>(7, u"Scratch", NotifyContainer | NotPersistent);
    }
};

// Counts the two callbacks separately, so a test can tell which of them broke the silence.
struct Counter : Observer {
    int calls = 0;
    int announced = 0;
    int changedNotify(Observer *, Observer *) override
    {
        ++calls;
        return Done;
    }
    void toChangeNotify(Observer *, Observer *) override { ++announced; }
};

RegKeys freshKey()
{
    RegKeys key(String(u"Software\\ZyTest\\AttrRegistry"), HKEY_CURRENT_USER);
    key.deleteKey();
    return key;
}

TEST(ZyLibAttrRegistry, NumbersAreStoredTypedAndReadBackSilently)
{
    const RegKeysArray keys{freshKey()};
    Settings out;
    out.attr<IntAttr>(1)->storeValue(-5);
    out.attr<BoolAttr>(2)->storeValue(true);
    // -(2^40) needs more than 32 bits, so a value cut to a Dword would fail the comparison at the
    // end.
    out.attr<Int64Attr>(3)->storeValue(-(int64_t(1) << 40));
    out.attr<DoubleAttr>(4)->storeValue(0.1);
    out.attr<StringAttr>(5)->storeValue(String(u"scanner.local"));
    out.attr<TextListAttr>(6)->storeValue(TextList{String(u"a b"), String(u"\"c\"")});
    out.attr<IntAttr>(7)->storeValue(9);
    EXPECT_EQ(AttrWriteRegistry(keys).run(out), 6);

    struct Case {
        const char16_t *name;
        RegType type;
    } cases[] = {
        {u"Port", RegType::Dword},  {u"On", RegType::Dword},     {u"Big", RegType::Qword},
        {u"Ratio", RegType::String}, {u"Host", RegType::String}, {u"Names", RegType::MultiString},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(String(c.name).toUtf8());
        EXPECT_EQ(keys[0].queryValue(String(c.name)).type, c.type);
    }
    EXPECT_FALSE(keys[0].hasValue(String(u"Scratch")));
    // The sign survives as the 32-bit pattern: 2^32 - 5 = 4294967291 = 0xFFFFFFFB.
    EXPECT_EQ(*keys[0].queryDword(String(u"Port")), 0xFFFFFFFBu);

    Settings in;
    Counter container, attribute;
    // Attached before storeQuietly and the read, so the zero counts below cover both.
    in.addObserver(&container);
    in.getAttribute(1)->addObserver(&attribute, 50, 0, true);
    in.attr<IntAttr>(7)->storeQuietly(3);
    EXPECT_EQ(AttrReadRegistry(keys).run(in), 6);
    EXPECT_EQ(container.calls, 0);
    EXPECT_EQ(attribute.calls, 0);
    EXPECT_EQ(attribute.announced, 0);
    in.attr<IntAttr>(7)->storeQuietly(9); // not persistent: compare the rest
    EXPECT_TRUE(in.isEqualTo(out));
    in.getAttribute(1)->rmObserver(&attribute);
}

// Values written as text by earlier versions or by hand still read; values
// that do not fit the attribute leave it alone.
TEST(ZyLibAttrRegistry, TextValuesReadAndBadOnesAreSkipped)
{
    const RegKeysArray keys{freshKey()};
    keys[0].setKey(String(u"Port"), String(u"8765"));
    keys[0].setKey(String(u"On"), String(u"true"));
    keys[0].setKey(String(u"Big"), String(u"x12"));
    keys[0].setKey(String(u"Names"), String(u"2 \"p\" \"q\""));
    keys[0].setDword(String(u"Ratio"), 3);
    Settings in;
    // Preset so that the unreadable text "x12" can be seen to leave the old value in place.
    in.attr<Int64Attr>(3)->storeValue(7);
    // Five values are present and Big is refused, which leaves 4; Host has no value and is not
    // counted.
    EXPECT_EQ(AttrReadRegistry(keys).run(in), 4);
    EXPECT_EQ(in.attr<IntAttr>(1)->getValue(), 8765);
    EXPECT_TRUE(in.attr<BoolAttr>(2)->getValue());
    EXPECT_EQ(in.attr<Int64Attr>(3)->getValue(), 7);
    EXPECT_EQ(in.attr<DoubleAttr>(4)->getValue(), 3.0);
    EXPECT_EQ(in.attr<TextListAttr>(6)->getValue().size(), 2u);
}

} // namespace
