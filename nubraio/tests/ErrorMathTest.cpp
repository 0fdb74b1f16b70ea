/*
 * Tests the error classes and the small vector, plane and line types. Errors are checked for their
 * class and exact text, the geometry for results that small whole numbers make exact, so it is
 * compared without a tolerance.
 */
#include "base/Error.h"
#include "base/MathPlane.h"

#include <gtest/gtest.h>

using namespace HarvoBase;

namespace {

TEST(Error, FullTextFramesTheMessage)
{
    // Compared letter for letter, spelling and line breaks included.
    const std::string head = "\nAn unexpected error occured.\n\nDescription:\n";
    const std::string tail = "\n\nPlease contact Harvo's support if this message appears continuously.\n"
                             "Thank you for your co-operation!\n";
    for (const char16_t *msg : {u"", u"Null pointer dereferenced"}) {
        Error e{Text(msg)};
        EXPECT_EQ(e.fullText().toStdString(), head + Text(msg).toStdString() + tail);
        EXPECT_EQ(e.message(), Text(msg));
    }
}

TEST(Error, ThrownSubclassesKeepTheirClass)
{
    try {
        throw ErrorParser(Text(u"p"));
    } catch (const ErrorSerialisierung &) {
        FAIL();
    } catch (const ErrorParser &e) {
        EXPECT_EQ(e.message(), Text(u"p"));
    }
    try {
        // A zero normal has no direction and cannot be scaled to length 1, whatever the fourth
        // value is.
        MathPlane(0, 0, 0, 1);
        FAIL() << "no error";
    } catch (const MathErrorZerovector &e) {
        EXPECT_EQ(e.message().toStdString(), "MathError >Zero vector >MathPlane: invalid parameters >");
        EXPECT_EQ(e.fullText().toStdString().rfind("\nAn unexpected error occured.", 0), 0u);
    }
    EXPECT_THROW(MathPlane(0, 0, 0, 1), MathError);
}

TEST(Math, Vectors)
{
    const MathPunkt3d a(1, 0, 0), b(0, 1, 0);
    EXPECT_EQ(a.cross(b), MathPunkt3d(0, 0, 1));
    EXPECT_EQ(b.cross(a), MathPunkt3d(0, 0, -1));
    EXPECT_EQ(MathPunkt3d(3, 4, 0).length(), 5);
    EXPECT_EQ(MathPunkt3d(1, 2, 3) + MathPunkt3d(1, 1, 1), MathPunkt3d(2, 3, 4));
    EXPECT_EQ(MathPunkt3d(1, 2, 3) - MathPunkt3d(1, 1, 1), MathPunkt3d(0, 1, 2));
    EXPECT_EQ(MathPunkt3d(1, 2, 3) * 2, MathPunkt3d(2, 4, 6));
    EXPECT_EQ(MathPunkt3d(2, 4, 6) / 2, MathPunkt3d(1, 2, 3));
    MathPunkt3d c(1, 1, 1);
    // The operator changes c and returns the new value, so the next line starts from (2, 3, 4).
    EXPECT_EQ(c += MathPunkt3d(1, 2, 3), MathPunkt3d(2, 3, 4));
    EXPECT_EQ(c -= MathPunkt3d(2, 3, 4), MathPunkt3d(0, 0, 0));
}

TEST(Math, PlanesAndLines)
{
    // The constructor divides all four values by the normal's length: (0, 0, 2, -4) becomes (0, 0,
    // 1, -2), the plane z = 2.
    MathPlane p(0, 0, 2, -4);
    EXPECT_EQ(p.normal(), MathPunkt3d(0, 0, 1));
    EXPECT_EQ(p.distance(), -2);

    struct Case
    {
        MathPlane plane;
        MathLine line;
        bool hits;
        MathPunkt3d at;
    } cases[] = {
        {MathPlane(0, 0, 2, -4), MathLine({1, 1, 0}, {0, 0, 2}), true, {1, 1, 2}},
        {MathPlane(0, 0, 2, -4), MathLine({1, 1, 0}, {1, 0, 0}), false, {}},
        {MathPlane::planeAtX({3, 0, 0}), MathLine({0, 5, 7}, {1, 0, 0}), true, {3, 5, 7}},
        {MathPlane::planeAtY({0, -2, 0}), MathLine({1, 0, 1}, {0, 4, 0}), true, {1, -2, 1}},
        {MathPlane::planeAtZ({0, 0, 9}), MathLine({1, 1, 1}, {0, 0, -1}), true, {1, 1, 9}},
    };
    for (const auto &c : cases) {
        // A start value no case expects as a hit, to show that a miss leaves the output untouched.
        MathPunkt3d out(-7, -7, -7);
        EXPECT_EQ(c.plane.intersect(c.line, out), c.hits);
        EXPECT_EQ(out, c.hits ? c.at : MathPunkt3d(-7, -7, -7));
    }

    EXPECT_EQ(MathLine({0, 0, 0}, {2, 0, 0}).distance({0, 3, 0}), 3);
    // The point lies beyond the tip of the direction vector but still on the line, so the distance
    // is 0.
    EXPECT_EQ(MathLine({0, 0, 0}, {2, 0, 0}).distance({5, 0, 0}), 0);
}

} // namespace
