#pragma once
// The main program's own checks for its "-unittest" run: "resources" (the
// resource module and its document strings), "settings" (the user settings
// key takes a value and gives it back) and "workspace" (start-up left an open
// workspace with its model), "view3d" (a 3-D view in the main window draws a
// scan's point where its camera puts it), "workspaceview" ("Plova:View3d" shows
// every scan of the open workspace, framed by the camera), "view2dtools" (a
// polygon selection and a line measurement drawn with the mouse in a scan
// view), "look" (every toolbar button has a picture of its own, see
// LookSelfCheck.h). Plug-ins register theirs with Zy::UnitTest.

// Registers them with Zy::UnitTest (once; later calls do nothing).
void registerSelfTests();
