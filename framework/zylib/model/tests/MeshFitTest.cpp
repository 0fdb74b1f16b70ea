/*
 * Checks that a triangle mesh keeps just its usable triangles and survives being written as text,
 * read back and duplicated. The helpers build a small square mesh and turn an object into text.
 * Damaged texts must give no object and a non-zero result.
 */
#include <zylib/model/RootObject.h>
#include <zylib/model/_3MeshFit.h>

#include <gtest/gtest.h>

#include <sstream>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;

namespace {

// Vertices are numbered 0 to 3, so index 4 in the third triangle is one too far. Setting the mesh
// still succeeds: bad triangles are left out and the two good ones stay.
SmartPtr<_3MeshFit> square()
{
    SmartPtr<_3MeshFit> m(new _3MeshFit(u"m"));
    std::vector<_3MeshFit::Vertex> v(4);
    v[1].x = 1.25f;
    v[2].x = 1.25f;
    v[2].y = -1e5f;
    v[3].y = -1e5f;
    v[3].rgb[0] = 7;
    // One good pair and three bad triangles: out of range, repeated vertex.
    EXPECT_TRUE(m->setMesh(v, {{0, 1, 2}, {0, 2, 3}, {0, 1, 4}, {1, 1, 2}, {3, 2, 3}}));
    return m;
}

std::string text(const Object &o)
{
    std::stringstream out;
    WriteContextBase w;
    EXPECT_EQ(o.writeTo(out, &w), 0);
    return out.str();
}

} // namespace

TEST(ZyLibMeshFit, KeepsValidTrianglesAndRoundTripsThroughTextAndCopies)
{
    auto m = square();
    EXPECT_EQ(m->triangles().size(), 2u);
    const uint64_t version = m->meshVersion();

    std::istringstream in(text(*m));
    // Starts at -1 so that a reader which never sets the result would be noticed. The refusal test
    // below starts at 0 for the same reason.
    int result = -1;
    ReadContextBase r;
    SmartPtr<Object> back = Object::readObject(in, &r, &result);
    ASSERT_TRUE(back);
    EXPECT_EQ(result, 0);
    auto *b = classCast<_3MeshFit>(back.get());
    ASSERT_TRUE(b);
    ASSERT_EQ(b->vertices().size(), 4u);
    EXPECT_EQ(b->vertices()[2].y, -1e5f);
    EXPECT_EQ(b->vertices()[1].x, 1.25f);
    EXPECT_EQ(b->vertices()[3].rgb[0], 7);
    EXPECT_EQ(b->triangles(), m->triangles());

    SmartPtr<Object> copy(m->duplicate(2));
    EXPECT_EQ(classCast<_3MeshFit>(copy.get())->triangles(), m->triangles());
    // Emptying the mesh counts as a change as well, so the version has to rise even with nothing
    // left in it.
    m->setMesh({}, {});
    EXPECT_GT(m->meshVersion(), version);
}

TEST(ZyLibMeshFit, DamagedOrOversizedMeshTextIsRefused)
{
    const std::string good = text(*square());
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"index past the vertices", "_3MeshFit \"m\" { mesh 1 1\n 0 0 0 1 2 3\n 0 0 1 }"},
        {"negative count", "_3MeshFit \"m\" { mesh -1 0 }"},
        {"count beyond the limit", "_3MeshFit \"m\" { mesh 4000000000 0 }"},
        {"colour out of range", "_3MeshFit \"m\" { mesh 1 0\n 0 0 0 1 2 300 }"},
        {"not a number", "_3MeshFit \"m\" { mesh 1 0\n 0 nan 0 1 2 3 }"},
        {"cut short", good.substr(0, good.size() / 2)},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        int result = 0;
        ReadContextBase r;
        SmartPtr<Object> o = Object::readObject(in, &r, &result);
        EXPECT_FALSE(o) << c.what;
        EXPECT_NE(result, 0) << c.what;
    }
}
