/*
 * Places marks at multiples of an interval along a horizontal line and labels them in degrees. The
 * constructor settles the interval and the first mark; draw asks markCount how many follow and
 * maps each angle linearly to x. Whoever changes markInterval must call calcFirstMark before
 * drawing.
 */
#include <zylib/ui/ScaleHorz.h>

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {
// More marks than this draw as a grey band, not as marks.
constexpr int MaxMarks = 4000;
}

double ScaleHorz::roundInterval(double v)
{
    if (!(v > 0) || !std::isfinite(v))
        return 0;
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    // For 45 the power is 10, and 50 is the first step to reach it; the tolerance keeps 20 plus
    // rounding noise at 20.
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * p >= v * (1 - 1e-9))
            return f * p;
    return 10 * p;
}

ScaleHorz::ScaleHorz(double start, double end, double interval) : m_start(start), m_end(end)
{
    const double range = std::fabs(end - start);
    markInterval = interval > 0 ? interval : roundInterval(range / 8);
    calcFirstMark();
}

void ScaleHorz::calcFirstMark()
{
    const double lo = std::min(m_start, m_end);
    m_firstMark = markInterval > 0 ? std::ceil(lo / markInterval - 1e-9) * markInterval : lo;
}

int ScaleHorz::markCount() const
{
    const double hi = std::max(m_start, m_end);
    if (!(markInterval > 0) || m_firstMark > hi)
        return 0;
    const double n = std::floor((hi - m_firstMark) / markInterval + 1e-9) + 1;
    // Compared as a double, since a huge count would overflow int; draw refuses MaxMarks + 1.
    return n > MaxMarks ? MaxMarks + 1 : int(n);
}

bool ScaleHorz::draw(QPainter &painter, QPointF origin) const
{
    const double range = m_end - m_start;
    if (!(length > 0) || range == 0 || !std::isfinite(range))
        return false;
    const int n = markCount();
    if (n == 0 || n > MaxMarks)
        return false;
    painter.save();
    painter.setPen(QPen(Qt::black, 0));
    painter.drawLine(origin, origin + QPointF(length, 0));
    const QFontMetricsF fm(painter.font(), painter.device());
    for (int i = 0; i < n; ++i) {
        const double a = m_firstMark + i * markInterval;
        // The signed range lets a scale with start above end run backwards.
        const double x = origin.x() + (a - m_start) / range * length;
        painter.drawLine(QPointF(x, origin.y()), QPointF(x, origin.y() + markHeight));
        if (labels) {
            // Values shown within one turn.
            double shown = std::fmod(a, 360.0);
            // fmod keeps the sign, so -30 becomes 330.
            if (shown < 0)
                shown += 360;
            // A remainder like 1e-12 would otherwise print in exponent form.
            if (std::fabs(shown) < 1e-9)
                shown = 0;
            const QString text = QString::number(shown, 'g', 6) + QChar(0x00B0);
            const double w = fm.horizontalAdvance(text);
            painter.drawText(QPointF(x - w / 2, origin.y() + markHeight + fm.ascent()), text);
        }
    }
    painter.restore();
    return true;
}

} // namespace Zyv4m8p0i23502t0
