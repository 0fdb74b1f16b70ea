/*
 * Passes a column count from the writing thread to the drawing thread and paints what is new.
 * written() publishes the count through atomics without taking the mutex and keeps at most one
 * update() requested; update() spaces the drawing out and ends in drawLocked(). The mutex guards
 * the host, the data and the drawing, so begin(), reset(), end() and detach() wait for a running
 * draw.
 */
#include "LiveColumns.h"

#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/ScanPicture.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <zybase/QueuedCall.h>

namespace Zy = Zyv4m8p0i23502t0;

bool LiveColumns::deferred()
{
    return QCoreApplication::instance() && !Zy::MainThreadIdContainer::isMainThread();
}

void LiveColumns::begin(Zy::Scan2DataR *data, bool halfLines, bool followScan)
{
    std::lock_guard g(m_mutex);
    m_data = data;
    m_halfLines = halfLines;
    m_follow = followScan;
    m_written = 0;
}

void LiveColumns::written(int count, int line, uint32_t points)
{
    m_line.store(line, std::memory_order_relaxed);
    m_points.store(points, std::memory_order_relaxed);
    // Stored last, with release: drawLocked() loads it first, with acquire, so the line and points
    // it reads then are at least as new as the count.
    m_written.store(count, std::memory_order_release);
    if (!m_posted.exchange(true))
        post();
}

void LiveColumns::post()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        m_posted = false;
        return;
    }
    // The object must be owned by a shared_ptr, or lock() yields nothing; a queued update does not
    // keep it alive.
    std::weak_ptr<LiveColumns> self = weak_from_this();
    Zy::invokeQueued(app, [self] {
        if (const auto live = self.lock())
            live->update();
    });
}

void LiveColumns::update()
{
    // at most one update per interval: a later one draws what came meanwhile
    const auto now = std::chrono::steady_clock::now();
    const auto due = m_lastUpdate + std::chrono::milliseconds(IntervalMs);
    if (now < due) {
        std::weak_ptr<LiveColumns> self = weak_from_this();
        // m_posted stays set during the wait, so new lines queue nothing more. Rounded up, as 0.4
        // ms cut to 0 would fire too early.
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), QCoreApplication::instance(),
                           [self] {
                               if (const auto live = self.lock())
                                   live->update();
                           });
        return;
    }
    m_lastUpdate = now;
    // a line written from here on posts the next update
    m_posted = false;
    flush();
}

void LiveColumns::flush()
{
    std::lock_guard g(m_mutex);
    drawLocked();
}

void LiveColumns::reset(const std::function<void()> &reset)
{
    std::lock_guard g(m_mutex);
    drawLocked();
    // Runs under the non-recursive mutex, so the callback must not call flush(), reset() or end()
    // here. Clearing the count afterwards keeps the old file's columns from being drawn out of the
    // new grid.
    reset();
    m_written = 0;
}

void LiveColumns::end()
{
    std::lock_guard g(m_mutex);
    drawLocked();
    m_data = nullptr;
    m_written = 0;
}

void LiveColumns::detach()
{
    std::lock_guard g(m_mutex);
    m_host = nullptr;
    m_data = nullptr;
}

void LiveColumns::drawLocked()
{
    Zy::Scan2DataR *sd = m_data.get();
    if (!sd || !m_host)
        return;
    const int w = m_written.load(std::memory_order_acquire);
    const int line = m_line.load(std::memory_order_relaxed);
    const uint32_t n = m_points.load(std::memory_order_relaxed);
    const int half = sd->columnCount() / 2;
    const Zy::MapColor map {0, 2047, {}};
    bool drew = false;
    for (const auto &pic : m_host->scanPictures(sd)) {
        const int front = std::max(pic->liveFront(), 0);
        if (front >= w)
            continue;
        drew = true;
        // Half-lines with half 500, front 100 and w 110 draw columns 100 to 109 and 600 to 609,
        // then blank 110 to 209 and 610 to 709. At w 450 the first blanking shrinks to 50 columns,
        // sparing the second half.
        pic->drawColumns(*sd, front, w - front, map);
        if (m_halfLines) {
            pic->drawColumns(*sd, front + half, w - front, map);
            // the columns ahead stay blank, in either half
            if (w < half)
                pic->blankColumns(w, std::min(100, half - w));
            pic->blankColumns(w + half, 100);
        } else {
            pic->blankColumns(w, 100);
        }
        pic->setLiveFront(w);
        const double width = pic->columns();
        if (m_follow) {
            if (m_halfLines)
                pic->centreOn(std::max<double>(line - width / 2, width / 2), n / 4.0);
            else
                pic->centreOn(std::max<double>(line, width), n / 2.0);
        } else {
            pic->redrawRect(front - 1, 0, w, sd->rowCount());
            if (m_halfLines)
                pic->redrawRect(front + half - 1, 0, w + half, sd->rowCount());
        }
    }
    if (drew)
        ++m_updates;
}
