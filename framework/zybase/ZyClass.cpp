#include <zybase/ZyClass.h>

#include <zybase/Log.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

ZY_DEFINE_RESOURCE_MODULE("ZyBase", ":/zybase")

namespace Zyv4m8p0i23502t0 {

namespace {
struct ClassRegistry
{
    std::mutex mutex;
    std::unordered_map<String, ZyClass *> byName;
    // Names registered by two modules, and those a lookup already told of.
    std::unordered_set<String> clashes, told;
};
// Never destroyed: records of other libraries may leave it during exit.
ClassRegistry &registry()
{
    static ClassRegistry *r = new ClassRegistry;
    return *r;
}
} // namespace

ZyClass::ZyClass(const char16_t *name, ZyClass *parent, Module *module)
    : m_name(name ? name : u""), m_parent(parent), m_module(module)
{
    ClassRegistry &r = registry();
    bool duplicate = false;
    bool otherModule = false;
    {
        std::lock_guard lock(r.mutex);
        auto [it, inserted] = r.byName.try_emplace(m_name, this);
        m_registered = inserted;
        duplicate = !inserted;
        otherModule = duplicate && it->second->m_module != m_module;
        if (otherModule)
            r.clashes.insert(m_name);
    }
    // Two modules may each hold a class of one name (the program's and a
    // plug-in's settings dialog): each reaches its own record through
    // Class(). It matters only to a lookup by name, which is told then.
    if (otherModule)
        Log::write(Log::Trace, "ZyClass", __LINE__,
                   QStringLiteral("class \"%1\" of another module keeps its own record").arg(m_name.toQString()));
    else if (duplicate)
        Log::write(Log::Warning, "ZyClass", __LINE__,
                   QStringLiteral("class \"%1\" is registered twice; the first record stays").arg(m_name.toQString()));
}

ZyClass::~ZyClass()
{
    if (!m_registered)
        return;
    ClassRegistry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(m_name);
    if (it != r.byName.end() && it->second == this)
        r.byName.erase(it);
}

bool ZyClass::isDerivedFrom(const ZyClass *other) const noexcept
{
    if (!other)
        return false;
    // Bounded walk: a chain never holds more records than exist.
    int guard = 0;
    for (const ZyClass *c = this; c && guard < 100000; c = c->m_parent, ++guard)
        if (c == other)
            return true;
    return false;
}

std::vector<const ZyClass *> ZyClass::parentChain() const
{
    std::vector<const ZyClass *> chain;
    for (const ZyClass *c = this; c && chain.size() < 100000; c = c->m_parent)
        chain.push_back(c);
    return chain;
}

ZyClass *ZyClass::lookup(const String &name)
{
    ClassRegistry &r = registry();
    ZyClass *found = nullptr;
    bool clash = false;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.byName.find(name);
        found = it == r.byName.end() ? nullptr : it->second;
        clash = found && r.clashes.count(name) && r.told.insert(name).second;
    }
    if (clash)
        Log::write(Log::Warning, "ZyClass", __LINE__,
                   QStringLiteral("class \"%1\" is looked up by name but registered by two modules; the first "
                                  "record answers")
                       .arg(name.toQString()));
    return found;
}

BaseNode *ZyClass::createByName(const String &name)
{
    ZyClass *c = lookup(name);
    return c ? c->create() : nullptr;
}

std::vector<ZyClass *> ZyClass::all()
{
    ClassRegistry &r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<ZyClass *> out;
    out.reserve(r.byName.size());
    for (auto &[name, c] : r.byName)
        out.push_back(c);
    return out;
}

} // namespace Zyv4m8p0i23502t0
