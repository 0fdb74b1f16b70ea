// A polygon selection covering half of a scan of 80 million points (or as
// many as asked): the polygon is built, validated (its selected cells read
// column by column, as the points are stored: a point?) and its overlay
// repainted over the whole picture at 100 % window by window; next to it,
// in the same run, the plain pass: the same cells read and the same windows
// repainted without a selection. Prints both times and their ratio (the
// target: at most 2).
//   bench_view2d_tools [million points] [rounds]
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/View2dGeometry.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Zy = Zyv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Every window of `client` over the picture at 100 %, painted.
void repaintAll(const Zy::ScanPicture &picture, QSize client, QImage &target)
{
    Zy::View2dGeometry g;
    g.setImageSize(QSize(picture.columns(), picture.rows()));
    g.setClientSize(client);
    g.setZoom(1.0);
    QPainter painter(&target);
    for (int y = 0; y < picture.rows(); y += client.height())
        for (int x = 0; x < picture.columns(); x += client.width()) {
            g.scrollTo(QPoint(x, y));
            picture.draw(painter, g, QRect(QPoint(0, 0), client));
        }
}

} // namespace

int main(int argc, char **argv)
{
    const double million = argc > 1 ? std::atof(argv[1]) : 80.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int rows = 8000;
    const int cols = std::max(1, int(million * 1e6 / rows));
    std::printf("scan %d x %d = %.1f million points\n", cols, rows, double(cols) * rows / 1e6);

    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    auto *points = new Zy::PointSet;
    points->allocate(std::uint32_t(cols), std::uint32_t(rows), Zy::FieldDistance, false);
    for (int c = 0; c < cols; ++c) {
        std::int32_t *d = points->distance(std::uint32_t(c));
        for (int r = 0; r < rows; ++r)
            d[r] = (c + r) % 97 == 0 ? 0 : 1000 + r; // a few cells without a point
    }
    points->validateData(true);
    data->setPointSet(points);
    Zy::SmartPtr<Zy::ScanPicture> picture(new Zy::ScanPicture(cols, rows));
    const QSize client(1920, 1080);
    QImage target(client, QImage::Format_ARGB32_Premultiplied);

    // A diamond through the middles of the sides: half the cells.
    const Zy::Point2dSet diamond = {{std::uint16_t(cols / 2), 0},
                                    {std::uint16_t(cols - 1), std::uint16_t(rows / 2)},
                                    {std::uint16_t(cols / 2), std::uint16_t(rows - 1)},
                                    {0, std::uint16_t(rows / 2)}};
    double bestPlain = 1e30, bestPoly = 1e30;
    long long plainCount = 0, polyCount = 0;
    for (int round = 0; round < rounds; ++round) {
        // plain: every cell read, every window repainted
        auto t = Clock::now();
        long long n = 0;
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                n += points->isPoint(c, r);
        repaintAll(*picture, client, target);
        bestPlain = std::min(bestPlain, since(t));
        plainCount = n;

        // the polygon: built, validated, its overlay repainted
        t = Clock::now();
        Zy::SmartPtr<Zy::PolySelection> poly(new Zy::PolySelection(data.get()));
        poly->setPolygon(diamond, true);
        poly->selectionDataChanged();
        const double built = since(t);
        n = 0;
        const Zy::SelectedColumns selected = poly->selectedColumns(cols, rows);
        for (int c = selected.firstColumn(); c <= selected.lastColumn(); ++c)
            for (const auto &[first, last] : selected.ranges(c))
                for (int r = first; r <= last; ++r)
                    n += points->isPoint(c, r);
        const double validated = since(t);
        picture->addSelection(poly);
        repaintAll(*picture, client, target);
        const double total = since(t);
        // Once more with the overlay's mask kept: what the mask's building
        // costs of the repaint above (not counted).
        const auto again = Clock::now();
        repaintAll(*picture, client, target);
        const double kept = since(again);
        picture->removeSelection(poly.get());
        std::printf("  round %d: build %.3f s, validate %.3f s, overlay repaint %.3f s (mask kept: %.3f s)\n",
                    round, built, validated - built, total - validated, kept);
        bestPoly = std::min(bestPoly, total);
        polyCount = n;
    }
    std::printf("plain pass:        %8.3f s (%lld points)\n", bestPlain, plainCount);
    std::printf("polygon selection: %8.3f s (%lld points selected, %.1f %%)\n", bestPoly, polyCount,
                100.0 * double(polyCount) / std::max(1LL, plainCount));
    const double ratio = bestPoly / bestPlain;
    std::printf("ratio %.2f (target <= 2): %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met");
    return ratio <= 2.0 ? 0 : 1;
}
