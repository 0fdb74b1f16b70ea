// The object export to IGES read back column by column: what entities the
// fitted objects become, their level, names and the plane's bound.
#include "StorageTestUtil.h"

#include <zylib/algo/PipeFit.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Line.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/export/ExportAction.h>

#include <zytest/IgesFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

using namespace Zy;
using ZyStorageTest::readAll;
using ZyStorageTest::TempDir;

// A station moved by (10, 20, 0) and turned 90 degrees about z: local x
// becomes world y, local y world -x (row vectors).
Mat4d<double> station()
{
    Mat4d<double> m = Mat4d<double>::identity();
    m.m[0] = 0, m.m[1] = 1, m.m[4] = -1, m.m[5] = 0;
    m.m[12] = 10, m.m[13] = 20;
    return m;
}

struct Model {
    SmartPtr<RootObject> root{new RootObject};
    SmartPtr<Transform> folder{new Transform(u"Station")};
    Model()
    {
        root->addChild(folder.get());
        folder->setTrafoOut(station());
        // a fitted wall at local x = 2, 3 m wide (y 0..3), 2 m high (z 0..2)
        const double o[3] = {2, 1.5, 1}, n[3] = {-1, 0, 0};
        SmartPtr<Plane> wall(new Plane(String(u"Wall North"), o, n));
        wall->setBorder({Vec3d<double>(2, 0, 0), Vec3d<double>(2, 3, 0), Vec3d<double>(2, 3, 2), Vec3d<double>(2, 0, 2)});
        folder->addChild(wall.get());
        // a plane made by hand: no border
        const double fo[3] = {0, 0, 0}, fn[3] = {0, 0, 1};
        folder->addChild(new Plane(String(u"Floor"), fo, fn));
        SmartPtr<Sphere> ball(new Sphere);
        ball->setName(String(u"Ball"));
        ball->set({1, 0, 0.5}, 0.0725);
        folder->addChild(ball.get());
        folder->addChild(new Line(String(u"Edge"), {0, 0, 0}, {0, 0, 2}));
        SmartPtr<Pipe> pipe(new Pipe);
        pipe->setName(String(u"Pipe"));
        pipe->setPosition({1, 1, 1});
        pipe->setAxis({0, 0, 1});
        pipe->setRadius(0.05);
        pipe->setLength(2);
        folder->addChild(pipe.get());
        folder->addChild(new ReferencePoint(String(u"P1"), 1, 2, 3));
    }
};

// The record of the object export, as "Export Objects" hands it over.
std::map<String, String> objectRecord(const ExportObjectsSettings &s)
{
    std::map<String, String> record = s.toStringMap();
    record[String(ActionExport::ExportMode)] = String(ActionExport::ExportObjects);
    return record;
}

zytest::IgesFile exportObjects(Object &source, const ExportObjectsSettings &s, std::string *text = nullptr)
{
    String error;
    const int rc = runPointExport(source, objectRecord(s), &error);
    EXPECT_EQ(rc, 0) << error.toUtf8();
    const std::string written = readAll(s.fileName.toUtf8());
    if (text)
        *text = written;
    return zytest::readIges(written);
}

// The name a 406 form 15 entry carries, empty when `e` has no name property.
std::string nameOf(const zytest::IgesFile &f, const zytest::IgesEntity &e, std::size_t fixedParams)
{
    if (e.params.size() != fixedParams + 3 || e.integer(fixedParams) != 0 || e.integer(fixedParams + 1) != 1)
        return {};
    const auto it = f.entities.find(e.integer(fixedParams + 2));
    if (it == f.entities.end() || it->second.type != 406 || it->second.form != 15 || it->second.integer(1) != 1)
        return "(no name property)";
    return it->second.params[2];
}

TEST(IgesExport, FittedObjectsBecomeTheirEntitiesOnTheLevelGiven)
{
    TempDir dir;
    Model model;
    const struct
    {
        const char *what;
        bool unbounded, names;
        int level;
    } cases[] = {
        {"bounded, named, level 7", false, true, 7},
        {"unbounded, named, level 2", true, true, 2},
        {"bounded, without names, level 0", false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExportObjectsSettings s;
        s.format = ExportIGES;
        s.fileName = String::fromUtf8(dir.file("objects.igs"));
        s.unboundedPlanes = c.unbounded;
        s.exportObjectNames = c.names;
        s.objectLevel = c.level;
        std::string text;
        const zytest::IgesFile f = exportObjects(*model.folder, s, &text);
        ASSERT_TRUE(f.error.empty()) << f.error << "\n" << text;

        // the terminate line counts the sections; every entry's parameters
        // start where it says and point back to it
        EXPECT_EQ(f.terminate.at('S'), f.lines.at('S'));
        EXPECT_EQ(f.terminate.at('G'), f.lines.at('G'));
        EXPECT_EQ(f.terminate.at('D'), f.lines.at('D'));
        EXPECT_EQ(f.terminate.at('P'), f.lines.at('P'));
        for (const auto &[de, e] : f.entities) {
            SCOPED_TRACE("entity " + std::to_string(de));
            ASSERT_NE(e.type, 0) << "parameter lines point to no directory entry";
            ASSERT_FALSE(e.parameterLines.empty());
            EXPECT_EQ(e.pointer, e.parameterLines.front());
            EXPECT_EQ(e.lineCount, int(e.parameterLines.size()));
            EXPECT_EQ(e.params.front(), std::to_string(e.type));
            EXPECT_EQ(e.level, c.level) << "every entity on the level asked for";
        }

        // planes: the fitted wall bounded by its border, the floor by 1 m
        const auto planes = f.ofType(108);
        ASSERT_EQ(planes.size(), 2u);
        const zytest::IgesEntity &wall = *planes[0], &floor = *planes[1];
        // the wall's normal (-1, 0, 0) turned to (0, -1, 0); on y = 22
        EXPECT_NEAR(wall.real(1), 0, 1e-9);
        EXPECT_NEAR(wall.real(2), -1, 1e-9);
        EXPECT_NEAR(wall.real(3), 0, 1e-9);
        EXPECT_NEAR(wall.real(4), -22, 1e-4);
        EXPECT_NEAR(floor.real(3), 1, 1e-9);
        EXPECT_NEAR(floor.real(4), 0, 1e-4);
        const auto curves = f.ofType(106);
        if (c.unbounded) {
            EXPECT_EQ(wall.form, 0);
            EXPECT_EQ(wall.integer(5), 0) << "an unbounded plane points to no curve";
            EXPECT_TRUE(curves.empty());
            // the display symbol: at the plane's point, the size of its border
            EXPECT_NEAR(wall.real(6), 8.5, 1e-4);
            EXPECT_NEAR(wall.real(7), 22, 1e-4);
            EXPECT_NEAR(wall.real(8), 1, 1e-4);
            EXPECT_NEAR(wall.real(9), 3, 1e-4);
            EXPECT_NEAR(floor.real(9), 1, 1e-4);
        } else {
            ASSERT_EQ(curves.size(), 2u);
            const struct
            {
                const zytest::IgesEntity *plane;
                double corners[4][3];
            } bounds[] = {
                {&wall, {{10, 22, 0}, {7, 22, 0}, {7, 22, 2}, {10, 22, 2}}},
                // the floor's square: sides along x and y (n x the z axis' nearest other)
                {&floor, {{10.5, 19.5, 0}, {10.5, 20.5, 0}, {9.5, 20.5, 0}, {9.5, 19.5, 0}}},
            };
            for (const auto &b : bounds) {
                EXPECT_EQ(b.plane->form, 1);
                const auto it = f.entities.find(b.plane->integer(5));
                ASSERT_NE(it, f.entities.end());
                const zytest::IgesEntity &curve = it->second;
                EXPECT_EQ(curve.type, 106);
                EXPECT_EQ(curve.form, 12);
                EXPECT_EQ(curve.status.substr(2, 2), "01") << "the bound is physically dependent";
                EXPECT_LT(curve.de, b.plane->de);
                ASSERT_EQ(curve.integer(1), 2);
                ASSERT_EQ(curve.integer(2), 5);
                ASSERT_EQ(curve.params.size(), 3u + 15u);
                for (int i = 0; i <= 4; ++i)
                    for (int k = 0; k < 3; ++k) {
                        const double want = b.corners[i % 4][k];
                        EXPECT_NEAR(curve.real(3 + std::size_t(3 * i + k)), want, 1e-4) << "corner " << i;
                    }
                EXPECT_EQ(b.plane->real(9), 0.0);
            }
        }

        // sphere, line, pipe in the workspace frame
        const auto spheres = f.ofType(158), lines = f.ofType(110), pipes = f.ofType(154), points = f.ofType(116);
        ASSERT_EQ(spheres.size(), 1u);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(pipes.size(), 1u);
        ASSERT_EQ(points.size(), 1u);
        const std::vector<double> sphere = {0.0725, 10, 21, 0.5}, line = {10, 20, 0, 10, 20, 2},
                                  pipe = {2, 0.05, 9, 21, 0, 0, 0, 1};
        for (std::size_t i = 0; i < sphere.size(); ++i)
            EXPECT_NEAR(spheres[0]->real(i + 1), sphere[i], 1e-4) << "sphere " << i;
        for (std::size_t i = 0; i < line.size(); ++i)
            EXPECT_NEAR(lines[0]->real(i + 1), line[i], 1e-4) << "line " << i;
        for (std::size_t i = 0; i < pipe.size(); ++i)
            EXPECT_NEAR(pipes[0]->real(i + 1), pipe[i], 1e-4) << "pipe " << i;

        // names: the label's 8 characters and the whole name as a property
        const std::string wallName = nameOf(f, wall, 10);
        EXPECT_EQ(wallName, c.names ? "Wall North" : "");
        EXPECT_EQ(wall.label, c.names ? "Wall Nor" : "        ");
        EXPECT_EQ(nameOf(f, *spheres[0], 5), c.names ? "Ball" : "");
        EXPECT_EQ(nameOf(f, *lines[0], 7), c.names ? "Edge" : "");
        EXPECT_EQ(nameOf(f, *pipes[0], 9), c.names ? "Pipe" : "");
        EXPECT_EQ(points[0]->label, c.names ? "      P1" : "        ");
        EXPECT_EQ(f.ofType(406).size(), c.names ? 5u : 0u);
    }
}

// Another program's reader agrees: OCCT's DRAW (Debian's occt-draw) makes
// the bounded planes finite faces spanning their border, the unbounded ones
// infinite faces, the named point a vertex and the line an edge (it reads no
// solids, so the sphere and the pipe give no shape).
TEST(IgesExport, OcctReadsThePlanesAsBoundedOrInfiniteFaces)
{
    TempDir dir;
    Model model;
    for (const bool unbounded : {false, true}) {
        SCOPED_TRACE(unbounded ? "unbounded" : "bounded");
        ExportObjectsSettings s;
        s.format = ExportIGES;
        s.fileName = String::fromUtf8(dir.file("objects.igs"));
        s.unboundedPlanes = unbounded;
        exportObjects(*model.folder, s);
        ZyStorageTest::writeAll(dir.file("read.tcl"),
                                "pload MODELING DATAEXCHANGE\nparam xstep.cascade.unit M\nigesbrep {" +
                                    dir.file("objects.igs") +
                                    "} a *\nforeach s [explode a] { set w [whatis $s]; puts \"S [lindex $w 4] "
                                    "[string match *Infinite* $w] [bounding $s]\" }\nexit\n");
        const std::string cmd = "occt-draw -b -f " + dir.file("read.tcl") + " > " + dir.file("read.log") + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << readAll(dir.file("read.log"));
        std::istringstream log(readAll(dir.file("read.log")));
        std::vector<std::string> kinds;
        std::vector<std::vector<double>> boxes;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("S ", 0) != 0)
                continue;
            std::istringstream in(line.substr(2));
            std::string kind;
            int infinite = 0;
            in >> kind >> infinite;
            std::vector<double> box(6);
            for (double &v : box)
                in >> v;
            kinds.push_back(kind + (infinite ? " infinite" : ""));
            boxes.push_back(box);
        }
        const std::vector<std::string> want = unbounded
                                                  ? std::vector<std::string>{"VERTEX", "FACE infinite", "FACE infinite", "EDGE"}
                                                  : std::vector<std::string>{"VERTEX", "FACE", "FACE", "EDGE"};
        ASSERT_EQ(kinds, want) << readAll(dir.file("read.log"));
        if (!unbounded) {
            const std::vector<double> wall = {7, 22, 0, 10, 22, 2}, floor = {9.5, 19.5, 0, 10.5, 20.5, 0};
            for (std::size_t k = 0; k < 6; ++k) {
                EXPECT_NEAR(boxes[1][k], wall[k], 1e-4) << k;
                EXPECT_NEAR(boxes[2][k], floor[k], 1e-4) << k;
            }
        }
    }
}

// A folder of fitted planes is exported (it used to answer "an argument is
// missing"); the other formats name why they write none of them, and so
// does a level outside the directory entry's field.
TEST(IgesExport, AFolderOfPlanesIsExportedToIgesAndRefusedElsewhere)
{
    TempDir dir;
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<Folder> folder(new Folder(String(u"Planes")));
    root->addChild(folder.get());
    const double o[3] = {0, 0, 1}, n[3] = {0, 0, 1};
    folder->addChild(new Plane(String(u"Ceiling"), o, n));
    ExportObjectsSettings s;
    s.format = ExportIGES;
    s.fileName = String::fromUtf8(dir.file("planes.igs"));
    const zytest::IgesFile f = exportObjects(*folder, s);
    ASSERT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(f.ofType(108).size(), 1u);

    s.format = ExportDXF;
    s.fileName = String::fromUtf8(dir.file("planes.dxf"));
    String error;
    EXPECT_EQ(runPointExport(*folder, objectRecord(s), &error), FileCode::InvalidArgument);
    EXPECT_EQ(error.toUtf8(), "Planes, spheres, lines and pipes are written to IGES files only; choose IGES to export them");
    EXPECT_FALSE(std::filesystem::exists(dir.file("planes.dxf")));

    // a level the directory entry cannot hold is refused, nothing written
    s.format = ExportIGES;
    for (const int level : {-1, 100000000}) {
        s.objectLevel = level;
        s.fileName = String::fromUtf8(dir.file("level.igs"));
        EXPECT_EQ(runPointExport(*folder, objectRecord(s), &error), FileCode::InvalidArgument) << level;
        EXPECT_EQ(error.toUtf8(), "The IGES level must be a whole number from 0 to 99999999 (it is " + std::to_string(level) + ")");
        EXPECT_FALSE(std::filesystem::exists(dir.file("level.igs")));
    }
}

} // namespace
