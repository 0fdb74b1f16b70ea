// Doubly linked lists of element pointers. The ownership flavour is chosen by
// type: HListTPointer never deletes its elements, List deletes them.
#pragma once

#include "base/Error.h"
#include "base/HSubject.h"

#include <concepts>
#include <cstdint>

namespace HarvoBase {

template <class T> class HLinkBase
{
public:
    explicit HLinkBase(T *e) : element(e) {}
    virtual ~HLinkBase() = default;

    HLinkBase *next = nullptr;
    HLinkBase *prev = nullptr;
    T *element = nullptr;
};

// Copies an element for list assignment: its virtual clone when it has one.
template <class T> T *cloneElement(const T &e)
{
    if constexpr (requires { { e.clone() } -> std::convertible_to<T *>; })
        return e.clone();
    else
        return new T(e);
}

template <class T> class ListAbstr : public HSubject
{
public:
    using Node = HLinkBase<T>;

    ListAbstr() = default;
    ~ListAbstr() override
    {
        freeNodes(false);
        notify();
    }

    int64_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    Node *head() const { return m_head; }
    Node *tail() const { return m_tail; }
    bool isManipulated() const { return m_manip; }
    void setManipulated(bool on) { m_manip = on; }

    T *first() const { return m_head ? m_head->element : nullptr; }
    T *last() const { return m_tail ? m_tail->element : nullptr; }
    // The element at a position, counted from the head; null past the end.
    T *at(int64_t index) const
    {
        Node *n = m_head;
        for (int64_t i = 0; n && i < index; ++i)
            n = n->next;
        return index >= 0 && n ? n->element : nullptr;
    }
    Node *findNode(const T *element) const
    {
        for (Node *n = m_head; n; n = n->next)
            if (n->element == element)
                return n;
        return nullptr;
    }

    // Remove: unlink, notify, delete the node (and, in an owning list, the element).
    virtual void removeFirst() { dispose(takeFirst()); }
    virtual void removeLast() { dispose(takeLast()); }
    virtual void removeNode(Node *node) { dispose(takeNode(node)); }
    virtual void removeOnly() { dispose(takeOnly()); }

    // Take: unlink, notify, delete the node and hand the element to the caller.
    virtual T *takeFirst()
    {
        if (m_head == m_tail)
            return takeOnly();
        Node *n = m_head;
        m_head = n->next;
        m_head->prev = nullptr;
        return finishTake(n);
    }
    virtual T *takeLast()
    {
        if (m_head == m_tail)
            return takeOnly();
        Node *n = m_tail;
        m_tail = n->prev;
        m_tail->next = nullptr;
        return finishTake(n);
    }
    virtual T *takeNode(Node *n)
    {
        if (!n)
            throw nullPointerError();
        if (n == m_head)
            return takeFirst();
        if (n == m_tail)
            return takeLast();
        n->prev->next = n->next;
        n->next->prev = n->prev;
        return finishTake(n);
    }
    virtual T *takeOnly()
    {
        Node *n = m_head;
        if (!n)
            throw nullPointerError();
        m_head = m_tail = nullptr;
        return finishTake(n);
    }

    void removeAt(Node *node)
    {
        if (!node)
            throw nullPointerError();
        --m_count;
        if (m_head == m_tail)
            removeOnly();
        else if (node == m_head)
            removeFirst();
        else if (node == m_tail)
            removeLast();
        else
            removeNode(node);
    }

    T *takeAt(Node *node)
    {
        if (!node)
            throw nullPointerError();
        --m_count;
        if (m_head == m_tail)
            return takeOnly();
        if (node == m_head)
            return takeFirst();
        if (node == m_tail)
            return takeLast();
        return takeNode(node);
    }

protected:
    virtual bool ownsElements() const { return false; }

    void dispose(T *element)
    {
        if (ownsElements())
            delete element;
    }

    T *finishTake(Node *n)
    {
        notify();
        T *e = n->element;
        delete n;
        return e;
    }

    void link(Node *n, bool atEnd)
    {
        if (!m_head) {
            m_head = m_tail = n;
        } else if (atEnd) {
            n->prev = m_tail;
            m_tail->next = n;
            m_tail = n;
        } else {
            n->next = m_head;
            m_head->prev = n;
            m_head = n;
        }
        ++m_count;
    }

    // Deletes every node (and, when asked, every element) without notifications.
    void freeNodes(bool deleteElements)
    {
        Node *n = m_head;
        while (n) {
            Node *next = n->next;
            if (deleteElements)
                delete n->element;
            delete n;
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
        m_manip = false;
    }

    Node *m_head = nullptr;
    Node *m_tail = nullptr;
    int64_t m_count = 0;
    bool m_manip = false;
};

// A list of pointers it does not own.
template <class T> class HListTPointer : public virtual ListAbstr<T>
{
};

// The insertion interface.
template <class T> class ListPoly : public virtual ListAbstr<T>
{
public:
    virtual T *append(T *element)
    {
        this->link(new HLinkBase<T>(element), true);
        return element;
    }
    virtual T *prepend(T *element)
    {
        this->link(new HLinkBase<T>(element), false);
        return element;
    }
    // Adds the pointer unless this very pointer is held already (then null).
    virtual T *appendUnique(T *element)
    {
        if (this->findNode(element))
            return nullptr;
        return append(element);
    }
};

// A non-owning list that can also be filled.
template <class T> class ListRefPoly : public HListTPointer<T>, public ListPoly<T>
{
};

// The owning list: removing, clearing, assigning or destroying deletes elements.
template <class T> class List : public HListTPointer<T>, public ListPoly<T>
{
public:
    List() = default;
    List(const List &other) : ListAbstr<T>() { copyFrom(other); }
    List &operator=(const List &other)
    {
        if (this != &other) {
            this->freeNodes(true);
            copyFrom(other);
        }
        return *this;
    }
    ~List() override { this->freeNodes(true); }

    // Deletes every element and node without notifications.
    void clear() { this->freeNodes(true); }

    // Appends an element, deleting it if the node cannot be made.
    T *append(T *element) override
    {
        try {
            return ListPoly<T>::append(element);
        } catch (...) {
            delete element;
            throw;
        }
    }

protected:
    bool ownsElements() const override { return true; }

private:
    void copyFrom(const List &other)
    {
        for (auto *n = other.head(); n; n = n->next) {
            if (!n->element)
                throw nullPointerError();
            append(cloneElement(*n->element));
        }
    }
};

template <class T> class Iter
{
public:
    explicit Iter(const ListAbstr<T> &list) : m_list(&list), m_node(list.head()) {}
    virtual ~Iter() = default;

    T *current() const { return m_node ? m_node->element : nullptr; }
    HLinkBase<T> *node() const { return m_node; }
    void next()
    {
        if (m_node)
            m_node = m_node->next;
    }
    bool finished() const { return m_node == nullptr; }
    const ListAbstr<T> &list() const { return *m_list; }

private:
    const ListAbstr<T> *m_list;
    HLinkBase<T> *m_node;
};

// Marks a list as under bulk manipulation while it exists.
template <class T> class Manip
{
public:
    explicit Manip(ListAbstr<T> &list) : m_list(list) { m_list.setManipulated(true); }
    virtual ~Manip() { m_list.setManipulated(false); }
    Manip(const Manip &) = delete;
    Manip &operator=(const Manip &) = delete;

private:
    ListAbstr<T> &m_list;
};

} // namespace HarvoBase
