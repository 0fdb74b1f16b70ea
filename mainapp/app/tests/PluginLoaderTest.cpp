/*
 * Runs PluginLoader against real shared libraries in a temporary folder and checks which are
 * accepted, refused or passed over. The fixture libraries record their init, postinit and preexit
 * calls in a log file named by an environment variable, and the test counts the lines. loadFolder
 * must come before postInitAll, and the log is read again after informPreExit. Accepted plug-ins
 * land in the process-wide PluginManager.
 */
#include <app/PluginLoader.h>

#include <zylib/app/Plugin.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Without ZY_TEST_LIB_DIR this yields "/fixtures/", and the copy assertion then stops the test.
QString fixtureDir() { return qEnvironmentVariable("ZY_TEST_LIB_DIR") + QStringLiteral("/fixtures/"); }

QStringList readLog(const QString &path)
{
    // An unreadable log gives an empty list, so a "count is 0" check alone proves nothing; the
    // "count is 1" checks show that the log was written.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(PluginLoader, FoldersAreTheProgramFolderAndItsPluginsFolder)
{
    EXPECT_EQ(PluginLoader::folders("/opt/zy"), QStringList({"/opt/zy/", "/opt/zy/Plugins/"}));
    EXPECT_EQ(PluginLoader::folders("/opt/zy/"), QStringList({"/opt/zy/", "/opt/zy/Plugins/"}));
}

TEST(PluginLoader, FrameworkLibrariesAreSkippedIgnoringCase)
{
    // The last name also begins with "libZy", so skipping by that prefix would lose a real
    // plug-in.
    EXPECT_TRUE(PluginLoader::isSkipped("libZyBase.so"));
    EXPECT_TRUE(PluginLoader::isSkipped("LIBZYBASE.SO"));
    EXPECT_TRUE(PluginLoader::isSkipped("libzylib.so"));
    EXPECT_FALSE(PluginLoader::isSkipped("libZyScanPlugin.so"));
}

// Accepted plug-ins are initialised and post-initialised once each, in a stable
// order; a refused one is unloaded and never post-initialised; a library that is
// not a plug-in and files that are no libraries are passed over.
TEST(PluginLoader, AcceptsRefusesAndSkips)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/");
    for (const char *lib : {"libFixtureAccepted.so", "libFixtureRefused.so", "libFixtureAcceptedNoPost.so", "libFixtureNotAPlugin.so"})
        ASSERT_TRUE(QFile::copy(fixtureDir() + lib, folder + lib)) << lib;
    QFile junk(folder + QStringLiteral("readme.txt"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    QFile fake(folder + QStringLiteral("libBroken.so"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not an ELF file");
    fake.close();

    const QString log = dir.path() + QStringLiteral("/calls.log");
    // Must be set before loadFolder, because the init calls are logged while it runs.
    qputenv("ZY_FIXTURE_PLUGIN_LOG", log.toUtf8());

    // The manager is shared with other tests of the process, so only the growth is checked.
    const int before = Zy::PluginManager::the().count();
    const char16_t *argv[] = {u"ZyPlova", u"-x", nullptr};
    PluginLoader loader;
    int steps = 0;
    int total = 0;
    loader.onFolderStart = [&](const QString &, int n) { total = n; };
    loader.onStep = [&] { ++steps; };
    loader.loadFolder(folder, 2, argv);
    loader.postInitAll();

    ASSERT_EQ(loader.accepted().size(), 2u);
    // Only the plug-in that refuses counts here, not libFixtureNotAPlugin.so or libBroken.so.
    EXPECT_EQ(loader.refused().size(), 1);
    EXPECT_EQ(Zy::PluginManager::the().count(), before + 2);
    EXPECT_TRUE(Zy::PluginManager::the().findByName(Zy::String(u"FixtureAccepted")));
    EXPECT_FALSE(Zy::PluginManager::the().findByName(Zy::String(u"FixtureRefused")));
    // Four copied libraries, readme.txt and libBroken.so make six; calls.log is not counted.
    EXPECT_EQ(total, 6);
    EXPECT_EQ(steps, 6); // one step per name that is not skipped

    const QStringList calls = readLog(log);
    EXPECT_EQ(calls.count("init FixtureAccepted"), 1);
    EXPECT_EQ(calls.count("init FixtureAcceptedNoPost"), 1);
    EXPECT_EQ(calls.count("init FixtureRefused"), 1);
    EXPECT_EQ(calls.count("postinit FixtureRefused"), 0);
    EXPECT_EQ(calls.count("postinit FixtureAccepted"), 1);

    Zy::PluginManager::the().informPreExit();
    EXPECT_EQ(readLog(log).count("preexit FixtureAccepted"), 1);
    EXPECT_EQ(readLog(log).count("preexit FixtureRefused"), 0);
    qunsetenv("ZY_FIXTURE_PLUGIN_LOG");
}
