// The self-test runner: what runs for which first text, and what the answer is.
#include <zylib/app/UnitTest.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Zyv4m8p0i23502t0;

TEST(UnitTest, RunsTheNamedChecksAndAnswersWhetherAllPassed)
{
    UnitTest::Registration pass(String(u"passing"), [] { return QString(); });
    UnitTest::Registration fail(String(u"failing"), [] { return QStringLiteral("wrong on purpose"); });
    UnitTest::Registration thrower(String(u"throwing"), []() -> QString { throw std::runtime_error("bad state"); });

    struct Case
    {
        String first;
        int answer;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {String::NIL, 1, {"PASS passing", "FAIL failing: wrong on purpose", "FAIL throwing: exception: bad state"}},
        {String(u"all"), 1, {"3 run, 2 failed"}},
        {String(u"*"), 1, {"3 run, 2 failed"}},
        {String(u"PASSING"), 0, {"PASS passing", "1 run, 0 failed"}},
        {String(u"failing"), 1, {"FAIL failing: wrong on purpose", "1 run, 1 failed"}},
        {String(u"nosuch"), 1, {"FAIL no self-test is named \"nosuch\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first.toUtf8());
        testing::internal::CaptureStdout();
        const int answer = UnitTest::runUnitTests(c.first, String(u"b"), String::NIL);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, c.answer);
        for (const std::string &line : c.says)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

TEST(UnitTest, RegistrationsReplaceByNameAndEndWithTheirOwner)
{
    {
        UnitTest::Registration first(String(u"check"), [] { return QStringLiteral("old"); });
        UnitTest::Registration second(String(u"CHECK"), [] { return QString(); });
        EXPECT_EQ(UnitTest::names().size(), 1u);
        testing::internal::CaptureStdout();
        EXPECT_EQ(UnitTest::runUnitTests(String(u"check"), String::NIL, String::NIL), 0);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_TRUE(UnitTest::names().empty());
    testing::internal::CaptureStdout();
    EXPECT_EQ(UnitTest::runUnitTests(String(u"all"), String::NIL, String::NIL), 1) << "no check at all is a failure";
    testing::internal::GetCapturedStdout();
}

// Registrations made in any order (as static ones of several files are) run by
// rank, lowest first; checks of one rank, and those given none (rank 0), run in
// the order they were registered. A replacement takes its new rank.
TEST(UnitTest, AllRunsTheChecksByRankThenInRegistrationOrder)
{
    std::vector<std::string> ran;
    auto note = [&ran](std::string name) {
        return [&ran, name] {
            ran.push_back(name);
            return QString();
        };
    };
    UnitTest::Registration late(String(u"late"), note("late"), 30);
    UnitTest::Registration early(String(u"early"), note("early"), 10);
    UnitTest::Registration plain(String(u"plain"), note("plain"));
    UnitTest::Registration middle(String(u"middle"), note("middle"), 20);
    UnitTest::Registration early2(String(u"early2"), note("early2"), 10);
    UnitTest::Registration plain2(String(u"plain2"), note("plain2"));
    UnitTest::Registration first(String(u"first"), note("first"), -5);

    const std::vector<std::string> order = {"first", "plain", "plain2", "early", "early2", "middle", "late"};
    std::vector<std::string> names;
    for (const String &n : UnitTest::names())
        names.push_back(n.toUtf8());
    EXPECT_EQ(names, order);
    testing::internal::CaptureStdout();
    EXPECT_EQ(UnitTest::runUnitTests(String(u"all"), String::NIL, String::NIL), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, order);

    // "plain" registered anew with the rank of "middle": among the checks of
    // that rank it keeps the place of its first registration, before "middle".
    UnitTest::Registration again(String(u"PLAIN"), note("plain again"), 20);
    ran.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(UnitTest::runUnitTests(String(u"all"), String::NIL, String::NIL), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "plain2", "early", "early2", "plain again", "middle", "late"}));
}
