/*
 * Decides whether work must wait for the user-interface thread and puts such work on that thread's
 * queue.
 */
#include <flash/bridge/UiDeferral.h>

#include <zybase/Log.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <QCoreApplication>

namespace Zy = Zyv4m8p0i23502t0;

bool mustDeferToUi()
{
    if (!Zy::MainThreadIdContainer::isMainThread())
        return true;
    // Reached on the main thread only, since the test above has answered for the others; a nested
    // probe means an outer scope holds the lock.
    Zy::AllocMain probe(false);
    return probe.isNested();
}

void deferToUi(const char *source, const char *what, std::function<void()> work)
{
    if (!QCoreApplication::instance()) {
        if (Zy::Log::isEnabled(Zy::Log::Error))
            Zy::Log::write(Zy::Log::Error, source, 0,
                           QStringLiteral("No user-interface queue: %1 dropped.").arg(QLatin1String(what)));
        return;
    }
    Zy::SmartPtr<Zy::GenericFunctor> f = Zy::makeFunctor(std::move(work));
    Zy::getDelayedOperations().delayOperation(f, true, source, __LINE__);
}
