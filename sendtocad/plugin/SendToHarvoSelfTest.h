#pragma once
// The plug-in's self-check for the program's "unittest" switch: its toolbar
// and menu entries stand in the main window, bound to its commands. With
// ZY_SENDTOHARVO_SELFTEST_CONNECT=1 in the environment the check also
// clicks Connect in the menu and asks for a connected CAD program.
#include <QString>

namespace Zyv4m8p0i23502t0 {

// Empty when all is well, else what is wrong.
QString runSendToHarvoSelfTest();

} // namespace Zyv4m8p0i23502t0
