#pragma once
// The program's own check of the 2-D tools ("view2dtools" of "-unittest"):
// in a scan view of the open workspace's first scan, a polygon selection
// drawn with the selection command and the mouse, and a line measurement
// between two points, as a user makes them. An empty answer: passed.
#include <zylib/storage/PtSetObject.h>

#include <QPoint>
#include <QPointF>
#include <QString>

class CAppView;
class CApp2dView;

QString checkView2dTools();

// The program's own check of the 2-D view commands ("view2dcommands"): in
// a scan view of the first scan, "150" typed into the 2-D toolbar's zoom box
// gives 150 %, "View All" fits the picture, "View2d:RotateRight" turns it
// to orientation 3, and the view's context menu is "View2dMenu". With
// ZY_VIEW2D_PRINT set to a file name, the view is printed there directly
// (a PDF file). An empty answer: passed.
QString checkView2dCommands();

// For the program's checks: the window system's events of a click (or a
// double click) on a cell of a scan view; the first scan of the open
// workspace, loaded (null with `why` set).
void clickCell(CAppView *view, QPoint cell, bool twice);
// The window system's events of a click of `button` at an image point of a
// 2-D view (a scan's cell or a picture's pixel; fractions address inside it).
void clickImagePoint(CApp2dView *view, QPointF image, Qt::MouseButton button = Qt::LeftButton);
// Draws an ellipse with the ellipse tool (on top in `view`) as a user does:
// a click at `start`, the wheel for the minor axis (`ratio` times the major
// one, from the width the tool shows), a click at `end` (image points).
void drawEllipseByMouse(CApp2dView *view, QPointF start, QPointF end, double ratio);
Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject> firstLoadedScan(QString &why);
