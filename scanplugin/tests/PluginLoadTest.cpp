// The built plug-in module loaded by the program's own loader, as the program
// loads it from its Plugins folder. This test links no plug-in code.
#include "TestPluginHost.h"

#include <core/PluginLoader.h>

#include <zybase/RegKeys.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;
using namespace scantest;

TEST(PluginLoad, TheLoaderKeepsThePluginAndItsControlsReachTheHost)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const Zy::RegKeys key(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_FALSE(key.hasValue(Zy::String(u"RemoteHost")));

    QTemporaryDir program;
    const QString plugins = program.path() + QStringLiteral("/Plugins/");
    ASSERT_TRUE(QDir().mkpath(plugins));
    const QString built = qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/Plugins/libZyScanPlugin.so");
    ASSERT_TRUE(QFile::copy(built, plugins + QStringLiteral("libZyScanPlugin.so"))) << built.toStdString();

    TestPluginHost host;
    HostScope scope(&host);
    const int before = Zy::PluginManager::the().count();
    const char16_t *argv[] = {u"ZyPlova", nullptr};
    PluginLoader loader;
    for (const QString &folder : PluginLoader::folders(program.path()))
        loader.loadFolder(folder, 1, argv);
    ASSERT_EQ(loader.accepted().size(), 1u);
    EXPECT_TRUE(loader.refused().isEmpty());
    loader.postInitAll();

    EXPECT_EQ(Zy::PluginManager::the().count(), before + 1);
    Zy::SmartPtr<Zy::Plugin> plugin = Zy::PluginManager::the().findByName(Zy::String(u"ScanPlugin"));
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(plugin->getSink());

    ASSERT_EQ(host.taken.size(), 2u);
    EXPECT_EQ(host.taken[0].width, 47);
    EXPECT_EQ(host.taken[1].width, 30);
    for (const auto &t : host.taken) {
        EXPECT_TRUE(t.accepted);
        ASSERT_TRUE(t.control);
        EXPECT_EQ(t.caption, QStringLiteral("Scanner Module Status"));
        EXPECT_EQ(t.control->parentWidget(), host.getStatusBar());
    }
    EXPECT_EQ(host.taken[0].control->objectName(), QStringLiteral("IDD_MODULESTATUS_CTRL"));
    EXPECT_EQ(host.taken[1].control->objectName(), QStringLiteral("IDD_STATBUTTON_CTRL"));

    // Loading wrote the defaults of a first start.
    EXPECT_EQ(key.queryKey(Zy::String(u"RemoteHost")), Zy::String(u"localhost"));
    EXPECT_EQ(key.queryKey(Zy::String(u"RemotePort")), Zy::String(u"8765"));
    EXPECT_EQ(key.queryKey(Zy::String(u"OperationMode")), Zy::String(u"1"));

    // The sink answers for the plug-in's scanner parameters.
    EXPECT_NE(plugin->getSink()->inqObserver(Zy::String(u"/ScannerParam")), nullptr);
    Zy::PluginManager::the().informPreExit();
}
