#pragma once
// Whether a key or mouse button is held right now, asked outside an event
// (a tool deciding on Ctrl when a click arrives from elsewhere). The answer
// comes from a provider: the platform's by default, a test's while one is
// installed.
#include <functional>

namespace Zyv4m8p0i23502t0 {

struct KeyState {
    // Keys and buttons by their virtual-key numbers.
    enum Key { LButton = 1, RButton = 2, MButton = 4, Shift = 16, Control = 17, Alt = 18, LMenu = 164 };
    using Provider = std::function<bool(int key)>;

    // True while `key` is held; keys the provider does not know are up.
    static bool isDown(int key);
    // Installs `provider` (empty: the platform's again); answers the previous one.
    static Provider setProvider(Provider provider);
    // The platform's answer (modifiers and mouse buttons as the window system
    // reports them now).
    static bool platformIsDown(int key);
};

// Installs a provider for the lifetime of a scope.
class KeyStateScope {
public:
    explicit KeyStateScope(KeyState::Provider provider) : m_previous(KeyState::setProvider(std::move(provider))) {}
    ~KeyStateScope() { KeyState::setProvider(std::move(m_previous)); }
    KeyStateScope(const KeyStateScope &) = delete;
    KeyStateScope &operator=(const KeyStateScope &) = delete;

private:
    KeyState::Provider m_previous;
};

} // namespace Zyv4m8p0i23502t0
