#pragma once
// Collects the bridge's diagnostics (the program log at trace level) for
// the life of the object.
#include <zybase/Log.h>

#include <QString>
#include <QStringList>

#include <mutex>

class LogCapture
{
public:
    LogCapture() : m_level(Zyv4m8p0i23502t0::Log::level())
    {
        namespace Zy = Zyv4m8p0i23502t0;
        Zy::Log::setLevel(Zy::Log::Trace);
        Zy::Log::setStderr(false);
        m_sink = Zy::Log::addSink([this](int, const QString &source, int, const QString &text) {
            if (source == QLatin1String("FlexBridge")) {
                std::lock_guard lock(m_mutex);
                m_lines << text;
            }
        });
    }
    ~LogCapture()
    {
        namespace Zy = Zyv4m8p0i23502t0;
        Zy::Log::removeSink(m_sink);
        Zy::Log::setLevel(m_level);
        Zy::Log::setStderr(true);
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool has(const QString &line) const { return lines().contains(line); }

private:
    int m_level;
    int m_sink = -1;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
