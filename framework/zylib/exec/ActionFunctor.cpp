/*
 * Replays either an action or a notification when a queue runs the functor. work() picks the path
 * by m_observer, which only the notification constructor fills. Both paths attach the kept infos
 * under a model lock before the call and store its answer in m_result.
 */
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

ActionFunctor::ActionFunctor(Observer *changed, Observer *observer, Observer *notifier, const ObserverInfoList &infos,
                             ModelContext *ctx)
    : m_infos(infos), m_changed(changed), m_observer(observer), m_notifier(notifier), m_ctx(ctx)
{
}

ActionFunctor::~ActionFunctor() = default;

void ActionFunctor::work()
{
    if (m_observer) {
        if (!m_changed)
            return;
        {
            AllocMain lock(true, m_ctx);
            for (const auto &i : m_infos)
                m_changed->addNotifyInfo(i.get());
        }
        try {
            m_result = m_observer->changedNotify(m_changed.get(), m_notifier.get());
        } catch (...) {
            // The failure path takes the infos off as well; otherwise they would stay attached to
            // the changed observable after the exception leaves.
            AllocMain lock(true, m_ctx);
            for (const auto &i : m_infos)
                m_changed->removeNotifyInfo(i.get(), true);
            throw;
        }
        AllocMain lock(true, m_ctx);
        for (const auto &i : m_infos)
            m_changed->removeNotifyInfo(i.get(), true);
        return;
    }
    auto *obj = static_cast<Object *>(m_object.get());
    // A default-built functor stops here, with a null object and key -1, so m_result keeps its
    // initial 2. A notification functor given a null observer does too.
    if (!obj || m_key < 0)
        return;
    // The context comes from the object because the action constructor leaves m_ctx null.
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
    // Passing true enters the functor into the calling thread's innermost FunctorThreadSync scope,
    // if one is open.
    getDelayedOperations().delayOperation(f, true, source, line);
}

} // namespace Zyv4m8p0i23502t0
