#pragma once
// Synchronous message boxes: the question is asked, the caller waits for the
// answer. Button sets, icons and answers are numbered as the Windows message
// box numbers them, since callers store and compare those numbers.
//
// A responder can stand in for the user (tests, unattended runs): set one with
// setMessageBoxResponder, or set ZY_MESSAGEBOX_AUTOREPLY=1 in the environment
// to answer every box with its default button without showing it. Every box is
// logged at level 2 either way.

#include <zybase/String.h>

#include <functional>

class QWidget;

namespace Zyv4m8p0i23502t0 {

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Answers IDOK, IDCANCEL, IDYES or IDNO.
ZYBASE_EXPORT int SyncMessageBox(const String &text, const String &title, unsigned type, QWidget *parent = nullptr);

// The default answer of a box of `type` (its first button unless MB_DEFBUTTON2).
ZYBASE_EXPORT int defaultMessageBoxAnswer(unsigned type);

using MessageBoxResponder = std::function<int(const String &text, const String &title, unsigned type)>;
// Replaces the user for every later box; an empty responder restores the user.
// Answers the responder it replaced.
ZYBASE_EXPORT MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder);

} // namespace Zyv4m8p0i23502t0
