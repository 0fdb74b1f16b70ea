// The scan picture's painter: which cells count as measured (whole columns
// at once, as single cells do), their colours, and a picture painted again
// in its own memory giving the picture a fresh one would. The picture's
// window drawing: every window pixel shows the cell the mouse addresses
// there, tinted when selected, also after the selections, the colours or
// the columns changed since the last frame.
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/View2dGeometry.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>
#include <map>

#include <gtest/gtest.h>

using namespace Zyv4m8p0i23502t0;

namespace {

// 5 x 4 cells; (c + r) % 3 == 0 has no measurement.
SmartPtr<PointSet> makeSet(unsigned fields)
{
    SmartPtr<PointSet> set(new PointSet);
    set->allocate(5, 4, fields);
    for (int c = 0; c < 5; ++c) {
        set->lineRecord(std::uint32_t(c)).count = std::uint32_t(c % 4); // rows with points, without others
        for (int r = 0; r < 4; ++r) {
            const bool measured = (c + r) % 3 != 0;
            if (float *p = set->xyz(std::uint32_t(c)))
                p[3 * r] = measured ? float(c + 1) : 0.0f;
            if (std::int32_t *d = set->distance(std::uint32_t(c)))
                d[r] = measured ? 1000 * (r + 1) : 0;
            if (std::uint16_t *v = set->intensity(std::uint32_t(c)))
                v[r] = std::uint16_t(1000 * c + 100 * r);
            if (std::uint8_t *rgb = set->color(std::uint32_t(c)))
                rgb[3 * r] = std::uint8_t(10 * c), rgb[3 * r + 1] = std::uint8_t(20 * r), rgb[3 * r + 2] = 7;
        }
    }
    set->validateData(true);
    return set;
}

} // namespace

TEST(ScanPicture, MeasuredRowsOfAColumnAreTheCellsThatArePoints)
{
    for (unsigned fields : {unsigned(FieldXYZ), unsigned(FieldDistance | FieldIntensity), unsigned(FieldIntensity)}) {
        SCOPED_TRACE(fields);
        SmartPtr<PointSet> set = makeSet(fields);
        std::uint8_t rows[4];
        for (int c = -1; c <= 5; ++c) {
            set->measuredRows(c, rows);
            for (int r = 0; r < 4; ++r)
                EXPECT_EQ(rows[r] != 0, set->isPoint(c, r)) << c << "," << r;
            // a part of the column, also reaching past the grid on either side
            for (const auto &[first, count] : {std::pair{1, 2}, {3, 1}, {-2, 4}, {2, 5}, {-3, 9}, {4, 2}, {-5, 3}}) {
                std::uint8_t part[10];
                std::fill(std::begin(part), std::end(part), std::uint8_t(7));
                set->measuredRows(c, first, count, part);
                for (int i = 0; i < count; ++i)
                    EXPECT_EQ(part[i] != 0, set->isPoint(c, first + i)) << c << ": " << first << "+" << i;
                EXPECT_EQ(part[count], 7) << "wrote past the part";
            }
        }
    }
}

TEST(ScanPicture, PaintedAgainInPlaceEqualsAFreshPicture)
{
    for (unsigned fields : {unsigned(FieldXYZ | FieldColor), unsigned(FieldDistance | FieldIntensity)}) {
        SCOPED_TRACE(fields);
        SmartPtr<PointSet> set = makeSet(fields);
        const QImage fresh = AutoContrastBitmapPainter::paintImage(*set, 0);
        ASSERT_EQ(fresh.size(), QSize(5, 4));
        for (int c = 0; c < 5; ++c)
            for (int r = 0; r < 4; ++r) {
                if (!set->isPoint(c, r)) {
                    EXPECT_EQ(fresh.pixel(c, r), qRgb(0, 0, 0)) << c << "," << r;
                } else if (fields & FieldColor) {
                    EXPECT_EQ(fresh.pixel(c, r), qRgb(10 * c, 20 * r, 7)) << c << "," << r;
                }
            }
        // the brightest measured reflectance is white, the darkest black
        if (fields & FieldIntensity) {
            EXPECT_EQ(fresh.pixel(4, 3), qRgb(255, 255, 255));
            EXPECT_EQ(fresh.pixel(0, 1), qRgb(0, 0, 0));
        }
        SmartPtr<ScanPicture> picture(new ScanPicture(0, 0));
        picture->setImage(AutoContrastBitmapPainter::paintImage(*set, 3));
        for (int level = 0; level <= AutoContrastBitmapPainter::MaxContrastLevel; ++level) {
            ASSERT_EQ(AutoContrastBitmapPainter::paintBitmap(*picture, *set, level), 0);
            EXPECT_EQ(picture->snapshot(), AutoContrastBitmapPainter::paintImage(*set, level)) << level;
        }
    }
    SmartPtr<PointSet> empty(new PointSet);
    SmartPtr<ScanPicture> picture(new ScanPicture(2, 2));
    EXPECT_EQ(AutoContrastBitmapPainter::paintBitmap(*picture, *empty, 0), 26);
    EXPECT_EQ(picture->columns(), 2);
}

namespace {

constexpr QRgb Background = 0xFF123456;

// A grid whose size crosses the painter's blocks (64 rows a word, 64
// columns a block): every cell measured but those with (3c + 5r) % 11 == 0.
// Reflectances over the whole range (or, with `span`, in a narrow band of
// that many values); one cell in 11 without a point (distance 0 or below). `xyz` marks the points
// by coordinates instead of distances.
SmartPtr<PointSet> makeGreySet(int cols, int rows, int span = 0x10000, bool xyz = false)
{
    SmartPtr<PointSet> set(new PointSet);
    set->allocate(std::uint32_t(cols), std::uint32_t(rows), (xyz ? FieldXYZ : FieldDistance) | FieldIntensity);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const bool point = (3 * c + 5 * r) % 11;
            if (xyz) {
                float *p = set->xyz(std::uint32_t(c)) + 3 * r;
                p[0] = point ? 1.0f + float(r) : 0.0f, p[1] = 0, p[2] = 0;
            } else {
                // no point: no distance, or a negative one (a failed measurement)
                set->distance(std::uint32_t(c))[r] = point ? 100 + r : (c % 2 ? 0 : -5 - r);
            }
            set->intensity(std::uint32_t(c))[r] =
                std::uint16_t(span >= 0x10000 ? (c * 977 + r * 331) & 0xffff : 1000 + (c * 977 + r * 331) % span);
        }
    set->validateData(true);
    return set;
}

// What was in the window before: the drawing covers all of it, with the
// picture or the background.
constexpr QRgb Stale = 0xFFABCDEF;

QImage drawn(const ScanPicture &picture, const View2dGeometry &geo)
{
    QImage window(geo.clientSize(), QImage::Format_RGB32);
    window.fill(Stale);
    QPainter p(&window);
    picture.draw(p, geo, window.rect(), QColor::fromRgb(Background));
    return window;
}

// The tint as the painter blends it over `under`.
QRgb tinted(QRgb under)
{
    static std::map<QRgb, QRgb> known;
    if (auto it = known.find(under); it != known.end())
        return it->second;
    QImage px(1, 1, QImage::Format_RGB32);
    px.fill(under);
    QPainter p(&px);
    p.fillRect(px.rect(), QColor::fromRgba(ScanPicture::SelectionTint));
    p.end();
    return known[under] = px.pixel(0, 0);
}

// What the window must show: the cell `cellOf` gives each pixel, tinted
// when a selection holds it; the background where no cell is; outside
// `drawnRect` what was there.
QImage expectedWith(const ScanPicture &picture, QSize client, const std::function<QPoint(QPoint)> &cellOf,
                    QRect drawnRect = {})
{
    const QImage image = picture.snapshot();
    const std::vector<SmartPtr<PtSelectionBase>> selections = picture.selections();
    std::vector<GridExtent> extents;
    for (const SmartPtr<PtSelectionBase> &s : selections)
        extents.push_back(s->extentIn(image.width(), image.height()));
    QImage window(client, QImage::Format_RGB32);
    window.fill(Background);
    if (drawnRect.isNull())
        drawnRect = window.rect();
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x) {
            const QPoint cell = cellOf(QPoint(x, y));
            if (!drawnRect.contains(x, y)) {
                window.setPixel(x, y, Stale);
                continue;
            }
            if (!image.rect().contains(cell))
                continue;
            bool selected = false;
            for (std::size_t i = 0; i < selections.size() && !selected; ++i) {
                const GridExtent &e = extents[i];
                selected = !e.isEmpty() && cell.x() >= e.minCol && cell.x() <= e.maxCol && cell.y() >= e.minRow &&
                           cell.y() <= e.maxRow && selections[i]->isInside(cell.x(), cell.y());
            }
            const QRgb under = image.pixel(cell);
            window.setPixel(x, y, selected ? tinted(under) : under);
        }
    return window;
}

// The cell under each pixel's middle (clientToImage, as the mouse addresses it).
QImage expected(const ScanPicture &picture, const View2dGeometry &geo)
{
    return expectedWith(picture, geo.clientSize(), [&](QPoint p) { return geo.clientToImage(p); });
}

// The picture fitted into `target` of a window `client` large, `update` of it drawn.
QImage drawnFitted(const ScanPicture &picture, QSize client, const QRect &target, const QRect &update)
{
    QImage window(client, QImage::Format_RGB32);
    window.fill(Stale);
    QPainter p(&window);
    picture.drawFitted(p, target, update, false, QColor::fromRgb(Background));
    return window;
}

// Fitted: scaled by the target's width over the columns both ways, each
// pixel the cell under its middle (the target's height, rounded, may end a
// part of a cell early: the pixel beyond still shows its cell, as the mouse
// addresses it there).
QImage expectedFitted(const ScanPicture &picture, QSize client, const QRect &target, const QRect &update)
{
    const double f = double(target.width()) / picture.columns();
    auto cellOf = [&](QPoint p) {
        return QPoint(int(std::floor((p.x() + 0.5 - target.left()) / f)),
                      int(std::floor((p.y() + 0.5 - target.top()) / f)));
    };
    return expectedWith(picture, client, cellOf, update);
}

// The first differing pixel, for the failure message.
std::string firstDifference(const QImage &a, const QImage &b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.pixel(x, y)) +
                       " instead of " + std::to_string(b.pixel(x, y));
    return {};
}

} // namespace

TEST(ScanPicture, GreyPictureIsTheContrastStretchOfTheMeasuredReflectances)
{
    // Grids crossing the painter's tiles (64 columns, 1024 rows, turned 16 x
    // 16 at a time) by a part, one with more tiles than cores; reflectances
    // spanning fewer grey levels than 255; points marked by coordinates.
    struct Case {
        QSize grid;
        int span;
        bool xyz;
    };
    for (const Case &k : {Case{QSize(150, 131), 0x10000, false}, Case{QSize(67, 1030), 0x10000, false},
                          Case{QSize(1300, 37), 0x10000, false}, Case{QSize(150, 131), 97, false},
                          Case{QSize(83, 45), 0x10000, true}}) {
        const int cols = k.grid.width(), rows = k.grid.height();
        SmartPtr<PointSet> set = makeGreySet(cols, rows, k.span, k.xyz);
        for (int level : {0, 2, 6}) {
            SCOPED_TRACE(testing::Message() << cols << " x " << rows << ", span " << k.span << (k.xyz ? ", xyz" : "")
                                            << ", level " << level);
            std::vector<std::uint64_t> histogram(65536, 0);
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < rows; ++r)
                    if (set->isPoint(c, r))
                        ++histogram[set->intensity(std::uint32_t(c))[r]];
            std::uint16_t lo, hi;
            AutoContrastBitmapPainter::contrastRange(histogram, level, lo, hi);
            ASSERT_LT(lo, hi);
            const QImage image = AutoContrastBitmapPainter::paintImage(*set, level);
            ASSERT_EQ(image.size(), k.grid);
            EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
            int wrong = 0;
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < rows; ++r) {
                    const int v = set->intensity(std::uint32_t(c))[r];
                    const int g = set->isPoint(c, r) ? std::clamp((v - lo) * 255 / (hi - lo), 0, 255) : 0;
                    wrong += image.pixel(c, r) != qRgb(g, g, g);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(ScanPicture, EveryReflectanceGetsTheGreyOfTheContrastStretch)
{
    // Every one of the 65536 reflectances once (the first 256 columns), and
    // a heavy band of 100 values beside them, so that the stronger levels cut
    // the range down to less than a grey level a value: each value meets
    // wide and narrow stretches, below, inside and above them.
    const int rows = 256, cols = 256 + 768;
    SmartPtr<PointSet> set(new PointSet);
    set->allocate(std::uint32_t(cols), std::uint32_t(rows), FieldDistance | FieldIntensity);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            set->distance(std::uint32_t(c))[r] = c > 256 && (c + r) % 13 == 0 ? 0 : 10;
            set->intensity(std::uint32_t(c))[r] = std::uint16_t(c < 256 ? c * 256 + r : 30000 + (c * 7 + r) % 100);
        }
    set->validateData(true);
    std::vector<std::uint64_t> histogram(65536, 0);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            if (set->isPoint(c, r))
                ++histogram[set->intensity(std::uint32_t(c))[r]];
    for (int level = 0; level <= AutoContrastBitmapPainter::MaxContrastLevel; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::uint16_t lo, hi;
        AutoContrastBitmapPainter::contrastRange(histogram, level, lo, hi);
        ASSERT_LT(lo, hi);
        if (level == AutoContrastBitmapPainter::MaxContrastLevel) {
            EXPECT_LT(hi - lo, 100);
        }
        const QImage image = AutoContrastBitmapPainter::paintImage(*set, level);
        int wrong = 0;
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) {
                const int v = set->intensity(std::uint32_t(c))[r];
                const int g = set->isPoint(c, r) ? std::clamp((v - lo) * 255 / (hi - lo), 0, 255) : 0;
                if (image.constScanLine(r)[c] != g && ++wrong < 5)
                    ADD_FAILURE() << "reflectance " << v << " at " << c << "," << r << ": grey "
                                  << int(image.constScanLine(r)[c]) << " instead of " << g;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ScanPicture, PaintedAgainAfterThePointsChangedEqualsAFreshPicture)
{
    // The picture keeps the histogram it was painted from and paints the
    // next contrast in one pass when the set's is still the same.
    SmartPtr<PointSet> set = makeGreySet(90, 70);
    struct Change {
        const char *what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"nothing", [] {}},
        {"two reflectances swapped (the same histogram)",
         [&] { std::swap(set->intensity(3)[4], set->intensity(50)[60]); }},
        {"a reflectance brighter than all", [&] { set->intensity(7)[8] = 0xffff; }},
        {"a point lost", [&] { set->distance(7)[8] = 0; }},
        {"a column measured anew", [&] {
             for (int r = 0; r < 70; ++r) {
                 set->distance(20)[r] = 50;
                 set->intensity(20)[r] = std::uint16_t(r * 900);
             }
         }},
    };
    SmartPtr<ScanPicture> picture(new ScanPicture(0, 0));
    ASSERT_EQ(AutoContrastBitmapPainter::paintBitmap(*picture, *set, 2), 0);
    for (const Change &change : changes)
        for (int level : {2, 4}) {
            SCOPED_TRACE(testing::Message() << change.what << ", level " << level);
            change.apply();
            ASSERT_EQ(AutoContrastBitmapPainter::paintBitmap(*picture, *set, level), 0);
            EXPECT_TRUE(picture->snapshot() == AutoContrastBitmapPainter::paintImage(*set, level));
        }
}

namespace {

// The pictures the window tests show: 97 x 61 cells, grey (a scan's
// reflectances) or coloured, with or without two selections.
struct TestPictures {
    SmartPtr<PointSet> grey = makeGreySet(97, 61);
    SmartPtr<ScanDataInterf> data{new ScanDataInterf};
    QImage colours{97, 61, QImage::Format_RGB32};
    TestPictures()
    {
        data->setPointSet(grey.get());
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97; ++x)
                colours.setPixel(x, y, qRgb(x * 2, y * 4, (x * y) & 255));
    }
    SmartPtr<ScanPicture> make(bool coloured, bool withSelection) const
    {
        SmartPtr<ScanPicture> picture(new ScanPicture(0, 0));
        picture->setImage(coloured ? colours : AutoContrastBitmapPainter::paintImage(*grey, 1));
        if (withSelection) {
            picture->addSelection(SmartPtr<PtSelectionBase>(new RectSelection(data.get(), 10, 5, 40, 30)));
            picture->addSelection(SmartPtr<PtSelectionBase>(new EllipseSelection(data.get(), 60, 40, 25, 12, 0.4)));
        }
        return picture;
    }
};

} // namespace

TEST(ScanPicture, WindowShowsTheCellUnderEachPixelInEveryTurnAndZoom)
{
    const TestPictures pictures;
    for (bool coloured : {false, true})
        for (bool withSelection : {false, true})
            for (int orientation = 0; orientation < 4; ++orientation)
                for (int percent : {100, 25, 33, 40, 400, 159}) {
                    SCOPED_TRACE(testing::Message() << "colour " << coloured << " selection " << withSelection
                                                    << " turn " << orientation << " at " << percent << " %");
                    const SmartPtr<ScanPicture> picture = pictures.make(coloured, withSelection);
                    View2dGeometry geo;
                    geo.setImageSize(QSize(97, 61));
                    geo.setClientSize(QSize(90, 70));
                    geo.setOrientation(orientation);
                    geo.setZoomPercent(percent);
                    geo.scrollTo(geo.maxScroll() / 3);
                    const QImage got = drawn(*picture, geo), want = expected(*picture, geo);
                    EXPECT_TRUE(got == want) << firstDifference(got, want);
                }
}

// A picture fitted into a window (a recording watched as a whole): every
// pixel shows the cell under its middle at any scale, the selections
// tinted, only inside the update rectangle; the edges of the fitted area
// and of the update take no cell too many or too few.
TEST(ScanPicture, FittedPictureShowsTheCellUnderEachPixel)
{
    const TestPictures pictures;
    const QSize client(120, 90);
    struct Case {
        const char *what;
        QRect target, update;
    };
    const Case cases[] = {
        {"shrunk, whole window", QRect(3, 10, 90, 57), QRect(0, 0, 120, 90)},
        {"shrunk far", QRect(50, 40, 13, 8), QRect(0, 0, 120, 90)},
        {"shrunk, part updated", QRect(3, 10, 90, 57), QRect(20, 15, 31, 40)},
        {"enlarged, odd scale", QRect(-30, -20, 241, 152), QRect(0, 0, 120, 90)},
        {"enlarged, update at its edge", QRect(5, 7, 194, 122), QRect(100, 60, 20, 30)},
        {"the same size", QRect(11, 12, 97, 61), QRect(0, 0, 120, 90)},
    };
    for (bool coloured : {false, true})
        for (bool withSelection : {false, true})
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << ", colour " << coloured << ", selection " << withSelection);
                const SmartPtr<ScanPicture> picture = pictures.make(coloured, withSelection);
                const QImage got = drawnFitted(*picture, client, c.target, c.update);
                const QImage want = expectedFitted(*picture, client, c.target, c.update);
                EXPECT_TRUE(got == want) << firstDifference(got, want);
            }
}

TEST(ScanPicture, WindowFollowsChangesAfterAFrame)
{
    SmartPtr<PointSet> set = makeGreySet(120, 80);
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    data->setPointSet(set.get());
    SmartPtr<RectSelection> rect(new RectSelection(data.get(), 20, 10, 50, 40));
    SmartPtr<EllipseSelection> ellipse(new EllipseSelection(data.get(), 80, 50, 20, 10, 0));
    SmartPtr<RectSelection> other(new RectSelection(data.get(), 0, 0, 5, 5));
    SmartPtr<PtSelectionBase> combined(new CombinedSelection(SmartPtr<PtSelectionBase>(other.get()),
                                                             SmartPtr<PtSelectionBase>(ellipse.get()),
                                                             CombinedSelection::Unite));
    struct Change {
        const char *what;
        std::function<void(ScanPicture &)> apply;
    };
    const Change changes[] = {
        {"a selection added", [&](ScanPicture &p) { p.addSelection(SmartPtr<PtSelectionBase>(rect.get())); }},
        {"the rectangle moved", [&](ScanPicture &) { rect->setRect(60, 0, 110, 30); }},
        {"a combined selection added", [&](ScanPicture &p) { p.addSelection(combined); }},
        {"an operand of the combined one changed", [&](ScanPicture &) { ellipse->setSemiAxes(30, 25); }},
        {"the rectangle removed", [&](ScanPicture &p) { EXPECT_TRUE(p.removeSelection(rect.get())); }},
        {"painted again at another contrast",
         [&](ScanPicture &p) { EXPECT_EQ(AutoContrastBitmapPainter::paintBitmap(p, *set, 5), 0); }},
        {"new lines of a live scan", [&](ScanPicture &p) {
             MapColor map;
             for (int c = 30; c < 40; ++c) {
                 set->intensity(std::uint32_t(c))[7] = 0xffff;
                 p.drawColumn(*set, c, map);
             }
         }},
        {"columns blanked and moved", [&](ScanPicture &p) {
             p.blankColumns(0, 12);
             p.moveColumns(50, 20, 5);
         }},
        {"a new size", [&](ScanPicture &p) { p.resize(100, 90); }},
        {"all selections removed", [&](ScanPicture &p) {
             for (const SmartPtr<PtSelectionBase> &s : p.selections())
                 p.removeSelection(s.get());
         }},
    };
    SmartPtr<ScanPicture> picture(new ScanPicture(0, 0));
    picture->setImage(AutoContrastBitmapPainter::paintImage(*set, 0));
    for (int percent : {100, 40}) {
        View2dGeometry geo;
        geo.setImageSize(QSize(picture->columns(), picture->rows()));
        geo.setClientSize(QSize(130, 100));
        geo.setZoomPercent(percent);
        drawn(*picture, geo);
    }
    drawnFitted(*picture, QSize(130, 100), QRect(4, 9, 100, 66), QRect(0, 0, 130, 100));
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(*picture);
        for (int percent : {100, 40}) {
            View2dGeometry geo;
            geo.setImageSize(QSize(picture->columns(), picture->rows()));
            geo.setClientSize(QSize(130, 100));
            geo.setZoomPercent(percent);
            const QImage got = drawn(*picture, geo), want = expected(*picture, geo);
            EXPECT_TRUE(got == want) << percent << " %: " << firstDifference(got, want);
        }
        const QSize client(130, 100);
        const QRect target(4, 9, 100, picture->rows() * 100 / picture->columns());
        const QImage got = drawnFitted(*picture, client, target, QRect(QPoint(0, 0), client));
        const QImage want = expectedFitted(*picture, client, target, QRect(QPoint(0, 0), client));
        EXPECT_TRUE(got == want) << "fitted: " << firstDifference(got, want);
    }
}
