#pragma once
// What the plug-in makes known when its library is loaded, in one fixed
// order: its Module, its command objects, its class records. Undone in the
// reverse order when it is unloaded, or at once when the host refuses it, so
// a refused plug-in leaves no command behind in the host's dispatcher.
#include <zybase/String.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class ScanPluginRegistration {
public:
    // Runs the load-time steps once; a second call does nothing.
    static void registerAll();
    // Undoes them in reverse order (commands first, the Module's use last).
    static void unregisterAll();
    static bool isRegistered();
    // The command names registered, in registration order.
    static std::vector<String> commandNames();
};

} // namespace Zyv4m8p0i23502t0
