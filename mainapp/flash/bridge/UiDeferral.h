#pragma once
// The deferral test of the Flash side: calls from movies arrive on bridge
// workers, and user-interface work found inside an outer model lock must not
// run there either. Such work is queued as a functor on the user-interface
// queue (DelayedAppInterfaceOperations) and runs the same operation again.
#include <functional>

// True on any thread but the user-interface thread, and there while the
// current model context's lock is already held by an outer scope.
bool mustDeferToUi();

// Queues `work` for the user-interface thread, logged under `source`
// ("Adding Functor %x to UI queue."). Without a running application nothing
// would ever run it: it is dropped with a log line naming `what`.
void deferToUi(const char *source, const char *what, std::function<void()> work);
