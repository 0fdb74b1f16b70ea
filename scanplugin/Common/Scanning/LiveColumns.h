#pragma once
// The live picture of a line-recorded scan, drawn on the user-interface
// thread. The channel's thread writes each line into the scan's grid and
// says how many columns are there; at most every IntervalMs the
// user-interface thread draws into each live picture the columns that
// arrived since its last update (row by row, all at once), blanks the
// columns ahead and repaints. Without an application object (or on the
// user-interface thread itself) there is no one to hand the drawing to:
// the caller draws at once.
#include "ScanChannelHost.h"

#include <zylib/scan/Scan2DataR.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class LiveColumns : public std::enable_shared_from_this<LiveColumns> {
public:
    static constexpr int IntervalMs = 100;

    explicit LiveColumns(ScanChannelHost *host) : m_host(host) {}

    // Whether the drawing is handed to the user-interface thread.
    static bool deferred();

    // A scan begins: its data, whether its lines are half-lines (second
    // halves half the columns on) and whether the views follow the scan.
    void begin(Zyv4m8p0i23502t0::Scan2DataR *data, bool halfLines, bool followScan);
    // The channel's thread: columns [0, count) are in the grid; the last is
    // line `line` of the file with `points` points.
    void written(int count, int line, uint32_t points);
    // Draws what is pending now, on the calling thread.
    void flush();
    // Draws what is pending, then runs `reset` (the grid and the pictures
    // readied for the next file) while no update can draw; nothing is
    // written afterwards.
    void reset(const std::function<void()> &reset);
    // The scan ended: what is pending is drawn, later updates do nothing.
    void end();
    // The channel goes.
    void detach();

    // Updates drawn so far (each draws everything pending).
    uint64_t updates() const { return m_updates.load(); }

private:
    void post();
    void update();
    void drawLocked();

    std::mutex m_mutex; // held while columns are drawn or the grid is readied
    ScanChannelHost *m_host;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Scan2DataR> m_data;
    bool m_halfLines = false, m_follow = true;
    std::atomic<int> m_written {0};
    std::atomic<int> m_line {0};
    std::atomic<uint32_t> m_points {0};
    std::atomic<bool> m_posted {false};
    std::atomic<uint64_t> m_updates {0};
    std::chrono::steady_clock::time_point m_lastUpdate {};
};
