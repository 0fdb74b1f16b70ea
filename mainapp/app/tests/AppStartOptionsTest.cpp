/*
 * Checks how command line arguments become the fields of AppStartOptions. A helper puts a program
 * path in front of the given arguments, parses them and hands back the filled object, and a second
 * one turns texts into comparable strings. Most tests are tables that parse each row afresh, so no
 * state passes between rows. They fix which options match, which take the following argument as
 * their value, and which argument is left as the file to open.
 */
#include <app/AppStartOptions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Zy::String;

namespace {

// The first entry stands for the program itself and must not be taken as the file to open. The
// result is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
AppStartOptions parsed(std::vector<std::string> args, int *logCalls = nullptr)
{
    args.insert(args.begin(), "/opt/zyplova/ZyPlova");
    std::vector<String> argv;
    for (const auto &a : args)
        argv.emplace_back(a);
    AppStartOptions o;
    // The callback has to be in place before parse, which calls it when it meets "-log". The
    // returned object keeps the pointer, so the counter must outlive it.
    if (logCalls)
        o.onLogRequested = [logCalls] { ++*logCalls; };
    EXPECT_TRUE(o.parse(int(argv.size()), argv));
    return o;
}

// Makes a nil text distinguishable from an empty one in comparisons and failure messages.
std::string s(const String &v) { return v.isNil() ? "<nil>" : v.toUtf8(); }

} // namespace

TEST(AppStartOptions, DefaultsWithoutArguments)
{
    const AppStartOptions o = parsed({});
    EXPECT_TRUE(o.fileToOpen.isNil());
    EXPECT_TRUE(o.scansFolderToLink.isNil());
    EXPECT_TRUE(o.pendingDdeCommand.isNil());
    // The task model is on unless switched off, unlike the flags checked next.
    EXPECT_TRUE(o.taskModel);
    EXPECT_FALSE(o.embedding || o.automation || o.controlChannel || o.batchExport);
    EXPECT_EQ(o.serverRegistration, 0);
    EXPECT_EQ(o.docTypeRegistration, 0);
    EXPECT_FALSE(o.isHiddenStart());
    EXPECT_EQ(o.comRegistrationMode(), 0);
}

// Which file a command line opens: plain arguments, values swallowed by
// unrecognised options, and absolute Linux paths.
TEST(AppStartOptions, FileToOpen)
{
    struct Case { std::vector<std::string> args; std::string file; };
    // In the "-zz" row the unknown option swallows b.kvw, so the earlier a.kvw stays although a
    // later plain argument would normally win. A recognised flag such as "-ignoreModelVersion"
    // takes no value and leaves the path alone. "/dde" in either case is neither a file nor a
    // consumer of the next argument.
    const Case cases[] = {
        {{"/w/a.kvw"}, "/w/a.kvw"},
        {{"-xyz", "/w/a.kvw"}, "<nil>"},           // path is the unknown option's value
        {{"-x", "/w/a.kvw"}, "/w/a.kvw"},          // two-letter unknown option consumed it, then it is the file
        {{"-ignoreModelVersion", "/w/a.kvw"}, "/w/a.kvw"},
        {{"a.kvw", "b.kvw", "c.kvw"}, "c.kvw"},    // the last one wins
        {{"a.kvw", "-zz", "b.kvw"}, "a.kvw"},
        {{"-f", "/w/x.kvw"}, "/w/x.kvw"},
        {{"-f/w/x.kvw"}, "/w/x.kvw"},
        {{"-f", "-Embedding"}, "<nil>"},           // "-f" value may not be an option
        {{"/foo/a.kvw"}, "/foo/a.kvw"},            // "/" never starts an option here
        {{"/srv/a.kvw"}, "/srv/a.kvw"},
        {{"/lib/x"}, "/lib/x"},
        {{"/dde"}, "<nil>"},
        {{"/DDE", "b.kvw"}, "b.kvw"},
        {{"-"}, "<nil>"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        EXPECT_EQ(s(parsed(c.args).fileToOpen), c.file) << joined;
    }
}

TEST(AppStartOptions, OptionLetterKeepsCaseTextIgnoresIt)
{
    // The first letter selects the option by exact case; the text after it is compared without
    // case. So "-EMBEDDING" still matches under "E", while "-embedding" is looked up under "e".
    EXPECT_TRUE(parsed({"-Embedding"}).embedding);
    EXPECT_TRUE(parsed({"-EMBEDDING"}).embedding);
    const AppStartOptions lower = parsed({"-embedding", "x.kvw"});
    EXPECT_FALSE(lower.embedding);           // "e" expects "xportXYZ"
    EXPECT_TRUE(lower.fileToOpen.isNil());   // skip mark swallowed the next argument
    EXPECT_TRUE(parsed({"-exportxyz"}).batchExport);
}

TEST(AppStartOptions, EveryFlagOption)
{
    // The checks capture nothing, so they convert to plain function pointers and each row can hold
    // its own condition.
    struct Case { const char *arg; bool (*check)(const AppStartOptions &); };
    const Case cases[] = {
        {"-Automation", [](const AppStartOptions &o) { return o.automation && o.comRegistrationMode() == 2; }},
        {"-ControlChannel", [](const AppStartOptions &o) { return o.controlChannel; }},
        {"-Embedding", [](const AppStartOptions &o) { return o.embedding && o.isHiddenStart() && o.comRegistrationMode() == 1; }},
        {"-RegServer", [](const AppStartOptions &o) { return o.serverRegistration == 1; }},
        {"-UnregServer", [](const AppStartOptions &o) { return o.serverRegistration == -1; }},
        {"-RegDocTypes", [](const AppStartOptions &o) { return o.docTypeRegistration == 1; }},
        {"-UnregDocTypes", [](const AppStartOptions &o) { return o.docTypeRegistration == -1; }},
        {"-TaskModelOff", [](const AppStartOptions &o) { return !o.taskModel; }},
        {"-VRML1", [](const AppStartOptions &o) { return o.vrml1; }},
        {"-exportXYZ", [](const AppStartOptions &o) { return o.batchExport; }},
        {"-ignoreModelVersion", [](const AppStartOptions &o) { return o.ignoreModelVersion; }},
        {"-useZysp", [](const AppStartOptions &o) { return o.useZysp; }},
        {"-orbilo", [](const AppStartOptions &o) { return o.webPublishing && !o.standAloneWebPublishing; }},
        {"-orbiloStandAlone", [](const AppStartOptions &o) { return o.webPublishing && o.standAloneWebPublishing; }},
        {"-print", [](const AppStartOptions &o) { return o.pendingDdeCommand == u"[print(\"%s\")]"; }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.check(parsed({c.arg}))) << c.arg;

    // Embedding alone gives 1 and automation alone gives 2; together they add up to 3, so the mode
    // works as a set of two bits.
    const AppStartOptions both = parsed({"-Automation", "-Embedding"});
    EXPECT_EQ(both.comRegistrationMode(), 3);
}

TEST(AppStartOptions, ValueOptions)
{
    // A value may be attached, as in "-sone", or follow as its own argument, as in "-s two". The
    // last "-s" is followed by "-x", which is not accepted as a text, so two texts remain.
    const AppStartOptions o = parsed({"-l", "/scans", "-sone", "-s", "two", "-s", "-x"});
    EXPECT_EQ(s(o.scansFolderToLink), "/scans");
    ASSERT_EQ(o.extraTexts.size(), 2u);
    EXPECT_EQ(s(o.extraTexts[0]), "one");
    EXPECT_EQ(s(o.extraTexts[1]), "two");

    // "-l" takes "-Embedding" as its text: no folder, and "-Embedding" is never an option.
    const AppStartOptions swallowed = parsed({"-l", "-Embedding"});
    EXPECT_TRUE(swallowed.scansFolderToLink.isNil());
    EXPECT_FALSE(swallowed.embedding);

    int logCalls = 0;
    // "-log" also begins with the letter of "-l", but it must not be read as that option with the
    // folder "og".
    const AppStartOptions log = parsed({"-log"}, &logCalls);
    EXPECT_EQ(logCalls, 1);
    EXPECT_TRUE(log.scansFolderToLink.isNil());
}

TEST(AppStartOptions, UnitTestSplit)
{
    struct Case { const char *arg; const char *a; const char *b; const char *c; };
    // The word may be followed by a comma or a colon. In the first row "a " loses its trailing
    // blank, whereas " b " loses just the leading one and stays "b ". Parts that are not given
    // remain nil.
    const Case cases[] = {
        {"-unittest,a , b ,c", "a", "b ", "c"},
        {"-unittest: all ", "all", "<nil>", "<nil>"},
        {"-unittest,x,y", "x", "y", "<nil>"},
        {"-UNITTEST,x", "<nil>", "<nil>", "<nil>"},  // letter case matters
        {"-uNITTEST,x", "x", "<nil>", "<nil>"},      // text case does not
    };
    for (const Case &c : cases) {
        const AppStartOptions o = parsed({c.arg});
        EXPECT_EQ(s(o.unitTestTexts[0]), c.a) << c.arg;
        EXPECT_EQ(s(o.unitTestTexts[1]), c.b) << c.arg;
        EXPECT_EQ(s(o.unitTestTexts[2]), c.c) << c.arg;
    }
    // A unit test run counts as a hidden start, as "-Embedding" does.
    EXPECT_TRUE(parsed({"-unittest,a"}).isHiddenStart());
}
