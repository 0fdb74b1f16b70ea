#pragma once
// The process log: text lines with a level (1 error .. 7 trace), a source name
// and a line number, written to stderr and, once set, to a file. Thread-safe;
// lines above the threshold are dropped before any formatting work.

#include <zybase/String.h>

#include <QString>

#include <functional>

namespace Zyv4m8p0i23502t0 {

class ZYBASE_EXPORT Log
{
public:
    enum Level { Error = 1, Warning = 2, Notice = 3, Info = 4, Detail = 5, Debug = 6, Trace = 7 };

    // Writes one line when `level` is at or below the threshold. `source` is a
    // name or a file path (only its last component is written).
    static void write(int level, const char *source, int line, const QString &text);
    static void write(int level, const char *source, int line, const String &text);
    static void write(int level, const char *source, int line, const char *text);
    static bool isEnabled(int level) noexcept;

    // Threshold (default 2, or $ZY_LOG_LEVEL). Clamped to 0..7; 0 is silent.
    static void setLevel(int level);
    static int level() noexcept;

    // Also write to `path` (appending); empty closes the file. False when the
    // file cannot be opened (the log goes on to stderr).
    static bool setFile(const QString &path);
    static QString file();
    static void setStderr(bool on);

    // Extra receivers of every written line (e.g. a window); answers an id
    // for removeSink. Sinks run under the log's lock: they must not log.
    using Sink = std::function<void(int level, const QString &source, int line, const QString &text)>;
    static int addSink(Sink sink);
    static void removeSink(int id);

    static const char *levelName(int level) noexcept;
};

} // namespace Zyv4m8p0i23502t0

// ZY_LOG(level, text): the calling file and line as source.
#define ZY_LOG(level, text)                                                                                            \
    do {                                                                                                               \
        if (::Zyv4m8p0i23502t0::Log::isEnabled(level))                                                                 \
            ::Zyv4m8p0i23502t0::Log::write((level), __FILE__, __LINE__, (text));                                       \
    } while (0)
#define ZY_LOG_ERROR(text) ZY_LOG(::Zyv4m8p0i23502t0::Log::Error, text)
#define ZY_LOG_WARNING(text) ZY_LOG(::Zyv4m8p0i23502t0::Log::Warning, text)
#define ZY_LOG_INFO(text) ZY_LOG(::Zyv4m8p0i23502t0::Log::Info, text)
#define ZY_LOG_DEBUG(text) ZY_LOG(::Zyv4m8p0i23502t0::Log::Debug, text)
#define ZY_LOG_TRACE(text) ZY_LOG(::Zyv4m8p0i23502t0::Log::Trace, text)
