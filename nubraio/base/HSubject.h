// Observer subject: a ring of observers told in attach order. Observers are
// not owned. Every list and association array is a subject.
#pragma once

namespace HarvoBase {

class HSubject;

class HObserver
{
public:
    virtual ~HObserver() = default;
    virtual void update(HSubject *subject) = 0;
};

class HSubject
{
public:
    HSubject() = default;
    HSubject(const HSubject &) = delete;
    HSubject &operator=(const HSubject &) = delete;
    virtual ~HSubject(); // frees the ring; observers are not told

    virtual void attach(HObserver *observer);
    virtual void detach(HObserver *observer);
    virtual void notify();

    int observerCount() const;

private:
    struct Ring
    {
        HObserver *observer;
        Ring *next;
    };
    Ring *m_last = nullptr; // its successor is the first
};

} // namespace HarvoBase
