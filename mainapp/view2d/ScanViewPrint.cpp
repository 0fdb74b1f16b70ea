// Printing a scan view: the three page layouts and their angle scales.
#include "view2d/App2dView.h"

#include <document/AppServices.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/ScaleHorz.h>
#include <zylib/ui/ScanPicture.h>

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

constexpr double MarginMm = 30; // left and right together, and at the bottom
constexpr double TopMm = 10;
constexpr double Deg = 180 / std::numbers::pi;

// What a page shows of the scan: source cells and the angles under them.
struct Strip {
    QRectF source;                      // image cells
    std::optional<std::pair<double, double>> angles; // degrees, left to right; none: no scale
};

} // namespace

bool CAppView::preparePrinting(Zy::PrintInfo &info)
{
    Zy::PointSet *points = shownPointSet();
    if (!points || !points->getContainer() || !getBitmap())
        return false;
    // Pages direct to the printer: the panorama only.
    info.maxPage = info.direct ? 1 : 3;
    // Landscape on the printer the job uses (the chosen one).
    if (info.printer)
        info.printer->setPageOrientation(QPageLayout::Landscape);
    return true;
}

void CAppView::print(QPainter *dc, Zy::PrintInfo &info)
{
    appServices().setPagePrinted(true);
    if (!dc || info.drawRect.isEmpty() || !info.printer)
        return;
    const double dotsPerMm = info.printer->resolution() / 25.4;
    if (info.currentPage >= 1 && info.currentPage <= 3)
        printPage(*dc, info.drawRect, dotsPerMm, info.currentPage);
}

QRect CAppView::visibleImageRect() const
{
    Zy::ScanPicture *bitmap = getBitmap();
    if (!bitmap)
        return QRect();
    // Opposite corners of the window, whatever the quarter turn.
    const QRectF r =
        QRectF(windowToImageF(QPoint(0, 0)), windowToImageF(QPoint(getClientWidth(), getClientHeight()))).normalized();
    const int left = std::max(0, int(std::floor(r.left()))), top = std::max(0, int(std::floor(r.top())));
    const int right = std::min(bitmap->columns(), int(std::ceil(r.right())));
    const int bottom = std::min(bitmap->rows(), int(std::ceil(r.bottom())));
    return right > left && bottom > top ? QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) : QRect();
}

void CAppView::printPage(QPainter &dc, const QRect &page, double dotsPerMm, int pageNo)
{
    Zy::ScanPicture *bitmap = getBitmap();
    Zy::PointSet *points = shownPointSet();
    if (!bitmap || !points)
        return;
    const QImage image = bitmap->snapshot();
    const int cols = image.width(), rows = image.height();
    if (cols <= 0 || rows <= 0)
        return;

    // What the page shows, and the angles of its scales (read under the
    // point data's read lock; a lock not had leaves the scale out).
    QString title;
    double start = 0, range = 0;
    {
        Zy::AllocMain lock(true);
        if (Zy::PtSetObject *scan = points->getContainer())
            title = scan->getName().toQString();
        start = points->colStartAngle * Deg;
        range = (points->colEndAngle - points->colStartAngle) * Deg;
    }
    std::vector<Strip> strips;
    switch (pageNo) {
    case 1: {
        const double half = cols / 2.0;
        strips.push_back({QRectF(0, 0, half, rows), std::make_pair(start, start + range / 2)});
        strips.push_back({QRectF(half, 0, cols - half, rows), std::make_pair(start + range / 2, start + range)});
        break;
    }
    case 2: {
        const QRect r = visibleImageRect();
        if (r.isEmpty())
            return;
        Strip s{QRectF(r), std::nullopt};
        if (getZoomFactor() <= MaxZoomWithScale) {
            Zy::PtDataAccessLock dataLock(points, Zy::PtDataAccessLock::TryWithTimeout, pointLockTimeout);
            if (dataLock.isLocked() && r.right() < int(points->sizeCols()))
                s.angles = std::make_pair(points->lineRecord(std::uint32_t(r.left())).horizontal1 * Deg,
                                          points->lineRecord(std::uint32_t(r.right())).horizontal1 * Deg);
        }
        strips.push_back(s);
        break;
    }
    default: {
        Strip s{QRectF(0, 0, cols, rows), std::nullopt};
        Zy::PtDataAccessLock dataLock(points, Zy::PtDataAccessLock::TryWithTimeout, pointLockTimeout);
        if (dataLock.isLocked())
            s.angles = std::make_pair(start, start + range);
        strips.push_back(s);
        break;
    }
    }

    dc.save();
    dc.setBackgroundMode(Qt::OpaqueMode);
    dc.setBackground(Qt::white);
    dc.setPen(Qt::black);
    const QFontMetricsF fm(dc.font(), dc.device());
    const double line = fm.height();
    const double margin = MarginMm * dotsPerMm;
    const double scaleBand = 3 * line;
    const QRectF area(page.left() + margin / 2, page.top() + TopMm * dotsPerMm, page.width() - margin,
                      page.height() - TopMm * dotsPerMm - margin);
    dc.drawText(QPointF(area.left(), area.top() + fm.ascent()), title);
    const double imageTop = area.top() + 2 * line;
    // One scale factor for all strips: the widest strip fills the width
    // unless the strips are too tall for the page.
    double stripW = 0, stripsH = 0;
    for (const Strip &s : strips) {
        stripW = std::max(stripW, s.source.width());
        stripsH += s.source.height();
    }
    const double freeH = area.bottom() - imageTop - strips.size() * scaleBand;
    if (stripW <= 0 || stripsH <= 0 || freeH <= 0 || area.width() <= 0) {
        dc.restore();
        return;
    }
    const double f = std::min(area.width() / stripW, freeH / stripsH);
    double y = imageTop;
    for (const Strip &s : strips) {
        const QRectF target(area.left(), y, s.source.width() * f, s.source.height() * f);
        dc.drawImage(target, image, s.source);
        y = target.bottom();
        if (s.angles) {
            Zy::ScaleHorz scale(s.angles->first, s.angles->second, pageNo == 2 ? -1.0 : range / 8);
            scale.length = target.width();
            scale.markHeight = int(std::lround(line));
            scale.draw(dc, QPointF(target.left(), y));
            scale.markInterval *= 0.1;
            scale.markHeight = scale.markHeight * 2 / 3;
            scale.labels = false;
            scale.calcFirstMark();
            scale.draw(dc, QPointF(target.left(), y));
        }
        y += scaleBand;
    }
    dc.restore();
}
