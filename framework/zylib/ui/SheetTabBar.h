#pragma once
// The tab row of a property sheet: tabs that do not fit the sheet's width go
// on further rows instead of behind scroll arrows, in tab order top down,
// and every row is stretched to the full width. Rows never trade places
// when another tab is chosen. The height follows the number of rows
// the current width needs, so the sheet's pages move down as the rows grow.
//
// Tabs are laid out, drawn and hit by this class; QTabBar keeps the tabs,
// the current index, the keys and the signals. QTabBar::tabRect and tabAt
// (not virtual) answer the single-row layout: use rowRect and rowTabAt.
#include <QTabBar>
#include <QTabWidget>
#include <QVector>

namespace Zyv4m8p0i23502t0 {

class SheetTabBar : public QTabBar
{
public:
    explicit SheetTabBar(QWidget *parent = nullptr);

    // The tab rectangles for a bar `width` pixels wide, rows top down.
    QVector<QRect> layoutFor(int width) const;
    // The rectangle of tab `index` in the bar as it is now; empty for none.
    QRect rowRect(int index) const;
    // The tab under `pos`, or -1.
    int rowTabAt(const QPoint &pos) const;
    // The rows the bar has now.
    int rowCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void tabLayoutChange() override;

private:
    // The width the bar is given: its tab widget's, else its own.
    int availableWidth() const;
    int rowHeight() const;
    int m_hover = -1;
};

// A tab widget whose tab row is a SheetTabBar.
class SheetTabWidget : public QTabWidget
{
public:
    explicit SheetTabWidget(QWidget *parent = nullptr);
    SheetTabBar *sheetTabBar() const { return static_cast<SheetTabBar *>(tabBar()); }

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace Zyv4m8p0i23502t0
