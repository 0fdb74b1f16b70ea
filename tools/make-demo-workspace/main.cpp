// Writes a small demo workspace: a scans folder with one synthetic scan of a
// room (distance and intensity, 720 lines of 360 points) and a transform.
// With --cluster the scans folder also holds a cluster "Cluster 1" of three
// coarser scans of the room placed 3 m apart (a registration scene). With
// --every-kind the workspace also holds a measurement "Measurement" under the
// scan and a picture "Photo" (kept inside the workspace), so every kind of
// object a user selects in the tree is there. With --spheres Scan000 also
// sees two sphere targets of the placed sizes (kSpheres). With --scale K
// Scan000 has K times as many lines and points per line (K = 4: 4.1
// million points), for the work that takes long on a large scan. With
// --padding <MB> the model holds that many megabytes of blanks before its
// root: a workspace whose model takes long to read, in a file of a few
// kilobytes per megabyte (its one entry, "Model", is written as repeated
// deflate blocks).
// With --gap Scan000 has no return in the cells of kGap (an open window:
// distance 0). With --shapes Scan000 holds a pipe "Pipe" standing in the
// room and a fitted plane "Wall" (with its border) half a metre in front of
// the room's far wall (+X), vertical, facing the scanner.
// With --pipe Scan000 sees a pipe standing from floor to ceiling (kPipe),
// its axis in column 90 (45 degrees) and about 25 columns wide, for the pipe
// fit of a planar view.
// Usage: make-demo-workspace <path.kvw> [--cluster] [--every-kind] [--spheres] [--scale K] [--padding <MB>] [--gap]
//        [--shapes] [--pipe]
#include <zybase/Module.h>
#include <zylib/algo/MeasureObject.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/model/Plane.h>
#include <zylib/storage/Picture.h>
#include <zylib/model/Folder.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ZipArchive.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

ZY_DEFINE_RESOURCE_MODULE("make-demo-workspace", "")

namespace Zy = Zyv4m8p0i23502t0;

namespace {

// Sphere targets (centre x, y, z and radius, metres, in the scan's frame).
constexpr double kSpheres[2][4] = {{2.0, 0.5, -0.3, 0.0725}, {-1.5, 1.2, 0.2, 0.1}};

// The pipe of --pipe: axis x, y and radius (metres, in the scan's frame).
constexpr double kPipe[3] = {1.8 * M_SQRT1_2, 1.8 * M_SQRT1_2, 0.2};

// The cells without a return with --gap: lines (picture columns) and points
// (picture rows), first and one past the last.
constexpr std::uint32_t kGap[2][2] = {{300, 420}, {120, 240}};

// Distance (0.1 mm) from a scanner 1.5 m above the floor of a 10 x 6 x 3 m
// room, with the sphere targets and the pipe when asked.
std::int32_t roomDistance(double h, double v, bool spheres, bool pipe)
{
    const double dx = std::sin(v) * std::cos(h), dy = std::sin(v) * std::sin(h), dz = std::cos(v);
    double t = 1e9;
    if (spheres)
        for (const auto &s : kSpheres) {
            const double b = dx * s[0] + dy * s[1] + dz * s[2];
            const double disc = b * b - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] - s[3] * s[3]);
            if (disc >= 0 && b - std::sqrt(disc) > 0)
                t = std::min(t, b - std::sqrt(disc));
        }
    if (pipe) {
        // the vertical cylinder in the horizontal plane: |t (dx, dy) - c| = r
        const double a = dx * dx + dy * dy, b = dx * kPipe[0] + dy * kPipe[1];
        const double disc = b * b - a * (kPipe[0] * kPipe[0] + kPipe[1] * kPipe[1] - kPipe[2] * kPipe[2]);
        if (a > 0 && disc >= 0 && (b - std::sqrt(disc)) / a > 0)
            t = std::min(t, (b - std::sqrt(disc)) / a);
    }
    auto hit = [&](double d, double limit) {
        if (d != 0 && limit / d > 0)
            t = std::min(t, limit / d);
    };
    hit(dx, dx > 0 ? 6.0 : -4.0);
    hit(dy, dy > 0 ? 3.5 : -2.5);
    hit(dz, dz > 0 ? 1.5 : -1.5);
    return std::int32_t(std::lround(t * 10000.0));
}

bool writeScan(const std::string &path, std::uint32_t lines = 720, std::uint32_t points = 360, bool spheres = false,
               bool gap = false, bool pipe = false)
{
    Zy::KvsHeader h;
    h.fields = Zy::FieldDistance | Zy::FieldIntensity;
    h.pointsPerLine = points;
    h.plannedLines = lines;
    h.rowStartAngle = 0.1;
    h.rowEndAngle = M_PI - 0.1;
    h.colStartAngle = 0;
    h.colEndAngle = 2 * M_PI;
    h.params["Scanner"] = "demo";
    Zy::KvsWriter w;
    w.open(path, h);
    std::vector<std::int32_t> d(points);
    std::vector<std::uint16_t> in(points);
    for (std::uint32_t l = 0; l < lines; ++l) {
        const double hz = 2 * M_PI * l / lines;
        for (std::uint32_t i = 0; i < points; ++i) {
            const double v = h.rowStartAngle + (h.rowEndAngle - h.rowStartAngle) * i / (points - 1);
            const bool open = gap && l >= kGap[0][0] && l < kGap[0][1] && i >= kGap[1][0] && i < kGap[1][1];
            d[i] = open ? 0 : roomDistance(hz, v, spheres, pipe);
            in[i] = std::uint16_t(2000 + (l * 7 + i * 13) % 1500);
        }
        Zy::KvsLine line;
        line.lineNumber = std::int32_t(l);
        line.horizontal1 = hz;
        line.rowStartAngle = h.rowStartAngle;
        line.rowEndAngle = h.rowEndAngle;
        line.count = points;
        line.distance = d.data();
        line.intensity = in.data();
        w.appendLine(line);
    }
    w.close();
    return true;
}

// Deflates `in` (raw deflate) up to a point where the stream may be cut and
// joined: after Z_FULL_FLUSH nothing that follows refers back to it.
std::string deflated(z_stream &z, const std::string &in, int flush)
{
    std::string out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    char buf[1 << 16];
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        deflate(&z, flush);
        out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
}

// Rewrites the workspace at `path` with `mb` megabytes of blanks after the
// model's version line: the model entry is the deflated head, one deflated
// megabyte of blanks repeated, and the deflated rest, in a zip archive of
// that one entry.
bool padModel(const std::string &path, int mb)
{
    std::string model;
    try {
        model = Zy::ZipArchive::fromFile(path)->read(Zy::ModelStorage::kModelEntry);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-demo-workspace: %s\n", e.what());
        return false;
    }
    const std::size_t cut = model.find('\n', model.find('\n') + 1) + 1;
    const std::string head = model.substr(0, cut), rest = model.substr(cut), blanks(std::size_t(1) << 20, ' ');
    const std::uint64_t size = head.size() + std::uint64_t(mb) * blanks.size() + rest.size();
    if (cut == 0 || size >= Zy::ZipArchive::kMaxEntrySize)
        return false;
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const std::string headZ = deflated(z, head, Z_FULL_FLUSH), blanksZ = deflated(z, blanks, Z_FULL_FLUSH),
                      restZ = deflated(z, rest, Z_FINISH);
    deflateEnd(&z);
    auto crcOf = [](const std::string &b) { return crc32(0, reinterpret_cast<const Bytef *>(b.data()), uInt(b.size())); };
    uLong crc = crcOf(head);
    const uLong blanksCrc = crcOf(blanks);
    for (int i = 0; i < mb; ++i)
        crc = crc32_combine(crc, blanksCrc, z_off_t(blanks.size()));
    crc = crc32_combine(crc, crcOf(rest), z_off_t(rest.size()));
    const std::uint64_t packed = headZ.size() + std::uint64_t(mb) * blanksZ.size() + restZ.size();

    std::string le;
    auto u16 = [&](unsigned v) { le += char(v & 0xff); le += char((v >> 8) & 0xff); };
    auto u32 = [&](std::uint64_t v) { u16(unsigned(v & 0xffff)); u16(unsigned((v >> 16) & 0xffff)); };
    const std::string name = Zy::ModelStorage::kModelEntry;
    // the fields both headers share: version, flags, method, time, date, sizes
    auto common = [&] {
        for (unsigned v : {20u, 0u, 8u, 0u, 0x21u})
            u16(v);
        u32(crc);
        u32(packed);
        u32(size);
        u16(unsigned(name.size()));
        u16(0);
    };
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    le.clear();
    u32(0x04034b50);
    common();
    out << le << name << headZ;
    for (int i = 0; i < mb; ++i)
        out << blanksZ;
    out << restZ;
    const std::uint64_t directory = 30 + name.size() + packed;
    le.clear();
    u32(0x02014b50);
    u16(20); // made by
    common();
    for (unsigned v : {0u, 0u, 0u}) // comment, disk, internal attributes
        u16(v);
    u32(0); // external attributes
    u32(0); // where the local header starts
    const std::string central = le + name;
    le.clear();
    u32(0x06054b50);
    for (unsigned v : {0u, 0u, 1u, 1u})
        u16(v);
    u32(central.size());
    u32(directory);
    u16(0);
    out << central << le;
    return bool(out.flush());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    static const char usage[] = "usage: make-demo-workspace <path.kvw> [--cluster] [--every-kind] [--spheres] "
                                "[--scale 1..16] [--padding <MB>] [--gap] [--shapes] [--pipe]\n";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    // The workspace comes first; an option there is no file name.
    bool valid = argc >= 2 && argv[1][0] != '-';
    bool cluster = false, everyKind = false, spheres = false, gap = false, shapes = false, pipePoints = false;
    int padding = 0;
    int scale = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--scale" && i + 1 < argc && std::atoi(argv[i + 1]) >= 1 && std::atoi(argv[i + 1]) <= 16)
            scale = std::atoi(argv[++i]);
        else if (option == "--cluster")
            cluster = true;
        else if (option == "--every-kind")
            everyKind = true;
        else if (option == "--spheres")
            spheres = true;
        else if (option == "--padding" && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            padding = std::atoi(argv[++i]);
        else if (option == "--gap")
            gap = true;
        else if (option == "--shapes")
            shapes = true;
        else if (option == "--pipe")
            pipePoints = true;
        else
            valid = false;
    }
    // The padded file holds the model only: no embedded pictures.
    if (!valid || (padding > 0 && everyKind)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QFileInfo target(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(target.absolutePath());
    const std::string scanPath = (target.absolutePath() + QStringLiteral("/Scan000.kvs")).toStdString();
    try {
        writeScan(scanPath, 720 * std::uint32_t(scale), 360 * std::uint32_t(scale), spheres, gap, pipePoints);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-demo-workspace: %s\n", e.what());
        return 1;
    }

    Zy::SmartPtr<Zy::RootObject> root(new Zy::RootObject);
    Zy::Object *scans = Zy::findScansFolder(*root, true);
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(u"Scan000"));
    scan->setFilePath(Zy::String::fromUtf8(scanPath));
    scans->addChild(scan.get());
    if (cluster) {
        Zy::SmartPtr<Zy::PtSetFolder> folder(new Zy::PtSetFolder(u"Cluster 1"));
        scans->addChild(folder.get());
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "Scan00" + std::to_string(i);
            const std::string file = (target.absolutePath() + QStringLiteral("/")).toStdString() + name + ".kvs";
            try {
                writeScan(file, 180, 90);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "make-demo-workspace: %s\n", e.what());
                return 1;
            }
            Zy::SmartPtr<Zy::PtSetObject> s(new Zy::PtSetObject(Zy::String::fromUtf8(name)));
            s->setFilePath(Zy::String::fromUtf8(file));
            Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
            pose.m[12] = 3.0 * (i - 1);
            s->setLocalTrafo(pose);
            folder->addChild(s.get());
        }
    }
    Zy::SmartPtr<Zy::Transform> station(new Zy::Transform(u"Station 1"));
    station->setTranslation(0, 0, 1.5);
    root->addChild(station.get());

    if (shapes) {
        Zy::SmartPtr<Zy::Pipe> pipe(new Zy::Pipe);
        pipe->setPosition(Zy::Vec3d<double>(2.0, 0.0, 0.0));
        pipe->setAxis(Zy::Vec3d<double>(0, 0, 1));
        pipe->setRadius(0.15);
        pipe->setLength(1.2);
        scan->addChild(pipe.get());
        const double origin[3] = {5.5, 0.5, 0.0}, normal[3] = {-1, 0, 0};
        Zy::SmartPtr<Zy::Plane> wall(new Zy::Plane(Zy::String(u"Wall"), origin, normal));
        wall->setBorder({Zy::Vec3d<double>(5.5, -1.0, -1.0), Zy::Vec3d<double>(5.5, 2.0, -1.0),
                         Zy::Vec3d<double>(5.5, 2.0, 1.0), Zy::Vec3d<double>(5.5, -1.0, 1.0)});
        wall->setRms(0.002);
        scan->addChild(wall.get());
    }
    if (everyKind) {
        Zy::SmartPtr<Zy::MeasureObject> measure(new Zy::MeasureObject);
        measure->setName(Zy::String(u"Measurement"));
        measure->setKind(Zy::MeasureObject::Polyline);
        measure->setPoints({Zy::Vec3d<double>(1, 0, 0), Zy::Vec3d<double>(1, 2, 0)});
        scan->addChild(measure.get());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        Zy::SmartPtr<Zy::Transform> pictures(new Zy::Transform(Zy::ObjNames::key(Zy::ObjNames::Pictures)));
        root->addChild(pictures.get());
        Zy::SmartPtr<Zy::Picture> photo(new Zy::Picture(Zy::String(u"Photo")));
        photo->setImage(image);
        pictures->addChild(photo.get());
    }

    Zy::ModelStorage storage(false);
    const int rc = storage.saveModel(Zy::String(target.absoluteFilePath()), root.get(), true);
    if (rc != 0) {
        std::fprintf(stderr, "make-demo-workspace: saving failed (%d): %s\n", rc, storage.getErrorText().toUtf8().c_str());
        return 1;
    }
    if (padding > 0 && !padModel(target.absoluteFilePath().toStdString(), padding)) {
        std::fprintf(stderr, "make-demo-workspace: the padded model could not be written\n");
        return 1;
    }
    std::printf("%s\n", target.absoluteFilePath().toLocal8Bit().constData());
    return 0;
}
