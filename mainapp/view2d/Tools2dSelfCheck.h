#pragma once
// The program's own check of the 2-D tools ("view2dtools" of "-unittest"):
// in a scan view of the open workspace's first scan, a polygon selection
// drawn with the selection command and the mouse, and a line measurement
// between two points, as a user makes them. An empty answer: passed.
#include <QString>

QString checkView2dTools();
