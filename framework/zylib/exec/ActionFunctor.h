#pragma once
// Re-delivers an action later (on the user-interface thread, or on the
// thread that runs the functor): the object's attribute 1 gets the same
// notify infos again and is set to the same key, under the model lock of the
// object's context.
//
// The second form re-delivers a notification: an observer that may not
// react on the notifying thread hands it on, and the thread that runs the
// functor calls the observer's changedNotify again with the same changed
// observable and notifier, while copies of the notify infos the write had
// are attached to the changed observable. The functor holds references to
// the observer and the changed observable; the call is made with no model
// lock of the functor's own held, so the observer's lock is its only one.
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/ObserverInfo.h>

#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {

class ModelContext;
class Object;
class Observer;

class ActionFunctor : public GenericFunctor {
    ZYLIB_CLASS(ActionFunctor)
public:
    ActionFunctor();
    // Keeps the object and copies of the info references.
    ActionFunctor(Object *obj, int key, const ObserverInfoList &infos = {}, Observer *source = nullptr);
    // Re-delivers `changed`'s notification to `observer` (see above).
    ActionFunctor(Observer *changed, Observer *observer, Observer *notifier, const ObserverInfoList &infos,
                  ModelContext *ctx);
    ~ActionFunctor() override;
    void work() override;
    // Queues an action for the user-interface thread.
    static void deliverOnUiThread(Object *obj, int key, const ObserverInfoList &infos = {},
                                  const char *source = "ActionFunctor", int line = 0);
    int getResult() const { return m_result; }

private:
    SmartPtr<BaseNode> m_object;
    int m_key = -1;
    ObserverInfoList m_infos;
    Observer *m_source = nullptr;
    int m_result = 2;
    // the re-delivered notification
    SmartPtr<Observer> m_changed, m_observer, m_notifier;
    SmartPtr<ModelContext> m_ctx;
};

} // namespace Zyv4m8p0i23502t0
