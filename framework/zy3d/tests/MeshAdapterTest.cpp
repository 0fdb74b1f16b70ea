/*
 * Makes small scans and grid meshes in the workspace model, turns them into view nodes, and checks
 * the meshes, merges and textures that result. A wall scan becomes a mesh through fitScanGridMesh,
 * and Create3dPlovaVisitor walks the model and adds a node for it to a _3Root, where it is found
 * again by its model object. Merged_mesh gathers those nodes and joins the ones that qualify in
 * the frame of a target scan, either in place or from copies. Texture descriptors act on nodes but
 * are stored with the model object, so that nodes built later can take them over.
 */
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/Create3dVisitors.h>
#include <zy3d/adapters/MeshAdapter.h>
#include <zy3d/adapters/Merged_mesh.h>
#include <zy3d/adapters/TextureAdapter.h>
#include <zylib/model/TextureSettings.h>
#include <zylib/model/Folder.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>

#include <QImage>
#include <algorithm>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Zy3dv4m8p0i23502t0;
namespace Zy = ::Zyv4m8p0i23502t0;

namespace {

// A wall 10 m in front of the scanner, cells 0.1 m apart: `cols` x `rows`,
// coloured by column. Cells listed in `holes` have no point; column
// `jumpCol` and beyond stand 5 m further back.
Zy::SmartPtr<Zy::PtSetObject> makeWall(int cols, int rows, std::vector<std::pair<int, int>> holes = {},
                                       int jumpCol = 1000)
{
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(Zy::String("Wall")));
    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new Zy::PointSet;
    set->allocate(uint32_t(cols), uint32_t(rows), Zy::FieldXYZ | Zy::FieldColor);
    // The grid is filled column by column from the top row down, so row r lies at z = -0.1 * r.
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            // A hole is simply a cell that is never written after allocate. That is why
            // validateData may run only after the last point is in.
            if (std::find(holes.begin(), holes.end(), std::pair{c, r}) != holes.end())
                continue;
            float *p = set->xyz(uint32_t(c)) + r * 3;
            p[0] = 0.1f * float(c);
            p[1] = c >= jumpCol ? 15.f : 10.f;
            p[2] = -0.1f * float(r);
            uint8_t *col = set->color(uint32_t(c)) + r * 3;
            // The column can be read back from the red value as long as 20 * c fits a byte, which
            // holds up to column 12 (240).
            col[0] = uint8_t(20 * c);
            col[1] = 7;
            col[2] = 9;
        }
    }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

// Without a selection the whole grid is meshed. The vertices stay in the scan's own frame, so the
// transforms above the mesh place it in the world.
Zy::SmartPtr<Zy::_3MeshFit> meshOf(Zy::PtSetObject &scan, const Zy::PtSelectionBase *sel = nullptr)
{
    std::vector<Zy::_3MeshFit::Vertex> v;
    std::vector<Zy::_3MeshFit::Triangle> t;
    EXPECT_TRUE(fitScanGridMesh(*scan.getPointSet(), sel, DefaultMaxEdgeFactor, v, t));
    Zy::SmartPtr<Zy::_3MeshFit> mesh(new Zy::_3MeshFit(Zy::String("Mesh")));
    mesh->setMesh(std::move(v), std::move(t));
    return mesh;
}

Zy::Mat4d<double> translated(double x, double y, double z)
{
    Zy::Mat4d<double> m = Zy::Mat4d<double>::identity();
    // The matrix is stored column by column, so the translation sits in elements 12 to 14.
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

} // namespace

TEST(MeshAdapter, GridMeshLeavesOutHolesDepthJumpsAndUnselectedCells)
{
    // A grid of 4 x 3 points has 3 x 2 squares, so 12 triangles. The corner hole touches one
    // square and costs one triangle (11), and the inner hole touches four and costs four (8). The
    // jump at column 2 drops the middle column of squares and leaves 2 x 2 squares (8), and the
    // selection leaves 1 x 2 squares (4).
    const struct {
        const char *what;
        int cols, rows;
        std::vector<std::pair<int, int>> holes;
        int jumpCol;
        bool select; // columns 0..1 only
        size_t triangles;
    } cases[] = {
        {"full grid: two triangles a square", 4, 3, {}, 1000, false, 2 * 3 * 2},
        {"a hole in a corner leaves one triangle of its square", 4, 3, {{0, 0}}, 1000, false, 11},
        {"a hole inside removes its four neighbouring squares' halves", 4, 3, {{1, 1}}, 1000, false, 8},
        {"a depth jump is not bridged", 4, 3, {}, 2, false, 2 * 2 * 2},
        {"a selection meshes only its cells", 4, 3, {}, 1000, true, 1 * 2 * 2},
    };
    for (const auto &c : cases) {
        auto scan = makeWall(c.cols, c.rows, c.holes, c.jumpCol);
        // The upper bounds are exclusive: 0 to 2 takes columns 0 and 1. The selection is built in
        // each case but used only where select is set.
        Zy::SmartPtr<Zy::RectSelection> sel(new Zy::RectSelection(scan->getScanDataInterf(), 0, 0, 2, c.rows));
        auto mesh = meshOf(*scan, c.select ? sel.get() : nullptr);
        EXPECT_EQ(mesh->triangles().size(), c.triangles) << c.what;
        // The column is recovered from x with rounding, because 0.1f * c is not exact: x near 0.3
        // gives column 3 and red 60.
        for (const auto &v : mesh->vertices()) {
            // Colours as the views show the scan (by column).
            EXPECT_EQ(v.rgb[0], uint8_t(20 * std::lround(v.x * 10))) << c.what;
            EXPECT_EQ(v.rgb[1], 7);
        }
    }
}

TEST(MeshAdapter, MeshNodesAreMadeOnceInTheirFrame)
{
    Zy::SmartPtr<Zy::RootObject> ws(new Zy::RootObject);
    auto scan = makeWall(3, 3);
    scan->setTrafoOut(translated(5, 0, 0));
    ws->addChild(scan.get());
    Zy::SmartPtr<Zy::Transform> holder(new Zy::Transform(Zy::String("Meshes")));
    holder->setTranslation(0, 0, 2);
    scan->addChild(holder.get());
    auto mesh = meshOf(*scan);
    holder->addChild(mesh.get());

    auto root = _3Root::create();
    // The second pass uses a new visitor on the same root, so it can know the existing node only
    // by the model object stored with it.
    for (int pass = 0; pass < 2; ++pass) {
        Create3dPlovaVisitor content(root, nullptr, 0, -1, ws.get());
        content.setupMode(true, false);
        ws->structureVisitor(content);
    }
    auto node = std::dynamic_pointer_cast<_3Mesh>(root->lookupMatchToObject(mesh.get()));
    ASSERT_TRUE(node);
    EXPECT_EQ(Merged_mesh::collectMeshNodes(*root).size(), 1u) << "a second walk adds no second node";
    EXPECT_EQ(node->mesh()->numTriangles(), mesh->triangles().size());
    // The node's matrix already holds both offsets, 5 in x from the scan and 2 in z from the
    // holder. The 1 in the fourth place makes the translation count.
    const Vec3d w = (node->trafoOut() * Vec4d(0, 10, 0, 1)).head<3>();
    EXPECT_LT((w - Vec3d(5, 10, 2)).norm(), 1e-12);
}

TEST(MeshAdapter, MergeTakesVisibleMeshesBelowScanTransformsIntoTheTargetsFrame)
{
    Zy::SmartPtr<Zy::RootObject> ws(new Zy::RootObject);
    // Two scans far from the origin; each with a mesh below a transform.
    auto a = makeWall(3, 3), b = makeWall(2, 2);
    // A float steps by 0.0625 at 1e6 and by 0.125 at 2e6, so vertices held in world coordinates as
    // floats would blur the 0.1 m cells. The merge has to work with the difference of the two
    // poses, which is only (3, 0, 0.5).
    a->setTrafoOut(translated(1e6, 2e6, 0));
    b->setTrafoOut(translated(1e6 + 3, 2e6, 0.5));
    ws->addChild(a.get());
    ws->addChild(b.get());
    // The parent and the scan that gives the points are separate, so the folder below can hold a
    // mesh of a's points without lying under a.
    auto addMesh = [](Zy::Object &parent, Zy::PtSetObject &scan) {
        Zy::SmartPtr<Zy::Transform> t(new Zy::Transform(Zy::String("Meshes")));
        parent.addChild(t.get());
        auto m = meshOf(scan);
        t->addChild(m.get());
        return m;
    };
    auto ma = addMesh(*a, *a), mb = addMesh(*b, *b), hidden = addMesh(*b, *b);
    // Not below a scan's transform: under a folder, straight under a scan.
    Zy::SmartPtr<Zy::Folder> folder(new Zy::Folder(Zy::String("F")));
    ws->addChild(folder.get());
    auto loose = addMesh(*folder, *a);
    auto direct = meshOf(*a);
    a->addChild(direct.get());

    auto root = _3Root::create();
    Create3dPlovaVisitor content(root, nullptr, 0, -1, ws.get());
    content.setupMode(true, false);
    ws->structureVisitor(content);
    // Only the view node is hidden. The mesh stays in the model and is in a mergeable place, so
    // its visibility alone keeps it out of the merge.
    root->lookupMatchToObject(hidden.get())->setVisible(false);

    Merged_mesh merged;
    std::vector<Zy::PtSetObject *> scans;
    // mergeableScan returns null for a node that does not qualify, which drops the meshes under
    // the folder and straight under the scan.
    for (const auto &node : Merged_mesh::collectMeshNodes(*root))
        if (Zy::PtSetObject *scan = Merged_mesh::mergeableScan(*node)) {
            scans.push_back(scan);
            merged.merge_mesh(*node);
        }
    // The nodes come in tree order, a before b. The merged mesh keeps that order, and the vertex
    // index used below depends on it.
    EXPECT_EQ(scans, (std::vector<Zy::PtSetObject *>{a.get(), b.get()}));
    EXPECT_EQ(merged.numMerged(), 2u);
    EXPECT_EQ(merged.numTriangles(), ma->triangles().size() + mb->triangles().size());

    Zy::SmartPtr<Zy::Object> made = merged.create_mesh_node(*a);
    ASSERT_TRUE(made);
    ASSERT_TRUE(a->addChild(made.get(), 48));
    // The merge returns a holder with the mesh as its first child, so the result again lies below
    // a transform of the scan.
    auto *result = Zy::classCast<Zy::_3MeshFit>(made->getChild(0));
    ASSERT_TRUE(result);
    // b's first vertex (0, 10, 0) lies at (3, 10, 0.5) in a's frame, to the
    // float's precision near the origin, not near a million.
    const auto &v = result->vertices()[ma->vertices().size()];
    // a's vertices come first, so the index ma->vertices().size() is the first vertex that came
    // from b.
    EXPECT_NEAR(v.x, 3, 1e-6);
    EXPECT_NEAR(v.y, 10, 1e-6);
    EXPECT_NEAR(v.z, 0.5, 1e-6);
    // The merged mesh qualifies for a later merge itself.
    auto again = _3Root::create();
    Create3dPlovaVisitor more(again, nullptr, 0, -1, ws.get());
    more.setupMode(true, false);
    // Only the new branch is walked, into an empty root, yet the scan is still found, because the
    // search goes up the model's parents and not the view's.
    made->structureVisitor(more);
    EXPECT_EQ(Merged_mesh::mergeableScan(*std::dynamic_pointer_cast<_3Mesh>(again->lookupMatchToObject(result))), a.get());
    EXPECT_FALSE(Merged_mesh().create_mesh_node(*a)) << "nothing merged, no node";

    // The merge off the user-interface thread, of the meshes copied under the
    // model lock: the very mesh the merge in place made; stopped at any mesh
    // (the user's Cancel), nothing.
    std::vector<Merged_mesh::Source> sources;
    for (const auto &node : Merged_mesh::collectMeshNodes(*root))
        if (Merged_mesh::mergeableScan(*node)) {
            Merged_mesh::Source source;
            ASSERT_TRUE(Merged_mesh::sourceOf(*node, source));
            sources.push_back(std::move(source));
        }
    ASSERT_EQ(sources.size(), 2u);
    // With two meshes the callback is called with 0, 1 and 2, and returning false at any of them
    // cancels, even at 2 when all are merged. The value 3 is never reached, so that run goes
    // through.
    for (const std::uint64_t stopAt : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(2), std::uint64_t(3)}) {
        SCOPED_TRACE(stopAt);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        Merged_mesh::Placed placed;
        // Of the target only its pose is handed over, and the sources are copies, so the merge
        // need not touch the model while it runs.
        const bool done = Merged_mesh::mergeAndPlace(sources, a->calcTrafoToRoot(), placed,
                                                     [&](std::uint64_t n, std::uint64_t of) {
                                                         reports.emplace_back(n, of);
                                                         return n != stopAt;
                                                     });
        // The last report shows where the run ended: at stopAt if it was cancelled, otherwise at 2
        // of 2.
        EXPECT_EQ(reports.back(), std::make_pair(std::min(stopAt, std::uint64_t(2)), std::uint64_t(2)));
        if (stopAt <= 2) {
            EXPECT_FALSE(done);
            continue;
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(placed.triangles, result->triangles());
        ASSERT_EQ(placed.vertices.size(), result->vertices().size());
        for (size_t i = 0; i < placed.vertices.size(); ++i) {
            const auto &p = placed.vertices[i], &r = result->vertices()[i];
            // The floats are compared exactly and not within a tolerance, so both ways of merging
            // must do the same arithmetic in the same order.
            EXPECT_TRUE(p.x == r.x && p.y == r.y && p.z == r.z && std::equal(p.rgb, p.rgb + 3, r.rgb)) << i;
        }
        // The arrays are moved out here, so the comparison with the merge in place has to come
        // before this.
        auto node = Merged_mesh::makeMeshNode(std::move(placed.vertices), std::move(placed.triangles));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->getName(), made->getName());
    }
}

TEST(MeshAdapter, TextureDescriptorsColourMeshesAndPointSets)
{
    auto scan = makeWall(3, 3);
    auto mesh = meshOf(*scan);
    auto group = _3Group::create();
    auto meshNode = makeMeshNode(*mesh, nullptr);
    auto points = _3PointSet::create();
    group->addChild(meshNode);
    group->addChild(points);

    _3TextureDescriptor plain;
    plain.kind = _3TextureDescriptor::SingleColour;
    plain.color = QColor(1, 2, 3);
    // The return value counts the nodes that were coloured: the mesh and the point set, but not
    // the group that holds them.
    EXPECT_EQ(plain.applyTo(*group), 2);
    EXPECT_EQ(meshNode->drawColor(), QColor(1, 2, 3));
    EXPECT_EQ(points->scanPtDrawColor(), QColor(1, 2, 3));

    // A picture: left half red, right half blue, over the wall's x (its
    // smallest side is y, the depth).
    QTemporaryDir dir;
    QImage img(2, 2, QImage::Format_RGB32);
    img.setPixelColor(0, 0, Qt::red);
    img.setPixelColor(0, 1, Qt::red);
    img.setPixelColor(1, 0, Qt::blue);
    img.setPixelColor(1, 1, Qt::blue);
    const QString file = dir.filePath("t.png");
    // The descriptor holds a path and not pixels, so the picture must exist as a file. PNG is
    // lossless, so its colours can be compared exactly afterwards.
    ASSERT_TRUE(img.save(file));
    _3TextureDescriptor picture;
    picture.kind = _3TextureDescriptor::Image;
    picture.imageFile = file;
    // This is a copy and not a reference, so it still holds the old colours if the descriptor were
    // to change the vertices.
    const std::vector<Point3dC> own = meshNode->mesh()->vertices();
    EXPECT_EQ(picture.applyTo(*group), 1) << "point sets keep their colours under a picture";
    // The picture replaces the single colour set before; if both stayed, the node would have two
    // sources for its colour.
    EXPECT_FALSE(meshNode->drawColor());
    ASSERT_TRUE(meshNode->texture());
    EXPECT_EQ(meshNode->texture()->image().size(), QSize(2, 2));
    EXPECT_EQ(meshNode->texture()->image().pixelColor(1, 0), QColor(Qt::blue));
    // Each vertex at its place in the picture: u along the wall's x, v from
    // its top (z) down; the vertices keep their own colours.
    const auto &mesh3 = *meshNode->mesh();
    // Texture coordinates are matched to vertices by index alone, so the two arrays must have the
    // same length and order.
    ASSERT_EQ(meshNode->texture()->uv().size(), mesh3.vertices().size());
    const Box3d box = mesh3.bounds();
    for (size_t i = 0; i < mesh3.vertices().size(); ++i) {
        const Point3dC &p = mesh3.vertices()[i];
        const auto uv = meshNode->texture()->uv()[i];
        // For example, the middle column at x = 0.1 in a box from 0 to 0.2 gets u = 0.5, and the
        // middle row at z = -0.1 in a box from -0.2 to 0 gets v = 0.5.
        EXPECT_NEAR(uv[0], (p.x - box.min.x()) / (box.max.x() - box.min.x()), 1e-5);
        EXPECT_NEAR(uv[1], (box.max.z() - p.z) / (box.max.z() - box.min.z()), 1e-5);
        EXPECT_EQ(p.rgba, own[i].rgba);
    }

    // An unreadable picture changes nothing and says why.
    const auto texture = meshNode->texture();
    _3TextureDescriptor missing = picture;
    missing.imageFile = dir.filePath("none.png");
    QString error;
    // Failure is -1, which keeps it apart from 0, a descriptor that found no node to change.
    EXPECT_EQ(missing.applyTo(*group, &error), -1);
    EXPECT_TRUE(error.contains("none.png"));
    // The very same texture object must still be there, so the file has to be read before the node
    // is touched.
    EXPECT_EQ(meshNode->texture(), texture);

    // Kept with the object in the workspace; own colours forget it; views
    // built later get it.
    storeTextureDescriptor(*mesh, plain);
    ASSERT_TRUE(Zy::TextureSettings::of(*mesh));
    storeTextureDescriptor(*mesh, picture);
    EXPECT_EQ(mesh->numChildren(), 1) << "one settings object, replaced";
    const _3TextureDescriptor back = toTextureDescriptor(*Zy::TextureSettings::of(*mesh));
    EXPECT_EQ(back.kind, _3TextureDescriptor::Image);
    EXPECT_EQ(back.imageFile, file);
    storeTextureDescriptor(*mesh, plain);
    auto root = _3Root::create();
    // The node is made after the descriptor was stored, and the visitor brings them together: it
    // walks the model, finds the settings and looks up the matching node in the root.
    auto later = makeMeshNode(*mesh, nullptr);
    root->addChild(later);
    TextureDescriptorVisitor textures(*root);
    mesh->structureVisitor(textures);
    EXPECT_EQ(textures.numApplied(), 1);
    EXPECT_EQ(later->drawColor(), QColor(1, 2, 3));
    // A default descriptor stands for the mesh's own colours, so storing it removes the settings
    // object instead of writing another.
    storeTextureDescriptor(*mesh, _3TextureDescriptor{});
    EXPECT_FALSE(Zy::TextureSettings::of(*mesh));
}
