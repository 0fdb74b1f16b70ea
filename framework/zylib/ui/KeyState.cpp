/*
 * Answers key and button queries through one process-wide callback, falling back to Qt's current
 * state while the callback is empty. A mutex guards each read and swap of the callback, not the
 * call itself.
 */
#include "KeyState.h"

#include <QGuiApplication>

#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {
std::mutex &providerMutex()
{
    // Function-local statics are built on first use, so a query during static initialisation finds
    // them ready.
    static std::mutex m;
    return m;
}
KeyState::Provider &installed()
{
    static KeyState::Provider p;
    return p;
}
} // namespace

bool KeyState::platformIsDown(int key)
{
    // Without a GUI application object every key counts as up.
    if (!qGuiApp)
        return false;
    switch (key) {
    case Shift:
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    case Control:
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    case Alt:
    case LMenu: // the window system does not tell the left Alt key apart
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    case LButton:
        return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    case RButton:
        return QGuiApplication::mouseButtons().testFlag(Qt::RightButton);
    case MButton:
        return QGuiApplication::mouseButtons().testFlag(Qt::MiddleButton);
    default:
        return false;
    }
}

bool KeyState::isDown(int key)
{
    // Calls a copy after the lock is released, so a provider may itself call isDown or setProvider
    // without deadlock.
    Provider p;
    {
        std::lock_guard<std::mutex> lock(providerMutex());
        p = installed();
    }
    return p ? p(key) : platformIsDown(key);
}

KeyState::Provider KeyState::setProvider(Provider provider)
{
    std::lock_guard<std::mutex> lock(providerMutex());
    return std::exchange(installed(), std::move(provider));
}

} // namespace Zyv4m8p0i23502t0
