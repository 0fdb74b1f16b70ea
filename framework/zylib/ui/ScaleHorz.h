#pragma once
// A horizontal angle scale under a printed picture: a base line of a given
// length for the angles from `start` to `end` (degrees), major marks with
// their values at a round interval, and, drawn a second time with a tenth
// of the interval, shorter minor marks without values.
#include <QPointF>

class QPainter;

namespace Zyv4m8p0i23502t0 {

class ScaleHorz {
public:
    // `interval`: the major interval in degrees; not positive: an eighth
    // of the range rounded to 1, 2 or 5 times a power of ten.
    ScaleHorz(double start, double end, double interval);

    double start() const { return m_start; }
    double end() const { return m_end; }
    double length = 0;     // of the base line, in the painter's units
    int markHeight = 0;    // in the painter's units
    double markInterval;   // degrees
    bool labels = true;
    // The first mark at or after the start (a multiple of the interval).
    double firstMark() const { return m_firstMark; }
    void calcFirstMark();
    // The angles of the marks, start to end.
    int markCount() const;
    // Draws the base line from `origin` and the marks below it; false when
    // there is nothing to draw (no length, an empty range or interval).
    bool draw(QPainter &painter, QPointF origin) const;
    // 1, 2 or 5 times a power of ten, the nearest at or above `v` (> 0).
    static double roundInterval(double v);

private:
    double m_start, m_end;
    double m_firstMark = 0;
};

} // namespace Zyv4m8p0i23502t0
