#pragma once
// The program's own check of the 2-D tools ("view2dtools" of "-unittest"):
// in a scan view of the open workspace's first scan, a polygon selection
// drawn with the selection command and the mouse, and a line measurement
// between two points, as a user makes them. An empty answer: passed.
#include <QString>

QString checkView2dTools();

// The program's own check of the 2-D view commands ("view2dcommands"): in
// a scan view of the first scan, "150" typed into the 2-D toolbar's zoom box
// gives 150 %, "View All" fits the picture, "View2d:RotateRight" turns it
// to orientation 3, and the view's context menu is "View2dMenu". With
// ZY_VIEW2D_PRINT set to a file name, the view is printed there directly
// (a PDF file). An empty answer: passed.
QString checkView2dCommands();
