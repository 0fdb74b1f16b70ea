#pragma once
// Input handlers of a view (the input modes: navigation, selection tools,
// measuring) and the stack they are kept on: events go to the top handler
// first, then down until one consumes them. One stack belongs to each model
// context, so every view of a workspace shares its input mode; a view may
// also keep a stack of its own.
#include <zybase/ZyBaseConfig.h>

#include <QPoint>
#include <Qt>

#include <memory>
#include <vector>

class QPainter;

namespace Zyv4m8p0i23502t0 {

class ModelContext;

struct InputEvent {
    enum Type { Press, Release, Move, DoubleClick, Wheel, KeyPress, KeyRelease, Leave };
    Type type = Move;
    QPoint pos;                         // view pixels, from the top left
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    int wheelDelta = 0;                 // 120 per notch
    int key = 0;
};

// What a handler acts on: the drawing surface of a view (the 3-D library's
// viewer, a 2-D canvas). Handlers cast it to the kind they serve.
class EventTarget {
public:
    virtual ~EventTarget() = default;
};

class EventHandler {
public:
    explicit EventHandler(int id) : m_id(id) {}
    virtual ~EventHandler() = default;
    int getId() const { return m_id; }
    bool isTemporary() const { return m_temporary; }
    void setTemporary(bool t) { m_temporary = t; }
    bool isDefault() const { return m_default; }
    void setDefault(bool d) { m_default = d; }

    // True when the event was consumed.
    virtual bool handleEvent(EventTarget &target, const InputEvent &e) = 0;
    virtual void informActivated(bool active) { (void)active; }
    // Feedback drawn over the view on the user-interface thread.
    virtual void drawOn(QPainter &, EventTarget &) {}

private:
    int m_id;
    bool m_temporary = false;
    bool m_default = false;
};

class EventHandlerStack {
public:
    void push(std::shared_ptr<EventHandler> h);
    std::shared_ptr<EventHandler> pop();
    std::shared_ptr<EventHandler> top() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    size_t size() const { return m_stack.size(); }
    bool empty() const { return m_stack.empty(); }
    std::shared_ptr<EventHandler> at(size_t i) const { return m_stack.at(i); }
    // Pops down to (not including) the lowest default handler.
    void popAndUnrefAll();
    // Pops the temporary handlers lying on top, down to the first that is not.
    void popTemporary();
    // Offers the event from the top down; true when one consumed it.
    bool dispatch(EventTarget &target, const InputEvent &e);

    // The stack of a model context, made on first use; null without one.
    static std::shared_ptr<EventHandlerStack> of(ModelContext *context);

private:
    std::vector<std::shared_ptr<EventHandler>> m_stack;
};

// The views' slot for their model context's stack. It holds no ownership:
// a view that outlives its model context finds null, never a freed stack.
using EventHandlerStackSlot = std::weak_ptr<EventHandlerStack>;
// Stores the current model context's stack (none without a context) into
// `slot`, under the context's lock; answers the slot.
EventHandlerStackSlot *bindEventHandlerStack(EventHandlerStackSlot *slot);
// The top handler of the slot's stack as a plain pointer (the stack keeps
// its reference); null when the stack is empty or gone.
EventHandler *topEventHandler(const EventHandlerStackSlot &slot);

} // namespace Zyv4m8p0i23502t0
