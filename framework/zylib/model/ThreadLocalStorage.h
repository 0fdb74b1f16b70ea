#pragma once
// Per-thread switches read by the attribute set and touch paths.
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

struct ThreadData {
    // Non-zero while observer updates are being collected on this thread
    // (BlockUpdateObservers); attributes then honour their blocked flag and
    // cached-attribute redirections.
    int notificationWord = 0;
    // Non-zero while records are written for a peer of an older version
    // (scanners below application version 3.1): reals then carry no exponent.
    int compatibilityWord = 0;
};

class ThreadLocalStorage {
public:
    static ThreadLocalStorage &the();
    ThreadData &getData();
};

} // namespace Zyv4m8p0i23502t0
