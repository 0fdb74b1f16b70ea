#pragma once
// Re-delivers an action later (on the user-interface thread, or on the
// thread that runs the functor): the object's attribute 1 gets the same
// notify infos again and is set to the same key, under the model lock of the
// object's context.
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/ObserverInfo.h>

#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {

class Object;
class Observer;

class ActionFunctor : public GenericFunctor {
    ZYLIB_CLASS(ActionFunctor)
public:
    ActionFunctor();
    // Keeps the object and copies of the info references.
    ActionFunctor(Object *obj, int key, const ObserverInfoList &infos = {}, Observer *source = nullptr);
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
};

} // namespace Zyv4m8p0i23502t0
