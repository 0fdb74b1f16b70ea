// The real program with both real plug-ins lists the commands that are
// registered and bound but that no menu, toolbar or key of any UI mode
// reaches ("reach" of "-unittest"). Each must have a row in
// unreached-commands.tsv beside this file that says why a user needs no
// menu, button or key for it; a row whose command is reached now is stale.
#include "InstalledProgram.h"

#include <QFile>
#include <QMap>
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
    zytest::CheckRun run;
    ASSERT_NO_FATAL_FAILURE(zytest::runCheckWithBothPlugins("reach", run));
    const QString &out = run.out;
    ASSERT_EQ(run.status, QProcess::NormalExit) << out.toStdString();
    ASSERT_EQ(run.code, 0) << out.toStdString();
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
