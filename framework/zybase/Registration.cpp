/*
 * Keeps two process-wide tables, live named objects and factory callbacks, both keyed by the text
 * of a type's name. Objects enter the first table in their constructor and leave it in their
 * destructor; factory entries come and go through the functions in `detail`, which the header's
 * templates call. One mutex guards both tables.
 */
#include <zybase/Registration.h>

#include <zybase/Log.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {
struct FactoryEntry
{
    String name;
    Module *module;
    std::function<void *()> make;
};
struct Registries
{
    std::mutex mutex;
    // Kinds by type name; entries in registration order.
    std::map<std::string, std::vector<NamedObject *>> named;
    std::map<std::string, std::vector<FactoryEntry>> factories;
};
// Never destroyed: globals of other libraries may leave it during exit.
Registries &registries()
{
    // Built on first use, so a global in another library can register itself before this file's
    // own globals are initialised.
    static Registries *r = new Registries;
    return *r;
}
} // namespace

NamedObject::NamedObject(const String &name, Module *module, const std::type_info &kind)
    : m_name(name), m_module(module), m_kind(kind.name())
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    r.named[m_kind].push_back(this);
}

NamedObject::~NamedObject()
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    auto &v = r.named[m_kind];
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == this) {
            v.erase(it);
            break;
        }
}

namespace detail {

NamedObject *namedLookup(const char *kind, const String &name, bool ignoreCase)
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    auto it = r.named.find(kind);
    if (it == r.named.end())
        return nullptr;
    // Entries stand in registration order, so the oldest live object wins when a name occurs
    // twice. The lock covers the search, not the life of the object returned.
    for (NamedObject *o : it->second)
        if (ignoreCase ? o->getName().equalsIgnoreCase(name) : o->getName() == name)
            return o;
    return nullptr;
}

std::vector<NamedObject *> namedAll(const char *kind)
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    auto it = r.named.find(kind);
    return it == r.named.end() ? std::vector<NamedObject *>() : it->second;
}

void factoryAdd(const char *kind, const String &name, Module *module, std::function<void *()> make)
{
    Registries &r = registries();
    bool duplicate = false;
    {
        std::lock_guard lock(r.mutex);
        auto &v = r.factories[kind];
        for (const FactoryEntry &e : v)
            if (e.name == name)
                duplicate = true;
        v.push_back(FactoryEntry{name, module, std::move(make)});
    }
    // Logged after the lock is released: the mutex isn't recursive, so a log path that came back
    // to the registry could hang. The later entry is stored too and takes over once the first is
    // removed.
    if (duplicate)
        Log::write(Log::Warning, "Registration", __LINE__,
                   QStringLiteral("factory \"%1\" is registered twice; the first stays").arg(name.toQString()));
}

bool factoryRemove(const char *kind, const String &name, Module *module)
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    auto &v = r.factories[kind];
    // The module must match as well, so another library's entry of the same name stays in place.
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->name == name && it->module == module) {
            v.erase(it);
            return true;
        }
    return false;
}

std::function<void *()> factoryFind(const char *kind, const String &name)
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(kind);
    if (it == r.factories.end())
        return {};
    // Returns a copy of the callback, which the caller runs without the lock, so a factory may
    // itself use the registry.
    for (const FactoryEntry &e : it->second)
        if (e.name == name)
            return e.make;
    return {};
}

std::vector<String> factoryNames(const char *kind)
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    std::vector<String> out;
    auto it = r.factories.find(kind);
    if (it != r.factories.end())
        for (const FactoryEntry &e : it->second)
            out.push_back(e.name);
    return out;
}

} // namespace detail
} // namespace Zyv4m8p0i23502t0
