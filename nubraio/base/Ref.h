// Non-owning pointers whose use checks for null.
#pragma once

#include "base/Error.h"

namespace HarvoBase {

// The target must outlive the Ref, since checked() notices only null, not a pointer to a destroyed
// object.
template <class T> class Ref
{
public:
    // Not explicit, so a plain pointer also converts when compared with a Ref by ==.
    Ref(T *p = nullptr) : m_p(p) {}

    T *get() const { return m_p; }
    bool isNull() const { return m_p == nullptr; }
    T &operator*() const { return *checked(); }
    T *operator->() const { return checked(); }
    friend bool operator==(const Ref &a, const Ref &b) { return a.m_p == b.m_p; }

private:
    T *checked() const
    {
        if (!m_p)
            throw nullPointerError();
        return m_p;
    }
    T *m_p;
};

// Has no equality operator, and using a null one throws an Error with its own message instead of
// nullPointerError().
template <class T> class Temp
{
public:
    Temp(T *p = nullptr) : m_p(p) {}

    T *get() const { return m_p; }
    bool isNull() const { return m_p == nullptr; }
    T &operator*() const { return *checked(); }
    T *operator->() const { return checked(); }

private:
    T *checked() const
    {
        if (!m_p)
            throw Error(Text(u"Temp<T>: Null pointer dereferenced"));
        return m_p;
    }
    T *m_p;
};

} // namespace HarvoBase
