/*
 * Formats log entries and hands each to stderr, an optional file and the registered sinks. An
 * atomic threshold decides first, without a lock, so a dropped entry costs little. The outputs
 * share one state object behind one mutex: text is formatted before the lock is taken, and the
 * outputs are then served under a single hold of it, so they see entries in the same order.
 */
#include <zybase/Log.h>
#include <zybase/Time.h>

#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {
int initialLevel()
{
    if (const char *e = std::getenv("ZY_LOG_LEVEL")) {
        char *end = nullptr;
        const long v = std::strtol(e, &end, 10);
        // A leading number is enough, and it is clamped: "9" gives 7, "-3" gives 0, "3x" gives 3.
        // Text such as "abc" leaves end at e, and the default stands.
        if (end != e)
            return v < 0 ? 0 : (v > 7 ? 7 : int(v));
    }
    return Log::Warning;
}

// Built on first use, so logging from any static initialiser sees it set.
std::atomic<int> &levelVar()
{
    static std::atomic<int> v{initialLevel()};
    return v;
}

struct LogState
{
    std::mutex mutex;
    QFile file;
    bool toStderr = true;
    std::map<int, Log::Sink> sinks;
    int nextSink = 1;
};
// Never destroyed: code running at exit may still log.
LogState &state()
{
    static LogState *s = new LogState;
    return *s;
}

QString baseName(const char *source)
{
    if (!source)
        return QString();
    const char *slash = std::strrchr(source, '/');
    const char *back = std::strrchr(source, '\\');
    const char *b = slash > back ? slash : back;
    return QString::fromUtf8(b ? b + 1 : source);
}
} // namespace

const char *Log::levelName(int level) noexcept
{
    // Names are padded to five characters, so their length does not shift what follows on the
    // line.
    switch (level) {
    case Error: return "ERROR";
    case Warning: return "WARN ";
    case Notice: return "NOTE ";
    case Info: return "INFO ";
    case Detail: return "DETL ";
    case Debug: return "DEBUG";
    case Trace: return "TRACE";
    }
    return "?    ";
}

bool Log::isEnabled(int level) noexcept
{
    // Levels start at 1, so a threshold of 0 lets nothing through. Relaxed order is enough because
    // the threshold guards no other data.
    return level >= 1 && level <= levelVar().load(std::memory_order_relaxed);
}

void Log::setLevel(int level)
{
    levelVar().store(level < 0 ? 0 : (level > 7 ? 7 : level), std::memory_order_relaxed);
}

int Log::level() noexcept
{
    return levelVar().load(std::memory_order_relaxed);
}

void Log::write(int level, const char *source, int line, const QString &text)
{
    if (!isEnabled(level))
        return;
    const QString src = baseName(source);
    // One line per entry: line breaks inside the text are shown escaped.
    QString body = text;
    body.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    // Concatenated, not formatted: '%' in a source or text stays as written.
    const QString lineText = Time::getTimeStrMs().toQString() +
                             u' ' + QLatin1String(levelName(level)) + QStringLiteral(" [") +
                             QString::number(qulonglong(::gettid())) + QStringLiteral("] ") + src + u'(' +
                             QString::number(line) + QStringLiteral("): ") + body + u'\n';
    const QByteArray out = lineText.toUtf8();
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    if (s.toStderr) {
        std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
        std::fflush(stderr);
    }
    if (s.file.isOpen()) {
        s.file.write(out);
        // Flushed per entry, so the last lines are with the system even if the process crashes
        // next.
        s.file.flush();
    }
    // Sinks get the text with its line breaks, not the escaped body, and run in the order they
    // were added.
    for (auto &[id, sink] : s.sinks)
        sink(level, src, line, text);
}

void Log::write(int level, const char *source, int line, const String &text)
{
    if (isEnabled(level))
        write(level, source, line, text.toQString());
}

void Log::write(int level, const char *source, int line, const char *text)
{
    if (isEnabled(level))
        write(level, source, line, QString::fromUtf8(text ? text : ""));
}

bool Log::setFile(const QString &path)
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    // The old file is closed first, so a failed open leaves no log file in use.
    if (s.file.isOpen())
        s.file.close();
    if (path.isEmpty())
        return true;
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // Written straight to stderr, because Log::write would lock the mutex already held here.
        const QByteArray msg = QStringLiteral("log file %1 cannot be opened: %2\n").arg(path, s.file.errorString()).toUtf8();
        std::fwrite(msg.constData(), 1, size_t(msg.size()), stderr);
        return false;
    }
    return true;
}

QString Log::file()
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    return s.file.isOpen() ? s.file.fileName() : QString();
}

void Log::setStderr(bool on)
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    s.toStderr = on;
}

int Log::addSink(Sink sink)
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    // Ids only grow, so an old id does not remove a later sink.
    const int id = s.nextSink++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void Log::removeSink(int id)
{
    LogState &s = state();
    // Log::write calls sinks under this lock, so once this returns the removed sink is neither
    // running nor called again.
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
}

} // namespace Zyv4m8p0i23502t0
