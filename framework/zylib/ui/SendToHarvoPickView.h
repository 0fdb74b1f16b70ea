#pragma once
// What a pick mode of the send-to-CAD plug-in needs of a 2-D scan view
// beyond BaseViewer (cursors, repaints): the program's scan view implements
// it, so plug-in modes pick on it without knowing the program's classes.
#include <zybase/BaseNode.h>

#include <QPoint>

namespace Zyv4m8p0i23502t0 {

class Object;

class SendToHarvoPickView {
public:
    virtual ~SendToHarvoPickView() = default;
    // The image pixel (column, row) under a point in window coordinates.
    virtual QPoint windowToImage(const QPoint &window) const = 0;
    // View units per image pixel.
    virtual double getZoomFactor() const = 0;
    // The object the view shows (a reference held), or null.
    virtual SmartPtr<Object> getShownObject() const = 0;
};

} // namespace Zyv4m8p0i23502t0
