#pragma once
// Run-time class records. Every registered class has a nested ClassCreator
// (a ZyClass) built once with the class name, the parent's record and the
// deliverable's Module; the framework keeps the records by name, so objects
// can be created from a class name (workspace reading, viewer factories).

#include <zybase/BaseNode.h>
#include <zybase/Module.h>
#include <zybase/String.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class ZYBASE_EXPORT ZyClass
{
public:
    // Registers the record by name. When a record with the same name exists
    // already, the first one stays the one found by name.
    ZyClass(const char16_t *name, ZyClass *parent, Module *module);
    ZyClass(const ZyClass &) = delete;
    ZyClass &operator=(const ZyClass &) = delete;
    // Leaves the registry (records of an unloaded plug-in disappear with it).
    virtual ~ZyClass();
    // A new instance, or null for a class that cannot be created.
    virtual BaseNode *create() const { return nullptr; }

    const String &getName() const noexcept { return m_name; }
    ZyClass *getParent() const noexcept { return m_parent; }
    Module *getModule() const noexcept { return m_module; }
    // True when this class is `other` or has it in its parent chain.
    bool isDerivedFrom(const ZyClass *other) const noexcept;
    // The chain from this class up to the root, this class first.
    std::vector<const ZyClass *> parentChain() const;

    // ---- the registry
    static ZyClass *lookup(const String &name);
    // A new instance of the named class (with no reference taken yet), or null
    // when the name is unknown or the class cannot be created.
    static BaseNode *createByName(const String &name);
    // Every registered record (a snapshot).
    static std::vector<ZyClass *> all();

private:
    String m_name;
    ZyClass *m_parent;
    Module *m_module;
    bool m_registered = false;
};

// Record of a class created with `new T()`.
template <typename T>
class ZyClassCreatorT : public ZyClass
{
public:
    using ZyClass::ZyClass;
    BaseNode *create() const override { return new T(); }
};

} // namespace Zyv4m8p0i23502t0

// In the class body: the class record accessor and getClassType.
#define ZY_DECLARE_CLASS(Cls)                                                                                          \
public:                                                                                                                \
    class ClassCreator;                                                                                                \
    static ::Zyv4m8p0i23502t0::ZyClass *Class();                                                                       \
    ::Zyv4m8p0i23502t0::ZyClass *getClassType() const override;                                                        \
                                                                                                                       \
private:

// In one source file of the deliverable that holds the class (which defines
// its resource module with ZY_DEFINE_RESOURCE_MODULE). The record is built on
// first use of Cls::Class() and by a static initialiser, so it is known by
// name before main() runs; its destructor runs at exit (or at unload).
#define ZY_IMPLEMENT_CLASS_IMPL(Cls, Parent, Name, Creator)                                                            \
    class Cls::ClassCreator : public Creator                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        ClassCreator() : Creator(Name, Parent::Class(), ::Zyv4m8p0i23502t0::getResourceModule()) {}                    \
    };                                                                                                                 \
    ::Zyv4m8p0i23502t0::ZyClass *Cls::Class()                                                                          \
    {                                                                                                                  \
        static ClassCreator s_record;                                                                                  \
        return &s_record;                                                                                              \
    }                                                                                                                  \
    ::Zyv4m8p0i23502t0::ZyClass *Cls::getClassType() const { return Cls::Class(); }                                    \
    [[maybe_unused]] static ::Zyv4m8p0i23502t0::ZyClass *const ZY_CONCAT(zyClassRecord_, __LINE__) = Cls::Class();

// A class that can be created by name (needs a default constructor).
#define ZY_IMPLEMENT_CLASS(Cls, Parent, Name) \
    ZY_IMPLEMENT_CLASS_IMPL(Cls, Parent, Name, ::Zyv4m8p0i23502t0::ZyClassCreatorT<Cls>)
// A class known by name that is not created from its name (abstract classes).
#define ZY_IMPLEMENT_ABSTRACT_CLASS(Cls, Parent, Name) \
    ZY_IMPLEMENT_CLASS_IMPL(Cls, Parent, Name, ::Zyv4m8p0i23502t0::ZyClass)

#ifndef ZY_CONCAT
#define ZY_CONCAT_(a, b) a##b
#define ZY_CONCAT(a, b) ZY_CONCAT_(a, b)
#endif
