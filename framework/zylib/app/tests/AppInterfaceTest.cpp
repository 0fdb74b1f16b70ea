// The application interface's start-up services that act on the system.
#include <zylib/app/AppObject.h>
#include <zylib/model/ResultCodes.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Zyv4m8p0i23502t0;

namespace {

class TestApp : public AppObject
{
public:
    TestApp() : AppObject(u"TestApp") {}
};

} // namespace

// The link beside the workspace leads to the scans folder; a second call is
// content with it; nothing that already has the name is ever replaced.
TEST(AppInterface, ScansFolderLinkIsARealLinkOrAnHonestFailure)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString models = root.filePath("models"), scans = root.filePath("card/Scans");
    ASSERT_TRUE(QDir().mkpath(models) && QDir().mkpath(scans) && QDir().mkpath(root.filePath("taken/Scans")));
    ASSERT_TRUE(QDir().mkpath(root.filePath("other")));
    // An ordinary file under the name the link would need; its content shows at the end whether
    // the call touched it.
    QFile keep(root.filePath("other/Scans"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();

    TestApp app;
    struct Case
    {
        const char *what;
        QString workspace, scans;
        int code;
    };
    // The order matters, as the cases share one tree. The first makes models/Scans and the second
    // must accept it, the trailing slash notwithstanding. The fourth uses another workspace file
    // in the same folder, so it meets that same link while asking for a different target.
    const Case cases[] = {
        {"made", models + "/tst.kvw", scans, RC_OK},
        {"already there", models + "/tst.kvw", scans + "/", RC_OK},
        {"a file has the name", root.filePath("other/a.kvw"), scans, RC_WRITE_FAILED},
        {"a link elsewhere has the name", models + "/b.kvw", root.filePath("taken/Scans"), RC_WRITE_FAILED},
        {"no scans folder", models + "/tst.kvw", root.filePath("missing"), RC_READ_FAILED},
        {"no workspace folder", root.filePath("nowhere/tst.kvw"), scans, RC_WRITE_FAILED},
        {"nothing given", QString(), scans, RC_MISSING_ARGUMENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app.createShortcutToScansFolder(String(c.workspace), String(c.scans)), c.code);
    }
    const QFileInfo link(models + "/Scans");
    EXPECT_TRUE(link.isSymLink());
    // Still the first target after all the cases, so the refused request for taken/Scans did not
    // redirect the link.
    EXPECT_EQ(link.symLinkTarget(), QFileInfo(scans).canonicalFilePath());
    QFile kept(root.filePath("other/Scans"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
    // The failed call must not have created the missing workspace folder on its way.
    EXPECT_FALSE(QFileInfo::exists(root.filePath("nowhere")));
}

// Post-initialisation answers success only for a complete framework and a
// well-formed argument vector.
TEST(AppInterface, PostInitChecksWhatThePlugInsRelyOn)
{
    // With a count of 2 the end mark belongs at index 2. The second vector has a text there
    // instead, which also keeps a read of that element inside the array. The third does end
    // properly, so only the null at index 1 can be what is refused.
    const char16_t *good[] = {u"ZyPlova", u"-log", nullptr};
    const char16_t *unterminated[] = {u"ZyPlova", u"-log", u"extra"};
    const char16_t *hole[] = {u"ZyPlova", nullptr, nullptr};

    TestApp app;
    // Has to come before InitInstance: the same arguments succeed as the first case below, so only
    // the missing installation explains this answer.
    EXPECT_EQ(app.postInit(2, good), RC_NOT_LOADED) << "before the application is installed";
    ASSERT_TRUE(app.InitInstance());
    struct Case
    {
        const char *what;
        int argc;
        const char16_t *const *argv;
        int code;
    };
    // A null vector is accepted with a count of 0 but not with 1, and the negative count comes
    // with a good vector so that the count alone causes the refusal.
    const Case cases[] = {
        {"complete", 2, good, RC_OK},
        {"no arguments", 0, nullptr, RC_OK},
        {"no end mark", 2, unterminated, RC_MISSING_ARGUMENT},
        {"a missing argument", 2, hole, RC_MISSING_ARGUMENT},
        {"no vector", 1, nullptr, RC_MISSING_ARGUMENT},
        {"negative count", -1, good, RC_MISSING_ARGUMENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app.postInit(c.argc, c.argv), c.code);
    }
}
