// The search behind the 3-D polygon and brush selections over a synthetic
// scan (default 50 million points), next to a plain pass that projects the
// same points with the same threads and only counts those in front of the
// camera. Prints the medians of five rounds and their ratio (target: at
// most 1.5), and the longest the calling thread is held: the snapshot of
// the graph, taken on the user-interface thread before the search goes to
// its worker (target: under 50 ms).
#include <zy3d/Camera.h>
#include <zy3d/PointCloud.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/Select3dHandlers.h>

#include <QPointF>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace Z3 = Zy3dv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts the points in front of the camera: the projection alone.
uint64_t plainPass(const Z3::ProjectionSnapshot &snap)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    uint64_t total = 0;
    for (const auto &set : snap.sets) {
        const auto &pts = set.cloud->points();
        const uint64_t n = pts.size();
        const Eigen::Matrix4f m = set.toClip.cast<float>();
        std::vector<uint64_t> counts(threads, 0);
        std::vector<std::thread> pool;
        for (unsigned part = 0; part < threads; ++part)
            pool.emplace_back([&, part] {
                uint64_t c = 0;
                for (uint64_t i = n * part / threads; i < n * (part + 1) / threads; ++i) {
                    const Z3::Point3dC &p = pts[i];
                    const float w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
                    const float z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
                    const float x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
                    const float y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
                    c += w > 0 && z >= -w && x < w && y < w;
                }
                counts[part] = c;
            });
        for (auto &t : pool)
            t.join();
        for (uint64_t c : counts)
            total += c;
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

    const std::vector<QPointF> polygon = {{w * 0.1, h * 0.2}, {w * 0.8, h * 0.1}, {w * 0.9, h * 0.7},
                                          {w * 0.5, h * 0.95}, {w * 0.15, h * 0.6}};
    std::vector<QPointF> path;
    for (int i = 0; i <= 200; ++i)
        path.push_back(QPointF(w * (0.1 + 0.8 * i / 200.0), h * (0.5 + 0.3 * std::sin(i / 20.0))));
    const Z3::WindowRegion inPolygon = [&](double x, double y) { return Z3::insidePolygon(polygon, x, y); };
    const Z3::WindowRegion underBrush = [&](double x, double y) {
        return Z3::SelectBrush3dHandler::underBrush(path, Z3::SelectBrush3dHandler::kRadius, x, y);
    };
    const Z3::WindowBoxTest polygonTiles = [&](const QRectF &box) { return Z3::polygonBoxTest(polygon, box); };
    const Z3::WindowBoxTest brushTiles = [&](const QRectF &box) {
        return Z3::SelectBrush3dHandler::brushBoxTest(path, Z3::SelectBrush3dHandler::kRadius, box);
    };

    std::vector<double> plain, poly, brush;
    size_t polyCount = 0, brushCount = 0;
    uint64_t inFront = 0;
    for (int round = 0; round < 5; ++round) {
        auto a = Clock::now();
        inFront = plainPass(snap);
        plain.push_back(ms(Clock::now() - a));
        a = Clock::now();
        polyCount = Z3::pointsInWindowRegion(snap, inPolygon, polygonTiles).front().size();
        poly.push_back(ms(Clock::now() - a));
        a = Clock::now();
        brushCount = Z3::pointsInWindowRegion(snap, underBrush, brushTiles).front().size();
        brush.push_back(ms(Clock::now() - a));
    }
    std::printf("points %llu (in front %llu), snapshot on the calling thread %.3f ms (target < 50)\n",
                (unsigned long long)cloud->size(), (unsigned long long)inFront, snapshotMs);
    std::printf("plain projection %.1f ms\n", median(plain));
    std::printf("polygon (%zu selected) %.1f ms, ratio %.2f (target <= 1.5)\n", polyCount, median(poly),
                median(poly) / median(plain));
    std::printf("brush   (%zu selected) %.1f ms, ratio %.2f (target <= 1.5)\n", brushCount, median(brush),
                median(brush) / median(plain));
    return 0;
}
