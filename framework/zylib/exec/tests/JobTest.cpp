#include <zylib/exec/JobManager.h>
#include <zylib/exec/TransferJob.h>
#include <zylib/model/ResultCodes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

// Steps through 0..100 in tens; may fail, or wait at step 50 for a go.
class StepJob : public Job {
public:
    int failWith = 0;
    std::shared_future<void> gate;
    std::atomic<bool> atGate{false};
    std::atomic<bool> ran{false};
    int run() override
    {
        ran = true;
        for (int p = 0; p <= 100; p += 10) {
            if (isCancelled())
                return RC_CANCELLED;
            setProgress(p, String(u"step ") + String::number(p));
            if (p == 50 && gate.valid()) {
                atGate = true;
                gate.wait_for(10s);
            }
        }
        return failWith;
    }
};

TEST(ZyLibJob, ProgressIsObservableAndResultsMapToStates)
{
    JobManager mgr(u"test", 2);
    struct Case {
        int failWith;
        int state;
    } cases[] = {{0, Job::Finished}, {23, Job::Finished}, {17, Job::Failed}};
    for (const Case &c : cases) {
        SmartPtr<StepJob> job(new StepJob);
        job->failWith = c.failWith;
        struct Obs : Observer {
            std::mutex m;
            std::vector<int> percents;
            int changedNotify(Observer *changed, Observer *) override
            {
                auto *a = static_cast<Attribute *>(changed);
                if (a->getNumber() == Job::AttrPercent) {
                    std::lock_guard<std::mutex> g(m);
                    percents.push_back(static_cast<IntAttr *>(a)->getValue());
                }
                return Done;
            }
        } obs;
        job->addObserver(&obs);
        ASSERT_TRUE(mgr.accept(job.get()));
        ASSERT_TRUE(job->waitComplete(10s));
        EXPECT_EQ(job->getState(), c.state);
        EXPECT_EQ(job->getResult(), c.failWith);
        EXPECT_EQ(job->getPercent(), 100);
        EXPECT_EQ(job->getStatusText(), String(u"step 100"));
        std::lock_guard<std::mutex> g(obs.m);
        EXPECT_EQ(obs.percents.size(), 10u); // 10..100; 0 is no change
        job->rmObserver(&obs);
        EXPECT_FALSE(mgr.accept(job.get())); // a finished job is not run again
    }
}

TEST(ZyLibJob, CancelBeforeAndDuringRun)
{
    JobManager mgr(u"one", 1);
    std::promise<void> go;
    SmartPtr<StepJob> running(new StepJob);
    running->gate = go.get_future().share();
    SmartPtr<StepJob> queued(new StepJob);
    ASSERT_TRUE(mgr.accept(running.get()));
    ASSERT_TRUE(mgr.accept(queued.get()));
    while (!running->atGate)
        std::this_thread::yield();
    queued->cancel();
    running->cancel();
    go.set_value();
    ASSERT_TRUE(running->waitComplete(10s));
    ASSERT_TRUE(queued->waitComplete(10s));
    EXPECT_EQ(running->getState(), Job::Cancelled);
    EXPECT_EQ(running->getPercent(), 50);
    EXPECT_EQ(queued->getState(), Job::Cancelled);
    EXPECT_FALSE(queued->ran.load());
    EXPECT_TRUE(mgr.waitIdle(10s));
}

TEST(ZyLibJob, ShutdownCancelsAndIsBounded)
{
    auto mgr = std::make_unique<JobManager>(u"bye", 1);
    std::promise<void> never;
    SmartPtr<StepJob> stuck(new StepJob);
    stuck->gate = never.get_future().share();
    SmartPtr<StepJob> waiting(new StepJob);
    mgr->accept(stuck.get());
    mgr->accept(waiting.get());
    while (!stuck->atGate)
        std::this_thread::yield();
    // The stuck job ignores its cancel until the gate: the bound holds.
    EXPECT_FALSE(mgr->shutdown(20ms));
    EXPECT_FALSE(mgr->accept(SmartPtr<StepJob>(new StepJob).get()));
    never.set_value();
    EXPECT_TRUE(mgr->shutdown(10s));
    EXPECT_EQ(waiting->getState(), Job::Cancelled);
    EXPECT_FALSE(waiting->ran.load());
}

TEST(ZyLibTransferJob, ARunWithoutASourceReportsItsFailure)
{
    SmartPtr<TransferJob> job(new TransferJob);
    EXPECT_TRUE(job->getReport().failures.empty()); // not run yet
    EXPECT_EQ(job->run(), RC_WRITE_FAILED);
    const TransferReport report = job->getReport();
    EXPECT_FALSE(report.complete());
    EXPECT_EQ(report.failures.size(), 1u);
}

} // namespace

// An observer of the progress takes a lock that another thread holds while
// it reads the job. The job must tell its observers without its own lock
// held, or the reader and the job wait for each other for ever.
TEST(ZyLibJob, ObserversRunWithoutTheJobsLock)
{
    SmartPtr<Job> job(new Job(u"progress"));
    std::mutex shared; // stands for a model lock
    std::promise<void> inObserver;
    struct Obs : Observer {
        std::mutex *shared = nullptr;
        std::promise<void> *entered = nullptr;
        int changedNotify(Observer *, Observer *) override
        {
            if (entered) {
                entered->set_value();
                entered = nullptr;
            }
            std::lock_guard<std::mutex> g(*shared);
            return Done;
        }
    } obs;
    obs.shared = &shared;
    obs.entered = &inObserver;
    job->getAttribute(Job::AttrPercent)->addObserver(&obs);

    std::unique_lock<std::mutex> held(shared);
    std::thread worker([&] { job->setProgress(40, String(u"busy")); });
    ASSERT_EQ(inObserver.get_future().wait_for(10s), std::future_status::ready);
    // The job's thread now waits for `shared`; reading the job must not wait
    // for the job's thread.
    auto read = std::async(std::launch::async, [&] { return job->getPercent(); });
    const bool readerFinished = read.wait_for(10s) == std::future_status::ready;
    held.unlock();
    worker.join();
    EXPECT_TRUE(readerFinished);
    EXPECT_EQ(read.get(), 40);
    EXPECT_EQ(job->getStatusText(), String(u"busy"));
    job->getAttribute(Job::AttrPercent)->rmObserver(&obs);
}

TEST(ZyLibJob, JobsAcceptedForShowingReachThePresenter)
{
    std::vector<Job *> shown;
    JobManager::setPresenter([&](Job *job) {
        // The job is alive here even when a worker finished it already.
        EXPECT_GT(job->refCount(), 0);
        shown.push_back(job);
    });
    auto mgr = std::make_unique<JobManager>(u"tasks", 1);
    SmartPtr<StepJob> quiet(new StepJob), visible(new StepJob);
    EXPECT_TRUE(mgr->accept(quiet.get()));
    EXPECT_TRUE(mgr->accept(visible.get(), JobManager::ShowJob));
    EXPECT_EQ(shown, std::vector<Job *>{visible.get()});
    EXPECT_TRUE(mgr->waitIdle(10s));
    // A job refused (manager shut down, job not waiting) is not shown.
    EXPECT_FALSE(mgr->accept(visible.get(), JobManager::ShowJob));
    EXPECT_TRUE(mgr->shutdown(10s));
    EXPECT_FALSE(mgr->accept(SmartPtr<StepJob>(new StepJob).get(), JobManager::ShowJob));
    EXPECT_EQ(shown.size(), 1u);
    JobManager::setPresenter(nullptr);
}
