// Renders synthetic scenes of 1, 10 and 100 million points with the default
// point budget and prints frame times next to the raw rate of drawing one
// plain buffer of the budget's size in the same GL context.
//   bench_render [points...] [--size WxH]
#include "SyntheticScene.h"

#include <zy3d/OglViewer.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Zy3dv4m8p0i23502t0;

namespace {

// Takes its samples by value, so sorting leaves the caller's list in order. With an even count it
// picks the upper of the two middle values: {1, 2, 3, 4} gives index 2, so 3. No samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Filled in stages: generation and build times when the scene is made, firstMs in the first round,
// and the medians after the last round. Fields ending in S are seconds, those ending in Ms
// milliseconds.
struct Row {
    uint64_t points = 0;
    double genS = 0, buildS = 0, firstMs = 0;
    double frameMs = 0, drawMs = 0, movingMs = 0;
    uint64_t drawn = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::vector<uint64_t> sizes;
    int W = 1280, H = 800;
    // An argument other than --size with its value is read as a point count, and the scenes keep
    // the order given, which the growth figure at the end relies on.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &W, &H);
        else
            sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes.empty())
        sizes = {1000000, 10000000, 100000000};

    QString why;
    if (!OglViewer::isOpenGLAvailable(&why)) {
        std::fprintf(stderr, "no OpenGL: %s\n", qPrintable(why));
        return 2;
    }
    OglViewer viewer;
    if (viewer.init() != OglViewer::InitOk) {
        std::fprintf(stderr, "viewer: %s\n", qPrintable(viewer.initError()));
        return 2;
    }
    viewer.setAnimationTime(0);
    viewer.enableOffscreenRendering(W, H);
    // Serves twice: as the size of the raw reference buffer, and at the end to pick out the scenes
    // that fit in it whole.
    const uint64_t budget = viewer.getPointBudget();
    std::printf("Zy3d render benchmark: %dx%d, point budget %llu\n", W, H, (unsigned long long)budget);

    // The image is discarded; only the wait for a finished frame matters. The limit is 600000 ms,
    // ten minutes, and running out ends the program with status 3.
    auto grab = [&] {
        QImage img;
        if (!viewer.grabFrame(img, 600000)) {
            std::fprintf(stderr, "frame timed out\n");
            std::exit(3);
        }
    };
    // Waits for the renderer to go idle before taking the history, so the frames a change sets off
    // are in it.
    auto settle = [&] {
        if (!viewer.waitForRenderSleep(true, 600000)) {
            std::fprintf(stderr, "render did not settle\n");
            std::exit(3);
        }
        return viewer.takeFrameHistory();
    };
    const Vec3d viewDir(-1, 1, -0.8);

    // All scenes stay in memory; the measurements take turns between them in
    // rounds, so that the load of a shared machine falls on all alike.
    struct Scene {
        Row r;
        std::shared_ptr<_3PointSet> ps;
        std::vector<double> frame, draw, moving;
    };
    std::vector<Scene> scenes;

    // The raw rate: the budget's worth of the same kind of scene as one plain
    // buffer, one draw call, same camera and size. In octree order (the order
    // the renderer keeps points in) and in generation order.
    std::vector<double> raws, rawInputs;
    // Works on two copies of one generated scene, because the octree build consumes its array
    // while the generation order is still needed. The scenes are hidden first so that they do not
    // add to the raw draw, and show() makes them visible again.
    auto measureRaw = [&] {
        const PointArray scene = CloudViewer::makeSyntheticScene(budget);
        auto input = std::make_shared<std::vector<Point3dC>>(scene.begin(), scene.end());
        auto cloud = PointCloud::buildInPlace(PointArray(scene));
        auto ordered = std::make_shared<std::vector<Point3dC>>(cloud->points().begin(), cloud->points().end());
        {
            AllocPlova lock(&viewer, AllocPlova::WriteContext);
            for (Scene &o : scenes)
                o.ps->setVisible(false);
            auto cam = viewer.getCamera();
            cam->setCamDir(viewDir, Vec3d(0, 0, 1));
            cam->fitToBox(cloud->bounds());
        }
        raws.push_back(viewer.measureRawDrawMs(ordered, 5));
        rawInputs.push_back(viewer.measureRawDrawMs(input, 5));
    };
    // One sample before any scene exists and one after each of the 5 rounds make 6, so the median
    // is the fourth smallest.
    measureRaw();

    for (uint64_t n : sizes) {
        Scene sc;
        sc.r.points = n;
        QElapsedTimer t;
        t.start();
        auto pts = CloudViewer::makeSyntheticScene(n);
        sc.r.genS = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        sc.ps = _3PointSet::create(PointCloud::buildInPlace(std::move(pts)));
        sc.r.buildS = double(t.nsecsElapsed()) / 1e9;
        // Hidden before it joins the viewer's root, so it is not drawn until show() selects it.
        sc.ps->setVisible(false);
        {
            AllocPlova lock(&viewer, AllocPlova::WriteContext);
            viewer.getRoot()->addChild(sc.ps);
        }
        std::printf("  %llu points: generated in %.1f s, octree in %.1f s\n", (unsigned long long)n, sc.r.genS,
                    sc.r.buildS);
        std::fflush(stdout);
        scenes.push_back(std::move(sc));
    }
    // Compares addresses, so it must be given an element of scenes itself; a copy would match
    // nothing and leave every scene hidden.
    auto show = [&](Scene &sc) {
        AllocPlova lock(&viewer, AllocPlova::WriteContext);
        for (Scene &o : scenes)
            o.ps->setVisible(&o == &sc);
        auto cam = viewer.getCamera();
        cam->setCamDir(viewDir, Vec3d(0, 0, 1));
        cam->fitToBox(sc.ps->getBBox());
    };
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        for (Scene &sc : scenes) {
            show(sc);
            QElapsedTimer t;
            t.start();
            grab(); // complete frame, uploads included
            // Only the first round shows the scene for the first time; later rounds would time a
            // repeat.
            if (round == 0)
                sc.r.firstMs = double(t.nsecsElapsed()) / 1e6;
            // This history is dropped on purpose: frames from switching scenes and first uploads
            // do not belong in the steady samples.
            settle();
            for (int k = 0; k < 3; ++k) {
                viewer.requestDrawReset();
                for (const FrameStats &s : settle()) {
                    // Frames not marked full are skipped, so both medians rest on the same frames;
                    // drawn keeps the count of the last one.
                    if (s.full) {
                        sc.frame.push_back(s.frameMs);
                        sc.draw.push_back(s.drawMs);
                        sc.r.drawn = s.drawn;
                    }
                }
            }
            if (round == rounds - 1) {
                // A slowly orbiting camera: each move chooses nodes anew and
                // uploads what is missing; the first frame after a move is
                // what the user sees while dragging.
                for (int k = 0; k < 12; ++k) {
                    {
                        // The lock's block ends before settle() waits, so the write lock is not
                        // held while frames are rendered.
                        AllocPlova lock(&viewer, AllocPlova::WriteContext);
                        viewer.getCamera()->rotateCenter(0, 3, true);
                    }
                    auto h = settle();
                    if (!h.empty())
                        sc.moving.push_back(h.front().frameMs);
                }
            }
        }
        measureRaw(); // in every round too
    }
    const double rawMs = median(raws), rawInputMs = median(rawInputs);
    std::vector<Row> rows;
    for (Scene &sc : scenes) {
        sc.r.frameMs = median(sc.frame);
        sc.r.drawMs = median(sc.draw);
        sc.r.movingMs = median(sc.moving);
        rows.push_back(sc.r);
    }
    // Points per millisecond divided by 1000 are millions per second: 1,000,000 points in 2 ms
    // give 500.
    const double rawRate = double(budget) / rawMs / 1e3; // Mpts/s
    std::printf("\nraw draw of one plain buffer of %llu points: %.2f ms (%.1f Mpts/s); in generation order %.2f ms\n\n",
                (unsigned long long)budget, rawMs, rawRate, rawInputMs);
    std::printf("%12s %10s %12s %12s %10s %12s %12s %10s\n", "scene", "drawn", "first ms", "frame ms", "draw ms",
                "Mpts/s", "vs raw", "moving ms");
    for (const Row &r : rows) {
        // Uses the points actually drawn, not the scene's size, so a scene larger than the budget
        // still compares fairly with the raw rate.
        const double rate = double(r.drawn) / r.drawMs / 1e3;
        std::printf("%12llu %10llu %12.1f %12.2f %10.2f %12.1f %11.0f%% %10.2f\n", (unsigned long long)r.points,
                    (unsigned long long)r.drawn, r.firstMs, r.frameMs, r.drawMs, rate, 100.0 * rate / rawRate,
                    r.movingMs);
    }
    // Compares the last scene with the first in argument order, so sizes should be given in
    // ascending order for the growth to make sense.
    if (rows.size() >= 2) {
        const double growth = rows.back().frameMs / rows.front().frameMs;
        std::printf("\nframe time %llu -> %llu points: x%.2f (target < 1.5)\n",
                    (unsigned long long)rows.front().points, (unsigned long long)rows.back().points, growth);
    }
    for (const Row &r : rows) {
        if (r.points <= budget) {
            const double rate = double(r.drawn) / r.drawMs / 1e3;
            std::printf("scene within the budget (%llu points): %.0f%% of the raw rate (target >= 80%%)\n",
                        (unsigned long long)r.points, 100.0 * rate / rawRate);
        }
    }
    viewer.shutdown();
    // The targets are only printed and do not affect the exit status; 2 stands for a failed set-up
    // and 3 for a timeout.
    return 0;
}
