// The real program with the real plug-in in its Plugins folder and the fake
// CAD program as a second process: the plug-in's toolbar and menu stand in
// the main window, and Connect clicked in the menu reaches the CAD side.
#include "CadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cadtest;

namespace {

struct ProgramRun {
    int code = -1;
    QString output;
};

ProgramRun runProgram(const QString &install, const QString &home, bool connect)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("ZY_MACHINE_CONFIG_DIR", home + "/machine");
    env.insert("ZY_LOG_LEVEL", "4");
    env.remove("ZY_MESSAGEBOX_AUTOREPLY");
    env.insert("LD_LIBRARY_PATH", qEnvironmentVariable("ZY_BIN_DIR"));
    if (connect)
        env.insert("ZY_SENDTOHARVO_SELFTEST_CONNECT", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(install + "/ZyPlova", {"-unittest,SendToHarvo"});
    ProgramRun r;
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.output = QString::fromUtf8(p.readAll());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    return r;
}

} // namespace

TEST(ZyPlovaWithSendToHarvo, ThePluginJoinsTheMainWindowAndConnectsThroughItsMenu)
{
    const QString bin = qEnvironmentVariable("ZY_BIN_DIR");
    QTemporaryDir home, install;
    for (const char *d : {"config", "data", "machine"})
        ASSERT_TRUE(QDir(home.path()).mkpath(d));
    ASSERT_TRUE(QDir(install.path()).mkpath("Plugins"));
    ASSERT_TRUE(QFile::copy(bin + "/ZyPlova", install.path() + "/ZyPlova"));
    ASSERT_TRUE(QFile::copy(bin + "/Plugins/libSendToHarvoPlugin.so", install.path() + "/Plugins/libSendToHarvoPlugin.so"));
    PrivateEndpoints endpoints; // the program inherits it

    // No CAD program: the plug-in stands in the main window all the same.
    ProgramRun plain = runProgram(install.path(), home.path(), false);
    EXPECT_EQ(plain.code, 0) << plain.output.toStdString();
    EXPECT_TRUE(plain.output.contains("PASS SendToHarvo")) << plain.output.toStdString();

    // AutoCAD 17 (x64) runs: Connect in the menu passes over 16 and 17 and connects.
    const QString record = endpoints.path() + "/points.txt";
    FakeCadProcess cad({"--version", "17", "--x64", "--record", record});
    ASSERT_TRUE(cad.ready()) << cad.errors().toStdString();
    ProgramRun connected = runProgram(install.path(), home.path(), true);
    EXPECT_EQ(connected.code, 0) << connected.output.toStdString();
    EXPECT_TRUE(connected.output.contains("PASS SendToHarvo")) << connected.output.toStdString();
    EXPECT_TRUE(connected.output.contains("Connected to AutoCAD 17 (x64)")) << connected.output.toStdString();
}
