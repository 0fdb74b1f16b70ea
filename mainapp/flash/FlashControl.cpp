/*
 * Keeps one process-wide factory for Flash controls behind a mutex and makes controls from it, or
 * an UnavailableFlashControl when none is set or it answers null.
 */
#include <flash/FlashControl.h>

#include <mutex>

namespace {
std::mutex &factoryMutex()
{
    static std::mutex m;
    return m;
}
FlashControlFactory &factory()
{
    static FlashControlFactory f;
    return f;
}
} // namespace

FlashControl::~FlashControl() = default;

void setFlashControlFactory(FlashControlFactory f)
{
    std::lock_guard lock(factoryMutex());
    factory() = std::move(f);
}

bool flashPlayerAvailable()
{
    std::lock_guard lock(factoryMutex());
    return bool(factory());
}

std::unique_ptr<FlashControl> createFlashControl(QObject *parent)
{
    // Copied under the lock and called outside it, so a factory may itself use these functions
    // without deadlock.
    FlashControlFactory f;
    {
        std::lock_guard lock(factoryMutex());
        f = factory();
    }
    if (f)
        if (std::unique_ptr<FlashControl> control = f(parent))
            return control;
    return std::make_unique<UnavailableFlashControl>(parent);
}
