/*
 * Tests the text notation of nested lists: parsing into a ParserValue tree, writing back, and the
 * keyed records of Serialisierung built on it. Parsed trees are turned into short pictures, so
 * that a table of inputs can be compared as strings. Other tests write a tree, parse the result
 * and compare the values. Error tests check both the exception class and its exact message, since
 * malformed text, unclosed strings and missing record parts are reported differently.
 */
#include "base/Error.h"
#include "base/Parser.h"
#include "base/Serialisierung.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace HarvoIO;
using HarvoBase::Error;
using HarvoBase::ErrorParser;
using HarvoBase::ErrorSerialisierung;

namespace {

std::string u8(const Text &t)
{
    return t.toStdString();
}

// A compact picture of a tree: K(key) N(number) T(text) R(label) [..] with
// labels shown as L:.
std::string picture(const ParserValue &v)
{
    // The mark says just that a label is there, not which one, because labels may be renumbered.
    std::string s = v.label() ? "L:" : "";
    switch (v.kind()) {
    case ParserValue::liste: {
        s += "[";
        bool first = true;
        for (auto *n = v.getListe().head(); n; n = n->next) {
            if (!first)
                s += " ";
            first = false;
            s += picture(*n->element);
        }
        return s + "]";
    }
    case ParserValue::key:
        return s + "K(" + u8(v.getKey()) + ")";
    case ParserValue::text:
        return s + "T(" + u8(v.getText()) + ")";
    case ParserValue::zahl:
        return s + "N(" + u8(Text(v.getZahl(), 15)) + ")";
    case ParserValue::referenz:
        // The target is not followed, so the recursion stays within the tree even if a reference
        // points back to an enclosing value.
        return s + "R";
    default:
        return s + "?";
    }
}

// The root becomes a list without braces in the input, which is why each picture has an outer pair
// of brackets.
std::string parsed(const std::u16string &input)
{
    Parser p;
    ParserValue root;
    p.parse(Text(input), root);
    return picture(root);
}

TEST(Parser, ReadsTheNotation)
{
    // Empty elements between commas are dropped. A number ends at the first character that does
    // not fit, so 12abc gives 12, and a lone minus gives 0. Blanks are not skipped: " 5" starts
    // with one and is therefore a key. Commas and braces inside quotes belong to the text. A label
    // or reference counts at the start of an element, so a<R1> is a plain key, and a reference may
    // come before its label, as in <L1><R2>,<L2>b.
    struct Case
    {
        std::u16string input;
        const char *picture;
    } cases[] = {
        {u"", "[]"},
        {u"a,,b", "[K(a) K(b)]"},
        {u"a,b,", "[K(a) K(b)]"},
        {u",a", "[K(a)]"},
        {u"{},{,},{,,}", "[[] [] []]"},
        {u"12abc", "[N(12)]"},
        {u"1e3", "[N(1000)]"},
        {u"-", "[N(0)]"},
        {u" 5", "[K( 5)]"},
        {u"a, b", "[K(a) K( b)]"},
        {u"3,\"abc\",{Position,1.5}", "[N(3) T(abc) [K(Position) N(1.5)]]"},
        {u"{\"a,}b\"}", "[[T(a,}b)]]"},
        {u"a<R1>", "[K(a<R1>)]"},
        {u"<L1>x,<R1>", "[L:K(x) R]"},
        {u"<L>a,<R>", "[L:K(a) R]"},
        {u"<L1><R2>,<L2>b", "[L:R L:K(b)]"},
        {u"+oo,-oo", "[N(2147483647) N(-2147483647)]"},
        {u"1.5e+300,-2e-05", "[N(1.5e+300) N(-2e-05)]"},
        {u"{{0},{\"\"},{Position,{},{10.5,-2,3.25}},{0.01,0.02}}",
         "[[[N(0)] [T()] [K(Position) [] [N(10.5) N(-2) N(3.25)]] [N(0.01) N(0.02)]]]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.input), c.picture) << u8(Text(c.input));
}

TEST(Parser, ReportsMalformedInputWithItsMessage)
{
    // Tells which class is expected: plain means an Error that is not an ErrorParser.
    enum Class { parser, plain };
    // An unclosed quote is reported ahead of the unclosed brace around it, as {"abc} shows. An
    // element takes one label and needs a value after it. <R01> does not find <L1>, so a leading
    // zero makes a different label.
    struct Case
    {
        std::u16string input;
        Class cls;
        const char16_t *message;
    } cases[] = {
        {u"{a}b", parser, u"Parser::readList(), a comma is expected!"},
        {u"{a", parser, u"Parser::readSet(), closing brace } is missing!"},
        {u"{{a}", parser, u"Parser::readSet(), closing brace } is missing!"},
        {u"\"abc", plain, u"Parser::jumpOverStrings(), text string has no terminating double quote!"},
        {u"{\"abc}", plain, u"Parser::jumpOverStrings(), text string has no terminating double quote!"},
        {u"}", parser, u"Parser::readList(), a comma is expected!"},
        {u"<R2>", parser, u"Parser::updateReferences(), reference to a non existing label!"},
        {u"<L1>a,<R01>", parser, u"Parser::updateReferences(), reference to a non existing label!"},
        {u"<R>", parser, u"Parser::updateReferences(), reference to a non existing label!"},
        {u"<L1><L2>x", parser, u"Parser::readList(), not a valid list element!"},
        {u"<Q1>", parser, u"Parser::readList(), not a valid list element!"},
        {u"<L1>", parser, u"Parser::readList(), not a valid list element!"},
        {u"<Lx>a", parser, u"Parser::readLabel(), not a valid label!"},
        {u"<L", parser, u"Parser::readLabel(), not a valid label!"},
        {u"<Rx>", parser, u"Parser::readRef(), kein g\u00fcltiges Label!"},
        {u"<R", parser, u"Parser::readRef(), not a valid label!"},
        {u"a,<R", parser, u"Parser::readRef(), not a valid label!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(u8(Text(c.input)));
        Parser p;
        ParserValue root;
        try {
            p.parse(Text(c.input), root);
            // Records the failure and goes on with the next case, where FAIL would leave the whole
            // test.
            ADD_FAILURE() << "no error";
        } catch (const ErrorParser &e) {
            EXPECT_EQ(c.cls, parser);
            EXPECT_EQ(e.message(), Text(c.message)) << u8(e.message());
        } catch (const Error &e) {
            EXPECT_EQ(c.cls, plain);
            EXPECT_EQ(e.message(), Text(c.message)) << u8(e.message());
        }
    }
}

TEST(Parser, HostileNestingIsRefusedNotRecursedInto)
{
    // The depth must be limited by a count. Recursing 100000 levels could exhaust the stack, which
    // no handler can catch.
    const std::u16string deep = std::u16string(100000, u'{') + std::u16string(100000, u'}');
    Parser p;
    ParserValue root;
    try {
        p.parse(Text(deep), root);
        FAIL() << "no error";
    } catch (const ErrorParser &e) {
        EXPECT_EQ(u8(e.message()), "Parser::readSet(), sets nested too deeply!");
    }
    // The limit is inclusive: exactly maxNesting levels still parse.
    const std::u16string ok = std::u16string(Parser::maxNesting, u'{') + std::u16string(Parser::maxNesting, u'}');
    EXPECT_NO_THROW(Parser().parse(Text(ok), root));
}

TEST(Parser, ResolvesReferencesToTheirLabels)
{
    Parser p;
    ParserValue root;
    p.parse(Text(u"<L1>a,<L1>b,<R1>"), root);
    ParserValue *b = root.at(1);
    ParserValue *ref = root.at(2);
    EXPECT_EQ(ref->getRef().get(), b); // the later label wins

    // Written again, labels are unique and the reference names its target.
    const Text written = Parser::toText(root);
    ParserValue again;
    Parser p2;
    p2.parse(written, again);
    EXPECT_EQ(again.at(2)->getRef().get(), again.at(1)) << u8(written);
    // Needs its own check: with both labels still 1 the reference would find b anyway, because the
    // later label wins.
    EXPECT_NE(again.at(0)->label(), again.at(1)->label());
}

TEST(Parser, WritesDocumentsBack)
{
    ParserValue root(ParserValue::liste);
    root.append(new ParserValue(3.0));
    root.append(new ParserValue(ParserValue::text, Text(u"abc")));
    // append returns the element it was given, so the inner list can be filled after it has become
    // part of the tree.
    ParserValue *inner = root.append(new ParserValue(ParserValue::liste));
    inner->append(new ParserValue(ParserValue::key, Text(u"Position")));
    inner->append(new ParserValue(1.5));
    EXPECT_EQ(u8(Parser::toText(root)), "3,\"abc\",{Position,1.5}");

    // toText leaves out the root's braces, so an empty root gives an empty text, while serialize
    // on the same value writes them.
    EXPECT_EQ(u8(Parser::toText(ParserValue(ParserValue::liste))), "");
    List<Text> fragments;
    ParserValue(ParserValue::liste).serialize(fragments);
    EXPECT_EQ(u8(Text(fragments)), "{}");

    ParserValue withEmpty(ParserValue::liste);
    // A default-constructed value has no kind yet, so there is nothing to write for it. The writer
    // throws instead of leaving a gap, which the parser would drop.
    withEmpty.append(new ParserValue());
    try {
        Parser::toText(withEmpty);
        FAIL() << "no error";
    } catch (const ErrorParser &e) {
        EXPECT_EQ(u8(e.message()), "Entry empty in \"void ParserValue::serialize(List<Text>& ltext) const\"");
    }
}

TEST(Parser, NumbersAndInfinityRoundTrip)
{
    // The values ±2147483647 stand for infinity and are written as +oo and -oo. One more,
    // 2147483648, is an ordinary number again, and a true floating-point infinity has its own
    // form, +inf.
    struct Case
    {
        double v;
        const char *text;
    } cases[] = {{2147483647.0, "+oo"}, {-2147483647.0, "-oo"}, {2147483648.0, "2147483648"},
                 {0.1, "0.1"},          {1e-300, "1e-300"},    {-0.0, "-0"},
                 {HUGE_VAL, "+inf"},    {-HUGE_VAL, "-inf"}};
    for (const auto &c : cases) {
        ParserValue root(ParserValue::liste);
        root.append(new ParserValue(c.v));
        EXPECT_EQ(u8(Parser::toText(root)), c.text);
        ParserValue back;
        Parser().parse(Parser::toText(root), back);
        // -0.0 compares equal to 0.0, so its sign is checked by the written text alone.
        EXPECT_EQ(back.at(0)->getZahl(), c.v) << c.text;
    }
    // Exponents of three digits are read as well as two.
    ParserValue v;
    Parser().parse(Text(u"1e+020,1e-005"), v);
    EXPECT_EQ(v.at(0)->getZahl(), 1e20);
    EXPECT_EQ(v.at(1)->getZahl(), 1e-5);
}

TEST(Parser, TextsEscapeTheirQuotes)
{
    // U+0006 comes back as itself, but U+0007 comes back as U+0006, so those two can no longer be
    // told apart after a round trip.
    struct Case
    {
        std::u16string original;
        std::u16string readBack;
    } cases[] = {
        {u"say \"hi\" it's", u"say \"hi\" it's"},
        {std::u16string(u"a\u0006b"), std::u16string(u"a\u0006b")},
        {std::u16string(u"a\u0007b"), std::u16string(u"a\u0006b")}, // the one lossy character
        {u"{,}", u"{,}"},
    };
    for (const auto &c : cases) {
        ParserValue root(ParserValue::liste);
        root.append(new ParserValue(ParserValue::text, Text(c.original)));
        const Text doc = Parser::toText(root);
        // The document is one quoted text with its opening quote at index 0. The next quote must
        // be the last character, or the parser would end the text too early.
        EXPECT_EQ(doc.view().find(u'"', 1), doc.length() - 1) << "an unescaped quote inside";
        ParserValue back;
        Parser().parse(doc, back);
        EXPECT_EQ(back.at(0)->getText(), Text(c.readBack));
    }
}

TEST(ParserValue, TypedAccessAndSetters)
{
    ParserValue key(ParserValue::key, Text(u"k"));
    ParserValue number(1.0);
    // Selects the const overload of getListe, which reports its own signature in the message.
    const ParserValue &constNumber = number;
    struct Case
    {
        // Wrapped in a function so that the access happens inside the try block and not while the
        // table is built.
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {[&] { key.getZahl(); }, "Type error in \"double& Parser::ParserValue::getZahl()\""},
        {[&] { key.getText(); }, "Type error in \"Text& ParserValue::getText()\""},
        {[&] { key.getListe(); }, "Type error in \"List<ParserValue>& ParserValue::getListe()\""},
        {[&] { constNumber.getListe(); }, "Type error in \"const List<ParserValue>& ParserValue::getListe() const\""},
        {[&] { number.getKey(); }, "Type error in \"Text& ParserValue::getKey()\""},
        {[&] { number.getRef(); }, "Type error in \"Ref<ParserValue>& ParserValue::getRef()\""},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ErrorParser &e) {
            EXPECT_EQ(u8(e.message()), c.message);
        }
    }

    ParserValue v;
    // The first setter fixes the kind of an empty value. The later ones return false and must
    // leave the 2 in place.
    EXPECT_TRUE(v.setZahl(2));
    EXPECT_FALSE(v.setKey(Text(u"x")));
    EXPECT_FALSE(v.setText(Text(u"x")));
    EXPECT_FALSE(v.setRef(Text(u"1")));
    EXPECT_EQ(v.getZahl(), 2);
    // A label is independent of the kind, so a value that is already a number accepts one.
    v.setLabel(Text(u"42"));
    EXPECT_EQ(u8(v.labelText()), "42");
    ParserValue r;
    EXPECT_TRUE(r.setRef(Text(u"7")));
    EXPECT_EQ(u8(r.refText()), "7");
}

TEST(ParserValue, CopiesDropLabelsAndRefuseReferences)
{
    ParserValue tree;
    Parser().parse(Text(u"<L5>{a,1,\"t\"},b"), tree);
    ParserValue copy(tree);
    EXPECT_EQ(picture(copy), "[[K(a) N(1) T(t)] K(b)]");
    // 0 means that there is no label. Two values with the same label would make references
    // ambiguous.
    EXPECT_EQ(copy.at(0)->label(), 0u);

    ParserValue withRef;
    // The reference sits one level down, which shows that the copy is deep and meets it on the
    // way.
    Parser().parse(Text(u"<L1>a,{<R1>}"), withRef);
    try {
        ParserValue c(withRef);
        FAIL() << "no error";
    } catch (const ErrorParser &e) {
        EXPECT_EQ(u8(e.message()), "Parser::ParserValue of type \"referenz\" is not copyable");
    }
}

TEST(Serialisierung, WritesAndChecksKeyedRecords)
{
    ParserValue root(ParserValue::liste);
    // Appends a record of key, basen and daten to the list and returns access to its two inner
    // lists. What is appended to daten therefore appears in root.
    auto lists = Serialisierung::write(root.getListe(), Text(u"Position"));
    lists.daten.append(new ParserValue(1.0));
    lists.daten.append(new ParserValue(2.0));
    lists.daten.append(new ParserValue(3.0));
    EXPECT_EQ(u8(Parser::toText(root)), "{Position,{},{1,2,3}}");

    // Reading checks the key first and then gives access to the same two lists, here with 0 and 3
    // entries.
    const auto back = Serialisierung::Key(*root.at(0), Text(u"Position"));
    EXPECT_EQ(back.daten.count(), 3);
    EXPECT_EQ(back.basen.count(), 0);

    try {
        Serialisierung::Key(*root.at(0), Text(u"Range"));
        FAIL() << "no error";
    } catch (const ErrorSerialisierung &e) {
        // The message names the key found in the record first and the requested one second.
        EXPECT_EQ(u8(e.message()), "Serialisierung::Key \"Position\" ist ungleich Key \"Range\"");
    }

    // The daten list is missing, so the third element is null. Using it raises the plain null
    // pointer error, not one of the parser's.
    ParserValue shortRecord;
    Parser().parse(Text(u"{Position,{}}"), shortRecord);
    try {
        Serialisierung::Key(*shortRecord.at(0), Text(u"Position"));
        FAIL() << "no error";
    } catch (const ErrorParser &) {
        FAIL() << "wrong class";
    } catch (const Error &e) {
        EXPECT_EQ(u8(e.message()), "Null pointer dereferenced");
    }
}

} // namespace
