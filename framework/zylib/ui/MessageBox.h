#pragma once
// Synchronous message boxes: the question is asked, the caller waits for the
// answer. Button sets, icons and answers are numbered as the Windows message
// box numbers them, since callers store and compare those numbers.
//
// Any thread may ask. The box is always shown on the user-interface thread;
// a caller on another thread waits for the answer with its model locks
// released, and the user-interface thread releases its own model locks while
// the box is up, so neither side holds a lock the other needs meanwhile.
//
// Nobody is asked while dialogs are blocked (DlgBaseBlock): the box gets its
// default answer. A responder can stand in for the user (tests): set one with
// setMessageBoxResponder, or set ZY_MESSAGEBOX_AUTOREPLY=1 in the environment
// to answer every box with its default button without showing it. Every box
// and every answer given without the user is logged.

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
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Answers IDOK, IDCANCEL, IDYES or IDNO. `parent` is used only when the box is
// asked on the user-interface thread.
ZYBASE_EXPORT int SyncMessageBox(const String &text, const String &title, unsigned type, QWidget *parent = nullptr);

// A question for the user, titled with the application's name. `type` and
// `extra` are ORed, so buttons and icon may be passed together or apart.
ZYBASE_EXPORT int SyncMessageBoxUserDecide(const String &text, unsigned type, unsigned extra = 0);
// A notice the user only closes; answers IDOK (or what a responder answers).
ZYBASE_EXPORT int SyncMessageBoxUserInform(const String &text, unsigned type = MB_OK, unsigned extra = 0);

// A notice the user only closes, told from any thread without waiting for
// it: notices are shown on the user-interface thread one at a time, in the
// order told, never stacked. The same text told again while its box is up or
// waits its turn is counted instead of shown again: the box then ends with
// "(repeated once)" or "(repeated N times)". Without a user-interface thread it is answered at
// once, as SyncMessageBoxUserInform answers.
ZYBASE_EXPORT void postMessageBoxNotice(const String &text, unsigned type = MB_OK);
// Shows the notices still waiting now, on the user-interface thread (the
// program's end: none is dropped).
ZYBASE_EXPORT void showWaitingMessageBoxNotices();

// The default answer of a box of `type` (its first button unless MB_DEFBUTTON2).
ZYBASE_EXPORT int defaultMessageBoxAnswer(unsigned type);

using MessageBoxResponder = std::function<int(const String &text, const String &title, unsigned type)>;
// Replaces the user for every later box; an empty responder restores the user.
// Answers the responder it replaced.
ZYBASE_EXPORT MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder);

namespace detail {
// Lets callers waiting for a box on another thread take the default answer
// when dialogs become blocked.
void wakeWaitingMessageBoxes();
} // namespace detail

} // namespace Zyv4m8p0i23502t0
