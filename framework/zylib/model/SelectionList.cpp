/*
 * Keeps selected objects in order, without nulls or duplicates, and tells observers through
 * changed(). Each edit is finished before the notification, so observers read the new contents.
 * Calls that find nothing to do stay silent, except set(), which notifies even when the contents
 * end up the same.
 */
#include <zylib/model/SelectionList.h>
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(SelectionList, Observer, u"SelectionList")

SelectionList::SelectionList() = default;
SelectionList::~SelectionList() = default;

Object *SelectionList::get(int i) const
{
    return (i >= 0 && size_t(i) < m_list.size()) ? m_list[size_t(i)].get() : nullptr;
}

int SelectionList::find(const Object *obj) const
{
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].get() == obj)
            return int(i);
    return -1;
}

bool SelectionList::add(Object *obj)
{
    if (!obj || containsObject(obj))
        return false;
    m_list.emplace_back(obj);
    changed();
    return true;
}

bool SelectionList::remove(Object *obj)
{
    const int i = find(obj);
    if (i < 0)
        return false;
    m_list.erase(m_list.begin() + i);
    changed();
    return true;
}

bool SelectionList::toggle(Object *obj)
{
    // Null is neither found nor added, so it answers false without a notification.
    if (remove(obj))
        return false;
    return add(obj);
}

void SelectionList::removeAll()
{
    if (m_list.empty())
        return;
    m_list.clear();
    changed();
}

SmartPtr<Object> SelectionList::pop()
{
    if (m_list.empty())
        return nullptr;
    // This reference keeps the object alive through its removal and the observers' reactions.
    SmartPtr<Object> last = m_list.back();
    m_list.pop_back();
    changed();
    return last;
}

void SelectionList::set(const std::vector<SmartPtr<Object>> &objects)
{
    m_list.clear();
    // The first of repeated objects keeps its place: A, B, A becomes A, B.
    for (const auto &o : objects)
        if (o && !containsObject(o.get()))
            m_list.push_back(o);
    changed();
}

void SelectionList::changed()
{
    updateObservers(this);
}

} // namespace Zyv4m8p0i23502t0
