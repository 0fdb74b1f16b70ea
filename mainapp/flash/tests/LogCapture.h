/*
 * A sink added to the log stores texts from the source "FlexBridge" in a list, which callers copy
 * or search under the same mutex while other threads may still log.
 */
#pragma once
// Collects the bridge's diagnostics (the program log at trace level) for
// the life of the object.
#include <zybase/Log.h>

#include <QString>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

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
                std::string line = text.toStdString(); // no implicitly shared data crosses threads
                std::lock_guard lock(m_mutex);
                m_lines.push_back(std::move(line));
            }
        });
    }
    ~LogCapture()
    {
        namespace Zy = Zyv4m8p0i23502t0;
        // The sink holds this object's address, so it goes before the members it writes to are
        // destroyed.
        Zy::Log::removeSink(m_sink);
        Zy::Log::setLevel(m_level);
        Zy::Log::setStderr(true);
    }
    // Returns a copy, so the caller can walk it without the lock while lines arrive.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Matches a whole line exactly; part of one is not found.
    bool has(const std::string &line) const
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }

private:
    int m_level;
    int m_sink = -1;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
