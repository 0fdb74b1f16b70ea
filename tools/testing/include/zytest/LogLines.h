#pragma once
// The log lines of one source while the object lives, at log level 7 (the
// level before comes back at the end). Any thread may log meanwhile.
#include <zybase/Log.h>

#include <QString>
#include <QStringList>

#include <mutex>

namespace zytest {

class LogLines {
public:
    explicit LogLines(QString source) : m_source(std::move(source)), m_level(Zyv4m8p0i23502t0::Log::level())
    {
        Zyv4m8p0i23502t0::Log::setLevel(7);
        m_sink = Zyv4m8p0i23502t0::Log::addSink([this](int, const QString &source, int, const QString &text) {
            std::lock_guard<std::mutex> g(m_mutex);
            if (source == m_source)
                m_lines << text;
        });
    }
    ~LogLines()
    {
        Zyv4m8p0i23502t0::Log::removeSink(m_sink);
        Zyv4m8p0i23502t0::Log::setLevel(m_level);
    }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;
    QStringList lines() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }

private:
    QString m_source;
    int m_level;
    int m_sink = 0;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace zytest
