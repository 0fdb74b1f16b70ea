// The search behind the 3-D polygon and brush selections over a synthetic
// scan (default 50 million points), next to a plain pass that projects the
// same points with the same threads and the same kernel and counts those in
// front of the camera (and, as a second figure, on to window pixels with the
// division the search does). Prints the medians of five rounds and their
// ratio (target: at most 1.5), wall clock and, steadier on a busy machine,
// processor time of all threads; and what the calling thread is held for:
// the snapshot of the graph taken on the user-interface thread before the
// search goes to its worker, and making the scan's selection from the found
// bits once it is back (target: under 50 ms).
#include <zy3d/Camera.h>
#include <zy3d/PointCloud.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/ParallelTasks.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/Select3dHandlers.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/storage/ScanDataInterf.h>

#include <QPointF>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace Z3 = Zy3dv4m8p0i23502t0;
namespace Zy = Zyv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time of the whole process (all its threads).
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The projection alone, shared out as the search shares its points: counts
// the points in front of the camera. `toWindow` takes them on to window
// pixels as the search does (with its division); without it the pass stops
// in clip space.
uint64_t plainPass(const Z3::ProjectionSnapshot &snap, bool toWindow)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr uint64_t kRun = uint64_t(1) << 18;
    uint64_t total = 0;
    for (const auto &set : snap.sets) {
        const Z3::Point3dC *pts = set.cloud->points().data();
        const uint64_t n = set.cloud->size();
        const Z3::WindowProjection project(set.toClip, snap.width, snap.height);
        const Eigen::Matrix4f &m = project.m;
        std::atomic<uint64_t> count{0};
        Z3::TaskPool::shared().run(int64_t((n + kRun - 1) / kRun), threads, [&](int64_t r, unsigned) {
            uint64_t c = 0;
            const uint64_t last = std::min(n, uint64_t(r + 1) * kRun);
            for (uint64_t i = uint64_t(r) * kRun; i < last; ++i) {
                const Z3::Point3dC &p = pts[i];
                if (toWindow) {
                    double x, y;
                    c += project(p, x, y) && x >= 0 && y >= 0 && x < project.w && y < project.h;
                    continue;
                }
                const float w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
                const float z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
                const float x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
                const float y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
                c += w > 0 && z >= -w && x < w && y < w;
            }
            count += c;
        });
        total += count.load();
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50000000ull;
    const uint32_t rows = 5000, cols = uint32_t((points + rows - 1) / rows);
    std::printf("building a scan of %u x %u points...\n", cols, rows);
    Z3::PointSource source;
    source.size = uint64_t(cols) * rows;
    source.read = [rows](uint64_t first, uint32_t count, Z3::Point3dC *out, uint32_t *index) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t cell = first + k;
            const float c = float(cell / rows), r = float(cell % rows);
            out[k] = {c * 0.01f, r * 0.01f, 0.001f * float((cell * 2654435761u) % 1000), 0xffffffffu};
            if (index)
                index[k] = uint32_t(cell);
        }
        return count;
    };
    auto cloud = Z3::PointCloud::buildFrom(source);
    auto root = Z3::_3Root::create();
    auto node = Z3::_3PointSet::create(cloud);
    root->addChild(node);
    auto cam = root->getCamera();
    cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    cam->setAspect(1600.0 / 1000.0);
    cam->fitToBox(cloud->bounds());
    const int w = 1600, h = 1000;

    const auto t0 = Clock::now();
    const Z3::ProjectionSnapshot snap = Z3::snapshotForSelection(*root, w, h);
    const double snapshotMs = ms(Clock::now() - t0);
    // The same view zoomed in eight times on the scan's middle: most nodes
    // lie beside the window.
    const Z3::Vec3d middle = cloud->bounds().center();
    cam->setCamPos(middle + (cam->getCamPos() - middle) / 8.0);
    const Z3::ProjectionSnapshot zoomed = Z3::snapshotForSelection(*root, w, h);

    const std::vector<QPointF> polygon = {{w * 0.1, h * 0.2}, {w * 0.8, h * 0.1}, {w * 0.9, h * 0.7},
                                          {w * 0.5, h * 0.95}, {w * 0.15, h * 0.6}};
    std::vector<QPointF> path;
    for (int i = 0; i <= 200; ++i)
        path.push_back(QPointF(w * (0.1 + 0.8 * i / 200.0), h * (0.5 + 0.3 * std::sin(i / 20.0))));
    const Z3::WindowRegion inPolygon = [&](double x, double y) { return Z3::insidePolygon(polygon, x, y); };
    const Z3::BrushRegion brushRegion(path, Z3::SelectBrush3dHandler::kRadius);
    const Z3::WindowRegion underBrush = [&](double x, double y) { return brushRegion.inside(x, y); };
    const Z3::WindowBoxTest polygonTiles = [&](const QRectF &box) { return Z3::polygonBoxTest(polygon, box); };
    const Z3::WindowBoxTest brushTiles = [&](const QRectF &box) { return brushRegion.boxTest(box); };

    std::vector<double> plain, plainWindow, poly, brush, zoom, uiSelect;
    std::vector<double> plainCpu, plainWindowCpu, polyCpu, brushCpu, zoomCpu;
    uint64_t polyCount = 0, brushCount = 0, zoomCount = 0, inFront = 0, inWindow = 0;
    for (int round = 0; round < 5; ++round) {
        auto a = Clock::now();
        double c = cpuMs();
        inFront = plainPass(snap, false);
        plain.push_back(ms(Clock::now() - a));
        plainCpu.push_back(cpuMs() - c);
        a = Clock::now();
        c = cpuMs();
        inWindow = plainPass(snap, true);
        plainWindow.push_back(ms(Clock::now() - a));
        plainWindowCpu.push_back(cpuMs() - c);
        a = Clock::now();
        c = cpuMs();
        std::vector<Z3::FoundCells> found = Z3::pointsInWindowRegion(snap, inPolygon, polygonTiles);
        poly.push_back(ms(Clock::now() - a));
        polyCpu.push_back(cpuMs() - c);
        polyCount = found.front().count;
        // What the user-interface thread does with the result: the scan's
        // selection takes the bits over and is asked for its extent.
        a = Clock::now();
        Zy::SmartPtr<Zy::CellSetSelection> selection(new Zy::CellSetSelection(
            static_cast<Zy::ScanDataInterf *>(nullptr), int(cols), int(rows), std::move(found.front().bits)));
        selection->extentIn(int(cols), int(rows));
        uiSelect.push_back(ms(Clock::now() - a));
        a = Clock::now();
        c = cpuMs();
        brushCount = Z3::pointsInWindowRegion(snap, underBrush, brushTiles).front().count;
        brush.push_back(ms(Clock::now() - a));
        brushCpu.push_back(cpuMs() - c);
        a = Clock::now();
        c = cpuMs();
        zoomCount = Z3::pointsInWindowRegion(zoomed, inPolygon, polygonTiles).front().count;
        zoom.push_back(ms(Clock::now() - a));
        zoomCpu.push_back(cpuMs() - c);
    }
    std::printf("points %llu (in front %llu, in the window %llu)\n", (unsigned long long)cloud->size(),
                (unsigned long long)inFront, (unsigned long long)inWindow);
    std::printf("user-interface thread: snapshot %.3f ms, selection from the polygon's cells %.3f ms (target < 50)\n",
                snapshotMs, median(uiSelect));
    std::printf("plain projection %.1f ms (on to window pixels %.1f ms)\n", median(plain), median(plainWindow));
    std::printf("polygon (%llu selected) %.1f ms, ratio %.2f (target <= 1.5; %.2f to the window pass)\n",
                (unsigned long long)polyCount, median(poly), median(poly) / median(plain),
                median(poly) / median(plainWindow));
    std::printf("brush   (%llu selected) %.1f ms, ratio %.2f (target <= 1.5; %.2f to the window pass)\n",
                (unsigned long long)brushCount, median(brush), median(brush) / median(plain),
                median(brush) / median(plainWindow));
    std::printf("polygon zoomed in 8x (%llu selected) %.1f ms, ratio %.2f (target <= 1.5)\n",
                (unsigned long long)zoomCount, median(zoom), median(zoom) / median(plain));
    // On a busy machine the threads wait for cores: the processor time of
    // all threads is the steadier figure.
    std::printf("processor time of all threads: plain %.1f ms (window %.1f), polygon %.1f ms (ratio %.2f), "
                "brush %.1f ms (ratio %.2f), zoomed polygon %.1f ms (ratio %.2f)\n",
                median(plainCpu), median(plainWindowCpu), median(polyCpu), median(polyCpu) / median(plainCpu),
                median(brushCpu), median(brushCpu) / median(plainCpu), median(zoomCpu),
                median(zoomCpu) / median(plainCpu));
    return 0;
}
