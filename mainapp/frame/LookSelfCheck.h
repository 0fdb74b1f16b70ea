#pragma once
// The program's own check of its look ("look" of "-unittest"): with every UI
// mode on, each button of every toolbar the main window assembled (its own
// and the plug-ins') shows a picture of its own: none missing, none drawn as
// the missing-picture mark, none sharing its picture with another command of
// the same toolbar, each drawn afresh at twice the size (sharp on 2x screens);
// no menu item shows the missing-picture mark. With ZY_SCREENSHOT_DIR set it
// keeps a picture of the main window with the 2-D and 3-D toolbars shown.
#include <QString>

// Empty when everything holds, else the faults, one per line.
QString checkLook();
