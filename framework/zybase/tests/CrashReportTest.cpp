// A real fault in a child process leaves a report with the signal, the
// address and the stack, and the child still ends by the signal.
#include <zybase/CrashReport.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

[[gnu::noinline]] void faultAt(volatile int *p)
{
    *p = 1;
}

} // namespace

TEST(CrashReportDeathTest, AFaultWritesTheReportAndEndsBySignal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/crashes");
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this test's folder
    EXPECT_EXIT(
        {
            Zy::installMiniDumper(folder);
            faultAt(reinterpret_cast<volatile int *>(16));
        },
        ::testing::KilledBySignal(SIGSEGV), "Fatal error! A crash report was written to");
    const QStringList reports = QDir(folder).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile file(folder + u'/' + reports.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("signal: SIGSEGV (11)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("address: 0x10\n"))) << text.toStdString();
    // Frames of the faulting thread, down to the program's start.
    const qsizetype stack = text.indexOf(QStringLiteral("stack:\n"));
    ASSERT_GE(stack, 0) << text.toStdString();
    EXPECT_GE(text.mid(stack).count(u'\n'), 5) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("__libc_start_main"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("end of report\n"))) << text.toStdString();
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}
