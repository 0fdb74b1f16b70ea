#pragma once
// Input handlers of a 3-D view and the stack they are kept on: events go to
// the top handler first, then down until one consumes them.
#include "Zy3dExport.h"
#include <QPoint>
#include <Qt>
#include <memory>
#include <vector>

class QPainter;

namespace Zy3dv4m8p0i23502t0 {

class OglViewer;

struct InputEvent {
    enum Type { Press, Release, Move, DoubleClick, Wheel, KeyPress, KeyRelease, Leave };
    Type type = Move;
    QPoint pos;                         // frame pixels, from the top left
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    int wheelDelta = 0;                 // 120 per notch
    int key = 0;
};

class ZY3D_EXPORT EventHandler {
public:
    explicit EventHandler(int id) : m_id(id) {}
    virtual ~EventHandler() = default;
    int getId() const { return m_id; }
    bool isTemporary() const { return m_temporary; }
    void setTemporary(bool t) { m_temporary = t; }
    bool isDefault() const { return m_default; }
    void setDefault(bool d) { m_default = d; }

    // True when the event was consumed.
    virtual bool handleEvent(OglViewer &viewer, const InputEvent &e) = 0;
    virtual void informActivated(bool active) { (void)active; }
    // Feedback drawn over the frame on the user-interface thread.
    virtual void draw(QPainter &, OglViewer &) {}
    virtual bool isViewerSupported(const OglViewer &) const { return true; }

private:
    int m_id;
    bool m_temporary = false;
    bool m_default = false;
};

class ZY3D_EXPORT EventHandlerStack {
public:
    void push(std::shared_ptr<EventHandler> h);
    std::shared_ptr<EventHandler> pop();
    std::shared_ptr<EventHandler> top() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    size_t size() const { return m_stack.size(); }
    bool empty() const { return m_stack.empty(); }
    std::shared_ptr<EventHandler> at(size_t i) const { return m_stack.at(i); }
    // Pops down to (not including) the lowest default handler.
    void popAndUnrefAll();
    // Offers the event from the top down; true when one consumed it.
    bool dispatch(OglViewer &viewer, const InputEvent &e);

private:
    std::vector<std::shared_ptr<EventHandler>> m_stack;
};

} // namespace Zy3dv4m8p0i23502t0
