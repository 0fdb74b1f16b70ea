/*
 * Keeps observers in a circular singly linked ring reached through its last node, so appending
 * needs no walk. detach() and notify() start at that node's successor and stop when they come back
 * to it. A null m_last means an empty ring and must be ruled out before following next.
 */
#include "base/HSubject.h"

#include "base/Error.h"

#include <vector>

namespace HarvoBase {

HSubject::~HSubject()
{
    if (!m_last)
        return;
    Ring *p = m_last->next;
    // Opening the ring gives a null-ended chain; otherwise the loop would come round to freed
    // nodes.
    m_last->next = nullptr;
    while (p) {
        Ring *n = p->next;
        delete p;
        p = n;
    }
}

void HSubject::attach(HObserver *observer)
{
    if (!observer)
        throw nullPointerError();
    Ring *r = new Ring{observer, nullptr};
    if (!m_last) {
        r->next = r;
    } else {
        r->next = m_last->next;
        m_last->next = r;
    }
    m_last = r;
}

void HSubject::detach(HObserver *observer)
{
    if (!observer)
        throw nullPointerError();
    if (!m_last)
        return;
    // Starting from the last node gives even the first one a predecessor. An observer attached
    // twice loses only its earliest entry.
    Ring *prev = m_last;
    Ring *p = m_last->next;
    do {
        if (p->observer == observer) {
            if (p == prev) {
                m_last = nullptr; // the only node
            } else {
                prev->next = p->next;
                if (p == m_last)
                    m_last = prev;
            }
            delete p;
            return;
        }
        prev = p;
        p = p->next;
    } while (p != m_last->next);
}

void HSubject::notify()
{
    if (!m_last)
        return;
    // Snapshot first: an observer may detach itself while being told.
    std::vector<HObserver *> observers;
    Ring *p = m_last->next;
    do {
        observers.push_back(p->observer);
        p = p->next;
    } while (p != m_last->next);
    for (HObserver *o : observers)
        o->update(this);
}

int HSubject::observerCount() const
{
    if (!m_last)
        return 0;
    int n = 0;
    const Ring *p = m_last->next;
    do {
        ++n;
        p = p->next;
    } while (p != m_last->next);
    return n;
}

} // namespace HarvoBase
