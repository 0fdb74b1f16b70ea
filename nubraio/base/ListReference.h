// The light list and array wrappers of the point store and the octree.
#pragma once

#include "base/Error.h"

#include <cstdint>
#include <memory>

namespace HarvoBase {

// A ring of element pointers in insertion order; never deletes elements.
template <class T> class ListReference
{
    struct Link
    {
        T *element;
        Link *next;
    };

public:
    ListReference() = default;
    ListReference(const ListReference &) = delete;
    ListReference &operator=(const ListReference &) = delete;
    virtual ~ListReference() { clear(); }

    uint64_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    void append(T *element)
    {
        Link *l = new Link{element, nullptr};
        if (!m_last) {
            l->next = l;
        } else {
            l->next = m_last->next;
            m_last->next = l;
        }
        m_last = l;
        ++m_count;
    }

    // Unlinks the first link holding this pointer; the element is not deleted.
    bool take(const T *element)
    {
        if (!m_last)
            return false;
        Link *prev = m_last;
        Link *p = m_last->next;
        for (uint64_t i = 0; i < m_count; ++i, prev = p, p = p->next) {
            if (p->element != element)
                continue;
            if (p == prev)
                m_last = nullptr;
            else {
                prev->next = p->next;
                if (p == m_last)
                    m_last = prev;
            }
            delete p;
            --m_count;
            return true;
        }
        return false;
    }

    // Frees the links only.
    void clear()
    {
        if (!m_last)
            return;
        Link *p = m_last->next;
        m_last->next = nullptr;
        while (p) {
            Link *n = p->next;
            delete p;
            p = n;
        }
        m_last = nullptr;
        m_count = 0;
    }

    class const_iterator
    {
    public:
        const_iterator(const Link *first, uint64_t left) : m_p(first), m_left(left) {}
        T *operator*() const { return m_p->element; }
        const_iterator &operator++()
        {
            m_p = m_p->next;
            --m_left;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return m_left != o.m_left; }

    private:
        const Link *m_p;
        uint64_t m_left;
    };
    const_iterator begin() const { return const_iterator(m_last ? m_last->next : nullptr, m_count); }
    const_iterator end() const { return const_iterator(nullptr, 0); }

protected:
    Link *m_last = nullptr;
    uint64_t m_count = 0;
};

// As ListReference, but deletes every element when destroyed.
template <class T> class ListPartOf : public ListReference<T>
{
public:
    ~ListPartOf() override { deleteAll(); }

    void deleteAll()
    {
        for (T *e : *this)
            delete e;
        this->clear();
    }
};

// A fixed array of element pointers it does not own, with a fill and a read position.
template <class T> class ArrayRefOf
{
public:
    explicit ArrayRefOf(uint64_t size = 0) { resize(size); }
    virtual ~ArrayRefOf() = default;

    void resize(uint64_t size)
    {
        m_items = std::make_unique<const T *[]>(size);
        m_size = size;
        m_fill = m_read = 0;
    }
    uint64_t size() const { return m_size; }
    uint64_t filled() const { return m_fill; }

    // Stores at the fill position; false when the array is full.
    bool add(const T *element)
    {
        if (m_fill >= m_size)
            return false;
        m_items[m_fill++] = element;
        return true;
    }
    const T *operator[](uint64_t i) const { return i < m_size ? m_items[i] : nullptr; }

    // Reads from the read position; null past the filled part.
    const T *next() { return m_read < m_fill ? m_items[m_read++] : nullptr; }
    void rewind() { m_read = 0; }
    uint64_t readPosition() const { return m_read; }

private:
    std::unique_ptr<const T *[]> m_items;
    uint64_t m_size = 0;
    uint64_t m_fill = 0;
    uint64_t m_read = 0;
};

// A fixed array of owned element pointers with a fill position.
template <class T> class ArrayPartOf
{
public:
    explicit ArrayPartOf(uint64_t size = 0) : m_items(std::make_unique<T *[]>(size)), m_size(size) {}
    ArrayPartOf(const ArrayPartOf &) = delete;
    ArrayPartOf &operator=(const ArrayPartOf &) = delete;
    virtual ~ArrayPartOf()
    {
        for (uint64_t i = 0; i < m_size; ++i)
            delete m_items[i];
    }

    uint64_t size() const { return m_size; }
    uint64_t filled() const { return m_fill; }
    T *operator[](uint64_t i) const { return i < m_size ? m_items[i] : nullptr; }

    // Takes ownership at the fill position; false (element not taken) when full.
    bool add(T *element)
    {
        if (m_fill >= m_size)
            return false;
        m_items[m_fill++] = element;
        return true;
    }
    // Hands a slot's element back to the caller and empties the slot.
    T *take(uint64_t i)
    {
        if (i >= m_size)
            return nullptr;
        T *e = m_items[i];
        m_items[i] = nullptr;
        return e;
    }
    // Replaces a slot's element, deleting the old one.
    void reset(uint64_t i, T *element)
    {
        if (i >= m_size) {
            delete element;
            throw nullPointerError();
        }
        delete m_items[i];
        m_items[i] = element;
    }

private:
    std::unique_ptr<T *[]> m_items;
    uint64_t m_size = 0;
    uint64_t m_fill = 0;
};

} // namespace HarvoBase
