/*
 * Keeps the input handlers in order and tells them when they become the top or stop being it.
 * popAndUnrefAll and popTemporary remove through pop, so the handlers they take off are told as
 * well. The event and notification loops walk a copy of the stack from the top down, and the views
 * reach the shared stack through weak slots that bindEventHandlerStack fills.
 */
#include "EventHandler.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

namespace Zyv4m8p0i23502t0 {

void EventHandlerStack::push(std::shared_ptr<EventHandler> h)
{
    if (!h)
        return;
    // The old top is told before the new one, so the two are not active together.
    if (auto t = top())
        t->informActivated(false);
    m_stack.push_back(std::move(h));
    m_stack.back()->informActivated(true);
}

std::shared_ptr<EventHandler> EventHandlerStack::pop()
{
    if (m_stack.empty())
        return nullptr;
    auto h = m_stack.back();
    m_stack.pop_back();
    // The handler is already off the stack here; h keeps it alive for this call and for the
    // caller.
    h->informActivated(false);
    if (auto t = top())
        t->informActivated(true);
    return h;
}

void EventHandlerStack::popAndUnrefAll()
{
    // The count of handlers that stay. With default handlers at indexes 1 and 3, keep is 2;
    // without a default it stays 0 and the stack is emptied.
    size_t keep = 0;
    for (size_t i = 0; i < m_stack.size(); ++i) {
        if (m_stack[i]->isDefault()) {
            keep = i + 1;
            break;
        }
    }
    while (m_stack.size() > keep)
        pop();
}

void EventHandlerStack::popTemporary()
{
    while (!m_stack.empty() && m_stack.back()->isTemporary())
        pop();
}

bool EventHandlerStack::dispatch(EventTarget &target, const InputEvent &e)
{
    // A copy: a handler may push or pop while it handles the event.
    auto stack = m_stack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if ((*it)->handleEvent(target, e))
            return true;
    return false;
}

void EventHandlerStack::notifyActiveViewChanged()
{
    auto stack = m_stack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        (*it)->OnActiveViewChanged();
}

void EventHandlerStack::notifyInputViewChanged()
{
    auto stack = m_stack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        (*it)->OnInputViewChanged();
}

std::shared_ptr<EventHandlerStack> EventHandlerStack::of(ModelContext *context)
{
    if (!context)
        return nullptr;
    // Held over both the lookup and the creation, so two callers cannot each make a stack for one
    // context.
    AllocMain lock(context);
    auto stack = context->getEventHandlerStack();
    if (!stack) {
        stack = std::make_shared<EventHandlerStack>();
        context->setEventHandlerStack(stack);
    }
    return stack;
}

EventHandlerStackSlot *bindEventHandlerStack(EventHandlerStackSlot *slot)
{
    if (!slot)
        return slot;
    Models *models = Models::instance();
    SmartPtr<ModelContext> context = models ? models->context(-1) : SmartPtr<ModelContext>();
    *slot = EventHandlerStack::of(context.get());
    return slot;
}

EventHandler *topEventHandler(const EventHandlerStackSlot &slot)
{
    std::shared_ptr<EventHandlerStack> stack = slot.lock();
    return stack ? stack->top().get() : nullptr;
}

} // namespace Zyv4m8p0i23502t0
