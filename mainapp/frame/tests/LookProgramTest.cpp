// The real program with both real plug-ins in its Plugins folder checks its
// own look: every toolbar button of every mode has a picture of its own.
#include <zytest/Files.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ZyPlovaLook, EveryToolbarButtonWithBothPluginsHasAPictureOfItsOwn)
{
    const QString bin = qEnvironmentVariable("ZY_BIN_DIR");
    QTemporaryDir home, install;
    for (const char *d : {"config", "data", "machine"})
        ASSERT_TRUE(QDir(home.path()).mkpath(d));
    ASSERT_TRUE(QDir(install.path()).mkpath("Plugins"));
    ASSERT_EQ(zytest::installFile(bin + "/ZyPlova", install.path() + "/ZyPlova"), QString());
    for (const char *plugin : {"libZyScanPlugin.so", "libSendToHarvoPlugin.so"})
        ASSERT_EQ(zytest::installFile(bin + "/Plugins/" + plugin, install.path() + "/Plugins/" + plugin), QString());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("ZY_MACHINE_CONFIG_DIR", home.path() + "/machine");
    env.insert("LD_LIBRARY_PATH", bin);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(install.path() + "/ZyPlova", {"-unittest,look"});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the program did not end";
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS look")) << out.toStdString();
    // The plug-ins' toolbars were among those looked at.
    EXPECT_TRUE(out.contains("ToolBar#Scanning")) << out.toStdString();
    EXPECT_TRUE(out.contains("ToolBarSendToHarvo")) << out.toStdString();
}
