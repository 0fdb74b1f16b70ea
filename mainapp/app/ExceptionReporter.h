#pragma once
// The program's one display of the framework's failure reports: whatever the
// exception manager or the scanner channels report, from any thread, reaches
// the user as a message box on the user-interface thread, shown once the
// filer's stack has unwound (so with no model lock of the filer held, and
// without the filer waiting for the user). Boxes come one at a time; a
// report repeated while its box is up is counted in that box
// (postMessageBoxNotice).
#include <zylib/model/Exception.h>

namespace ExceptionReporter {

// The box's text: per failure its message (or its code's text) with the
// code, then the info texts (file, line) that are not already said.
Zyv4m8p0i23502t0::String boxText(const Zyv4m8p0i23502t0::ExceptionList &failures);

// Installs (and removes) the reporters of the exception manager and of the
// scanner channels' container.
void install();
void remove();

} // namespace ExceptionReporter
