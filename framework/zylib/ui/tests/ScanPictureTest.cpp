// The scan picture's painter: which cells count as measured (whole columns
// at once, as single cells do), their colours, and a picture painted again
// in its own memory giving the picture a fresh one would.
#include <zylib/scan/PointSet.h>
#include <zylib/ui/ScanPicture.h>

#include <QImage>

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
                if (!set->isPoint(c, r))
                    EXPECT_EQ(fresh.pixel(c, r), qRgb(0, 0, 0)) << c << "," << r;
                else if (fields & FieldColor)
                    EXPECT_EQ(fresh.pixel(c, r), qRgb(10 * c, 20 * r, 7)) << c << "," << r;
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
