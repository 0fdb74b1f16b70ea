// The real program with both real plug-ins lists the commands that are
// registered and bound but that no menu, toolbar or key of any UI mode
// reaches ("reach" of "-unittest"). Each must have a row in
// unreached-commands.tsv beside this file that says why a user needs no
// menu, button or key for it; a row whose command is reached now is stale.
#include <zytest/Files.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

// Command name -> why it is on no menu, toolbar or key.
QMap<QString, QString> readReasons(QString &error)
{
    QMap<QString, QString> out;
    QFile f(qEnvironmentVariable("ZY_TEST_SOURCE_DIR") + "/unreached-commands.tsv");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = f.fileName() + " cannot be read";
        return {};
    }
    QTextStream in(&f);
    for (int n = 1; !in.atEnd(); ++n) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QString name = line.section('\t', 0, 0).trimmed();
        const QString why = line.section('\t', 1).trimmed();
        if (name.isEmpty() || why.isEmpty()) {
            error = QStringLiteral("line %1 names no command or no reason").arg(n);
            return {};
        }
        out.insert(name, why);
    }
    return out;
}

} // namespace

TEST(ZyPlovaReach, EveryBoundCommandIsOnAMenuToolbarOrKeyOrSaysWhyNot)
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
    p.start(install.path() + "/ZyPlova", {"-unittest,reach"});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the program did not end";
    const QString out = QString::fromUtf8(p.readAll());
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
    ASSERT_TRUE(out.contains("PASS reach")) << out.toStdString();

    QStringList unreached;
    for (const QString &line : out.split('\n'))
        if (line.startsWith("reach: unreached\t"))
            unreached << line.section('\t', 1).trimmed();
    QString error;
    const QMap<QString, QString> reasons = readReasons(error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    for (const QString &name : unreached) {
        EXPECT_TRUE(reasons.contains(name))
            << "\"" << name.toStdString()
            << "\" is registered and bound but on no menu, toolbar or key: place it, or give its row in "
               "unreached-commands.tsv";
        if (reasons.contains(name))
            std::printf("unreached by design: %s (%s)\n", qPrintable(name), qPrintable(reasons.value(name)));
    }
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        EXPECT_TRUE(unreached.contains(it.key()))
            << "\"" << it.key().toStdString() << "\" is reached now (or no longer bound): remove its row";
}
