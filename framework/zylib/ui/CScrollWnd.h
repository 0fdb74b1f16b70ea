#pragma once
// A scrolling window for views that draw a canvas larger than the window
// themselves (the 2-D views): the scroll sizes (total, page, line) and the
// scroll position are set by the view; moving a scroll bar tells the view
// (onScrolled) and repaints. Painting hands the update rectangle, in window
// coordinates, to onDraw. Scroll positions are 32-bit throughout.
#include <QAbstractScrollArea>

class QPainter;

namespace Zyv4m8p0i23502t0 {

class CScrollWnd : public QAbstractScrollArea {
public:
    explicit CScrollWnd(QWidget *parent = nullptr);

    // Total canvas size, the page (one click in the bar's trough) and the
    // line (one click on an arrow).
    void SetScrollSizes(QSize total, QSize page, QSize line);
    void GetDeviceScrollSizes(QSize &total, QSize &page, QSize &line) const;
    // Scrolls to a canvas position (kept within the range).
    void ScrollToPosition(QPoint position);
    QPoint GetScrollPosition() const;
    // The window's drawing area (without the scroll bars).
    QSize GetTrueClientSize() const;

protected:
    virtual void onDraw(QPainter &painter, const QRect &update) { (void)painter; (void)update; }
    virtual void onScrolled(QPoint position) { (void)position; }
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize m_total, m_page, m_line;
    bool m_setting = false;
};

} // namespace Zyv4m8p0i23502t0
