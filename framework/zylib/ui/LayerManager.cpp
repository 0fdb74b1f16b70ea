/*
 * Keeps a list of layer names in which a name's position gives its id, and maps objects to layers
 * by the name of their top-level ancestor. The manager is stored as a named member object of the
 * model context. One mutex guards its creation, another the list.
 */
#include "LayerManager.h"

#include <zylib/model/ModelContext.h>
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

namespace {
const char16_t *const MemberName = u"LayerManager";
}

LayerManager *LayerManager::getLayerManager(ModelContext *ctx, bool create)
{
    if (!ctx)
        return nullptr;
    // Two threads asking at once must not make two managers.
    static std::mutex making;
    std::lock_guard<std::mutex> g(making);
    if (auto *found = dynamic_cast<LayerManager *>(ctx->getMemberObject(String(MemberName))))
        return found;
    if (!create)
        return nullptr;
    SmartPtr<LayerManager> made(new LayerManager);
    ctx->setMemberObject(String(MemberName), made.get());
    return made.get();
}

int LayerManager::getID(const String &name)
{
    if (name.isEmpty())
        return 0;
    // Search and append share one lock, so two threads asking for the same new name get the same
    // id.
    std::lock_guard<std::mutex> g(m_mutex);
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].equalsIgnoreCase(name))
            return int(i) + 1;
    // Ids stay valid because names are only appended: first "Scans" gets 1, then "Pictures" 2, and
    // "SCANS" later finds 1 again.
    m_names.push_back(name);
    return int(m_names.size());
}

int LayerManager::findID(const String &name) const
{
    if (name.isEmpty())
        return 0;
    std::lock_guard<std::mutex> g(m_mutex);
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].equalsIgnoreCase(name))
            return int(i) + 1;
    return 0;
}

String LayerManager::getName(int id) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Testing id >= 1 first keeps zero and negative ids out of the unsigned conversion.
    return id >= 1 && size_t(id) <= m_names.size() ? m_names[size_t(id) - 1] : String();
}

std::vector<String> LayerManager::names() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_names;
}

int LayerManager::layerOf(const Object *obj) const
{
    if (!obj || !obj->getParent())
        return 0;
    const Object *top = obj;
    // Stops at the object whose parent has no parent: for root/Scans/A/B it climbs from B through
    // A to "Scans".
    while (top->getParent() && top->getParent()->getParent())
        top = top->getParent();
    return findID(top->getName());
}

} // namespace Zyv4m8p0i23502t0
