#pragma once
// The widget that shows a viewer's frames and feeds it input. It draws the
// frames the render thread finished; it makes no GL calls itself.
#include "CameraHandlers.h"
#include "OglViewer.h"
#include <QWidget>
#include <functional>

namespace Zy3dv4m8p0i23502t0 {

class ZY3D_EXPORT OglViewWidget : public QWidget {
    Q_OBJECT
public:
    // The viewer must be initialised; the widget keeps it alive.
    OglViewWidget(std::shared_ptr<OglViewer> viewer, QWidget *parent = nullptr);
    ~OglViewWidget() override;

    OglViewer *viewer() const { return m_viewer.get(); }
    std::shared_ptr<OglViewer> sharedViewer() const { return m_viewer; }
    // The handler stack input goes to; a stack with an examining handler as
    // default unless another (for instance a workspace's shared one) is set.
    // The widget does not keep a set stack alive: once it is gone (its
    // workspace closed before the view), the widget's own stack serves.
    EventHandlerStack *handlerStack() const;
    void setHandlerStack(const std::shared_ptr<EventHandlerStack> &stack);
    // By default the widget raises its render thread while it has the focus
    // and lowers it when it loses it; a view with rules of its own (a handler
    // that keeps the focus change) turns this off.
    void setFocusSetsPriority(bool on) { m_focusSetsPriority = on; }
    // Input no handler took goes here (the view's own processing), with the
    // widget's position in frame pixels.
    void setUnhandledInput(std::function<void(const InputEvent &)> f) { m_unhandled = std::move(f); }
    // Hears every mouse event after the handlers (and the unhandled callback)
    // had it.
    void setInputObserver(std::function<void(const InputEvent &)> f) { m_observer = std::move(f); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;

private:
    void send(InputEvent e);
    QPoint toFrame(QPointF p) const;
    std::shared_ptr<OglViewer> m_viewer;
    EventHandlerStack m_ownStack;
    std::weak_ptr<EventHandlerStack> m_stack;
    bool m_focusSetsPriority = true;
    std::function<void(const InputEvent &)> m_unhandled;
    std::function<void(const InputEvent &)> m_observer;
};

// A view for the 3-D display: an OglViewWidget when an OpenGL context can be
// made, otherwise a placeholder that says why. `viewer` receives the viewer
// (null with the placeholder).
ZY3D_EXPORT QWidget *createViewWidget(QWidget *parent, std::shared_ptr<OglViewer> *viewer = nullptr);

} // namespace Zy3dv4m8p0i23502t0
