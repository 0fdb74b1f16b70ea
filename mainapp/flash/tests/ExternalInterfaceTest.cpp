// ExternalInterface XML both ways, as tables of exact inputs and outputs;
// every text the program writes is also read by an independent parser
// (python3's xml.etree).
#include "LogCapture.h"

#include <flash/bridge/ExternalInterface.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Wraps the list in one array value so that debugText renders all of it as a single string, which
// is what the tables below compare. In that notation s"a" is a text, n2 a number, i12 an int, none
// a value without content, and [] an empty list. A change to debugText therefore shows up as
// failures in the parsing tests too.
std::string argsText(const std::vector<CASObject> &args)
{
    return CASObject::fromArray(args).debugText();
}

// Serves both directions: the parsing tests feed it to parseInvokeRequest, and
// ValuesWrittenExactly expects buildInvokeRequest to produce it character for character. Attribute
// order and spacing must therefore stay exactly as the writer emits them. It does not fit a call
// without arguments, which the writer closes as <arguments />.
std::string envelope(const std::string &args)
{
    return "<invoke name=\"f\" returntype=\"xml\"><arguments>" + args + "</arguments></invoke>";
}

// One request and what reading it must leave behind. When found is false, name and args still
// matter: the reader has to hand back an empty name and an empty list.
struct ParseCase {
    const char *what;
    std::string text;
    bool found;
    std::string name;
    std::string args;
};

// Covers the reader's two kinds of answer to odd input. Damage inside values is tolerated: an
// unreadable number becomes 0, and in case k the values before the wrong end tag survive while the
// b behind it is lost. A text without a top-level invoke, with a document type or with too deep
// nesting yields nothing at all.
TEST(ExternalInterface, RequestsReadAsNameAndValues)
{
    // Some literals are split, as in "\x9f" "e", because a hex escape takes in every hex digit
    // that follows and would swallow the e.
    const std::vector<ParseCase> cases = {
        {"empty string and null dropped",
         envelope("<string>a</string><string></string><null/><number>2</number>"), true, "f", "[s\"a\", n2]"},
        {"unknown element with content is a placeholder, empty one is skipped",
         envelope("<undefined>x</undefined><undefined/><string>b</string>"), true, "f", "[none, s\"b\"]"},
        {"array in document order, ids ignored",
         envelope("<array><property id=\"5\"><string>x</string></property><property id=\"0\"><string>y</string>"
                  "</property></array>"),
         true, "f", "[[s\"x\", s\"y\"]]"},
        {"array entry with two values gives both, an empty one nothing",
         envelope("<array><property id=\"0\"><string>a</string><string>b</string></property><property id=\"1\"/>"
                  "</array>"),
         true, "f", "[[s\"a\", s\"b\"]]"},
        {"object: first entry of a key wins",
         envelope("<object><property id=\"k\"><string>1</string></property><property id=\"k\"><string>2</string>"
                  "</property></object>"),
         true, "f", "[{k: s\"1\"}]"},
        {"object: a property without id is skipped",
         envelope("<object><property><string>a</string></property><property id=\"b\"><true/></property></object>"),
         true, "f", "[{b: true}]"},
        {"empty array and object", envelope("<array/><object/>"), true, "f", "[[], {}]"},
        {"int and number", envelope("<int>12</int><number>12</number>"), true, "f", "[i12, n12]"},
        {"numbers read from their start, 0 when unreadable",
         envelope("<number> 1.5e3xyz</number><number>abc</number><number>-0.25</number>"), true, "f",
         "[n1500, n0, n-0.25]"},
        {"integers saturate at 32 bits and stop at the point",
         envelope("<int>99999999999</int><int>-7.9</int><int>x</int>"), true, "f", "[i2147483647, i-7, i0]"},
        {"booleans with or without content", envelope("<true>x</true><false/>"), true, "f", "[true, false]"},
        {"white space and entities of a text are kept",
         envelope("<string>  a  &amp; b\n c </string>"), true, "f", "[s\"  a  & b\n c \"]"},
        {"UTF-8 text", envelope("<string>Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac</string>"), true, "f",
         "[s\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\"]"},
        {"declaration and comment before invoke",
         "<?xml version=\"1.0\"?><!-- c --><invoke name=\"g\"><arguments/></invoke>", true, "g", "[]"},
        {"the first top-level invoke", "<x/><invoke name=\"h\"><arguments><true/></arguments></invoke>"
                                      "<invoke name=\"i\"/>", true, "h", "[true]"},
        {"invoke without name reads as an empty name", "<invoke><arguments><true/></arguments></invoke>", true, "",
         "[true]"},
        {"invoke without arguments", "<invoke name=\"j\"/>", true, "j", "[]"},
        {"no invoke at all", "<foo><arguments><true/></arguments></foo>", false, "", "[]"},
        {"not XML", "hello", false, "", "[]"},
        {"runaway nesting is refused", std::string(100000, '<') + "x", false, "", "[]"},
        {"a declared encoding is ignored: the bytes are UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><invoke name=\"g\"><arguments><string>\xc3\xbc</string>"
         "</arguments></invoke>",
         true, "g", "[s\"\xc3\xbc\"]"},
        {"what was read before a syntax error is used",
         "<invoke name=\"k\"><arguments><true/><string>a</strin><string>b</string></arguments></invoke>", true, "k",
         "[true, s\"a\"]"},
        {"a document type with entities is not read",
         "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><invoke name=\"e\"><arguments><string>&a;</string></arguments>"
         "</invoke>",
         false, "", "[]"},
        {"deep arrays are refused",
         "<invoke name=\"d\"><arguments>" + [] {
             std::string s;
             // Opens 2000 array and property pairs, 4000 nested elements, and closes none of them.
             // The missing end tags alone would not explain the refusal, since a syntax error
             // keeps what was read before it; here even the name d has to be gone, so it is the
             // depth that is refused.
             for (int i = 0; i < 2000; ++i)
                 s += "<array><property id=\"0\">";
             return s;
         }() + "</arguments></invoke>",
         false, "", "[]"},
    };
    for (const ParseCase &c : cases) {
        // Both outputs start with leftovers, so a reader that returns early without clearing them,
        // or appends to the old arguments, fails the checks below.
        std::string name = "stale";
        std::vector<CASObject> args{CASObject("stale")};
        EXPECT_EQ(parseInvokeRequest(c.text, name, args), c.found) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(argsText(args), c.args) << c.what;
    }
}

// A movie's text is UTF-16 at the control, so its UTF-8 is always valid:
// anything else is refused whole, wherever the bad bytes sit.
TEST(ExternalInterface, RequestsThatAreNotUtf8AreRefused)
{
    // Each entry breaks a different UTF-8 rule: f8 occurs in no valid sequence, c3 needs a
    // continuation byte but meets a tag, 80 has no lead byte, c0 af spells the one-byte character
    // 2f in two bytes, ed a0 80 gives the surrogate D800, and f4 90 80 80 gives 110000, one past
    // the last code point 10FFFF.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"in the tag name", "<invoke\xf8\xf8\xf8\xf8 name=\"f\"><arguments><true/></arguments></invoke>"},
        {"a lead byte at the end", "<invoke name=\"f\"><arguments><true/></arguments></invoke>\xf8"},
        {"in a text", envelope("<string>a\xc3</string><true/>")},
        {"a lone continuation byte in a name", "<invoke name=\"\x80\"><arguments><true/></arguments></invoke>"},
        {"an overlong form", envelope("<string>\xc0\xaf</string>")},
        {"a surrogate", envelope("<string>\xed\xa0\x80</string>")},
        {"past the last code point", envelope("<string>\xf4\x90\x80\x80</string>")},
    };
    for (const auto &[what, text] : cases) {
        // Created anew for each case, so that every refusal has to log its own message.
        LogCapture log;
        std::string name = "stale";
        std::vector<CASObject> args{CASObject("stale")};
        EXPECT_FALSE(parseInvokeRequest(text, name, args)) << what;
        EXPECT_EQ(name, "") << what;
        EXPECT_TRUE(args.empty()) << what;
        EXPECT_TRUE(log.has("Request ignored: not valid UTF-8")) << what;
    }
}

// An answer is a bare run of value elements without a root, so wrapCallAnswer puts an invoke named
// dude around it and the ordinary request reader does the rest. The same dropping rules apply:
// null and undefined give no argument, and the plain word null, being no element, gives none
// either.
TEST(ExternalInterface, CallAnswersReadThroughTheDudeWrapper)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<string>abc</string>", "[s\"abc\"]"},
        {"<null/>", "[]"},
        {"", "[]"},
        {"null", "[]"},
        {"<undefined/>", "[]"},
        {"<number>1</number><number>2</number>", "[n1, n2]"},
    };
    for (const auto &[answer, args] : cases) {
        BridgeRequest r;
        // The return value is not looked at here; the name check below fails if the wrapped text
        // could not be read.
        parseInvokeRequest(wrapCallAnswer(answer), r);
        EXPECT_EQ(r.name, "dude");
        EXPECT_EQ(argsText(r.args), args) << answer;
    }
    EXPECT_EQ(wrapCallAnswer("<true/>"), "<invoke name=\"dude\"><arguments><true/></arguments></invoke>");
}

// One value and the element expected for it alone; the test adds the envelope around xml before
// comparing.
struct WriteCase {
    const char *what;
    CASObject value;
    std::string xml;
};

// Collects the texts that written() produces in this process, so that one python run can check
// many of them. The list is never cleared: with repeated or shuffled tests it also holds texts of
// earlier ones, which does no harm because expectWellFormed counts whatever it is given.
std::vector<std::string> &writtenTexts()
{
    static std::vector<std::string> texts;
    return texts;
}

// Builds a call of f and keeps a copy of the text for the well-formedness check. Tests that bypass
// this helper have to add their text to writtenTexts() themselves.
std::string written(const std::vector<CASObject> &args)
{
    std::string out;
    buildInvokeRequest("f", args, out);
    writtenTexts().push_back(out);
    return out;
}

// Every text the program wrote must be XML an independent parser accepts.
void expectWellFormed(const std::vector<std::string> &texts)
{
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::string path = testing::TempDir() + "bridge-written-" + std::to_string(::getpid()) + ".txt";
    {
        // The inner block matters: the stream is flushed and closed at its end, before python
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        // A zero byte separates the texts because XML cannot contain one, while line breaks do
        // occur inside the texts.
        for (const std::string &t : texts)
            out << t << '\0';
    }
    // The escaped \\0 reaches python as \0, since the shell leaves a backslash before a 0 alone
    // inside double quotes. Every text ends with the separator, so split yields one empty piece at
    // the end, which [:-1] drops. For a malformed text fromstring raises, and python ends with a
    // non-zero status before printing.
    const std::string command =
        "python3 -c \"import sys, xml.etree.ElementTree as E\n"
        "d = open(sys.argv[1], 'rb').read().split(b'\\0')[:-1]\n"
        "bad = [t for t in d if not (lambda t: (E.fromstring(t), True))(t)]\n"
        "print(len(d), len(bad))\" " + path;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[4096];
    // Reads to the end of the output before pclose, which then waits for python and returns its
    // exit status.
    while (size_t n = fread(buf, 1, sizeof buf, p))
        output.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << output;
    std::remove(path.c_str());
    // The count shows that python saw every text: three texts must print "3 0". A text that itself
    // held a zero byte would be split and raise the number.
    EXPECT_EQ(output, std::to_string(texts.size()) + " 0\n");
}

// Compares the written XML literally. Arrays go out directly, while objects, instances and program
// functions are wrapped in an object with a type and a value property, where type 4, 1 or 3 tells
// them apart. An instance or function sends only its id, as a number.
TEST(ExternalInterface, ValuesWrittenExactly)
{
    const auto fn = [](CASObject &, CFlexBridge *) {};
    const std::vector<WriteCase> cases = {
        {"int as string", CASObject::fromInt(42), "<string>42</string>"},
        {"whole number", CASObject::fromNumber(3), "<number>3</number>"},
        // Exact: six significant digits would send 1.23457e+06.
        {"seven digits stay exact", CASObject::fromNumber(1234567), "<number>1234567</number>"},
        {"fraction", CASObject::fromNumber(0.1), "<number>0.1</number>"},
        {"negative", CASObject::fromNumber(-2.5), "<number>-2.5</number>"},
        {"large", CASObject::fromNumber(1e21), "<number>1e+21</number>"},
        {"markup escaped", CASObject("a<b&c\"d"), "<string>a&lt;b&amp;c&quot;d</string>"},
        {"a text holding a character reference", CASObject("&#x41;"), "<string>&amp;#x41;</string>"},
        {"empty text", CASObject(""), "<string></string>"},
        {"true", CASObject::fromBool(true), "<true />"},
        {"false", CASObject::fromBool(false), "<false />"},
        {"null", CASObject::null(), "<null />"},
        {"none", CASObject(), "<string />"},
        {"array with ids from 0",
         CASObject::fromArray({CASObject("x"), CASObject::fromBool(true)}),
         "<array><property id=\"0\"><string>x</string></property><property id=\"1\"><true /></property></array>"},
        {"anonymous object: type 4, keys ascending",
         CASObject::fromObject({{"b", CASObject::fromBool(true)}, {"a", CASObject::fromNumber(1)}}),
         "<object><property id=\"type\"><number>4</number></property><property id=\"value\"><object>"
         "<property id=\"a\"><number>1</number></property><property id=\"b\"><true /></property></object>"
         "</property></object>"},
        {"instance: type 1 with its id",
         CASObject::fromInstance(ASInstanceRef{"1000001", 0, nullptr}),
         "<object><property id=\"type\"><number>1</number></property><property id=\"value\"><number>1000001"
         "</number></property></object>"},
        {"program function: type 3 with its id",
         CASObject::fromCppInstance(CppInstanceRef{"7", 0, 0, fn}),
         "<object><property id=\"type\"><number>3</number></property><property id=\"value\"><number>7</number>"
         "</property></object>"},
        {"nested", CASObject::fromArray({CASObject::fromArray({CASObject::fromInt(-1)}), CASObject::null()}),
         "<array><property id=\"0\"><array><property id=\"0\"><string>-1</string></property></array></property>"
         "<property id=\"1\"><null /></property></array>"},
    };
    for (const WriteCase &c : cases)
        EXPECT_EQ(written({c.value}), envelope(c.xml)) << c.what;

    // The overload without arguments does not go through written(), so its text is added by hand
    // before the check of all texts.
    std::string out;
    buildInvokeRequest("getRoot", out);
    writtenTexts().push_back(out);
    EXPECT_EQ(out, "<invoke name=\"getRoot\" returntype=\"xml\"><arguments /></invoke>");
    expectWellFormed(writtenTexts());
}

// What the program writes, it reads back as the same values (whole numbers
// as numbers, strings unchanged whatever they hold).
TEST(ExternalInterface, WrittenValuesReadBackEqual)
{
    // Only values that survive the round trip belong here. An int goes out as a string, null and
    // empty texts are dropped as arguments when read, and objects are written inside the type and
    // value wrapper. The numbers probe precision: 0.30000000000000004 needs 17 significant digits,
    // and 9007199254740993 is already rounded to 9007199254740992 by the literal, as a double
    // cannot hold it.
    const std::vector<CASObject> values = {
        CASObject("  two  blanks\nand a line\tand a tab "),
        CASObject("&#x41; &amp; <tag> \"q\" 'a'"),
        CASObject("Gr\xc3\xbc\xc3\x9f" "e"),
        CASObject::fromNumber(1234567),
        CASObject::fromNumber(0.30000000000000004),
        CASObject::fromNumber(-1e-300),
        CASObject::fromBool(false),
        CASObject::fromArray({CASObject("a"), CASObject::fromArray({}), CASObject::fromNumber(9007199254740993.0)}),
    };
    const std::string text = written(values);
    BridgeRequest r;
    ASSERT_TRUE(parseInvokeRequest(text, r));
    EXPECT_EQ(r.name, "f");
    // Compared twice: as rendered text, which shows the difference when it fails, and as values,
    // which does not depend on how debugText prints them.
    EXPECT_EQ(argsText(r.args), argsText(values));
    EXPECT_EQ(r.args, values);
    expectWellFormed({text});
}

// A function value can only be sent by its id, as the function with id 7 in ValuesWrittenExactly.
// Without one the writer logs, throws and leaves the output string as it was, so a caller never
// sees half a request.
TEST(ExternalInterface, FunctionWithoutIdIsRefused)
{
    LogCapture log;
    const auto fn = [](CASObject &, CFlexBridge *) {};
    std::string out = "untouched";
    try {
        // The plus turns the lambda without captures into a plain function pointer, from which the
        // value is built without an id.
        buildInvokeRequest("invokeASMethod", {CASObject(+fn)}, out);
        FAIL() << "no exception";
    } catch (const CBridgeException &e) {
        EXPECT_STREQ(e.what(), "CPP Instance has no ID. If you declared CPP Instances, you have to register them "
                               "with the bridge.");
    }
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(log.has("Error: CPP Instance has not been assigned an ID, throwing exception"));
}

// The chunk is not parsed as XML: data is everything behind the string tag, closing tags included,
// and length says how much of it counts. The declared length is held between 0 and the size of
// data, so 999 becomes 13, the size of QUJD</string>, while -5 and the unreadable x become 0.
// Without the number or the string the read fails and the chunk stays empty.
TEST(ExternalInterface, DownloadChunksReadRaw)
{
    const std::string head = "<invoke name=\"FABridge__download\" returntype=\"xml\"><arguments>";
    struct Case {
        std::string text;
        bool ok;
        int length;
        std::string data;
    };
    const std::vector<Case> cases = {
        {head + "<number>8</number><string>QUJDRA==</string></arguments></invoke>", true, 8,
         "QUJDRA==</string></arguments></invoke>"},
        // A declared length past the text is cut to what is there.
        {head + "<number>999</number><string>QUJD</string>", true, 13, "QUJD</string>"},
        {head + "<number>-5</number><string>QUJD</string>", true, 0, "QUJD</string>"},
        {head + "<number>x</number><string>QUJD</string>", true, 0, "QUJD</string>"},
        {head + "<string>QUJD</string>", false, 0, ""},
        {head + "<number>4</number>", false, 0, ""},
    };
    for (const Case &c : cases) {
        // Recognising the request and reading it are separate steps: the last two cases are
        // download requests although their chunk cannot be read.
        EXPECT_TRUE(isDownloadRequest(c.text));
        DownloadChunk chunk;
        EXPECT_EQ(readDownloadRequest(c.text, chunk), c.ok) << c.text;
        EXPECT_EQ(chunk.length, c.length) << c.text;
        EXPECT_EQ(chunk.data, c.data) << c.text;
    }
    // Sharing the FABridge__ prefix is not enough to count as a download.
    EXPECT_FALSE(isDownloadRequest("<invoke name=\"FABridge__keepAlive\"/>"));
}

// Guards against default formatting with six significant digits, which would turn 1234567 into
// 1.23457e+06 and the id 1000000 into 1e+06. Ids of twelve digits stay written out as well, and a
// fraction is kept rather than cut off.
TEST(ExternalInterface, NumberAndIdTexts)
{
    EXPECT_EQ(bridgeNumberText(3), "3");
    EXPECT_EQ(bridgeNumberText(1234567), "1234567");
    EXPECT_EQ(bridgeNumberText(0.1), "0.1");
    EXPECT_EQ(bridgeIdText(1000000), "1000000");
    EXPECT_EQ(bridgeIdText(123456789012.0), "123456789012");
    EXPECT_EQ(bridgeIdText(2.5), "2.5");
}

} // namespace
