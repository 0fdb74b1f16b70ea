#pragma once
// The system sound of a message-box type, played without a box: MB_OK the
// plain sound, MB_ICONWARNING (and the other icons) the sound of that icon.
// The sounds go to a replaceable beeper, so that what a command tells the
// user by ear can be checked.
#include <zylib/ui/MessageBox.h>

namespace Zyv4m8p0i23502t0 {

// Any thread may call it; the sound goes to the current beeper.
ZYBASE_EXPORT void MessageBeep(unsigned type);

// Where MessageBeep sends its sounds. The default rings the desktop's bell
// on the user-interface thread (Qt has one sound for all types) and logs the
// type at level 7.
class ZYBASE_EXPORT Beeper {
public:
    virtual ~Beeper();
    virtual void beep(unsigned type) = 0;
};
// Replaces the beeper (null: the default again) and answers the one it
// replaced (null for the default). The caller keeps the beeper and unsets it
// before it goes.
ZYBASE_EXPORT Beeper *setBeeper(Beeper *beeper);

} // namespace Zyv4m8p0i23502t0
