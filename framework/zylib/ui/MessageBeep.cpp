/*
 * Sends each beep to the installed beeper, or else logs it and queues the desktop bell, with an
 * atomic pointer letting threads swap and read the beeper without a lock.
 */
#include "MessageBeep.h"

#include <zybase/Log.h>

#include <QApplication>

#include <atomic>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

namespace {
std::atomic<Beeper *> g_beeper{nullptr};
} // namespace

Beeper::~Beeper() = default;

Beeper *setBeeper(Beeper *beeper)
{
    return g_beeper.exchange(beeper);
}

void MessageBeep(unsigned type)
{
    // An installed beeper replaces both the log entry and the bell.
    if (Beeper *b = g_beeper.load()) {
        b->beep(type);
        return;
    }
    Log::write(Log::Trace, "MessageBox", __LINE__, QStringLiteral("MessageBeep 0x%1").arg(type, 0, 16));
    // The bell belongs to the user-interface thread.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        Zy::invokeQueued(QCoreApplication::instance(), [] { QApplication::beep(); });
}

} // namespace Zyv4m8p0i23502t0
