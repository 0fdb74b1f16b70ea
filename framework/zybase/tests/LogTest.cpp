/*
 * Checks which messages Log lets through and what reaches its sinks and its file. The first test
 * collects messages in memory through LogCapture, the second lets several threads write to one
 * file and reads it back. Level, file and stderr output belong to Log as a whole and not to a
 * test, so both tests hold a LevelGuard.
 */
#include <zybase/Log.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <thread>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Log;

namespace {
// The sink keeps a pointer to this object, so the destructor must remove it before the entries go
// away.
struct LogCapture
{
    struct Entry
    {
        int level;
        QString source;
        int line;
        QString text;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    int id;
    LogCapture()
    {
        id = Log::addSink([this](int level, const QString &source, int line, const QString &text) {
            std::lock_guard lock(mutex);
            entries.push_back({level, source, line, text});
        });
    }
    ~LogCapture() { Log::removeSink(id); }
};

// Only the level is remembered; the file and stderr go back to fixed settings, no file and stderr
// on.
struct LevelGuard
{
    int old = Log::level();
    ~LevelGuard()
    {
        Log::setLevel(old);
        Log::setFile(QString());
        Log::setStderr(true);
    }
};
} // namespace

TEST(ZyBaseLog, ThresholdSourceAndLine)
{
    LevelGuard guard;
    Log::setStderr(false);
    LogCapture cap;
    Log::setLevel(Log::Notice);
    for (int level = 1; level <= 7; ++level)
        Log::write(level, "/src/app/App.cpp", 2500 + level, QStringLiteral("level %1").arg(level));
    // Lower numbers are more urgent: with the threshold at Notice, levels 1 to 3 pass and 4 to 7
    // are dropped.
    ASSERT_EQ(cap.entries.size(), 3u);
    EXPECT_EQ(cap.entries[0].level, 1);
    EXPECT_EQ(cap.entries[2].level, 3);
    EXPECT_EQ(cap.entries[0].source, QStringLiteral("App.cpp"));
    EXPECT_EQ(cap.entries[1].line, 2502);
    EXPECT_TRUE(Log::isEnabled(Log::Error));
    EXPECT_FALSE(Log::isEnabled(Log::Info));
    EXPECT_FALSE(Log::isEnabled(0));
    // Percent marks in the source or the text must come out as they are, not be filled in as
    // placeholders.
    Log::write(Log::Error, "Src%1%2", 7, QStringLiteral("100% of %1 done"));
    EXPECT_EQ(cap.entries.back().text, QStringLiteral("100% of %1 done"));
    EXPECT_EQ(cap.entries.back().source, QStringLiteral("Src%1%2"));
    cap.entries.pop_back();
    // A level above the range is cut to 7, and a threshold of 0 silences even errors.
    Log::setLevel(99);
    EXPECT_EQ(Log::level(), 7);
    Log::setLevel(0);
    Log::write(Log::Error, "App", 1, "silent");
    EXPECT_EQ(cap.entries.size(), 3u);
}

TEST(ZyBaseLog, FileGetsWholeLinesFromManyThreads)
{
    LevelGuard guard;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/app.log");
    Log::setStderr(false);
    Log::setLevel(Log::Trace);
    ASSERT_TRUE(Log::setFile(path));
    EXPECT_EQ(Log::file(), path);
    const int threads = 6, lines = 300;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                ZY_LOG(Log::Detail, QStringLiteral("thread %1 line %2 with\nbreak").arg(t).arg(i));
        });
    // Joining first makes the message below the last line of the file.
    for (auto &t : pool)
        t.join();
    Log::write(Log::Info, "App", 2502, Zy::String(u"CAppApp::InitInstance"));
    // An empty name ends logging to the file, so it is complete before it is read.
    ASSERT_TRUE(Log::setFile(QString()));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> all = f.readAll().split('\n');
    // 6 * 300 thread lines and one more make 1801 line ends, hence 1802 pieces. A line break
    // inside a message is written as backslash and n, otherwise the count would be higher.
    ASSERT_EQ(all.size(), threads * lines + 2); // last split piece is empty
    for (int i = 0; i < threads * lines; ++i) {
        ASSERT_TRUE(all[i].contains("LogTest.cpp(")) << all[i].toStdString();
        ASSERT_TRUE(all[i].endsWith("with\\nbreak")) << all[i].toStdString();
        ASSERT_TRUE(all[i].contains(" DETL ")) << all[i].toStdString();
    }
    EXPECT_TRUE(all[threads * lines].endsWith("App(2502): CAppApp::InitInstance"));
    EXPECT_FALSE(Log::setFile(tmp.path() + QStringLiteral("/no/such/folder/x.log")));
}
