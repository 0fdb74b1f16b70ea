// The real program with the real plug-in in its Plugins folder.
#include <FakeScanner.h>
#include <zybase/RegKeys.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;

TEST(ZyPlovaWithScanPlugin, TheProgramLoadsThePluginAndShowsItsStatusControls)
{
    const QString bin = qEnvironmentVariable("ZY_BIN_DIR");
    QTemporaryDir home, install;
    for (const char *d : {"config", "data", "machine"})
        ASSERT_TRUE(QDir(home.path()).mkpath(d));
    ASSERT_TRUE(QDir(install.path()).mkpath("Plugins"));
    ASSERT_TRUE(QFile::copy(bin + "/ZyPlova", install.path() + "/ZyPlova"));
    ASSERT_TRUE(QFile::copy(bin + "/Plugins/libZyScanPlugin.so", install.path() + "/Plugins/libZyScanPlugin.so"));

    // The plug-in's settings: no automatic connection, and announcements are
    // listened for on the loopback interface only.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    const Zy::RegKeys key(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(key.setKey(Zy::String(u"OperationMode"), Zy::String(u"0")));
    ASSERT_TRUE(key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("ZY_MACHINE_CONFIG_DIR", home.path() + "/machine");
    env.insert("ZY_LOG_LEVEL", "4");
    env.insert("LD_LIBRARY_PATH", bin);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(install.path() + "/ZyPlova", {"-unittest,all"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("libZyScanPlugin.so loaded")) << out.toStdString();
    EXPECT_TRUE(out.contains("module status taken, connection button taken")) << out.toStdString();

    // The first start filled the key with the defaults it did not hold yet.
    EXPECT_EQ(key.queryKey(Zy::String(u"RemoteHost")), Zy::String(u"localhost"));
    EXPECT_EQ(key.queryKey(Zy::String(u"RemotePort")), Zy::String(u"8765"));
    EXPECT_EQ(key.queryKey(Zy::String(u"OperationMode")), Zy::String(u"0"));
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(ZyPlovaWithScanPlugin, TheProgramsLampsFollowTheScannerAndADoubleClickDeactivatesIt)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    const QString bin = qEnvironmentVariable("ZY_BIN_DIR");
    QTemporaryDir home, install;
    for (const char *d : {"config", "data", "machine"})
        ASSERT_TRUE(QDir(home.path()).mkpath(d));
    ASSERT_TRUE(QDir(install.path()).mkpath("Plugins"));
    ASSERT_TRUE(QFile::copy(bin + "/ZyPlova", install.path() + "/ZyPlova"));
    ASSERT_TRUE(QFile::copy(bin + "/Plugins/libZyScanPlugin.so", install.path() + "/Plugins/libZyScanPlugin.so"));

    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    const Zy::RegKeys key(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1")));
    ASSERT_TRUE(key.setDword(Zy::String(u"RemotePort"), uint32_t(scanner.port())));
    ASSERT_TRUE(key.setKey(Zy::String(u"OperationMode"), Zy::String(u"1")));
    ASSERT_TRUE(key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("ZY_MACHINE_CONFIG_DIR", home.path() + "/machine");
    env.insert("LD_LIBRARY_PATH", bin);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(install.path() + "/ZyPlova", {"-unittest,scanner-status"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scanner-status")) << out.toStdString();
    // The scanner was connected and then let go by the double click.
    EXPECT_GE(scanner.connectionCount(), 1);
    EXPECT_FALSE(scanner.isConnected());
    EXPECT_EQ(key.queryKey(Zy::String(u"OperationMode")), Zy::String(u"0")) << "the switch was saved";
    qputenv("XDG_CONFIG_HOME", oldConfig);
}
