#pragma once
// Start-up registration. Three patterns, all run by static initialisers before
// main() and undone in reverse order at exit:
//  1. class record accessor: ZY_DECLARE_CLASS / ZY_IMPLEMENT_CLASS (ZyClass.h);
//  2. named object (a command) with name and module: derive from NamedObject
//     and list the type in a NamedRegistry<T>; define the objects as globals
//     (ZY_REGISTER_NAMED) or through factories (FactoryRegistry<T>);
//  3. plain global with exit destructor: StaticGlobal<T>.
// A static library drops object files nothing refers to, and `--as-needed`
// drops a shared library nothing calls: ZY_REGISTRATION_ANCHOR and
// ZY_USE_REGISTRATIONS keep them (see docs/zybase.md).

#include <zybase/Module.h>
#include <zybase/String.h>

#include <functional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// An object registered under a name (and its module) in the registry of its
// kind while it lives.
class ZYBASE_EXPORT NamedObject
{
public:
    NamedObject(const String &name, Module *module, const std::type_info &kind);
    NamedObject(const NamedObject &) = delete;
    NamedObject &operator=(const NamedObject &) = delete;
    virtual ~NamedObject();

    const String &getName() const noexcept { return m_name; }
    Module *getModule() const noexcept { return m_module; }

private:
    String m_name;
    Module *m_module;
    const char *m_kind;
};

namespace detail {
ZYBASE_EXPORT NamedObject *namedLookup(const char *kind, const String &name, bool ignoreCase);
ZYBASE_EXPORT std::vector<NamedObject *> namedAll(const char *kind);
ZYBASE_EXPORT void factoryAdd(const char *kind, const String &name, Module *module, std::function<void *()> make);
ZYBASE_EXPORT bool factoryRemove(const char *kind, const String &name, Module *module);
ZYBASE_EXPORT std::function<void *()> factoryFind(const char *kind, const String &name);
ZYBASE_EXPORT std::vector<String> factoryNames(const char *kind);
} // namespace detail

// Typed view of the registry of kind Base (objects built as `NamedObject(name,
// module, typeid(Base))`). The registry lives in ZyBase, so every library of
// the process sees the same entries.
template <typename Base>
class NamedRegistry
{
public:
    // The first live object registered under `name` (case-sensitive unless
    // asked), or null.
    static Base *find(const String &name, bool ignoreCase = false)
    {
        return dynamic_cast<Base *>(detail::namedLookup(typeid(Base).name(), name, ignoreCase));
    }
    static std::vector<Base *> all()
    {
        std::vector<Base *> out;
        for (NamedObject *o : detail::namedAll(typeid(Base).name()))
            if (Base *b = dynamic_cast<Base *>(o))
                out.push_back(b);
        return out;
    }
};

// Registry of factory callbacks of kind Base, for types another library
// defines: a library adds `name -> make` at start-up and the owner of Base
// creates by name.
template <typename Base>
class FactoryRegistry
{
public:
    using Make = std::function<Base *()>;
    // Keeps the registration while it lives.
    class Entry
    {
    public:
        Entry(const String &name, Module *module, Make make) : m_name(name), m_module(module)
        {
            detail::factoryAdd(typeid(Base).name(), name, module, [make]() -> void * { return make(); });
        }
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        ~Entry() { detail::factoryRemove(typeid(Base).name(), m_name, m_module); }

    private:
        String m_name;
        Module *m_module;
    };
    // A new object of the named kind, or null when the name is unknown.
    static Base *create(const String &name)
    {
        auto f = detail::factoryFind(typeid(Base).name(), name);
        return f ? static_cast<Base *>(f()) : nullptr;
    }
    static bool contains(const String &name) { return bool(detail::factoryFind(typeid(Base).name(), name)); }
    static std::vector<String> names() { return detail::factoryNames(typeid(Base).name()); }
};

// A process-wide object built on first use (at the latest by its static
// initialiser) and destroyed at exit in reverse order of construction.
// Use through a function of the owning library: `Foo &foo() { return
// StaticGlobal<Foo>::get(); }` keeps one instance per process.
template <typename T, typename Tag = T>
class StaticGlobal
{
public:
    template <typename... Args>
    static T &get(Args &&...args)
    {
        static T s_object(std::forward<Args>(args)...);
        return s_object;
    }
};

} // namespace Zyv4m8p0i23502t0

// Pattern 2 as a global: an object of Type (a NamedObject) built with the
// given constructor arguments before main() and destroyed at exit.
#define ZY_REGISTER_NAMED(Type, var, ...) [[maybe_unused]] static Type var(__VA_ARGS__)

// Place in any source file of a library whose registrations must survive
// linking; ZY_USE_REGISTRATIONS(tag) in a user (program, test) refers to it.
#define ZY_REGISTRATION_ANCHOR(tag) \
    extern "C" ZYBASE_EXPORT int zyRegistrationAnchor_##tag() { return 1; }
#define ZY_USE_REGISTRATIONS(tag)                                                                                      \
    extern "C" int zyRegistrationAnchor_##tag();                                                                       \
    [[maybe_unused]] static const int zyUseRegistrations_##tag = zyRegistrationAnchor_##tag()
