#pragma once
// Reference-counted object root and the intrusive smart pointer.

#include <zybase/ZyBaseConfig.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Zyv4m8p0i23502t0 {

class ZyClass;

// Written into the count of an object whose last reference went, before the
// object is destroyed, so a later use shows a recognisable count.
inline constexpr int32_t kReleasedMarker = int32_t(0xF000DEADu);

class ZYBASE_EXPORT BaseNode
{
public:
    BaseNode() noexcept : m_refCount(0) {}
    // A copy is a new object: it starts without references.
    BaseNode(const BaseNode &) noexcept : m_refCount(0) {}
    BaseNode &operator=(const BaseNode &) noexcept { return *this; }

    // The object's run-time class record.
    virtual ZyClass *getClassType() const;
    virtual ~BaseNode();

    static ZyClass *Class();

    int32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }
    void addRef() const noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the drop from 1 to 0 writes the released marker and
    // deletes the object. No other path deletes a BaseNode.
    void release() const noexcept
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            m_refCount.exchange(kReleasedMarker, std::memory_order_acq_rel);
            delete this;
        }
    }
    // Drops one reference without ever destroying (holders that do not own).
    void releaseNoDelete() const noexcept { m_refCount.fetch_sub(1, std::memory_order_acq_rel); }

    // True when the object's class is `cls` or derives from it.
    bool isKindOf(const ZyClass *cls) const;

private:
    mutable std::atomic<int32_t> m_refCount;
};

template <typename T>
class SmartPtr
{
public:
    SmartPtr() noexcept : m_ptr(nullptr) {}
    SmartPtr(std::nullptr_t) noexcept : m_ptr(nullptr) {}
    // Adopts the object with a new reference.
    SmartPtr(T *p) noexcept : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->addRef();
    }
    SmartPtr(const SmartPtr &o) noexcept : SmartPtr(o.m_ptr) {}
    SmartPtr(SmartPtr &&o) noexcept : m_ptr(o.m_ptr) { o.m_ptr = nullptr; }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    SmartPtr(const SmartPtr<U> &o) noexcept : SmartPtr(static_cast<T *>(o.get()))
    {
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    SmartPtr(SmartPtr<U> &&o) noexcept : m_ptr(o.detach())
    {
    }
    ~SmartPtr()
    {
        if (m_ptr)
            m_ptr->release();
    }

    SmartPtr &operator=(const SmartPtr &o) noexcept
    {
        reset(o.m_ptr);
        return *this;
    }
    SmartPtr &operator=(SmartPtr &&o) noexcept
    {
        if (this != &o) {
            T *old = m_ptr;
            m_ptr = o.m_ptr;
            o.m_ptr = nullptr;
            if (old)
                old->release();
        }
        return *this;
    }
    SmartPtr &operator=(T *p) noexcept
    {
        reset(p);
        return *this;
    }
    SmartPtr &operator=(std::nullptr_t) noexcept
    {
        reset(nullptr);
        return *this;
    }

    // Holds `p` (with a new reference), releasing the previous object after.
    void reset(T *p = nullptr) noexcept
    {
        if (p)
            p->addRef();
        T *old = m_ptr;
        m_ptr = p;
        if (old)
            old->release();
    }
    // Gives up the pointer without releasing its reference.
    T *detach() noexcept
    {
        T *p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

    T *get() const noexcept { return m_ptr; }
    T *operator->() const noexcept { return m_ptr; }
    T &operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool operator!() const noexcept { return m_ptr == nullptr; }
    bool isNull() const noexcept { return m_ptr == nullptr; }

    // Class-tested cast: a new SmartPtr to the same object when it is of class
    // U or derives from it; null otherwise. The source is never changed.
    template <typename U>
    SmartPtr<U> castTo() const
    {
        if (m_ptr && m_ptr->isKindOf(std::remove_const_t<U>::Class()))
            return SmartPtr<U>(static_cast<U *>(m_ptr));
        return SmartPtr<U>();
    }

    friend bool operator==(const SmartPtr &a, const SmartPtr &b) noexcept { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const SmartPtr &a, const T *b) noexcept { return a.m_ptr == b; }
    friend bool operator==(const SmartPtr &a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }
    // Ordered by address, for sorted containers.
    friend bool operator<(const SmartPtr &a, const SmartPtr &b) noexcept { return std::less<T *>()(a.m_ptr, b.m_ptr); }

private:
    T *m_ptr;
};

// Class-tested cast of a plain pointer: `p` as U* when its class is U or
// derives from it, else null. No reference is taken.
template <typename U, typename T>
U *classCast(T *p)
{
    if (p && p->isKindOf(std::remove_const_t<U>::Class()))
        return static_cast<U *>(p);
    return nullptr;
}

// By-value class-tested cast.
template <typename U, typename T>
SmartPtr<U> castTo(const SmartPtr<T> &p)
{
    return p.template castTo<U>();
}

template <typename T, typename... Args>
SmartPtr<T> makeSmart(Args &&...args)
{
    return SmartPtr<T>(new T(std::forward<Args>(args)...));
}

// Keeps an object alive for a scope. It always carries one reference. `owns`
// is kept for callers that record who created the object; either way the
// drop of the last reference destroys it (a holder that left it at count 0
// would leak it).
template <typename T = BaseNode>
class ConditionalRef
{
public:
    ConditionalRef() noexcept : owns(false), object(nullptr) {}
    ConditionalRef(T *obj, bool owning) noexcept : owns(owning), object(obj)
    {
        if (object)
            object->addRef();
    }
    ConditionalRef(const ConditionalRef &) = delete;
    ConditionalRef &operator=(const ConditionalRef &) = delete;
    ~ConditionalRef()
    {
        if (object)
            object->release();
    }
    T *get() const noexcept { return object; }
    T *operator->() const noexcept { return object; }

    bool owns;
    T *object;
};

} // namespace Zyv4m8p0i23502t0

template <typename T>
struct std::hash<Zyv4m8p0i23502t0::SmartPtr<T>>
{
    size_t operator()(const Zyv4m8p0i23502t0::SmartPtr<T> &p) const noexcept { return std::hash<T *>()(p.get()); }
};
