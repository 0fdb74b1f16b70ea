// Adds synthetic scans of 1, 10 and 50 million points to a 3-D view of the
// program and prints, for each, the longest stall of the user-interface
// thread (the largest gap between ticks of a 2 ms timer on that thread,
// from just before addObject until the view is complete), the time to the
// complete view and Zy3d's plain octree build of the same points in the
// same run. On a shared machine the times follow its load; the processor
// time of the process during each (all threads, user and system) does not,
// and is printed beside them.
//   bench_view3d [--quick] [--busy] [points...]
// --busy runs eight busy processes at normal priority for the whole run, as a
// machine shared with builds is.
// --quick measures the scan quick view instead: showScanInQuickView until
// its sky sphere has every point.
// BENCH_TRACE=1 prints each round: when the points arrived, the processor
// time and page faults of the view and of the plain build, and the time the
// view's render thread (compiling its shaders, drawing its first frames) ran
// beside the build.
// Three rounds per size take turns between the plain build and the view;
// medians are printed (and the largest stall). Targets: stall under 50 ms
// at every size; complete view within 1.2 times the plain build.
#include "../BusyLoops.h"

#include <app/App.h>
#include <view3d/App3dView.h>

#include <zy3d/OglViewer.h>
#include <zy3d/PointCloud.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include <sys/resource.h>

using namespace Zy;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

// A scan grid of about `points` measured points: a noisy room-sized shell
// with colours.
SmartPtr<PtSetObject> makeScan(uint64_t points)
{
    const uint32_t rows = 2000;
    const uint32_t cols = uint32_t((points + rows - 1) / rows);
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Bench scan")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(cols, rows, FieldXYZ | FieldColor, false);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (uint32_t c = 0; c < cols; ++c) {
        float *p = set->xyz(c);
        uint8_t *rgb = set->color(c);
        const double hz = 2 * M_PI * c / cols;
        for (uint32_t r = 0; r < rows; ++r, p += 3, rgb += 3) {
            const double v = M_PI * (0.1 + 0.8 * r / rows);
            const double d = 5.0 + 2.0 * std::sin(3 * hz) * std::sin(v);
            p[0] = float(d * std::sin(v) * std::cos(hz)) + noise(rng);
            p[1] = float(d * std::sin(v) * std::sin(hz)) + noise(rng);
            p[2] = float(d * std::cos(v)) + 1.5f;
            rgb[0] = uint8_t(c * 255 / cols), rgb[1] = uint8_t(r * 255 / rows), rgb[2] = 128;
        }
    }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

// Processor time of the whole process (all threads, user and system) and
// its page faults.
struct Usage {
    double user = 0, sys = 0;
    long faults = 0;
    static Usage now()
    {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        return {double(r.ru_utime.tv_sec) + double(r.ru_utime.tv_usec) * 1e-6,
                double(r.ru_stime.tv_sec) + double(r.ru_stime.tv_usec) * 1e-6, r.ru_minflt + r.ru_majflt};
    }
    Usage operator-(const Usage &o) const { return {user - o.user, sys - o.sys, faults - o.faults}; }
    double cpu() const { return user + sys; }
};

// Zy3d's own build of the same points, in place on points already in memory
// (copied from the grid arrays before the clock starts).
double plainBuildSeconds(const PointSet &set, Usage &usage)
{
    Z3::PointArray pts;
    pts.reserve(set.numCells());
    for (uint32_t c = 0; c < uint32_t(set.sizeCols()); ++c) {
        const float *p = set.xyz(c);
        const uint8_t *rgb = set.color(c);
        for (int r = 0; r < set.sizeRows(); ++r, p += 3, rgb += 3)
            pts.push_back({p[0], p[1], p[2], Z3::packRgba(rgb[0], rgb[1], rgb[2])});
    }
    Z3::IndexArray cells(pts.size());
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = uint32_t(i);
    QElapsedTimer t;
    t.start();
    const Usage before = Usage::now();
    auto cloud = Z3::PointCloud::buildInPlace(std::move(pts), std::move(cells), {});
    const double s = t.nsecsElapsed() * 1e-9;
    usage = Usage::now() - before;
    return cloud && cloud->size() ? s : -1;
}

// A thread's time on a processor and waiting for one (ns), from
// the scheduler: a gap between ticks splits into the thread's own work, the
// time other threads and processes held the processors, and sleeping (idle
// or waiting for a lock).
struct SchedTimes {
    qint64 run = 0, queued = 0;
    // The calling thread's, or those of the thread with that id in this process.
    static SchedTimes now(long tid = 0)
    {
        SchedTimes t;
        const std::string file =
            tid ? "/proc/self/task/" + std::to_string(tid) + "/schedstat" : std::string("/proc/thread-self/schedstat");
        if (FILE *f = std::fopen(file.c_str(), "r")) {
            long long run = 0, queued = 0;
            if (std::fscanf(f, "%lld %lld", &run, &queued) == 2)
                t = {run, queued};
            std::fclose(f);
        }
        return t;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double loadAverage()
{
    std::ifstream f("/proc/loadavg");
    double l = -1;
    f >> l;
    return l;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    std::vector<uint64_t> sizes;
    bool quick = false, busy = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick")
            quick = true;
        else if (std::string(argv[i]) == "--busy")
            busy = true;
        else
            sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes.empty())
        sizes = {1000000, 10000000, 50000000};
    if (!Z3::OglViewer::isOpenGLAvailable()) {
        std::fprintf(stderr, "no OpenGL\n");
        return 2;
    }
    auto app = std::make_unique<CAppApp>();
    if (!theApp().AppObject::InitInstance())
        return 2;
    theApp().createDocTemplates();
    theApp().OnFileNew();
    SmartPtr<ModelContext> ctx = Models::instance()->context();

    bench::BusyLoops loops(busy ? 8u : 0u);
    std::printf("%s, %s; load average at start: %.1f\n", quick ? "quick view" : "3-D view",
                busy ? "beside 8 busy processes" : "as the machine is", loadAverage());
    std::printf("%12s %10s %10s %10s %11s %11s %7s %10s %10s %7s %6s %10s\n", "points", "stall ms", "max stall",
                "ui work", "complete s", "plain s", "ratio", "view cpu", "plain cpu", "ratio", "load", "adapter s");
    bool ok = true;
    const bool trace = getenv("BENCH_TRACE");
    constexpr int kRounds = 3;
    for (uint64_t n : sizes) {
        SmartPtr<PtSetObject> scan = makeScan(n);
        {
            AllocMain lock(ctx.get());
            ctx->getRoot()->addChild(scan.get());
        }
        // Rounds take turns between the plain build and the view, so a
        // changing machine load falls on both alike; medians are printed.
        std::vector<double> stalls, works, completes, plains, adapters, viewCpus, plainCpus;
        for (int round = 0; round < kRounds; ++round) {
            Usage plainUsage;
            plains.push_back(plainBuildSeconds(*scan->getPointSet(), plainUsage));
            plainCpus.push_back(plainUsage.cpu());
            QElapsedTimer adapter;
            adapter.start();
            const bool adapted = bool(Z3::makePointCloud(*scan->getPointSet()));
            adapters.push_back(adapted ? adapter.nsecsElapsed() * 1e-9 : -1);

            QWidget host;
            host.resize(960, 600);
            host.show();
            SmartPtr<CApp3dView> view;
            if (createApp3dView(&host, nullptr, quick ? BaseWindowDef::RoleQuickView : BaseWindowDef::Role3d, &view)
                != 0)
                return 2;
            // The user-interface thread's longest gap between timer ticks,
            // and what it was made of.
            QElapsedTimer clock;
            clock.start();
            qint64 last = 0, stallNs = 0;
            SchedTimes lastSched;
            SchedTimes stallSched; // run and queued within the longest gap
            qint64 workNs = 0;     // the most the thread ran between two ticks
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                const SchedTimes sched = SchedTimes::now();
                workNs = std::max(workNs, sched.run - lastSched.run);
                if (now - last > stallNs) {
                    stallNs = now - last;
                    stallSched = {sched.run - lastSched.run, sched.queued - lastSched.queued};
                }
                last = now;
                lastSched = sched;
            });
            tick.start(2);
            QApplication::processEvents();
            last = clock.nsecsElapsed();
            lastSched = SchedTimes::now();
            QElapsedTimer complete;
            complete.start();
            const Usage before = Usage::now();
            // The view's render thread, starting its first frames beside the build
            // (0 until it has started; SchedTimes::now(0) is this thread's own).
            const long renderTid = view->getOglViewer()->renderThreadId();
            const qint64 renderBefore = trace && renderTid ? SchedTimes::now(renderTid).run : 0;
            qint64 renderAtDelivery = 0;
            // Called from the event loop, so the tick after it measures the call too.
            bool started = false;
            QTimer::singleShot(0, [&] {
                if (quick)
                    view->showScanInQuickView(scan.get());
                else
                    view->addObject(SmartPtr<Object>(scan.get()));
                started = true;
            });
            double delivered = -1;
            auto busy = [&] {
                if (quick)
                    return view->skySpheresFilled() == 0;
                return view->isLoadingPoints() || getDelayedOperations().pendingCount() > 0;
            };
            while (!started || busy()) {
                // Sleeps until an event comes (the tick wakes it every 2 ms): a
                // loop that polls would take the processor from the loader.
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                getDelayedOperations().processQueue();
                if (delivered < 0 && started && !quick) {
                    Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
                    auto node = std::dynamic_pointer_cast<Z3::_3PointSet>(
                        view->getOglViewer()->getRoot()->lookupMatchToObject(scan.get()));
                    if (node && node->cloud()) {
                        delivered = complete.nsecsElapsed() * 1e-9;
                        if (trace && renderTid)
                            renderAtDelivery = SchedTimes::now(renderTid).run - renderBefore;
                    }
                }
            }
            completes.push_back(complete.nsecsElapsed() * 1e-9);
            const Usage viewUsage = Usage::now() - before;
            viewCpus.push_back(viewUsage.cpu());
            if (trace)
                std::printf("  round %d: points in %.2f s, complete %.2f s (user %.2f s, system %.2f s, %ld page "
                            "faults); plain %.2f s (user %.2f s, system %.2f s, %ld page faults)\n",
                            round, delivered, completes.back(), viewUsage.user, viewUsage.sys, viewUsage.faults,
                            plains.back(), plainUsage.user, plainUsage.sys, plainUsage.faults);
            if (trace && renderTid)
                std::printf("           the view's render thread ran %.1f ms, %.1f ms of it before the points were "
                            "in\n",
                            (SchedTimes::now(renderTid).run - renderBefore) * 1e-6, renderAtDelivery * 1e-6);
            else if (trace)
                std::printf("           the view's render thread had not started when the add began\n");
            if (trace)
                std::printf("           longest gap %.1f ms: the thread ran %.1f ms and waited %.1f ms for a "
                            "processor; most it ran between ticks %.1f ms\n",
                            stallNs * 1e-6, stallSched.run * 1e-6, stallSched.queued * 1e-6, workNs * 1e-6);
            QApplication::processEvents();
            tick.stop();
            stalls.push_back(stallNs * 1e-6);
            works.push_back(workNs * 1e-6);
            view->destroyWindow();
            view = nullptr;
            getDelayedOperations().processQueue();
        }
        const double stallMax = *std::max_element(stalls.begin(), stalls.end());
        const double ratio = median(completes) / median(plains);
        std::printf("%12llu %10.1f %10.1f %10.1f %11.2f %11.2f %7.2f %10.2f %10.2f %7.2f %6.1f %10.2f\n",
                    (unsigned long long)n, median(stalls), stallMax, median(works), median(completes),
                    median(plains), ratio,
                    median(viewCpus), median(plainCpus), median(viewCpus) / median(plainCpus), loadAverage(),
                    median(adapters));
        std::fflush(stdout);
        ok = ok && median(stalls) < 50 && ratio <= 1.2;
        {
            AllocMain lock(ctx.get());
            scan->remove();
        }
        getDelayedOperations().processQueue();
    }
    std::printf("targets (median stall < 50 ms, complete <= 1.2 x plain build): %s\n", ok ? "met" : "NOT met");
    theApp().closeDocuments();
    app.reset();
    return 0;
}
