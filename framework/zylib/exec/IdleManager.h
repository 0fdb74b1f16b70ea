#pragma once
// Idle handlers: run on the user-interface thread whenever its event loop
// has nothing else to do. A handler that answers true wants another turn
// soon (the loop does not go to sleep while one does).
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class IdleHandler {
public:
    virtual ~IdleHandler();
    // True: call again at the next idle time even without new events.
    virtual bool onIdle() = 0;
    void registerAtIdleManager();
    void unregisterAtIdleManager();
};

class IdleManager {
public:
    static IdleManager &the();
    void registerHandler(IdleHandler *h);
    void unregisterHandler(IdleHandler *h);
    bool isRegistered(const IdleHandler *h) const;
    // Runs every handler once (user-interface thread); true when one wants more.
    bool runIdle();

private:
    IdleManager() = default;
    void hookEventLoop();
    mutable std::recursive_mutex m_mutex;
    std::vector<IdleHandler *> m_handlers;
    bool m_hooked = false;
    bool m_running = false;
};

} // namespace Zyv4m8p0i23502t0
