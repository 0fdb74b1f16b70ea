/*
 * Checks how result codes are classed as success or failure and how exceptions travel from the
 * place they arise to the reporter. Exceptions are collected by the innermost open scope, which
 * hands them to an outer scope or a root object, or reports them through the one shared
 * ExceptionManager. Because that manager is shared, ReportCapture installs its reporter for one
 * test and takes it out again. The last test looks at the start values of a save request and at a
 * save with no writer installed.
 */
#include <zylib/model/Exception.h>
#include <zylib/model/ModelSaveRequest.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;

namespace {

// A code that counts as success becomes 0, and another code comes back unchanged, including 0
// itself and -1. Callers can thus test the filtered value against 0 and still see which failure it
// was.
TEST(ZyLibResultCodes, FilterTable)
{
    const int success[] = {5, 22, 23, 29, 30, 33, 41, 42, 48, 49, 50, 52, 55, 85, 119, 121, 159};
    for (int c : success)
        EXPECT_EQ(filterErrorCode(c), 0) << c;
    const int failures[] = {0, 1, 3, 4, 6, 17, 21, 24, 26, 99, 160, 32769, -1};
    for (int c : failures)
        EXPECT_EQ(filterErrorCode(c), c) << c;
    // A failure displaces a success code (22 with 17 gives 17), and the first of two failures
    // stays (26 with 17 gives 26). Of two non-zero success codes the smaller one wins in either
    // order: 5 with 22 and 22 with 5 both give 5.
    struct {
        int a, b, merged;
    } merges[] = {{0, 0, 0},   {22, 0, 22}, {0, 17, 17},  {22, 17, 17}, {26, 17, 26}, {23, 22, 22},
                  {0, 5, 5},   {14, 26, 14}, {5, 14, 14}, {22, 5, 5},   {23, 0, 23},   {5, 22, 5}};
    for (auto &m : merges)
        EXPECT_EQ(mergeResultCodes(m.a, m.b), m.merged);
}

// Captures what the manager reports.
struct ReportCapture {
    ExceptionList reported;
    ReportCapture()
    {
        // The reporter keeps a pointer to this object, so the capture must stay in place while
        // installed, and the destructor has to clear the reporter before the list is gone.
        ExceptionManager::the().setReporter([this](const ExceptionList &l) {
            reported.insert(reported.end(), l.begin(), l.end());
        });
    }
    ~ReportCapture() { ExceptionManager::the().setReporter(nullptr); }
};

TEST(ZyLibException, ReportInfoErrorTable)
{
    struct Case {
        const char16_t *info, *info2;
        bool hasInfo, hasInfo2;
    } cases[] = {
        {u"", u"", false, false},
        {u"document", u"", true, false},
        {u"", u"second", false, true},
        {u"document", u"second", true, true},
    };
    for (const Case &c : cases) {
        ReportCapture cap;
        EXPECT_EQ(reportInfoError(c.info, c.info2), 26);
        ASSERT_EQ(cap.reported.size(), 1u);
        Exception *e = cap.reported[0].get();
        EXPECT_EQ(e->getCode(), 26);
        EXPECT_TRUE(e->getMessage().isNil());
        EXPECT_EQ(e->getInfo().isEmpty(), !c.hasInfo);
        EXPECT_EQ(e->getInfo2().isEmpty(), !c.hasInfo2);
        if (c.hasInfo) {
            EXPECT_EQ(e->getInfo(), String(c.info));
        }
        EXPECT_EQ(e->refCount(), 1); // only the capture holds it
    }
}

TEST(ZyLibException, ScopesCollectAndHandOn)
{
    ReportCapture cap;
    SmartPtr<RootObject> root(new RootObject);
    {
        HandleExceptions scope(root.get(), false);
        reportInfoError(u"a", u"");
        // Run catches what the callable throws, so the test goes on after it. The raised exception
        // keeps its own code 28, while the plain std::runtime_error below is filed under code 99.
        scope.run([] { SmartPtr<Exception>(new FileReadException(28, u"/x/y.kvw"))->raise(); });
        scope.run([] { throw std::runtime_error("plain"); });
        EXPECT_TRUE(cap.reported.empty());
    }
    // Handed to the root, not reported (report flag false).
    ASSERT_EQ(root->getNumExceptions(), 3);
    EXPECT_EQ(root->getException(1)->getCode(), 28);
    EXPECT_TRUE(root->getException(1)->getText().contains(u"/x/y.kvw"));
    EXPECT_EQ(root->getException(2)->getCode(), 99);
    EXPECT_TRUE(cap.reported.empty());
    root->reportExceptions();
    EXPECT_EQ(cap.reported.size(), 3u);
    EXPECT_EQ(root->getNumExceptions(), 0);

    // An inner handler that is not asked passes its exceptions outwards.
    cap.reported.clear();
    {
        ExceptionHandler outer;
        {
            ExceptionHandler inner;
            reportInfoError(u"inner", u"");
        }
        // Looking at the list does not take the exceptions out of the outer handler, which is why
        // the capture still receives one when that handler ends.
        EXPECT_EQ(outer.getExceptions().size(), 1u);
    }
    EXPECT_EQ(cap.reported.size(), 1u); // the outermost reports at its end
}

// What reaches the reporter: failures, each once, never outcomes the filter
// counts as success; a reporting scope reports what its code filed on the
// root as well as what it caught.
TEST(ZyLibException, ReportsEachFailureOnceAndNoCancel)
{
    ReportCapture cap;
    // One object stands in the first two rows on purpose: the second row expects silence because
    // this very exception has been reported already.
    SmartPtr<Exception> failure(new Exception(28));
    const struct {
        SmartPtr<Exception> e;
        size_t reported;
    } cases[] = {
        {failure, 1},
        {failure, 0}, // handed on again: already told
        {SmartPtr<Exception>(new Exception(RC_CANCELLED)), 0},
        {SmartPtr<Exception>(new Exception(5)), 0},
        {SmartPtr<Exception>(new FileReadException(11, u"/x/bad.xyz")), 1},
    };
    for (const auto &c : cases) {
        cap.reported.clear();
        ExceptionManager::the().report(ExceptionList{c.e});
        EXPECT_EQ(cap.reported.size(), c.reported) << c.e->getCode();
    }

    SmartPtr<RootObject> root(new RootObject);
    cap.reported.clear();
    {
        HandleExceptions scope(root.get(), true);
        // The exception is filed on the root without being thrown. The scope was opened with true,
        // so at its end it reports the entry and leaves the root's list empty.
        root->addException(new Exception(66));
    }
    ASSERT_EQ(cap.reported.size(), 1u);
    EXPECT_EQ(cap.reported[0]->getCode(), 66);
    EXPECT_EQ(root->getNumExceptions(), 0);
}

TEST(ZyLibModelSaveRequest, StartValues)
{
    ModelSaveRequest r(u"/data/w.kvw", String::EMPTY);
    EXPECT_EQ(r.targetPath, String(u"/data/w.kvw"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.flags[i], i == 1) << i;
    EXPECT_EQ(r.info, r.targetPath);
    EXPECT_TRUE(r.info2.isEmpty());
    EXPECT_EQ(r.id, Uuid::getNIL());
    // Without an installed writer a save is refused, not reported as done.
    SmartPtr<RootObject> root(new RootObject);
    // The code goes through the filter because a non-zero result alone could still be one that
    // counts as success.
    EXPECT_NE(filterErrorCode(root->save(r)), 0);
}

} // namespace
