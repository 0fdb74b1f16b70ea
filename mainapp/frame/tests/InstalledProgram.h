#pragma once
// The real program installed beside both real plug-ins in a Plugins folder,
// with a home of its own, running one of its "-unittest" checks to its end.
#include <zytest/Files.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zytest {

struct CheckRun {
    QString out;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
};

// Call inside ASSERT_NO_FATAL_FAILURE.
inline void runCheckWithBothPlugins(const QString &check, CheckRun &run)
{
    const QString bin = qEnvironmentVariable("ZY_BIN_DIR");
    QTemporaryDir home, install;
    for (const char *d : {"config", "data", "machine"})
        ASSERT_TRUE(QDir(home.path()).mkpath(d));
    ASSERT_TRUE(QDir(install.path()).mkpath("Plugins"));
    ASSERT_EQ(installFile(bin + "/ZyPlova", install.path() + "/ZyPlova"), QString());
    for (const char *plugin : {"libZyScanPlugin.so", "libSendToHarvoPlugin.so"})
        ASSERT_EQ(installFile(bin + "/Plugins/" + plugin, install.path() + "/Plugins/" + plugin), QString());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("ZY_MACHINE_CONFIG_DIR", home.path() + "/machine");
    env.insert("LD_LIBRARY_PATH", bin);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(install.path() + "/ZyPlova", {"-unittest," + check});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the program did not end";
    run.out = QString::fromUtf8(p.readAll());
    run.status = p.exitStatus();
    run.code = p.exitCode();
}

} // namespace zytest
