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
class QWidget;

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
    // Set by the command that pushes the handler into a quick view (role 6):
    // the handler then works on the quick view's single scan.
    bool isQuickViewHandler() const { return m_quickView; }
    void setQuickViewHandler(bool q) { m_quickView = q; }

    // True when the event was consumed.
    virtual bool handleEvent(EventTarget &target, const InputEvent &e) = 0;
    virtual void informActivated(bool active) { (void)active; }
    // Feedback drawn over the view on the user-interface thread.
    virtual void drawOn(QPainter &, EventTarget &) {}
    // Whether the handler can work on `target` (a view whose top handler
    // does not falls back to its default handler on focus).
    virtual bool isViewerSupported(const EventTarget &target) const { (void)target; return true; }

    // Command codes of OnCmdMsg: run the command, or only report whether the
    // handler takes it (enabled state of a menu entry).
    enum CmdCode { CmdExecute = 0, CmdUpdate = -1 };
    // A command offered by the view before the frame's routing; true when
    // the handler took it. `extra` is the code's own data (may be null).
    virtual bool OnCmdMsg(int id, int code, void *extra) { (void)id; (void)code; (void)extra; return false; }
    // The active or input viewer changed: a handler bound to one view
    // rebinds or ends its interaction. True when it did something.
    virtual bool OnActiveViewChanged() { return false; }
    virtual bool OnInputViewChanged() { return false; }
    // The view is losing the keyboard focus to `next` (may be null); true
    // when the handler took care of it, the view then does nothing more.
    virtual bool OnKillFocus(QWidget *next) { (void)next; return false; }
    // Abandons the interaction in progress (a drag, a shape being drawn).
    virtual void resetInput() {}
    // The pointer is over `window` (hit-test code and mouse message as the
    // view gives them): true when the handler set the cursor itself, the
    // view then shows none of its own.
    virtual bool OnSetCursor(QWidget *window, int hitTest, int message)
    {
        (void)window; (void)hitTest; (void)message;
        return false;
    }

private:
    int m_id;
    bool m_temporary = false;
    bool m_default = false;
    bool m_quickView = false;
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
    // Tells every handler, top first, that the active (or input) viewer
    // changed. Handlers may push or pop meanwhile.
    void notifyActiveViewChanged();
    void notifyInputViewChanged();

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
