// Observers come and go on one thread while other threads notify.
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

class Record : public AttrContainer {
public:
    Record()
    {
        define<IntAttr>(1, u"first");
        define<IntAttr>(2, u"second");
        define<IntAttr>(3, u"third");
    }
};

// Counts its calls in a member the destructor frees, so a call after removal
// or destruction is seen (and, under the sanitizers, reported).
class Counting : public Observer {
public:
    explicit Counting(std::atomic<int> *late) : m_late(late), m_calls(new std::atomic<int>(0)) {}
    ~Counting() override
    {
        stopObserving();
        delete m_calls;
        m_calls = nullptr;
    }
    int changedNotify(Observer *, Observer *) override
    {
        if (m_removed.load())
            ++*m_late;
        if (++*m_calls == 1) {
            std::lock_guard<std::mutex> g(m_m);
            m_cv.notify_all();
        }
        return Done;
    }
    bool waitCalled()
    {
        std::unique_lock<std::mutex> g(m_m);
        return m_cv.wait_for(g, 10s, [this] { return m_calls->load() > 0; });
    }
    void markRemoved() { m_removed = true; }

private:
    std::atomic<int> *m_late;
    std::atomic<int> *m_calls;
    std::atomic<bool> m_removed{false};
    std::mutex m_m;
    std::condition_variable m_cv;
};

TEST(ZyLibObserverThreads, ObserversComeAndGoWhileOtherThreadsNotify)
{
    SmartPtr<Record> record(new Record);
    record->init();
    std::atomic<bool> done{false};
    std::atomic<int> late{0};

    // Each thread writes its own attribute (a writer of one attribute holds
    // its model lock); all of them pass their changes on to the container.
    std::vector<std::thread> notifiers;
    for (int t = 1; t <= 3; ++t)
        notifiers.emplace_back([&, t] {
            for (int i = 0; !done.load(); ++i)
                record->attr<IntAttr>(t)->storeValue(i);
        });

    // Rounds alternate between an attribute's own list and the container's
    // list, and between removal and destruction alone.
    int rounds = 0;
    for (; rounds < 300; ++rounds) {
        auto *obs = new Counting(&late);
        Observer *subject = rounds % 2 ? static_cast<Observer *>(record.get()) : record->getAttribute(1 + rounds % 3);
        subject->addObserver(obs, 50 + rounds % 3);
        if (!obs->waitCalled())
            break;
        if (rounds % 3 != 2) {
            subject->rmObserver(obs);
            obs->markRemoved();
        }
        delete obs;
    }
    done = true;
    for (auto &t : notifiers)
        t.join();

    EXPECT_EQ(rounds, 300);
    EXPECT_EQ(late.load(), 0);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(record->getAttribute(n)->numObservers(), 0);
    EXPECT_EQ(record->numObservers(), 0);
}

// An observer that removes itself while it is being told (same thread) does
// not wait for itself, and one removed by an earlier observer of the same
// round is skipped.
TEST(ZyLibObserverThreads, RemovalInsideANotificationOnTheSameThread)
{
    SmartPtr<IntAttr> a(new IntAttr);
    struct SelfRemoving : Observer {
        Observer *subject = nullptr;
        Observer *other = nullptr;
        int calls = 0;
        int changedNotify(Observer *, Observer *) override
        {
            ++calls;
            subject->rmObserver(this);
            if (other)
                subject->rmObserver(other);
            return Done;
        }
    } first, second;
    first.subject = second.subject = a.get();
    first.other = &second;
    a->addObserver(&first, 10);
    a->addObserver(&second, 20);
    a->setValue(1);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(a->numObservers(), 0);
}

// An observer may let go of its last reference while it is being told (a
// writer that has written its last line): the round goes on without touching
// it (the sanitizers report a use after free otherwise).
TEST(ZyLibObserverThreads, AnObserverDestroyedInsideItsOwnNotification)
{
    SmartPtr<IntAttr> a(new IntAttr);
    struct Tail : Observer {
        int calls = 0;
        int changedNotify(Observer *, Observer *) override { return ++calls, Done; }
    } tail;
    struct SelfReleasing : Observer {
        SmartPtr<SelfReleasing> self;
        Observer *subject = nullptr;
        bool *destroyed = nullptr;
        ~SelfReleasing() override { *destroyed = true; }
        int changedNotify(Observer *, Observer *) override
        {
            subject->rmObserver(this);
            SmartPtr<SelfReleasing> last = std::move(self);
            return Done;
        }
    };
    bool destroyed = false;
    auto *releasing = new SelfReleasing;
    releasing->self = releasing;
    releasing->subject = a.get();
    releasing->destroyed = &destroyed;
    a->addObserver(releasing, 10);
    a->addObserver(&tail, 20);
    a->setValue(1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(tail.calls, 1);
    EXPECT_EQ(a->numObservers(), 1);
}

} // namespace
