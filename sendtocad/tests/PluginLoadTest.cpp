// The built module loaded by the program's own loader from a Plugins folder,
// as the program loads it. This test links no plug-in code.
#include <app/PluginLoader.h>

#include <zylib/app/Plugin.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace Zy = Zyv4m8p0i23502t0;

TEST(SendToHarvoPluginLoad, TheLoaderKeepsThePluginItsCommandsAndItsHelpPage)
{
    QTemporaryDir program;
    const QString plugins = program.path() + QStringLiteral("/Plugins/");
    const QString bin = qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/Plugins/");
    ASSERT_TRUE(QDir().mkpath(plugins));
    ASSERT_TRUE(QFile::copy(bin + QStringLiteral("libSendToHarvoPlugin.so"), plugins + QStringLiteral("libSendToHarvoPlugin.so")));
    // The program's folder holds the libraries the module needs beyond the
    // framework the program has loaded already.
    const QString binDir = qEnvironmentVariable("ZY_BIN_DIR") + QLatin1Char('/');
    for (const char *lib : {"libZyEndpoint.so", "libZyCom.so"})
        ASSERT_TRUE(QFile::link(binDir + QLatin1String(lib), program.path() + QLatin1Char('/') + QLatin1String(lib)));
    const QString help = plugins + QStringLiteral("Dorv Linvora.html");
    ASSERT_TRUE(QFile::copy(bin + QStringLiteral("Dorv Linvora.html"), help));

    EXPECT_FALSE(Zy::UIDispatcher::the().getCommand(Zy::String(u"SendToHarvo:Connect")));
    PluginLoader loader;
    const char16_t *argv[] = {u"ZyPlova", nullptr};
    for (const QString &folder : PluginLoader::folders(program.path()))
        loader.loadFolder(folder, 1, argv);
    ASSERT_EQ(loader.accepted().size(), 1u);
    EXPECT_TRUE(loader.refused().isEmpty());
    loader.postInitAll();

    Zy::SmartPtr<Zy::Plugin> plugin = Zy::PluginManager::the().findByName(Zy::String(u"SendToHarvoPlugin"));
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->getSink());
    EXPECT_EQ(QString(plugin->getSink()->getClassType()->getName()), QStringLiteral("SendToHarvoPluginSink"));

    // A second ZyInit answers -1 even though the first answered 1.
    auto zyInit = reinterpret_cast<ZyInitFn>(dlsym(plugin->getHandle(), "ZyInit"));
    ASSERT_TRUE(zyInit);
    EXPECT_EQ(zyInit(plugin.get(), 1, argv), -1);
    EXPECT_EQ(zyInit(nullptr, 1, argv), -1);

    // The commands came with the module; Help follows its page beside it.
    Zy::Command *helpCommand = Zy::UIDispatcher::the().getCommand(Zy::String(u"SendToHarvo:Help"));
    ASSERT_TRUE(helpCommand);
    for (const char16_t *name : {u"SendToHarvo:Connect", u"SendToHarvo:Transfer#2d", u"SendToHarvo:Transfer#3d",
                                 u"SendToHarvo:ToolBarSendToHarvo"})
        EXPECT_TRUE(Zy::UIDispatcher::the().getCommand(Zy::String(name))) << QString(Zy::String(name)).toStdString();
    Zy::StateContext state;
    EXPECT_EQ(helpCommand->evaluated(&state).accessibility, Zy::Enabled);
    ASSERT_TRUE(QFile::remove(help));
    EXPECT_EQ(helpCommand->evaluated(&state).accessibility, Zy::Disabled);
    // Without a connection the transfer commands are shown disabled.
    EXPECT_EQ(Zy::UIDispatcher::the().getCommand(Zy::String(u"SendToHarvo:Transfer#2d"))->evaluated(&state).accessibility,
              Zy::Disabled);
    Zy::PluginManager::the().informExit();
}
