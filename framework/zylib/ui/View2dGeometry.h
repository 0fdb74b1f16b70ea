#pragma once
// The geometry of a 2-D view: a picture of C x R image pixels, zoomed in
// whole percents and turned by quarter turns, inside a scrolling window.
// Three coordinate systems meet here:
//  - client: pixels of the window's client area;
//  - canvas: client plus the scroll position; the turned, zoomed picture
//    covers canvas (0, 0) up to its total size;
//  - image: column and row of the picture (fractions address inside a pixel).
// Orientation o counts quarter turns counter-clockwise of the display against
// the image; an image point (x, y) shows at
//   0: (x, y)   1: (y, C - x)   2: (C - x, R - y)   3: (R - y, x).
// Pure arithmetic, no window: the view keeps one and applies its scroll
// position and sizes to its window.
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QTransform>

#include <zybase/MathHelpers.h>

#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class View2dGeometry {
public:
    static constexpr int MinPercent = 1;
    static constexpr int MaxPercent = 20000;
    // One zoom step: 2^(1/3), three steps double the size.
    static double defaultZoomStep();

    // ---- state
    int zoomPercent() const { return m_percent; }
    double zoomFactor() const { return m_factor; }
    double zoomStep() const { return m_step; }
    int orientation() const { return m_orientation; }
    QSize imageSize() const { return m_image; }
    bool hasImage() const { return m_image.width() > 0 && m_image.height() > 0; }
    QSize clientSize() const { return m_client; }
    QPoint scrollPosition() const { return m_scroll; }
    // The remembered centre, in unzoomed units of the displayed (turned)
    // picture.
    QPoint viewCenter() const { return m_center; }
    bool centredOnce() const { return m_centredOnce; }
    // Set by every zoom change; the painter takes and clears it.
    bool takeZoomChanged();

    // ---- sizes (each keeps the scroll position inside the new range)
    void setImageSize(QSize size);
    void setClientSize(QSize size);
    // Orientation 0..3 (others modulo 4); the view is centred again on the
    // same picture point.
    void setOrientation(int quarterTurns);

    // ---- integer conversions between image and canvas units at the zoom
    // (truncated toward zero; 33 %: imageToView(10) = 3, viewToImage(3) = 9)
    int imageToView(int v) const;
    int viewToImage(int v) const;

    // ---- zoom
    // Whole percents from the factor (half away from zero), kept within
    // 1..20000 %; the view stays centred on the picture point in its middle.
    void setZoom(double factor);
    void setZoomPercent(int percent) { setZoom(percent * 0.01); }
    // Zooms to `factor` and centres on an image point. A factor that is not
    // finite or not positive zooms one step in; the result is kept within
    // the percent limits.
    void zoomAt(QPointF imageCentre, double factor);
    // One step out about the middle of the window, at least 1 %.
    void zoomOut();
    // The factor one wheel turn of `delta` (120 a notch) asks for from
    // `factor`: away from the user (delta > 0) n notches out (n = 0 keeps
    // it); toward the user at least one notch in.
    static double wheelZoomFactor(double factor, double step, int delta);
    // Zooms by a wheel turn about a client point, keeping the image point
    // under it in place (as far as the scroll range allows).
    void wheelZoomAt(QPoint client, int delta);

    // ---- centre and scrolling
    void storeViewCenter();
    // Scrolls so the remembered centre lies in the middle of the window;
    // once only unless forced.
    void centerView(bool force);
    // The canvas size of the turned, zoomed picture (the client size when
    // there is no picture).
    QSize totalSize() const;
    // Scroll positions run from 0 to total - client on each axis.
    QPoint maxScroll() const;
    void scrollTo(QPoint canvas);
    // Widens a scroll bar's 16-bit thumb position against the current
    // position `current` (the nearest of the three 65536-wraps).
    static int widenThumbPosition(int current, int position16);

    // ---- turning and mapping points
    // Image to display (toImage false) or back, for image points of the
    // unzoomed picture; nothing in orientation 0 or without a picture.
    void rotatePoint(int &x, int &y, bool toImage) const;
    QPointF rotatePointF(QPointF p, bool toImage) const;
    // A client pixel to image coordinates (fractions kept) of its middle,
    // through the scroll position, the zoom and the orientation.
    QPointF clientToImageF(QPoint client) const;
    // A point between client pixels (a corner) to image coordinates.
    QPointF clientCornerToImageF(QPointF client) const;
    // The image pixel under a client point (rounded down; may lie outside
    // the picture).
    QPoint clientToImage(QPoint client) const;
    // An image point to client coordinates.
    QPointF imageToClientF(QPointF image) const;
    // A rectangle of the turned canvas to canvas units of the unturned
    // picture (corners mapped, then put in order); unchanged in orientation 0.
    QRect mapOrientationRect(const QRect &canvas) const;
    // Image units (unzoomed, unturned) to canvas units: the painter's
    // transform before the scroll position is subtracted.
    QTransform imageToCanvas() const;
    // The image pixels (clipped to the picture) that a client rectangle shows.
    QRect imageRectOfClient(const QRect &client) const;
    // An image rectangle to the client rectangle covering it (grown outward
    // to whole client pixels).
    QRect clientRectOfImage(const QRectF &image) const;

private:
    void applyPercent(int percent);
    QPointF imageToDisplay(QPointF image) const { return rotatePointF(image, false); }
    int m_percent = 100;
    double m_factor = 1.0;
    double m_step = defaultZoomStep();
    int m_orientation = 0;
    bool m_zoomChanged = false;
    bool m_centredOnce = false;
    QSize m_image;
    QSize m_client;
    QPoint m_scroll;
    QPoint m_center;
};

// floor/ceil of a rectangle's edges times `f` ((left, top) down, (right,
// bottom) up): an image rectangle to view pixels (f = zoom) or back (1/zoom).
QRect scaleRectOutward(const QRectF &rect, double f);

} // namespace Zyv4m8p0i23502t0
