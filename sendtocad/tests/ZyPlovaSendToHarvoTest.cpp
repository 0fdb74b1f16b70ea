// The real program with the real plug-in in its Plugins folder and the fake
// CAD program as a second process: the plug-in's toolbar and menu stand in
// the main window, and Connect clicked in the menu reaches the CAD side.
#include "CadTestSupport.h"

#include <zytest/Files.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <iterator>

#include <gtest/gtest.h>

using namespace cadtest;

namespace {

struct ProgramRun {
    int code = -1;
    QString output;
};

ProgramRun runProgram(const QString &install, const QString &home, bool connect, bool pick = false)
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
    if (pick)
        env.insert("ZY_SENDTOHARVO_SELFTEST_PICK", "1");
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

// A home of its own and the program with the plug-in in its Plugins folder.
void prepareInstall(const QTemporaryDir &home, const QTemporaryDir &install)
{
    const QString bin = qEnvironmentVariable("ZY_BIN_DIR");
    for (const char *d : {"config", "data", "machine"})
        ASSERT_TRUE(QDir(home.path()).mkpath(d));
    ASSERT_TRUE(QDir(install.path()).mkpath("Plugins"));
    ASSERT_EQ(zytest::installFile(bin + "/ZyPlova", install.path() + "/ZyPlova"), QString());
    ASSERT_EQ(zytest::installFile(bin + "/Plugins/libSendToHarvoPlugin.so", install.path() + "/Plugins/libSendToHarvoPlugin.so"), QString());
}

} // namespace

TEST(ZyPlovaWithSendToHarvo, ThePluginJoinsTheMainWindowAndConnectsThroughItsMenu)
{
    QTemporaryDir home, install;
    ASSERT_NO_FATAL_FAILURE(prepareInstall(home, install));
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

// Picks in the program's own scan view reach the CAD program: three cells
// in 3-D mode, two in 2-D mode, each recorded as the scan's point in
// workspace coordinates (the scan turned x to y, y to -x and shifted by
// (10, 20, 30)) in feet with 6 decimals. Then Transfer 3D picks (3, 2), and
// the scan view, closed by its window while the mode runs, leaves the
// program's view list.
TEST(ZyPlovaWithSendToHarvo, PicksInTheScanViewReachTheCadProgramInWorkspaceCoordinates)
{
    QTemporaryDir home, install;
    ASSERT_NO_FATAL_FAILURE(prepareInstall(home, install));
    PrivateEndpoints endpoints;
    const QString record = endpoints.path() + "/points.txt";
    FakeCadProcess cad({"--version", "17", "--x64", "--record", record});
    ASSERT_TRUE(cad.ready()) << cad.errors().toStdString();
    ProgramRun run = runProgram(install.path(), home.path(), true, true);
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("PASS SendToHarvo")) << run.output.toStdString();

    struct Pick {
        const char *kind;
        int col, row;
    } picks[] = {{"3d", 2, 3}, {"3d", 5, 1}, {"3d", 7, 4}, {"2d", 1, 0}, {"2d", 6, 5}, {"3d", 3, 2}};
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(std::size(picks))) << lines.join(" | ").toStdString();
    for (size_t i = 0; i < std::size(picks); ++i) {
        const Pick &p = picks[i];
        SCOPED_TRACE(lines[int(i)].toStdString());
        // scan point (c + 0.25, 0.5 r, 1.5 + c / 8), turned and shifted
        const double x = 10 - 0.5 * p.row, y = 20 + p.col + 0.25, z = 30 + 1.5 + p.col / 8.0;
        const QStringList f = lines[int(i)].split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[0], QString::fromLatin1(p.kind));
        EXPECT_NEAR(f[1].toDouble(), x / 0.3048, 5e-7);
        EXPECT_NEAR(f[2].toDouble(), y / 0.3048, 5e-7);
        EXPECT_NEAR(f[3].toDouble(), z / 0.3048, 5e-7);
    }
}
