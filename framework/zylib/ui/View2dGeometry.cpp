/*
 * Holds zoom, turn, scroll position and remembered centre of a picture and converts points and
 * rectangles between window and picture. Client points gain the scroll position, are divided by
 * the zoom factor and turned back to reach the image; the other direction undoes these steps in
 * reverse. Zoom changes go through applyPercent and scroll changes through scrollTo, which keeps
 * the position in range. Operations that hold the middle of the window store the centre under the
 * old zoom and turn, change the state, then centre again, so that order must stay.
 */
#include <zylib/ui/View2dGeometry.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {

int clampToInt(double v)
{
    // NaN has to be caught first: std::clamp would hand it back, and converting it to int is
    // undefined.
    if (!(v == v))
        return 0;
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// trunc(R(f x 100)) within the limits; NaN gives the smallest percent.
int percentOf(double factor)
{
    const double p = std::trunc(roundHalfAway(factor * 100.0));
    // The negated test also catches NaN, which fails the comparison.
    if (!(p >= View2dGeometry::MinPercent))
        return View2dGeometry::MinPercent;
    return int(std::min(p, double(View2dGeometry::MaxPercent)));
}

// left, top, right, bottom of four points
std::array<double, 4> boundsOf(const QPointF (&corners)[4])
{
    std::array<double, 4> e{corners[0].x(), corners[0].y(), corners[0].x(), corners[0].y()};
    for (const QPointF &p : corners) {
        e[0] = std::min(e[0], p.x());
        e[1] = std::min(e[1], p.y());
        e[2] = std::max(e[2], p.x());
        e[3] = std::max(e[3], p.y());
    }
    return e;
}

} // namespace

// Steps land on whole percents once percentOf has rounded them: zooming in from 100 % gives 126,
// 159 and then 200 %.
double View2dGeometry::defaultZoomStep()
{
    return std::exp(std::log(2.0) / 3.0);
}

bool View2dGeometry::takeZoomChanged()
{
    const bool changed = m_zoomChanged;
    m_zoomChanged = false;
    return changed;
}

void View2dGeometry::setImageSize(QSize size)
{
    m_image = QSize(std::max(0, size.width()), std::max(0, size.height()));
    scrollTo(m_scroll);
}

void View2dGeometry::setClientSize(QSize size)
{
    m_client = QSize(std::max(0, size.width()), std::max(0, size.height()));
    scrollTo(m_scroll);
}

void View2dGeometry::setOrientation(int quarterTurns)
{
    // The remainder of a negative number is negative in C++, so 4 is added: -1 gives -1, then 3.
    const int o = ((quarterTurns % 4) + 4) % 4;
    if (o == m_orientation)
        return;
    if (!hasImage()) {
        m_orientation = o;
        return;
    }
    // The picture point in the middle of the window stays there.
    storeViewCenter();
    // Turned back under the old orientation and forward under the new one. In a picture 400 wide,
    // going from 0 to 1, centre (100, 50) becomes (50, 300).
    const QPointF image = rotatePointF(QPointF(m_center), true);
    m_orientation = o;
    const QPointF display = imageToDisplay(image);
    m_center = QPoint(clampToInt(std::trunc(roundHalfAway(display.x()))),
                      clampToInt(std::trunc(roundHalfAway(display.y()))));
    centerView(true);
}

int View2dGeometry::imageToView(int v) const
{
    return clampToInt(std::trunc(double(m_percent) * v * 0.01));
}

int View2dGeometry::viewToImage(int v) const
{
    return clampToInt(std::trunc(v * 100.0 / m_percent));
}

// Keeps percent and factor in step but leaves the scroll position alone; the caller must centre
// again, because the scroll range changes with the zoom.
void View2dGeometry::applyPercent(int percent)
{
    m_percent = std::clamp(percent, MinPercent, MaxPercent);
    m_factor = m_percent * 0.01;
    m_zoomChanged = true;
}

void View2dGeometry::setZoom(double factor)
{
    storeViewCenter();
    applyPercent(percentOf(factor));
    centerView(true);
}

void View2dGeometry::zoomAt(QPointF imageCentre, double factor)
{
    // A zero-size rectangle asks for an infinite factor, a failed division
    // for NaN: one step in instead.
    if (!(factor > 0) || !std::isfinite(factor))
        factor = m_step * m_factor;
    applyPercent(percentOf(factor));
    const QPointF display = imageToDisplay(imageCentre);
    m_center = QPoint(clampToInt(std::trunc(display.x())), clampToInt(std::trunc(display.y())));
    centerView(true);
}

void View2dGeometry::zoomOut()
{
    storeViewCenter();
    applyPercent(percentOf(m_factor / m_step));
    centerView(true);
}

double View2dGeometry::wheelZoomFactor(double factor, double step, int delta)
{
    // Part notches are dropped: delta 60 gives n = 0 and keeps the factor, while -60 still zooms
    // in one step. With step 2, delta 240 takes factor 4 to 1.
    const int n = std::abs(delta) / 120;
    if (delta > 0)
        return factor / std::pow(step, n);
    return factor * std::pow(step, std::max(n, 1));
}

void View2dGeometry::wheelZoomAt(QPoint client, int delta)
{
    // Old zoom and cursor offset from the middle are taken before setZoom replaces the factor.
    // setZoom holds the middle still, so the scroll position must then move by the growth of that
    // offset. With a 400 wide window, cursor at 300 and zoom going from 100 to 200 %, the offset
    // grows from 100 to 200 and the view scrolls 100 further, range permitting.
    const double z = m_factor;
    const int halfW = m_client.width() / 2, halfH = m_client.height() / 2;
    const double ox = std::trunc(roundHalfAway(client.x() / z)) - std::trunc(roundHalfAway(halfW / z));
    const double oy = std::trunc(roundHalfAway(client.y() / z)) - std::trunc(roundHalfAway(halfH / z));
    setZoom(wheelZoomFactor(z, m_step, delta));
    // The zoom reached (whole percents within the limits), so the image
    // point under the cursor stays under it also at the limits.
    const double f = m_factor;
    scrollTo(m_scroll + QPoint(clampToInt(std::trunc(ox * f) - std::trunc(ox * z)),
                               clampToInt(std::trunc(oy * f) - std::trunc(oy * z))));
}

void View2dGeometry::storeViewCenter()
{
    // Scroll 300 in a 400 wide window at 200 % gives centre (300 + 200) / 2 = 250; centerView
    // turns that back into 500 - 200 = 300.
    const double inv = 1.0 / m_factor;
    m_center = QPoint(clampToInt(std::trunc(roundHalfAway((m_scroll.x() + m_client.width() / 2) * inv))),
                      clampToInt(std::trunc(roundHalfAway((m_scroll.y() + m_client.height() / 2) * inv))));
}

void View2dGeometry::centerView(bool force)
{
    if (m_centredOnce && !force)
        return;
    const int x = imageToView(m_center.x()) - m_client.width() / 2;
    const int y = imageToView(m_center.y()) - m_client.height() / 2;
    m_centredOnce = true;
    scrollTo(QPoint(std::max(0, x), std::max(0, y)));
}

QSize View2dGeometry::totalSize() const
{
    if (!hasImage())
        return m_client;
    const int w = imageToView(m_image.width()), h = imageToView(m_image.height());
    return (m_orientation & 1) ? QSize(h, w) : QSize(w, h);
}

QPoint View2dGeometry::maxScroll() const
{
    const QSize total = totalSize();
    return QPoint(std::max(0, total.width() - m_client.width()), std::max(0, total.height() - m_client.height()));
}

void View2dGeometry::scrollTo(QPoint canvas)
{
    // maxScroll is never negative, which std::clamp needs for its bounds. A picture smaller than
    // the window stays at scroll 0.
    const QPoint most = maxScroll();
    m_scroll = QPoint(std::clamp(canvas.x(), 0, most.x()), std::clamp(canvas.y(), 0, most.y()));
}

int View2dGeometry::widenThumbPosition(int current, int position16)
{
    // Computed in 64 bits so that adding a wrap cannot overflow. For current 70000 and thumb 65000
    // the base is 130536, but one wrap less, 65000, is nearer and wins. For current 100 and the
    // same thumb, -536 is nearest and is raised to 0.
    const std::int64_t c = current;
    const std::int64_t base = (c & ~std::int64_t(0xFFFF)) | (position16 & 0xFFFF);
    std::int64_t best = base, bestDistance = 65536;
    for (std::int64_t candidate : {base, base + 65536, base - 65536}) {
        const std::int64_t d = candidate > c ? candidate - c : c - candidate;
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
            if (d == 0)
                break;
        }
    }
    return int(std::clamp<std::int64_t>(best, 0, INT_MAX));
}

QPointF View2dGeometry::rotatePointF(QPointF p, bool toImage) const
{
    if (m_orientation == 0 || !hasImage())
        return p;
    const double c = m_image.width(), r = m_image.height();
    const double x = p.x(), y = p.y();
    switch (m_orientation) {
    case 1:
        return toImage ? QPointF(c - y, x) : QPointF(y, c - x);
    // A half turn is its own inverse, so both directions share the formula.
    case 2:
        return QPointF(c - x, r - y);
    default:
        return toImage ? QPointF(y, r - x) : QPointF(r - y, x);
    }
}

void View2dGeometry::rotatePoint(int &x, int &y, bool toImage) const
{
    const QPointF p = rotatePointF(QPointF(x, y), toImage);
    x = clampToInt(p.x());
    y = clampToInt(p.y());
}

QPointF View2dGeometry::clientCornerToImageF(QPointF client) const
{
    const QPointF display((client.x() + m_scroll.x()) / m_factor, (client.y() + m_scroll.y()) / m_factor);
    return rotatePointF(display, true);
}

QPointF View2dGeometry::clientToImageF(QPoint client) const
{
    // The middle of the window pixel: the point the painter samples there,
    // the same in every turn.
    return clientCornerToImageF(QPointF(client) + QPointF(0.5, 0.5));
}

QPoint View2dGeometry::clientToImage(QPoint client) const
{
    // Floor, not truncation: -0.5 must become column -1, outside the picture, rather than column
    // 0.
    const QPointF p = clientToImageF(client);
    return QPoint(clampToInt(std::floor(p.x())), clampToInt(std::floor(p.y())));
}

QPointF View2dGeometry::imageToClientF(QPointF image) const
{
    const QPointF display = imageToDisplay(image);
    return QPointF(display.x() * m_factor - m_scroll.x(), display.y() * m_factor - m_scroll.y());
}

QRect View2dGeometry::mapOrientationRect(const QRect &canvas) const
{
    if (m_orientation == 0)
        return canvas;
    // Uses left + width because QRect::right() is one less than the far edge. In orientation 1 at
    // 100 %, with a picture 400 wide, a 50 x 60 rectangle at (0, 0) maps to corners (400, 0) and
    // (340, 50), so it becomes 60 x 50 at (340, 0).
    const QPointF a = rotatePointF(QPointF(canvas.left(), canvas.top()) / m_factor, true) * m_factor;
    const QPointF b =
        rotatePointF(QPointF(canvas.left() + canvas.width(), canvas.top() + canvas.height()) / m_factor, true) *
        m_factor;
    const int l = clampToInt(std::round(std::min(a.x(), b.x()))), r = clampToInt(std::round(std::max(a.x(), b.x())));
    const int t = clampToInt(std::round(std::min(a.y(), b.y()))), bo = clampToInt(std::round(std::max(a.y(), b.y())));
    return QRect(QPoint(l, t), QSize(r - l, bo - t));
}

QTransform View2dGeometry::imageToCanvas() const
{
    // The offsets c and r shift the turned picture back to start at canvas (0, 0). In case 1, x
    // becomes z * y and y becomes c - z * x, matching rotatePointF.
    const double z = m_factor;
    const double c = m_image.width() * z, r = m_image.height() * z;
    switch (m_orientation) {
    case 1:
        return QTransform(0, -z, z, 0, 0, c);
    case 2:
        return QTransform(-z, 0, 0, -z, c, r);
    case 3:
        return QTransform(0, z, -z, 0, r, 0);
    default:
        return QTransform(z, 0, 0, z, 0, 0);
    }
}

QRect View2dGeometry::imageRectOfClient(const QRect &client) const
{
    const QPointF corners[] = {
        clientCornerToImageF(QPointF(client.topLeft())),
        clientCornerToImageF(QPointF(client.left() + client.width(), client.top())),
        clientCornerToImageF(QPointF(client.left(), client.top() + client.height())),
        clientCornerToImageF(QPointF(client.left() + client.width(), client.top() + client.height()))};
    // A turn can make any corner the leftmost, so the bounds are taken over all four. Rounding
    // outward keeps partly shown pixels: at 200 %, unturned and unscrolled, client columns 3 to 6
    // cover 1.5 to 3.5 and yield image columns 1 to 3.
    const auto [l, t, r, b] = boundsOf(corners);
    const int il = std::max(0, clampToInt(std::floor(l))), it = std::max(0, clampToInt(std::floor(t)));
    const int ir = std::min(m_image.width(), clampToInt(std::ceil(r)));
    const int ib = std::min(m_image.height(), clampToInt(std::ceil(b)));
    if (ir <= il || ib <= it)
        return QRect();
    return QRect(QPoint(il, it), QSize(ir - il, ib - it));
}

QRect View2dGeometry::clientRectOfImage(const QRectF &image) const
{
    const QPointF corners[] = {imageToClientF(image.topLeft()), imageToClientF(image.topRight()),
                               imageToClientF(image.bottomLeft()), imageToClientF(image.bottomRight())};
    const auto [l, t, r, b] = boundsOf(corners);
    const int il = clampToInt(std::floor(l)), it = clampToInt(std::floor(t));
    return QRect(QPoint(il, it), QSize(clampToInt(std::ceil(r)) - il, clampToInt(std::ceil(b)) - it));
}

QRect scaleRectOutward(const QRectF &rect, double f)
{
    // Edges are rounded, not the size: 3 to 7 times 0.5 is 1.5 to 3.5, which grows to 1 to 4, a
    // width of 3 rather than 2.
    const int l = clampToInt(std::floor(rect.left() * f)), t = clampToInt(std::floor(rect.top() * f));
    const int r = clampToInt(std::ceil(rect.right() * f)), b = clampToInt(std::ceil(rect.bottom() * f));
    return QRect(QPoint(l, t), QSize(r - l, b - t));
}

} // namespace Zyv4m8p0i23502t0
