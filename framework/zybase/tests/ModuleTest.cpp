/*
 * Checks how a Module serves its string table, its resources by kind or name and its symbols, and
 * how modules are kept in a list. The first two tests read the resources of the test program
 * itself through testModule. The others construct a module of their own, one with no resources and
 * one with a damaged string table, which is in the list only while the object lives.
 */
#include <zybase/Module.h>
#include <zybase/String.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;

namespace {
// Looks for the module by name and falls back to the resource module when that name is not
// registered.
Zy::Module *testModule()
{
    Zy::Module *m = Zy::Module::find(QStringLiteral("ZyBaseTests"));
    if (!m)
        m = Zy::getResourceModule();
    return m;
}
} // namespace

TEST(ZyBaseModule, StringTableById)
{
    Zy::Module *m = testModule();
    ASSERT_TRUE(m->internalInit(nullptr));
    // An absent id becomes an empty string here, so the comparison fails and no empty optional is
    // read.
    EXPECT_EQ(m->loadString(101).value_or(QString()), QStringLiteral("Hello & welcome"));
    EXPECT_EQ(m->loadString(102).value_or(QString()), QStringLiteral("Line one\nline two"));
    EXPECT_EQ(m->loadString(6473).value_or(QString()), QString::fromUtf8("Umlaut: \xC3\x84 \xC3\x9F"));
    EXPECT_FALSE(m->loadString(999).has_value());

    Zy::String s(u"unchanged");
    // A failed load reports false and leaves the old text alone, so a caller can set a default
    // first.
    EXPECT_FALSE(s.loadFromResource(999, m));
    EXPECT_EQ(s, u"unchanged");
    EXPECT_TRUE(s.loadFromResource(16430, m));
    EXPECT_EQ(s, u"Scanner Test Result: '%s'");
    // Without a module every module of the list is asked.
    EXPECT_EQ(Zy::String::fromResource(101), u"Hello & welcome");
    // fromResource has no way to report a failure; an unknown id gives an empty string.
    EXPECT_TRUE(Zy::String::fromResource(424242).isEmpty());
}

TEST(ZyBaseModule, ResourcesByKindNameAndSymbol)
{
    Zy::Module *m = testModule();
    EXPECT_TRUE(m->resourcePath(Zy::Module::Kind::Menu, 128).endsWith(QStringLiteral("/menus/128.xml")));
    const auto menu = m->loadResource(Zy::Module::Kind::Menu, 128);
    ASSERT_TRUE(menu.has_value());
    EXPECT_TRUE(menu->contains("File:Open"));
    EXPECT_TRUE(m->loadResource(Zy::Module::Kind::Bitmap, 200).has_value());
    EXPECT_FALSE(m->loadResource(Zy::Module::Kind::Menu, 129).has_value());
    // Ids count per kind: 128 is a menu, but there is no dialog of that number.
    EXPECT_FALSE(m->loadResource(Zy::Module::Kind::Dialog, 128).has_value());

    const auto header = m->loadResource(QStringLiteral("resource.h"), QStringLiteral("METADATA"));
    ASSERT_TRUE(header.has_value());
    EXPECT_FALSE(m->loadResource(QStringLiteral("absent.h"), QStringLiteral("METADATA")).has_value());
    // A name that climbs out of its folder with ".." finds nothing.
    EXPECT_FALSE(m->loadResource(QStringLiteral("../strings.xml"), QStringLiteral("METADATA")).has_value());

    EXPECT_EQ(m->symbolValue(QStringLiteral("IDR_MAINFRAME")), 128);
    EXPECT_EQ(m->symbolValue(QStringLiteral("IDS_HEX_VALUE")), 0x20);
    // Negative values are valid; -1 is the answer for a symbol that is unknown or has no plain
    // number.
    EXPECT_EQ(m->symbolValue(QStringLiteral("ID_NEGATIVE")), -5);
    EXPECT_EQ(m->symbolValue(QStringLiteral("IDS_HELLO")), 101); // named string-table entry
    EXPECT_EQ(m->symbolValue(QStringLiteral("NOT_A_NUMBER")), -1);
    EXPECT_EQ(m->symbolValue(QStringLiteral("ID_EXPRESSION")), -1); // no expressions
    EXPECT_EQ(m->symbolValue(QStringLiteral("UNKNOWN")), -1);
}

TEST(ZyBaseModule, ListAndMissingResources)
{
    // Other modules are already in the list, so counts are compared with this start value.
    const int before = Zy::Module::count();
    {
        Zy::Module none(QStringLiteral("NoResources"), QStringLiteral(":/does/not/exist"));
        EXPECT_EQ(Zy::Module::count(), before + 1);
        // The search by name ignores upper and lower case.
        EXPECT_EQ(Zy::Module::find(QStringLiteral("noresources")), &none);
        // A module without resources can still be asked: each call answers with false, an empty
        // optional or -1.
        EXPECT_FALSE(none.internalInit(nullptr));
        EXPECT_FALSE(none.loadString(101).has_value());
        EXPECT_FALSE(none.loadResource(Zy::Module::Kind::Menu, 128).has_value());
        EXPECT_EQ(none.symbolValue(QStringLiteral("IDR_MAINFRAME")), -1);
        int n = 0;
        for (Zy::Module *m = Zy::Module::head(); m; m = m->next())
            ++n;
        // The chain of next() and the counter must agree while the extra module is linked in.
        EXPECT_EQ(n, Zy::Module::count());
    }
    EXPECT_EQ(Zy::Module::count(), before);
    // The destructor has taken the module out of the list, so no pointer to a dead object can be
    // found.
    EXPECT_EQ(Zy::Module::find(QStringLiteral("NoResources")), nullptr);
}

TEST(ZyBaseModule, BrokenStringTableReadsWhatItCan)
{
    Zy::Module broken(QStringLiteral("Broken"), QStringLiteral(":/zybasetest-broken"));
    // Damage to the table does not cost the entries that can be read; entry 2 simply counts as
    // absent.
    EXPECT_EQ(broken.loadString(1).value_or(QString()), QStringLiteral("first"));
    EXPECT_FALSE(broken.loadString(2).has_value());
}
