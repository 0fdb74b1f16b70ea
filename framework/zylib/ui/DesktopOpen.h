#pragma once
// Showing a local file (a page of the manual) in the program the desktop has
// for it, as QDesktopServices::openUrl does here: the desktop's opener
// "xdg-open" is started with the file's URL. Starting a program waits until
// the new one runs, which on a busy machine takes a good part of a second:
// the opener is started on a thread of its own, so the user-interface thread
// never waits for it.
#include <QString>

#include <functional>

namespace Zyv4m8p0i23502t0 {

// Asks the desktop to show `localFile` and returns at once. `failed` (when
// given) runs later on the user-interface thread when no opener could be
// started (none on the search path, or it cannot be run) or the opener ended
// with a failure (xdg-open without a program to show the page: "no method
// available"); the opener's end is heard without waiting for it.
void openOnDesktop(const QString &localFile, std::function<void()> failed = {});

// Whether a request's end is still to be heard: its opener runs, or its
// failure is being told. Any thread.
bool openOnDesktopPending();

} // namespace Zyv4m8p0i23502t0
