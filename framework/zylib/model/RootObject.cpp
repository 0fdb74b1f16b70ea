/*
 * Implements the root of the object tree, which gathers exceptions until they are reported, owns
 * the selections, finds or makes the views folder and forwards saving. A select action on an
 * object reaches selectReaction, which changes the current selection of that object's root. The
 * save function is one per process, shared by the roots and guarded by a mutex.
 */
#include <zylib/model/RootObject.h>
#include <zylib/model/Action.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ModelSaveRequest.h>

#include <mutex>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(RootObject, Object, u"RootObject")
ZY_IMPLEMENT_CLASS(Folder, Object, u"Folder")
ZY_IMPLEMENT_CLASS(Views, Folder, u"Views")

namespace {
std::mutex g_saverMutex;
RootObject::Saver &saver()
{
    // Allocated once and never deleted, so it stays usable while other static objects are being
    // destroyed at exit.
    static RootObject::Saver *s = new RootObject::Saver;
    return *s;
}

// The framework's select action: the object becomes, toggles in or joins
// the current selection of its root, as its SelectionModeInfo says.
int selectReaction(Object &obj, Attribute &attr, Observer *)
{
    RootObject *root = obj.getRootObject();
    if (!root)
        return Action::NoContainer;
    const auto *info = attr.lookupNotifyInfo<SelectionModeInfo>();
    // An action raised without mode information replaces the whole selection.
    const int mode = info ? info->getMode() : SelectionModeInfo::Replace;
    SelectionList &sel = root->getCurrentSelection();
    switch (mode) {
    case SelectionModeInfo::Toggle:
        sel.toggle(&obj);
        break;
    case SelectionModeInfo::Add:
        sel.add(&obj);
        break;
    default:
        sel.set({SmartPtr<Object>(&obj)});
        break;
    }
    return Action::Done;
}
const ActionRegistration g_select(AttrStrings::Select, Object::Class(), selectReaction);
} // namespace

RootObject::RootObject() : m_selection(new SelectionList), m_selection2d(new SelectionList)
{
    setName(u"Workspace");
}

RootObject::~RootObject() = default;

void RootObject::addException(Exception *e)
{
    if (e)
        m_exceptions.emplace_back(e);
}

Exception *RootObject::getException(int i) const
{
    return (i >= 0 && size_t(i) < m_exceptions.size()) ? m_exceptions[size_t(i)].get() : nullptr;
}

int RootObject::reportExceptions()
{
    ExceptionList list;
    // The swap empties the member before reporting starts, so an exception added during the report
    // is kept for the next one.
    list.swap(m_exceptions);
    return ExceptionManager::the().report(list);
}

Object *RootObject::findViews(bool create)
{
    // Looks at direct children only, and the first match wins.
    for (const auto &c : children())
        if (c->isKindOf(Views::Class()))
            return c.get();
    if (!create)
        return nullptr;
    SmartPtr<Object> views(new Views);
    // The folder is the views' bookkeeping, no change of the user's: the
    // workspace keeps the modified mark it had.
    const bool modified = m_context && m_context->isModified();
    addChild(views.get());
    if (m_context && !modified)
        m_context->setModified(false);
    return views.get();
}

void RootObject::setSaver(Saver s)
{
    std::lock_guard<std::mutex> lock(g_saverMutex);
    saver() = std::move(s);
}

int RootObject::save(ModelSaveRequest &request)
{
    Saver s;
    {
        std::lock_guard<std::mutex> lock(g_saverMutex);
        // Copied under the lock but called after its release, so a long save does not block
        // setSaver, and a saver that calls setSaver does not deadlock.
        s = saver();
    }
    return s ? s(*this, request) : int(RC_MISSING_ARGUMENT);
}

} // namespace Zyv4m8p0i23502t0
