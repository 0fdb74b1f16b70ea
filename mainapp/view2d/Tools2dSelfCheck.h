#pragma once
// What the program's self-checks of the 2-D views (Tools2dSelfCheck.cpp)
// share with other checks: clicks and drawing in a scan view, the first scan.
#include <zylib/storage/PtSetObject.h>

#include <QPoint>
#include <QPointF>
#include <QString>

class CAppView;
class CApp2dView;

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
