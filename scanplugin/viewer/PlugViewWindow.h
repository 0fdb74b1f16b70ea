#pragma once
// The raw-data view's window: a scroll area that hands its events to the
// view (CPlugView keeps the state and the geometry).
#include <zylib/ui/CScrollWnd.h>

#include <QPointer>

namespace Zyv4m8p0i23502t0 {

class CPlugView;

class PlugViewWindow : public CScrollWnd {
    Q_OBJECT
public:
    PlugViewWindow(CPlugView *view, QWidget *parent);
    ~PlugViewWindow() override;
    CPlugView *view() const { return m_view; }

protected:
    void onDraw(QPainter &painter, const QRect &update) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    CPlugView *m_view; // lives as long as the window (the frame holds both)
};

} // namespace Zyv4m8p0i23502t0
