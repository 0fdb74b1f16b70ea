// Targets: painting a scan's picture again (AutoContrastBitmapPainter, as the
// scan view's paintScanImage does for a contrast level below 4 M cells) takes at most 1.2
// times a plain pass that reads the same reflectances and writes one byte a
// pixel, on every core, both into memory they had; painting after the points
// changed and a first picture (new memory) are reported beside it; a window repaint at 1920 x 1080
// after a scroll grows at most 1.2 times from 10 to 80 million points, at
// 400, 100 and 5 %, with and without a selection shown over the picture.
//   bench_view2d [--busy] [millions ...]
// --busy runs eight busy processes at normal priority for the whole run, as a
// machine shared with builds is.
#include "../BusyLoops.h"

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/View2dGeometry.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

using namespace Zyv4m8p0i23502t0;

namespace {

using Clock = std::chrono::steady_clock;

double cpuMsNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The best wall and processor (all threads) times of two passes, run in
// turns so that the load of a shared machine falls on both alike.
struct Pair {
    double wall[2] = {1e300, 1e300}, cpu[2] = {1e300, 1e300};
};
template <typename A, typename B>
Pair bestOfTurns(int runs, A a, B b)
{
    Pair best;
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < 2; ++k) {
            const double c0 = cpuMsNow();
            const auto t0 = Clock::now();
            k ? b() : a();
            best.wall[k] = std::min(best.wall[k], std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            best.cpu[k] = std::min(best.cpu[k], cpuMsNow() - c0);
        }
    return best;
}

constexpr int Rows = 1000;

PointSet *makeScan(int millions)
{
    const int cols = millions * 1000000 / Rows;
    auto *set = new PointSet;
    set->allocate(std::uint32_t(cols), Rows, FieldDistance | FieldIntensity);
    for (int c = 0; c < cols; ++c) {
        std::int32_t *d = set->distance(std::uint32_t(c));
        std::uint16_t *v = set->intensity(std::uint32_t(c));
        for (int r = 0; r < Rows; ++r) {
            // one cell in 50 without a measurement
            d[r] = (c * 7 + r * 3) % 50 ? 5000 + r % 17 : 0;
            v[r] = std::uint16_t((c * 131 + r * 71) & 0xffff);
        }
    }
    set->validateData(true);
    return set;
}

// What a picture pass cannot do without: read each reflectance, write a byte
// a pixel into a new picture (as paintScanImage makes one), on every core.
void plainPass(const PointSet &set, std::unique_ptr<std::uint8_t[]> &picture, bool fresh)
{
    const int cols = set.sizeCols(), rows = set.sizeRows();
    if (fresh || !picture)
        picture.reset(new std::uint8_t[std::size_t(cols) * std::size_t(rows)]);
    std::uint8_t *out = picture.get();
    const int n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (int k = 0; k < n; ++k)
        workers.emplace_back([&, k] {
            const int c0 = int(std::int64_t(cols) * k / n), c1 = int(std::int64_t(cols) * (k + 1) / n);
            for (int c = c0; c < c1; ++c) {
                const std::uint16_t *v = set.intensity(std::uint32_t(c));
                const std::int32_t *d = set.distance(std::uint32_t(c));
                for (int r = 0; r < rows; ++r)
                    out[std::size_t(r) * std::size_t(cols) + std::size_t(c)] = d[r] > 0 ? std::uint8_t(v[r] >> 8) : 0;
            }
        });
    for (std::thread &t : workers)
        t.join();
}

// A window of 1920 x 1080 showing a picture at a zoom, scrolled about the
// middle as a user would: each frame scrolls and draws the window, the
// picture and the background around it, as the view paints.
struct Window {
    Window(const ScanPicture &picture, int percent) : picture(picture), image(1920, 1080, QImage::Format_RGB32)
    {
        geo.setImageSize(QSize(picture.columns(), picture.rows()));
        geo.setClientSize(image.size());
        geo.setZoomPercent(percent);
        start = geo.maxScroll() / 2;
    }
    // One repaint, its time in ms.
    double frame(int i)
    {
        const auto t0 = Clock::now();
        geo.scrollTo(start + QPoint(37 * (i % 7) - 100, 11 * (i % 5) - 20));
        QPainter p(&image);
        picture.draw(p, geo, image.rect(), Qt::black);
        p.end();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    const ScanPicture &picture;
    View2dGeometry geo;
    QImage image;
    QPoint start;
};

// The median repaint of each picture at `percent`. The pictures take turns,
// a few frames each, so that the load of a shared machine falls on all
// alike.
std::vector<double> repaintsInTurns(const std::vector<const ScanPicture *> &pictures, int percent, int rounds,
                                    int framesPerTurn)
{
    std::vector<Window> windows;
    for (const ScanPicture *p : pictures)
        windows.emplace_back(*p, percent);
    // one repaint first: caches and pages warm
    for (Window &w : windows)
        w.frame(0);
    std::vector<std::vector<double>> times(windows.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < windows.size(); ++k)
            for (int i = 0; i < framesPerTurn; ++i)
                times[k].push_back(windows[k].frame(r * framesPerTurn + i));
    std::vector<double> medians;
    for (std::vector<double> &t : times) {
        std::nth_element(t.begin(), t.begin() + std::ptrdiff_t(t.size() / 2), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<int> sizes;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0)
            busy = true;
        else
            sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty())
        sizes = {10, 40, 80};
    bench::BusyLoops loops(busy ? 8u : 0u);
    std::printf("mode: %s\n", busy ? "beside 8 busy processes" : "as the machine is");
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("load average before: %.2f %.2f %.2f, %u cores\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());

    const int percents[] = {400, 100, 5};
    struct Row {
        int millions;
        double first, firstPlain, paint, plain, paintCpu, plainCpu, paintChanged, plainChanged;
        double repaint[3][2]; // percent x (without, with selection)
        double selectionShown; // the first repaint after the selection came
        // the pictures, without and with a selection (sharing the pixels),
        // repainted at the end
        SmartPtr<ScanPicture> picture, selected;
        SmartPtr<ScanDataInterf> data;
    };
    std::vector<Row> rows;
    for (int m : sizes) {
        Row row{};
        row.millions = m;
        SmartPtr<PointSet> set(makeScan(m));
        // A first picture: new memory for both.
        QImage image;
        std::unique_ptr<std::uint8_t[]> bytes;
        const Pair first = bestOfTurns(
            2, [&] { image = AutoContrastBitmapPainter::paintImage(*set, 0); }, [&] { plainPass(*set, bytes, true); });
        row.first = first.wall[0];
        row.firstPlain = first.wall[1];
        SmartPtr<ScanPicture> picture(new ScanPicture(0, 0));
        picture->setImage(image);
        image = QImage();
        // Painting again (contrast levels, view settings): both in their memory.
        int level = 0;
        const Pair again = bestOfTurns(
            11, [&] { AutoContrastBitmapPainter::paintBitmap(*picture, *set, ++level % 7); },
            [&] { plainPass(*set, bytes, false); });
        row.paint = again.wall[0];
        row.plain = again.wall[1];
        row.paintCpu = again.cpu[0];
        row.plainCpu = again.cpu[1];
        // After the points changed (a writable accessor counts as a change)
        // the histogram is counted again: two passes.
        const Pair changed = bestOfTurns(
            3,
            [&] {
                set->intensity(0);
                AutoContrastBitmapPainter::paintBitmap(*picture, *set, ++level % 7);
            },
            [&] { plainPass(*set, bytes, false); });
        row.paintChanged = changed.wall[0];
        row.plainChanged = changed.wall[1];
        bytes.reset();
        // a selection over the middle of the scan, as the rectangle tool makes
        const int cols = set->sizeCols();
        row.data = new ScanDataInterf;
        row.data->setPointSet(set.get());
        row.picture = picture;
        row.selected = new ScanPicture(0, 0);
        row.selected->setImage(picture->snapshot());
        row.selected->addSelection(SmartPtr<PtSelectionBase>(
            new RectSelection(row.data.get(), cols / 4, Rows / 4, cols * 3 / 4, Rows * 3 / 4)));
        {
            Window w(*row.selected, percents[0]);
            row.selectionShown = w.frame(0);
        }
        std::printf("%3d M points (%d x %d): paintScanImage %8.1f ms, plain pass %8.1f ms, ratio %.2f (target <= 1.2)\n",
                    m, cols, Rows, row.paint, row.plain, row.paint / row.plain);
        std::printf("    processor time of all threads: paintScanImage %8.1f ms, plain pass %8.1f ms, ratio %.2f\n",
                    row.paintCpu, row.plainCpu, row.paintCpu / row.plainCpu);
        std::printf("    painted again after the points changed: %8.1f ms, plain pass %8.1f ms, ratio %.2f\n",
                    row.paintChanged, row.plainChanged, row.paintChanged / row.plainChanged);
        std::printf("    a first picture (new memory): %8.1f ms, plain pass %8.1f ms, ratio %.2f\n",
                    row.first, row.firstPlain, row.first / row.firstPlain);
        std::printf("    the first repaint after the selection came (its cells worked out): %6.2f ms\n",
                    row.selectionShown);
        std::fflush(stdout);
        rows.push_back(std::move(row));
    }
    // Repaints of all sizes in turns (41 rounds of 7 frames each).
    for (int p = 0; p < 3; ++p)
        for (int s = 0; s < 2; ++s) {
            std::vector<const ScanPicture *> pictures;
            for (const Row &row : rows)
                pictures.push_back(s ? row.selected.get() : row.picture.get());
            const std::vector<double> ms = repaintsInTurns(pictures, percents[p], 41, 7);
            for (std::size_t k = 0; k < rows.size(); ++k)
                rows[k].repaint[p][s] = ms[k];
        }
    for (const Row &row : rows)
        for (int p = 0; p < 3; ++p)
            std::printf("%3d M: repaint 1920x1080 at %3d %%: %6.3f ms, with a selection %6.3f ms\n", row.millions,
                        percents[p], row.repaint[p][0], row.repaint[p][1]);
    if (rows.size() >= 2) {
        const Row &a = rows.front(), &b = rows.back();
        for (int p = 0; p < 3; ++p)
            for (int s = 0; s < 2; ++s)
                std::printf("repaint growth %d M -> %d M at %3d %%%s: %.2f (target <= 1.2)\n", a.millions, b.millions,
                            percents[p], s ? " with a selection" : "", b.repaint[p][s] / a.repaint[p][s]);
    }
    if (getloadavg(load, 3) > 0)
        std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
