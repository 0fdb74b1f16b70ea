#include <zylib/exec/ActionFunctor.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ActionFunctor, GenericFunctor, u"ActionFunctor")

ActionFunctor::ActionFunctor() = default;

ActionFunctor::ActionFunctor(Object *obj, int key, const ObserverInfoList &infos, Observer *source)
    : m_object(obj), m_key(key), m_infos(infos), m_source(source)
{
}

ActionFunctor::~ActionFunctor() = default;

void ActionFunctor::work()
{
    auto *obj = static_cast<Object *>(m_object.get());
    if (!obj || m_key < 0)
        return;
    SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj);
    AllocMain lock(true, ctx);
    StringAttr *a = obj->actionAttr();
    if (!a)
        return;
    for (const auto &i : m_infos)
        a->addNotifyInfo(i.get());
    m_result = obj->runAction(m_key, nullptr, m_source);
}

void ActionFunctor::deliverOnUiThread(Object *obj, int key, const ObserverInfoList &infos, const char *source,
                                      int line)
{
    SmartPtr<GenericFunctor> f(new ActionFunctor(obj, key, infos));
    getDelayedOperations().delayOperation(f, true, source, line);
}

} // namespace Zyv4m8p0i23502t0
