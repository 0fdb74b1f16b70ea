/*
 * Paints the newest frame the viewer has finished and turns Qt input into InputEvents in frame
 * pixels. Mouse and wheel events pass through send(): the handler stack first, then the unhandled
 * callback, then the observer. Keys go to the stack and, if refused, back to QWidget. A frameReady
 * signal queues a repaint, while a resize tells the viewer its new frame size and so requests a
 * frame.
 */
#include "OglViewWidget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace Zy3dv4m8p0i23502t0 {

OglViewWidget::OglViewWidget(std::shared_ptr<OglViewer> viewer, QWidget *parent)
    : QWidget(parent), m_viewer(std::move(viewer))
{
    // paintEvent() fills the whole rectangle itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(64, 48);
    auto examine = std::make_shared<CameraExaminingHandler>();
    examine->setDefault(true);
    m_ownStack.push(examine);
    m_viewer->setWindow(this);
    // The render thread emits this while holding the viewer's mutex; queued, the repaint runs on
    // the widget's own thread instead.
    connect(m_viewer.get(), &OglViewer::frameReady, this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

OglViewWidget::~OglViewWidget()
{
    // This also aborts a frame being drawn; the viewer may live on through its other owners.
    m_viewer->setWindow(nullptr);
}

void OglViewWidget::setHandlerStack(const std::shared_ptr<EventHandlerStack> &stack)
{
    m_stack = stack;
}

EventHandlerStack *OglViewWidget::handlerStack() const
{
    // Only the user-interface thread binds and reads the stack; the owner
    // that drops its last reference does so on that thread too.
    if (const std::shared_ptr<EventHandlerStack> bound = m_stack.lock())
        return bound.get();
    return const_cast<EventHandlerStack *>(&m_ownStack);
}

void OglViewWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage frame = m_viewer->lastFrame();
    p.fillRect(rect(), QColor(24, 26, 32));
    // Frames are in device pixels: at a ratio of 2, one 1600 wide covers 800 widget units.
    if (!frame.isNull())
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(frame.size()) / devicePixelRatioF()), frame);
    const std::shared_ptr<EventHandlerStack> bound = m_stack.lock(); // kept for the call
    if (auto top = (bound ? *bound : m_ownStack).top())
        top->drawOn(p, *m_viewer);
}

void OglViewWidget::resizeEvent(QResizeEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // Fractions are cut off: a width of 101 at ratio 1.5 gives 151. The viewer ignores a size of
    // zero.
    m_viewer->onSize(int(width() * dpr), int(height() * dpr));
}

QPoint OglViewWidget::toFrame(QPointF p) const
{
    return (p * devicePixelRatioF()).toPoint();
}

void OglViewWidget::send(InputEvent e)
{
    // What the event runs (a menu, a command) may close the window.
    QPointer<OglViewWidget> alive(this);
    const std::shared_ptr<EventHandlerStack> bound = m_stack.lock(); // kept while a handler runs
    const bool handled = (bound ? *bound : m_ownStack).dispatch(*m_viewer, e);
    if (!alive)
        return;
    // This callback may close the window too, so `alive` is tested again before the observer.
    if (!handled && m_unhandled)
        m_unhandled(e);
    if (alive && m_observer)
        m_observer(e);
}

void OglViewWidget::mousePressEvent(QMouseEvent *ev)
{
    setFocus();
    send({InputEvent::Press, toFrame(ev->position()), ev->button(), ev->buttons(), ev->modifiers(), 0, 0});
}

void OglViewWidget::mouseReleaseEvent(QMouseEvent *ev)
{
    send({InputEvent::Release, toFrame(ev->position()), ev->button(), ev->buttons(), ev->modifiers(), 0, 0});
}

void OglViewWidget::mouseMoveEvent(QMouseEvent *ev)
{
    send({InputEvent::Move, toFrame(ev->position()), Qt::NoButton, ev->buttons(), ev->modifiers(), 0, 0});
}

void OglViewWidget::mouseDoubleClickEvent(QMouseEvent *ev)
{
    send({InputEvent::DoubleClick, toFrame(ev->position()), ev->button(), ev->buttons(), ev->modifiers(), 0, 0});
}

void OglViewWidget::wheelEvent(QWheelEvent *ev)
{
    // A wheel routed here while the cursor is elsewhere is not ours.
    if (!rect().contains(ev->position().toPoint())) {
        // An ignored event is offered to the parent widget.
        ev->ignore();
        return;
    }
    send({InputEvent::Wheel, toFrame(ev->position()), Qt::NoButton, ev->buttons(), ev->modifiers(),
          ev->angleDelta().y(), 0});
}

void OglViewWidget::keyPressEvent(QKeyEvent *ev)
{
    InputEvent e;
    e.type = InputEvent::KeyPress;
    e.key = ev->key();
    e.modifiers = ev->modifiers();
    // Keys bypass send(), so neither the unhandled callback nor the observer hears them.
    const std::shared_ptr<EventHandlerStack> bound = m_stack.lock(); // kept while a handler runs
    if (!(bound ? *bound : m_ownStack).dispatch(*m_viewer, e))
        QWidget::keyPressEvent(ev);
}

void OglViewWidget::focusInEvent(QFocusEvent *)
{
    if (m_focusSetsPriority)
        m_viewer->setRenderThreadPriority(OglViewer::ThreadPriority::AboveNormal, true);
}

// The lower priority also halves the points uploaded per frame: with a budget of 8 million, 2
// million instead of 4.
void OglViewWidget::focusOutEvent(QFocusEvent *)
{
    if (m_focusSetsPriority)
        m_viewer->setRenderThreadPriority(OglViewer::ThreadPriority::BelowNormal, false);
}

QWidget *createViewWidget(QWidget *parent, std::shared_ptr<OglViewer> *out)
{
    if (out)
        out->reset();
    QString why;
    if (OglViewer::isOpenGLAvailable(&why)) {
        auto viewer = std::make_shared<OglViewer>();
        if (viewer->init() == OglViewer::InitOk) {
            if (out)
                *out = viewer;
            return new OglViewWidget(viewer, parent);
        }
        // OpenGL was found but this viewer failed to start, so its own error goes on the label.
        why = viewer->initError();
    }
    auto placeholder = new QWidget(parent);
    auto layout = new QVBoxLayout(placeholder);
    auto label = new QLabel(QStringLiteral("3-D display is not available: %1").arg(why), placeholder);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return placeholder;
}

} // namespace Zy3dv4m8p0i23502t0
