// The jump filter over a scan of 80 million points (or as many as asked)
// next to, in the same run, a plain pass that reads the same distances
// (each column's distances converted once, each point compared with one
// neighbour). Prints both times and their ratio (the target: at most 2),
// then shows that a cancelled run stops within its first columns.
//   bench_view2d_filters [million points] [rounds]
#include <zylib/algo/FilterJumps.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;

namespace {
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
}

int main(int argc, char **argv)
{
    const double million = argc > 1 ? std::atof(argv[1]) : 80.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int rows = 8000;
    const int cols = std::max(2, int(million * 1e6 / rows));
    std::printf("scan %d x %d = %.1f million points\n", cols, rows, double(cols) * rows / 1e6);

    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    auto *points = new Zy::PointSet;
    points->allocate(std::uint32_t(cols), std::uint32_t(rows), Zy::FieldDistance, false);
    for (int c = 0; c < cols; ++c) {
        std::int32_t *d = points->distance(std::uint32_t(c));
        for (int r = 0; r < rows; ++r) // boxes in front of a wall, a few holes
            d[r] = (c + r) % 97 == 0 ? 0 : ((c / 50 + r / 50) % 7 == 0 ? 3000 : 8000 + r % 13);
    }
    points->validateData(true);
    data->setPointSet(points);

    double bestPlain = 1e30, bestFilter = 1e30;
    long long plainCount = 0;
    std::size_t marked = 0;
    std::vector<float> prev(static_cast<std::size_t>(rows), 0.0f), cur(static_cast<std::size_t>(rows), 0.0f);
    for (int round = 0; round < rounds; ++round) {
        auto t = Clock::now();
        long long n = 0;
        for (int c = 0; c < cols; ++c) {
            const std::int32_t *d = points->distance(std::uint32_t(c));
            for (int r = 0; r < rows; ++r)
                cur[std::size_t(r)] = d[r] > 0 ? float(d[r]) : 0.0f;
            for (int r = 0; r < rows; ++r)
                n += cur[std::size_t(r)] > prev[std::size_t(r)];
            prev.swap(cur);
        }
        bestPlain = std::min(bestPlain, since(t));
        plainCount = n;

        t = Clock::now();
        Zy::FilterJumps filter;
        Zy::SmartPtr<Zy::CellSetSelection> result = filter.run(*points, data.get(), nullptr);
        bestFilter = std::min(bestFilter, since(t));
        marked = result ? result->count() : 0;
    }
    std::printf("plain pass:  %8.3f s (%lld)\n", bestPlain, plainCount);
    std::printf("jump filter: %8.3f s (%zu points marked)\n", bestFilter, marked);
    const double ratio = bestFilter / bestPlain;
    std::printf("ratio %.2f (target <= 2): %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met");

    // Cancelled at once: it stops after its first block of columns.
    int asked = 0;
    const auto t = Clock::now();
    Zy::FilterJumps filter;
    const bool cancelled = !filter.run(*points, data.get(), nullptr, [&](int, int) { return ++asked < 1; });
    std::printf("cancelled run: %s after %.4f s\n", cancelled ? "stopped" : "NOT stopped", since(t));
    return ratio <= 2.0 && cancelled ? 0 : 1;
}
