#pragma once
// The program's own check of the 3-D view commands ("view3dcommands" of
// "-unittest"): in a 3-D view of the open workspace, the main window's
// "top view" entry (ID_VIEW_TOP, "Camera3d:ViewAll#-Z") looks straight down
// with the workspace's points framed in the drawn frame; Ctrl pressed on the
// view's window gives a temporary examine over flying that its release
// ends; a right click on an empty corner opens "View3dMenu". When
// ZY_VIEW3D_SHOT names a file, the top view's frame is saved there. An empty
// answer: passed.
#include <QString>

QString checkView3dCommands();
