#include "StorageTestUtil.h"

#include <zylib/exec/JobManager.h>
#include <zylib/model/Exception.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ModelSaveRequest.h>
#include <zylib/model/Plane.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/StorageProgress.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/storage/ZipArchive.h>
#include <zylib/storage/ZipExtStream.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <csignal>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZyStorageTest;
namespace Zy = Zyv4m8p0i23502t0;

extern "C" int zyFaultIoLoaded(void);

namespace {

Zy::String S(const std::string &s) { return Zy::String::fromUtf8(s); }

// A small polar scan file of `lines` lines.
void writeScan(const std::string &path, int lines, int seed, const std::map<std::string, std::string> &params = {})
{
    Zy::KvsHeader h;
    h.params = params;
    h.fields = Zy::FieldDistance | Zy::FieldIntensity;
    h.pointsPerLine = 8;
    h.rowStartAngle = 0.5;
    h.rowEndAngle = 2.5;
    Zy::KvsWriter w;
    w.open(path, h);
    std::vector<std::int32_t> d(8);
    std::vector<std::uint16_t> in(8);
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < 8; ++i) {
            d[std::size_t(i)] = 10000 + seed * 100 + l * 10 + i;
            in[std::size_t(i)] = std::uint16_t(seed + i);
        }
        Zy::KvsLine line;
        line.lineNumber = l;
        line.horizontal1 = 0.01 * l;
        line.rowStartAngle = 0.5;
        line.rowEndAngle = 2.5;
        line.count = 8;
        line.distance = d.data();
        line.intensity = in.data();
        w.appendLine(line);
    }
    w.close();
}

QImage testImage(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // noise: compresses badly, so large pictures make large files
            std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(seed) * 83492791u;
            h = (h ^ (h >> 13)) * 0x5bd1e995u;
            img.setPixel(x, y, qRgb(int(h & 255), int((h >> 8) & 255), int((h >> 16) & 255)));
        }
    return img;
}

std::string modelText(const Zy::RootObject &root)
{
    Zy::WriteContextBase ctx;
    std::ostringstream out;
    root.writeTo(out, &ctx);
    return out.str();
}

// A workspace with folders, a transform with a pose, two scans (one placed),
// a picture from a file and one kept inside the workspace.
struct Workspace {
    TempDir dir;
    Zy::SmartPtr<Zy::RootObject> root{new Zy::RootObject};

    explicit Workspace(int pictureSize = 16)
    {
        writeScan(dir.file("Scan000.kvs"), 5, 1);
        writeScan(dir.file("Scan001.kvs"), 3, 2);
        testImage(20, 10, 3).save(QString::fromStdString(dir.file("photo.png")));

        auto *scans = Zy::findScansFolder(*root, true);
        Zy::SmartPtr<Zy::PtSetObject> s0(new Zy::PtSetObject(u"Scan000"));
        s0->setFilePath(S(dir.file("Scan000.kvs")));
        scans->addChild(s0.get());
        Zy::SmartPtr<Zy::PtSetObject> s1(new Zy::PtSetObject(u"Scan001"));
        s1->setFilePath(S(dir.file("Scan001.kvs")));
        Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
        pose.m[0] = 0.0; pose.m[1] = 1.0; pose.m[4] = -1.0; pose.m[5] = 0.0;
        pose.m[12] = 10.25; pose.m[13] = -3.5; pose.m[14] = 1.0 / 3.0;
        s1->setTrafoOut(pose);
        scans->addChild(s1.get());

        Zy::SmartPtr<Zy::Folder> folder(new Zy::Folder(u"Site \"A\""));
        Zy::SmartPtr<Zy::Transform> t(new Zy::Transform(u"Station 1"));
        t->setTranslation(1e-9, 12345.678901234567, -0.1);
        folder->addChild(t.get());
        Zy::SmartPtr<Zy::Folder> inner(new Zy::Folder(u"N\u00e4he"));
        t->addChild(inner.get());
        root->addChild(folder.get());

        Zy::SmartPtr<Zy::Transform> pics(new Zy::Transform(u"Pictures"));
        Zy::SmartPtr<Zy::Picture> p1(new Zy::Picture(u"photo"));
        p1->setFilePath(S(dir.file("photo.png")));
        pics->addChild(p1.get());
        Zy::SmartPtr<Zy::Picture> p2(new Zy::Picture(u"camera"));
        p2->setImage(testImage(pictureSize, pictureSize, 9));
        pics->addChild(p2.get());
        root->addChild(pics.get());
    }
    std::string path() const { return dir.file("site.kvw"); }

    // A plane "Wall" bordered by `border` under Scan000 (null, a failure,
    // without Scan000).
    Zy::Plane *addWall(const double origin[3], const double normal[3], const Zy::Plane::Border &border)
    {
        Zy::Object *scan = root->findChild(u"Scan000", true);
        EXPECT_TRUE(scan);
        if (!scan)
            return nullptr;
        Zy::SmartPtr<Zy::Plane> wall(new Zy::Plane(u"Wall", origin, normal));
        wall->setBorder(border);
        scan->addChild(wall.get());
        return wall.get();
    }
};

// The reader refuses the object `text` and answers why.
void expectUnreadable(const std::string &text)
{
    std::istringstream in(text);
    int result = 0;
    EXPECT_FALSE(Zy::Object::readObject(in, nullptr, &result)) << text;
    EXPECT_NE(result, 0) << text;
}

Zy::Picture *findPicture(Zy::Object &root, const char16_t *name)
{
    return Zy::classCast<Zy::Picture>(root.findChild(name, true));
}

} // namespace

TEST(ModelStorage, WorkspaceWithFoldersTransformsScansAndPicturesRoundTrips)
{
    Workspace ws;
    const std::string before = modelText(*ws.root);
    Zy::ModelStorage save;
    ASSERT_EQ(save.saveModel(S(ws.path()), ws.root.get(), true), 0) << save.getErrorText().toUtf8();

    Zy::ModelStorage load;
    auto back = load.load(S(ws.path()));
    ASSERT_TRUE(back) << load.getErrorText().toUtf8();
    EXPECT_EQ(load.getResult(), 0);
    EXPECT_EQ(modelText(*back), before); // same tree, names, flags, poses and paths

    auto *s1 = Zy::classCast<Zy::PtSetObject>(back->findChild(u"Scan001", true));
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->getFilePath().toUtf8(), ws.dir.file("Scan001.kvs"));
    EXPECT_FALSE(s1->isLoaded());
    ASSERT_EQ(s1->load(), 0);
    ASSERT_TRUE(s1->getPointSet());
    EXPECT_EQ(s1->getPointSet()->sizeCols(), 3);
    EXPECT_EQ(s1->getPointSet()->distance(2)[7], 10000 + 200 + 20 + 7);
    EXPECT_EQ(s1->getPointSet()->getContainer(), s1);

    auto *photo = findPicture(*back, u"photo");
    auto *camera = findPicture(*back, u"camera");
    ASSERT_TRUE(photo && camera);
    ASSERT_EQ(photo->load(), 0);
    ASSERT_EQ(camera->load(), 0);
    EXPECT_EQ(photo->getImage().convertToFormat(QImage::Format_RGB32), testImage(20, 10, 3));
    EXPECT_EQ(camera->getImage().convertToFormat(QImage::Format_RGB32), testImage(16, 16, 9));

    // saving the loaded workspace again gives the same model
    ASSERT_EQ(save.saveModel(S(ws.path()), back.get(), false), 0);
    auto again = load.load(S(ws.path()));
    ASSERT_TRUE(again);
    EXPECT_EQ(modelText(*again), before);
    ASSERT_EQ(findPicture(*again, u"camera")->load(), 0);
    EXPECT_EQ(findPicture(*again, u"camera")->getImage().convertToFormat(QImage::Format_RGB32), testImage(16, 16, 9));
}

// A slab (a plane with a thickness) in a saved workspace: loaded back with
// its thickness. A plane without one writes exactly the lines planes were
// written with before slabs were kept, so a workspace without slabs saves as
// before; a damaged thickness makes the workspace unreadable.
// The class-tested cast to a scan object: the scan itself (one reference
// more) for a scan, null for any other object and for null.
TEST(ModelStorage, CastToPtSetObjectTakesScansOnly)
{
    const Zy::SmartPtr<Zy::Object> scan(new Zy::PtSetObject(u"Scan000"));
    const Zy::SmartPtr<Zy::Object> station(new Zy::Transform(u"Station 1"));
    const struct {
        const char *what;
        Zy::SmartPtr<Zy::Object> in;
        bool isScan;
    } cases[] = {{"scan", scan, true}, {"transform", station, false}, {"null", {}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Zy::SmartPtr<Zy::PtSetObject> out = Zy::castToPtSetObject(c.in);
        EXPECT_EQ(static_cast<Zy::Object *>(out.get()), c.isScan ? c.in.get() : nullptr);
    }
}

TEST(ModelStorage, SlabsKeepTheirThicknessAndPlanesSaveAsBefore)
{
    Workspace ws;
    const double origin[3] = {1.25, -2, 0.5}, normal[3] = {0, 0, 1};
    Zy::SmartPtr<Zy::Plane> floor(new Zy::Plane(u"Floor", origin, normal));
    Zy::SmartPtr<Zy::Plane> slab(new Zy::Plane(u"Slab", origin, normal));
    slab->setThickness(0.015625);
    Zy::Object *scan = ws.root->findChild(u"Scan000", true);
    ASSERT_TRUE(scan);
    scan->addChild(floor.get());
    scan->addChild(slab.get());
    Zy::ModelStorage save;
    ASSERT_EQ(save.saveModel(S(ws.path()), ws.root.get(), true), 0) << save.getErrorText().toUtf8();

    Zy::ModelStorage load;
    auto back = load.load(S(ws.path()));
    ASSERT_TRUE(back) << load.getErrorText().toUtf8();
    auto *floorBack = Zy::classCast<Zy::Plane>(back->findChild(u"Floor", true));
    auto *slabBack = Zy::classCast<Zy::Plane>(back->findChild(u"Slab", true));
    ASSERT_TRUE(floorBack && slabBack);
    EXPECT_EQ(floorBack->getThickness(), 0.0);
    EXPECT_EQ(slabBack->getThickness(), 0.015625);
    EXPECT_EQ(slabBack->getOrigin()[2], 0.5);
    EXPECT_EQ(slabBack->getNormal()[2], 1.0);

    const std::string model = Zy::ZipArchive::fromFile(ws.path())->read("Model");
    EXPECT_NE(model.find("\n      Plane \"Floor\" {\n        plane 1.25 -2 0.5 0 0 1\n      }\n"), std::string::npos)
        << model;
    EXPECT_NE(model.find("\n      Plane \"Slab\" {\n        plane 1.25 -2 0.5 0 0 1\n        thickness 0.015625\n      }"),
              std::string::npos)
        << model;
    EXPECT_EQ(model.find("thickness"), model.rfind("thickness")) << "only the slab has a thickness";

    // Without the slab, the workspace saves byte for byte as it does with
    // no plane of a thickness at all.
    slab->remove();
    ASSERT_EQ(save.saveModel(S(ws.path()), ws.root.get(), false), 0);
    const std::string plain = Zy::ZipArchive::fromFile(ws.path())->read("Model");
    EXPECT_EQ(plain.find("thickness"), std::string::npos);
    EXPECT_EQ(plain, model.substr(0, model.find("\n      Plane \"Slab\"")) +
                         model.substr(model.find("\n      }", model.find("Plane \"Slab\"")) + 8));

    const char *damaged[] = {"thickness -0.5", "thickness nan", "thickness inf", "thickness x", "thickness"};
    for (const char *d : damaged)
        expectUnreadable(std::string("Plane \"Slab\" {\n  plane 0 0 0 0 0 1\n  ") + d + "\n}");
}

// A fitted plane's border is saved and read back; a move of the plane moves
// it, turning the normal's sense keeps it, a tilt drops it; a damaged one
// makes the plane unreadable.
TEST(ModelStorage, FittedPlanesKeepTheirBorder)
{
    Workspace ws;
    const double origin[3] = {1, 2, 0.5}, normal[3] = {0, 0, 1};
    const Zy::Plane::Border border = {Zy::Vec3d<double>(0, 1, 0.5), Zy::Vec3d<double>(2, 1, 0.5),
                                      Zy::Vec3d<double>(2, 3.25, 0.5), Zy::Vec3d<double>(0, 3.25, 0.5)};
    ASSERT_TRUE(ws.addWall(origin, normal, border));
    Zy::ModelStorage save;
    ASSERT_EQ(save.saveModel(S(ws.path()), ws.root.get(), true), 0) << save.getErrorText().toUtf8();
    const std::string model = Zy::ZipArchive::fromFile(ws.path())->read("Model");
    EXPECT_NE(model.find("        border 0 1 0.5 2 1 0.5 2 3.25 0.5 0 3.25 0.5\n"), std::string::npos) << model;
    Zy::ModelStorage load;
    auto back = load.load(S(ws.path()));
    ASSERT_TRUE(back) << load.getErrorText().toUtf8();
    auto *wallBack = Zy::classCast<Zy::Plane>(back->findChild(u"Wall", true));
    ASSERT_TRUE(wallBack && wallBack->getBorder());
    EXPECT_TRUE(*wallBack->getBorder() == border);

    Zy::Mat4d<double> shift = Zy::Mat4d<double>::identity();
    shift.m[12] = 10;
    wallBack->adjustGlobalParamsToTrafo(shift);
    ASSERT_TRUE(wallBack->getBorder());
    EXPECT_EQ((*wallBack->getBorder())[2].x, 12.0);
    EXPECT_EQ(wallBack->getOrigin()[0], 11.0);
    const double down[3] = {0, 0, -1}; // the same plane facing the other way
    wallBack->set(wallBack->getOrigin(), down);
    EXPECT_TRUE(wallBack->getBorder());
    const double tilted[3] = {0, 1, 0};
    wallBack->set(wallBack->getOrigin(), tilted);
    EXPECT_FALSE(wallBack->getBorder());

    for (const char *d : {"border 0 1 2", "border 0 0 0 1 0 0 1 1 0 0 1 nan"})
        expectUnreadable(std::string("Plane \"Wall\" {\n  plane 0 0 0 0 0 1\n  ") + d + "\n}");
}

// Copies of a fitted plane (with and without children, as the tree's copy
// and "Reference on ... Level" make them) keep what the original stores:
// its border too, moved along when the copy is carried into another frame;
// saved and read back it is still there.
TEST(ModelStorage, CopiesOfAFittedPlaneKeepItsBorder)
{
    Workspace ws;
    const double origin[3] = {1, 2, 0.5}, normal[3] = {1, 0, 0};
    const Zy::Plane::Border border = {Zy::Vec3d<double>(1, 1, 0), Zy::Vec3d<double>(1, 3, 0),
                                      Zy::Vec3d<double>(1, 3, 2.5), Zy::Vec3d<double>(1, 1, 2.5)};
    Zy::Plane *wall = ws.addWall(origin, normal, border);
    ASSERT_TRUE(wall);
    wall->setRms(0.002);
    Zy::Mat4d<double> shift = Zy::Mat4d<double>::identity();
    shift.m[13] = -4;
    for (int createType : {2, 3}) {
        SCOPED_TRACE(createType);
        Zy::SmartPtr<Zy::Plane> copy(Zy::classCast<Zy::Plane>(wall->duplicate(createType)));
        ASSERT_TRUE(copy);
        ASSERT_TRUE(copy->getBorder());
        EXPECT_TRUE(*copy->getBorder() == border);
        EXPECT_EQ(copy->getRms(), 0.002);
        copy->adjustGlobalParamsToTrafo(shift);
        ASSERT_TRUE(copy->getBorder());
        EXPECT_EQ((*copy->getBorder())[1].y, -1.0);
        copy->setName(Zy::String(QStringLiteral("Wall copy %1").arg(createType)));
        ws.root->addChild(copy.get());
    }
    Zy::ModelStorage save;
    ASSERT_EQ(save.saveModel(S(ws.path()), ws.root.get(), true), 0) << save.getErrorText().toUtf8();
    Zy::ModelStorage load;
    auto back = load.load(S(ws.path()));
    ASSERT_TRUE(back) << load.getErrorText().toUtf8();
    for (const char16_t *name : {u"Wall copy 2", u"Wall copy 3"}) {
        auto *copy = Zy::classCast<Zy::Plane>(back->findChild(name, true));
        ASSERT_TRUE(copy && copy->getBorder()) << Zy::String(name).toUtf8();
        EXPECT_EQ((*copy->getBorder())[2].z, 2.5);
    }
}

TEST(ModelStorage, ProgramEntryIsWrittenAndReadThroughEntryStreams)
{
    Workspace ws;
    std::string seenPath;
    Zy::ModelStorage::setFrontEndHandlers(
        [&](const Zy::StorageRecord &rec) {
            Zy::ZipExtOStream out(rec.displayName, Zy::String::NIL, 1);
            if (!out.open(rec.archivePath, rec.entryName, 0, false)) return 14;
            out.precision(8);
            out << "/** Zyplova: Front End **/\n" << 0.123456789;
            return out.close() ? 0 : 14;
        },
        [&](const Zy::StorageRecord &rec, Zy::RootObject *) {
            Zy::ZipExtIStream in(rec.displayName, Zy::String::NIL);
            if (!in.open(rec.archivePath, rec.entryName)) return 0;
            std::string header, value;
            std::getline(in, header);
            std::getline(in, value);
            seenPath = header + "|" + value;
            return 0;
        });
    Zy::ModelStorage s;
    EXPECT_EQ(s.saveModel(S(ws.path()), ws.root.get(), false), 0);
    EXPECT_TRUE(s.load(S(ws.path())));
    Zy::ModelStorage::setFrontEndHandlers({}, {});
    EXPECT_EQ(seenPath, "/** Zyplova: Front End **/|0.12345679");
    EXPECT_EQ(Zy::ZipArchive::fromFile(ws.path())->entryNames().size(), 3u); // Model, picture, FrontEnd
}

// A save that fails half-way (disk full, cancelled, refused entry) reports
// the failure and leaves the previous workspace as it was.
TEST(ModelStorage, FailedSaveLeavesThePreviousWorkspace)
{
    ASSERT_TRUE(zyFaultIoLoaded()); // fails flushes while ZY_FAULT_SYNC is set
    Workspace ws(600); // a large embedded picture: the file spans several writes
    Zy::ModelStorage s;
    ASSERT_EQ(s.saveModel(S(ws.path()), ws.root.get(), false), 0);
    const std::string old = readAll(ws.path());
    const std::size_t files = ws.dir.count();
    ws.root->findChild(u"Site \"A\"")->setName(u"Changed");

    struct Case {
        const char *name;
        std::function<void(Zy::ModelStorage &)> arm, disarm;
        int code;
    } cases[] = {
        {"disk full", [&](auto &) { Zy::setSafeFileWriteLimitForTest(old.size() / 3); },
         [](auto &) { Zy::setSafeFileWriteLimitForTest(0); }, Zy::FileCode::WriteFailed},
        // the disk reports an error when the written file is flushed
        {"flush fails", [&](auto &) { ::setenv("ZY_FAULT_SYNC", ws.dir.path.c_str(), 1); },
         [](auto &) { ::unsetenv("ZY_FAULT_SYNC"); }, Zy::FileCode::WriteFailed},
        {"cancelled", [](auto &st) { st.setProgress([](std::uint64_t d, std::uint64_t t) { return d < t / 2; }); },
         [](auto &) {}, Zy::FileCode::Cancelled},
        {"entry refused", [](auto &) { Zy::ModelStorage::setFrontEndHandlers([](const Zy::StorageRecord &) { return 14; }, {}); },
         [](auto &) { Zy::ModelStorage::setFrontEndHandlers({}, {}); }, 14},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Zy::ModelStorage st;
        c.arm(st);
        Zy::ExceptionHandler collect;
        const int r = st.saveModel(S(ws.path()), ws.root.get(), false);
        c.disarm(st);
        EXPECT_EQ(r, c.code);
        EXPECT_FALSE(st.getErrorText().isEmpty());
        if (c.code != Zy::FileCode::Cancelled) {
            ASSERT_EQ(collect.getExceptions().size(), 1u);
            auto *e = Zy::classCast<Zy::FileWriteException>(collect.getExceptions()[0].get());
            ASSERT_TRUE(e);
            EXPECT_EQ(e->getCode(), c.code);
            EXPECT_EQ(e->getInfo().toUtf8(), ws.path());
            EXPECT_FALSE(e->getInfo2().isEmpty());
        }
        EXPECT_EQ(readAll(ws.path()), old);
        EXPECT_EQ(ws.dir.count(), files);
        Zy::ModelStorage l;
        auto back = l.load(S(ws.path()));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->findChild(u"Site \"A\""));
    }

    // the root's save operation (recovery copies) answers the code and the texts
    Zy::setSafeFileWriteLimitForTest(100);
    Zy::ModelSaveRequest req(S(ws.path()), Zy::String::EMPTY);
    EXPECT_EQ(ws.root->save(req), Zy::FileCode::WriteFailed);
    Zy::setSafeFileWriteLimitForTest(0);
    EXPECT_EQ(req.info.toUtf8(), ws.path());
    EXPECT_FALSE(req.info2.isEmpty());
    EXPECT_EQ(readAll(ws.path()), old);
}

// The saving process is killed in the middle of writing the file.
TEST(ModelStorage, SaveKilledHalfWayLeavesThePreviousWorkspace)
{
    Workspace ws(1000);
    Zy::ModelStorage s;
    ASSERT_EQ(s.saveModel(S(ws.path()), ws.root.get(), false), 0);
    const std::string old = readAll(ws.path());
    ASSERT_GT(old.size(), 2u << 20);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ws.root->findChild(u"Site \"A\"")->setName(u"Changed");
        Zy::ModelStorage st;
        st.setProgress([](std::uint64_t done, std::uint64_t total) {
            if (done >= total / 2) ::raise(SIGKILL);
            return true;
        });
        st.saveModel(S(ws.path()), ws.root.get(), false);
        ::_exit(3); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readAll(ws.path()), old);
    Zy::ModelStorage l;
    auto back = l.load(S(ws.path()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->findChild(u"Site \"A\""));
    EXPECT_FALSE(back->findChild(u"Changed"));
}

TEST(ModelStorage, BadWorkspacesAreRefusedWithClearErrors)
{
    Workspace ws;
    Zy::ModelStorage s;
    ASSERT_EQ(s.saveModel(S(ws.path()), ws.root.get(), false), 0);
    auto archive = Zy::ZipArchive::fromFile(ws.path());
    const std::string model = archive->read("Model");

    auto variant = [&](const std::string &name, const std::string &modelText) {
        auto a = Zy::ZipArchive::fromFile(ws.path());
        a->write("Model", modelText);
        const auto b = a->bytes();
        writeAll(ws.dir.file(name), std::string(b.begin(), b.end()));
        return ws.dir.file(name);
    };
    const std::string newer = "/** Zy: Workspace **/\n\"99.0.0.0\"" + model.substr(model.find('\n', 22));
    const std::string bytes = readAll(ws.path());
    writeAll(ws.dir.file("cut.kvw"), bytes.substr(0, bytes.size() / 2));
    writeAll(ws.dir.file("text.kvw"), "not a workspace");

    struct {
        std::string path;
        int code;
        const char *says;
    } cases[] = {
        {variant("newer.kvw", newer), Zy::FileCode::NewerVersion, "newer"},
        {variant("header.kvw", "/** something else **/\n" + model.substr(model.find('\n') + 1)), Zy::FileCode::BadFormat, "not a workspace"},
        {variant("truncated.kvw", model.substr(0, model.size() * 2 / 3)), Zy::FileCode::BadFormat, "damaged"},
        {variant("garbage.kvw", "/** Zy: Workspace **/\n\"4.8.0.0\"\nRootObject \"x\" { } } }"), 0, ""},
        {ws.dir.file("cut.kvw"), Zy::FileCode::BadFormat, "cut.kvw"},
        {ws.dir.file("text.kvw"), Zy::FileCode::BadFormat, "not a workspace"},
        {ws.dir.file("missing.kvw"), Zy::FileCode::CannotOpenRead, "missing.kvw"},
        {ws.dir.file("notes.txt"), Zy::FileCode::NotImportable, "notes.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Zy::ExceptionHandler collect;
        // The check before an open says what the load will.
        Zy::ModelStorage probe(false);
        probe.setReportErrors(false);
        EXPECT_EQ(probe.check(S(c.path)), c.code) << probe.getErrorText().toUtf8();
        Zy::ModelStorage l;
        auto root = l.load(S(c.path));
        if (c.code == 0) { // trailing text after the root is ignored, the root itself is whole
            EXPECT_TRUE(root);
            continue;
        }
        EXPECT_FALSE(root);
        EXPECT_EQ(l.getResult(), c.code);
        EXPECT_NE(l.getErrorText().toUtf8().find(c.says), std::string::npos) << l.getErrorText().toUtf8();
        ASSERT_EQ(collect.getExceptions().size(), 1u);
        EXPECT_TRUE(Zy::classCast<Zy::FileReadException>(collect.getExceptions()[0].get()));
    }
    Zy::ModelStorage probe(false);
    EXPECT_EQ(probe.check(S(ws.path())), 0);
    // the version check can be switched off
    Zy::ModelStorage ignoring;
    ignoring.setIgnoreModelVersion(true);
    EXPECT_TRUE(ignoring.load(S(ws.dir.file("newer.kvw"))));
}

TEST(ModelStorage, ImportsBecomeScansAndPicturesOfTheWorkspace)
{
    TempDir dir;
    writeAll(dir.file("two.ptx"),
             "1\n2\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n5 6 7 1\n1 2 3 0.5\n0 0 0\n"
             "1\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n4 5 6 1\n");
    writeAll(dir.file("cloud.xyz"), "1 2 3\n4 5 6\n");
    writeScan(dir.file("two-1.kvs"), 1, 0); // a name in the way: the import picks another
    testImage(4, 4, 1).save(QString::fromStdString(dir.file("pic.jpg")), "JPG");
    writeAll(dir.file("broken.png"), "no image");

    Zy::SmartPtr<Zy::RootObject> root(new Zy::RootObject);
    Zy::ModelStorage s;
    EXPECT_EQ(s.importFile(*root, S(dir.file("two.ptx"))), 0) << s.getErrorText().toUtf8();
    EXPECT_EQ(s.importFile(*root, S(dir.file("cloud.xyz"))), 0);
    EXPECT_EQ(s.importFile(*root, S(dir.file("pic.jpg"))), 0);
    {
        Zy::ExceptionHandler collect;
        EXPECT_EQ(s.importFile(*root, S(dir.file("broken.png"))), Zy::FileCode::BadFormat);
        // VRML point sets are imported now; a ZYC scan still has no reader
        EXPECT_EQ(s.importFile(*root, S(dir.file("scan.zyc"))), Zy::FileCode::NotImportable);
        EXPECT_EQ(collect.getExceptions().size(), 2u);
    }
    auto *scans = Zy::findScansFolder(*root, false);
    ASSERT_TRUE(scans);
    ASSERT_EQ(scans->numChildren(), 3);
    auto *a = Zy::classCast<Zy::PtSetObject>(scans->getChild(0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getName().toUtf8(), "two-1");
    EXPECT_EQ(a->getFilePath().toUtf8(), dir.file("two-1-2.kvs"));
    EXPECT_EQ(a->getTrafoOut().m[12], 5.0);
    EXPECT_TRUE(a->isLoaded()); // the imported points stay in memory
    EXPECT_EQ(Zy::classCast<Zy::PtSetObject>(scans->getChild(2))->getFilePath().toUtf8(), dir.file("cloud.kvs"));
    ASSERT_TRUE(root->findChild(u"Pictures"));
    EXPECT_TRUE(root->findChild(u"Pictures")->findChild(u"pic"));

    // the scan file written by the import holds the PTX points
    Zy::SmartPtr<Zy::PtSetObject> fresh(new Zy::PtSetObject(u"x"));
    fresh->setFilePath(a->getFilePath());
    ASSERT_EQ(fresh->load(), 0);
    EXPECT_FLOAT_EQ(fresh->getPointSet()->getScanPt(0, 0).z, 3.f);
    EXPECT_FALSE(fresh->getPointSet()->hitTestRel(0, 1).valid());

    // a scan file opened on its own becomes a workspace showing it
    Zy::ModelStorage open;
    auto ws = open.load(S(dir.file("two-1-2.kvs")));
    ASSERT_TRUE(ws);
    EXPECT_EQ(open.getSecondResult(), 1);
    auto *last = Zy::classCast<Zy::PtSetObject>(ws->getLastPointSet());
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->getPointSet()->isAvailableToThread());

    // a workspace imported into another brings its objects along
    ASSERT_EQ(s.saveModel(S(dir.file("a.kvw")), root.get(), false), 0);
    Zy::SmartPtr<Zy::RootObject> other(new Zy::RootObject);
    ASSERT_EQ(s.importFile(*other, S(dir.file("a.kvw"))), 0);
    EXPECT_EQ(Zy::findScansFolder(*other, false)->numChildren(), 3);
    EXPECT_TRUE(other->findChild(u"Pictures"));
}

// A PTS file becomes a scan like an XYZ file. An import cancelled while it
// writes the scan files of a PTX leaves none of them and no scan behind.
TEST(ModelStorage, PtsImportsAndACancelledImportLeavesNoScanFile)
{
    TempDir dir;
    writeAll(dir.file("cloud.pts"), "3\n1 2 3 0\n4 5 6 2047\n7 8 9 -2048\n");
    Zy::SmartPtr<Zy::RootObject> root(new Zy::RootObject);
    Zy::ModelStorage s;
    ASSERT_EQ(s.importFile(*root, S(dir.file("cloud.pts"))), 0) << s.getErrorText().toUtf8();
    auto *scan = Zy::classCast<Zy::PtSetObject>(Zy::findScansFolder(*root, false)->getChild(0));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->getFilePath().toUtf8(), dir.file("cloud.kvs"));
    EXPECT_EQ(scan->getPointSet()->lineRecord(0).count, 3u);
    EXPECT_EQ(scan->getPointSet()->intensity(0)[1], 65535u);
    EXPECT_EQ(scan->getPointSet()->intensity(0)[2], 0u);

    // a small scan, then one of a million points: the cancel comes once the
    // scan files are being written
    std::string ptx = "1\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n4 5 6 1\n"
                      "1000\n1000\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    for (int i = 0; i < 1000000; ++i) ptx += std::to_string(i % 977) + " 1.25 -3.5 0.5\n";
    writeAll(dir.file("two.ptx"), ptx);
    Zy::SmartPtr<Zy::RootObject> other(new Zy::RootObject);
    Zy::ModelStorage c;
    const std::uint64_t size = ptx.size();
    // The caller keeps hearing reports after its cancel: its bar lets the
    // program paint until the import has wound down.
    int afterCancel = -1;
    c.setProgress([size, &afterCancel](std::uint64_t, std::uint64_t total) {
        if (afterCancel >= 0) ++afterCancel;
        else if (total != size && total != 0) afterCancel = 0;
        return afterCancel < 0;
    });
    {
        Zy::ExceptionHandler collect;
        EXPECT_EQ(c.importFile(*other, S(dir.file("two.ptx"))), Zy::FileCode::Cancelled);
    }
    EXPECT_GE(afterCancel, 1);
    auto *scans = Zy::findScansFolder(*other, false);
    EXPECT_TRUE(!scans || scans->numChildren() == 0);
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        EXPECT_FALSE(e.path().extension() == ".kvs" && e.path().filename().string().rfind("two", 0) == 0) << e.path();
}

// Opening a scan or text points file as a workspace and cancelling gives no
// workspace at all, not an empty one or one with the scan unloaded.
TEST(ModelStorage, CancelledOpenOfAScanOrPointsFileAnswersNull)
{
    TempDir dir;
    writeScan(dir.file("s.kvs"), 300, 4);
    writeAll(dir.file("cloud.xyz"), "1 2 3\n4 5 6\n");
    writeAll(dir.file("one.ptx"), "1\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n4 5 6 1\n");
    for (const char *name : {"s.kvs", "cloud.xyz", "one.ptx"}) {
        SCOPED_TRACE(name);
        Zy::ExceptionHandler collect;
        Zy::ModelStorage l;
        l.setProgress([](std::uint64_t, std::uint64_t) { return false; });
        EXPECT_FALSE(l.load(S(dir.file(name))));
        EXPECT_EQ(l.getResult(), Zy::FileCode::Cancelled);
        EXPECT_EQ(l.getSecondResult(), 0);
        EXPECT_TRUE(collect.getExceptions().empty()); // a cancel is not reported as an error
    }
}

// A workspace read with a progress callback is read beside the caller,
// which hears every report on its own thread; a cancel gives no workspace
// and reports nothing. loadModel leaves the program's entries to
// readProgramEntries, which reads them from what the storage kept.
TEST(ModelStorage, WorkspaceReadWithProgressCanBeCancelledAndTakesItsEntriesLater)
{
    TempDir dir;
    const std::string model = std::string(Zy::ModelStorage::kModelHeader) + "\n\"4.8.0.0\"\n"
        + std::string(std::size_t(8) << 20, ' ') + "RootObject \"Workspace\" {\n  PtSetFolder \"Scans\" {\n  }\n}\n";
    Zy::ZipArchive archive;
    archive.write(Zy::ModelStorage::kModelEntry, model);
    archive.write("FrontEnd", "views");
    const auto bytes = archive.bytes();
    const std::string path = dir.file("long.kvw");
    Zy::replaceFileSafely(path, bytes.data(), bytes.size());

    std::vector<std::string> entriesRead;
    Zy::ModelStorage::setFrontEndHandlers({}, [&](const Zy::StorageRecord &r, Zy::RootObject *) {
        Zy::ZipExtIStream in(Zy::String::NIL, Zy::String::NIL);
        if (!in.open(r.archivePath, r.entryName))
            return 11;
        std::string text;
        in >> text;
        entriesRead.push_back(text);
        return 0;
    });
    const struct Case {
        const char *what;
        bool (*answer)(std::uint64_t done, std::uint64_t total);
        bool opened;
    } cases[] = {
        {"read through", [](std::uint64_t, std::uint64_t) { return true; }, true},
        {"cancelled at once", [](std::uint64_t, std::uint64_t) { return false; }, false},
        {"cancelled half-way", [](std::uint64_t d, std::uint64_t t) { return t == 0 || d < t / 2; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        entriesRead.clear();
        Zy::ExceptionHandler collect;
        Zy::ModelStorage s;
        int offThread = 0;
        const auto caller = std::this_thread::get_id();
        s.setProgress([&](std::uint64_t d, std::uint64_t t) {
            offThread += std::this_thread::get_id() != caller;
            return c.answer(d, t);
        });
        Zy::SmartPtr<Zy::RootObject> root = s.loadModel(S(path));
        EXPECT_EQ(offThread, 0);
        EXPECT_TRUE(entriesRead.empty());
        if (!c.opened) {
            EXPECT_FALSE(root);
            EXPECT_EQ(s.getResult(), Zy::FileCode::Cancelled);
            EXPECT_NE(s.getErrorText().toUtf8().find("was cancelled"), std::string::npos);
            EXPECT_TRUE(collect.getExceptions().empty()); // a cancel is not reported as an error
            continue;
        }
        ASSERT_TRUE(root) << s.getErrorText().toUtf8();
        EXPECT_TRUE(root->findChild(u"Scans"));
        EXPECT_EQ(s.readProgramEntries(*root), 0);
        EXPECT_EQ(entriesRead, std::vector<std::string>{"views"});
        EXPECT_TRUE(collect.getExceptions().empty());
    }
    Zy::ModelStorage::setFrontEndHandlers({}, {});
}

TEST(ModelStorage, ScanFilesBesideAMovedWorkspaceAreFound)
{
    Workspace ws;
    Zy::ModelStorage s;
    ASSERT_EQ(s.saveModel(S(ws.path()), ws.root.get(), false), 0);
    TempDir moved;
    for (const char *f : {"site.kvw", "Scan000.kvs", "Scan001.kvs", "photo.png"})
        std::filesystem::copy_file(ws.dir.file(f), moved.file(f));
    std::filesystem::remove_all(ws.dir.path);
    auto back = s.load(S(moved.file("site.kvw")));
    ASSERT_TRUE(back);
    auto *scan = Zy::classCast<Zy::PtSetObject>(back->findChild(u"Scan000", true));
    EXPECT_EQ(scan->getFilePath().toUtf8(), moved.file("Scan000.kvs"));
    EXPECT_EQ(scan->load(), 0);
    EXPECT_EQ(findPicture(*back, u"photo")->load(), 0);
}

// A stored scan path the system cannot even look up (longer than a file name
// may be) is a missing scan, not a reason to end the program.
TEST(ModelStorage, ScanPathsThatCannotBeLookedUpLeaveTheScanMissing)
{
    TempDir dir;
    const std::string longName(5000, 'x');
    std::ostringstream text;
    text << Zy::ModelStorage::kModelHeader << "\n\"4.8.0.0\"\n"
         << "RootObject \"Workspace\" {\n  PtSetFolder \"Scans\" {\n    PtSetObject \"Scan000\" {\n"
         << "      file \"" << longName << ".kvs\"\n    }\n  }\n}\n";
    Zy::ZipArchive archive;
    archive.write(Zy::ModelStorage::kModelEntry, text.str());
    const auto bytes = archive.bytes();
    const std::string path = dir.file("long.kvw");
    Zy::replaceFileSafely(path, bytes.data(), bytes.size());

    Zy::ModelStorage s(false);
    s.setReportErrors(false);
    auto root = s.load(S(path));
    ASSERT_TRUE(root) << s.getResult();
    auto *scan = Zy::classCast<Zy::PtSetObject>(root->findChild(u"Scan000", true));
    ASSERT_TRUE(scan);
    const std::string kept = scan->getFilePath().toUtf8();
    EXPECT_TRUE(kept.ends_with(longName + ".kvs")) << kept.substr(0, 80);
}

TEST(PtSetObject, LoadJobReportsProgressAndCanBeCancelled)
{
    TempDir dir;
    writeScan(dir.file("s.kvs"), 300, 4);
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(u"s"));
    scan->setFilePath(S(dir.file("s.kvs")));

    Zy::JobManager jobs(u"loads");
    auto job = scan->createLoadJob();
    ASSERT_TRUE(jobs.accept(job.get()));
    ASSERT_TRUE(job->waitComplete(std::chrono::seconds(30)));
    EXPECT_EQ(job->getState(), Zy::Job::Finished);
    EXPECT_EQ(job->getPercent(), 100);
    EXPECT_TRUE(scan->isLoaded());
    EXPECT_EQ(scan->getPointSet()->sizeCols(), 300);

    scan->unload();
    EXPECT_FALSE(scan->isLoaded());
    // Another reader waits for a running load job: woken by its end, or let go by its own stop.
    auto pending = scan->createLoadJob();
    EXPECT_FALSE(scan->waitWhileLoading([] { return true; }));
    std::thread runner([&] { pending->execute(); });
    EXPECT_TRUE(scan->waitWhileLoading({}));
    runner.join();
    EXPECT_TRUE(scan->isLoaded());
    scan->unload();
    auto cancelled = scan->createLoadJob();
    cancelled->cancel();
    cancelled->execute();
    EXPECT_FALSE(scan->isLoaded());

    Zy::SmartPtr<Zy::PtSetObject> missing(new Zy::PtSetObject(u"m"));
    missing->setFilePath(S(dir.file("gone.kvs")));
    EXPECT_EQ(missing->load(), Zy::FileCode::CannotOpenRead);
    EXPECT_NE(missing->getScanDataInterf()->getErrorText().toUtf8().find("gone.kvs"), std::string::npos);
}

// A copy of a scan (a drop's "Copy Here") is the same scan: its file, not
// loaded, and its placement; the original stays as it was.
TEST(PtSetObject, ACopyNamesTheSameFileAndKeepsThePlacement)
{
    TempDir dir;
    writeScan(dir.file("s.kvs"), 7, 3, {});
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(u"s"));
    scan->setFilePath(S(dir.file("s.kvs")));
    Zy::Mat4d<double> placed = Zy::Mat4d<double>::identity();
    placed.m[12] = 1.5;
    placed.m[14] = -2;
    scan->setLocalTrafo(placed);
    scan->setInclinometerAxis(Zy::Vec3d<double>(0, 0.1, 1));
    ASSERT_EQ(scan->load(), 0);
    Zy::SmartPtr<Zy::Object> copied(scan->duplicate(2));
    auto *copy = Zy::classCast<Zy::PtSetObject>(copied.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getFilePath(), scan->getFilePath());
    EXPECT_FALSE(copy->isLoaded());
    EXPECT_TRUE(copy->getTrafoOut() == placed);
    EXPECT_EQ(copy->getInclinometerAxis().y, 0.1);
    ASSERT_EQ(copy->load(), 0);
    EXPECT_EQ(copy->getPointSet()->sizeCols(), 7);
    EXPECT_NE(copy->getPointSet(), scan->getPointSet());
    EXPECT_TRUE(scan->isLoaded());
}

// A scan file that keeps the scanner parameters of its recording loads as a
// recorded scan with them; other files, or parameters that cannot be read,
// load as plain points (the unreadable parameters are named, the points stay).
TEST(PtSetObject, ARecordedScanFileLoadsWithItsScannerParameters)
{
    Zy::ScannerParamText param;
    param.set(0, 24, "Scan");
    param.set(2, 1, 7);
    param.set(2, 2, 8);
    param.set(4, 1, "Surveyor");
    const struct Case {
        const char *what;
        std::map<std::string, std::string> params;
        bool recorded;
        const char *note;
    } cases[] = {
        {"imported points", {{"Source", "x.ptx"}}, false, ""},
        {"recorded", {{Zy::Scan2DataR::ParamKey, param.write()}, {Zy::Scan2DataR::ColumnModeKey, "2"}}, true, ""},
        {"unreadable parameters", {{Zy::Scan2DataR::ParamKey, "garbage"}}, false, "scanner parameters cannot be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeScan(dir.file("s.kvs"), 7, 3, c.params);
        Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(u"s"));
        scan->setFilePath(S(dir.file("s.kvs")));
        ASSERT_EQ(scan->load(), 0);
        Zy::PointSet *points = scan->getPointSet();
        ASSERT_TRUE(points);
        EXPECT_EQ(points->sizeCols(), 7);
        EXPECT_EQ(points->distance(6)[7], 10000 + 300 + 60 + 7);
        EXPECT_DOUBLE_EQ(points->rowStartAngle, 0.5);
        const auto *recorded = dynamic_cast<Zy::Scan2DataR *>(points);
        EXPECT_EQ(recorded != nullptr, c.recorded);
        if (recorded) {
            EXPECT_EQ(recorded->getScannerParam().values, param.values);
            EXPECT_EQ(recorded->getViewDef().columns, 7);
            EXPECT_EQ(recorded->getViewDef().rows, 8);
            EXPECT_EQ(recorded->getOperator().name, Zy::String(u"Surveyor"));
            EXPECT_EQ(recorded->flagWord() & Zy::Scan2DataR::RecordedFlag, Zy::Scan2DataR::RecordedFlag);
            ASSERT_EQ(recorded->columnTable().size(), 7u);
        }
        EXPECT_NE(scan->getScanDataInterf()->getErrorText().toUtf8().find(c.note), std::string::npos)
            << scan->getScanDataInterf()->getErrorText().toUtf8();
    }
}

// The import runs inside the root's import action, which makes its own
// storage: the caller's progress scope hears the work (every 20 ms and once
// at its end, so a small file may be told once); outside a scope nothing is
// told.
TEST(ModelStorage, ImportInsideTheActionReportsToTheCallersScope)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(i) + " 1 2\n";
    writeAll(dir.file("big.xyz"), text);
    Zy::SmartPtr<Zy::RootObject> root(new Zy::RootObject);
    auto importFile = [&](const std::string &file) {
        Zy::SmartPtr<Zy::InfoStringMap> info(new Zy::InfoStringMap);
        info->setInfo(Zy::String(u"ImportFilePath"), S(dir.file(file)));
        root->runAction(Zy::AttrStrings::Import, info.get());
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
    {
        Zy::StorageProgressScope scope([&](std::uint64_t done, std::uint64_t total) {
            heard.emplace_back(done, total);
            return true;
        });
        importFile("big.xyz");
    }
    ASSERT_GE(heard.size(), 1u);
    EXPECT_GT(heard.back().first, 0u);
    const std::size_t told = heard.size();
    importFile("big.xyz");
    EXPECT_EQ(heard.size(), told);
    auto *scans = Zy::findScansFolder(*root, false);
    ASSERT_TRUE(scans);
    EXPECT_EQ(scans->numChildren(), 2);
}
