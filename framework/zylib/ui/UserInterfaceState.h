#pragma once
// The state a command from the main window's menus, toolbars and keys is
// evaluated and run against.
#include <zybase/BaseNode.h>

namespace Zyv4m8p0i23502t0 {

class StateContext;

// A copy of the workspace's state context `shared` (null: a fresh one) that
// names the active and input viewers (those of `shared` while no viewer
// with a window is active) and the workspace's current selection, with the
// call context "user interface". A copy, so a context menu open meanwhile
// keeps the state it prepared, and the selection is never one an earlier
// menu left behind. Under the lock of `shared`'s model context; user-interface
// thread.
SmartPtr<StateContext> userInterfaceState(const StateContext *shared);

} // namespace Zyv4m8p0i23502t0
