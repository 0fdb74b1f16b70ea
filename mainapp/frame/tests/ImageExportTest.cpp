// What the image and parameter exports of the object menus write: the
// format a chosen name and filter give, files replaced whole (nothing left
// on failure), a scan's picture from its file as from its loaded points,
// and the scanner parameters as the scan file keeps them.
#include <frame/ImageExport.h>

#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/ScanPicture.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Zy;
namespace IE = Commands::ImageExport;

namespace {

// Hidden files are listed too, so a leftover temporary with a dot name would show up. Sorting by
// name lets the result be compared directly with a sorted list.
QStringList filesIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A 6 x 4 scan file (distance and reflectance); `params` go into its header.
std::string writeScan(const QString &path, const std::map<std::string, std::string> &params = {})
{
    KvsHeader h;
    h.fields = FieldDistance | FieldIntensity;
    h.pointsPerLine = 4;
    h.plannedLines = 6;
    h.rowStartAngle = 1.0;
    h.rowEndAngle = 2.0;
    h.colEndAngle = 1.0;
    h.params = params;
    KvsWriter w;
    w.open(path.toStdString(), h);
    // Both arrays are refilled for each line, and KvsLine only points at them, so they must stay
    // in scope until appendLine has run.
    std::int32_t d[4];
    std::uint16_t in[4];
    for (int l = 0; l < 6; ++l) {
        for (int i = 0; i < 4; ++i) {
            d[i] = 20000 + i;
            in[i] = std::uint16_t(1000 * (l + 1) + 100 * i);
        }
        KvsLine line;
        line.lineNumber = l;
        line.horizontal1 = 0.1 * l;
        line.rowStartAngle = h.rowStartAngle;
        line.rowEndAngle = h.rowEndAngle;
        line.count = 4;
        line.distance = d;
        line.intensity = in;
        w.appendLine(line);
    }
    w.close();
    return path.toStdString();
}

} // namespace

// A known extension in the name wins over the filter, in upper or lower case, and the path stays
// as typed. Otherwise the filter's extension is appended, never swapped in: "a.bmp" becomes
// "a.bmp.png", and the ".5" of "scan 1.5" is kept. Filters count from 1; 0 and 9 lie outside the
// list and fall back to PNG.
TEST(ImageExport, TheNameOrTheFilterPicksTheFormat)
{
    const struct {
        const char *chosen;
        int filter;
        const char *path, *format;
    } cases[] = {
        {"/d/a", 1, "/d/a.png", "png"},
        {"/d/a", 2, "/d/a.jpg", "jpg"},
        {"/d/a", 3, "/d/a.tif", "tif"},
        {"/d/a", 0, "/d/a.png", "png"},
        {"/d/a", 9, "/d/a.png", "png"},
        {"/d/a.JPEG", 1, "/d/a.JPEG", "jpg"},
        {"/d/a.tiff", 2, "/d/a.tiff", "tif"},
        {"/d/a.png", 3, "/d/a.png", "png"},
        {"/d/scan 1.5", 2, "/d/scan 1.5.jpg", "jpg"},
        {"/d/a.bmp", 1, "/d/a.bmp.png", "png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        // Searching for ".tif" also finds ".tiff". Without the plug-in three rows are skipped,
        // among them "a.png" with filter 3, although its result is PNG.
        if (!IE::canWrite("tif") && (c.filter == 3 || std::string(c.chosen).find(".tif") != std::string::npos))
            continue; // not offered without Qt's TIFF plug-in
        const IE::Target t = IE::targetFor(QString::fromUtf8(c.chosen), c.filter);
        EXPECT_EQ(t.path.toStdString(), c.path);
        EXPECT_EQ(t.format.toStdString(), c.format);
    }
}

TEST(ImageExport, FilesAreReplacedWholeAndNothingIsLeftOnFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(7, 5, QImage::Format_RGB32);
    // One flat colour survives JPEG compression nearly unchanged, so a single pixel can stand for
    // the whole image below.
    image.fill(QColor(10, 200, 30));
    QStringList expected;
    for (const char *format : {"png", "jpg", "tif"}) {
        SCOPED_TRACE(format);
        if (!IE::canWrite(format))
            continue;
        expected << QStringLiteral("out.") + QLatin1String(format);
        const QString path = dir.filePath(QStringLiteral("out.") + QLatin1String(format));
        {
            // The inner block closes the old file before the export, so its content is on disk and
            // no open handle is in the way when it is replaced.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old content");
        }
        // The export functions return an error text; an empty string means success.
        EXPECT_EQ(IE::writeImage(image, {path, format}), QString());
        QImageReader reader(path);
        // QImageReader reports "jpeg" and "tiff" where the export uses the short names. Wrapping
        // the literals in std::string compares the text, not the pointers.
        const std::string read = format == std::string("jpg") ? "jpeg" : format == std::string("tif") ? "tiff" : "png";
        EXPECT_EQ(reader.format().toStdString(), read);
        const QImage back = reader.read();
        EXPECT_EQ(back.size(), QSize(7, 5));
        // JPEG is lossy, so green may be off by up to 4 from 200.
        EXPECT_NEAR(qGreen(back.pixel(3, 2)), 200, 4);
    }
    // This listing is also the baseline for the failing calls further down, which must leave the
    // folder exactly as it is here.
    const QStringList written = filesIn(dir);
    expected.sort();
    EXPECT_EQ(written, expected) << "no temporaries left";
    EXPECT_TRUE(IE::canWrite("png") && IE::canWrite("jpg"));
    // Each filter is a pair of lines, the label and then its patterns. Only the start is compared,
    // because what follows the JPEG entry may depend on the TIFF plug-in.
    EXPECT_EQ(IE::saveFilter().startsWith(QStringLiteral("PNG Image (*.png)\n*.png\nJPEG Image (*.jpg)\n*.jpg;*.jpeg")), true)
        << IE::saveFilter().toStdString();

    // A folder that is not there, a null image: an error, nothing written.
    EXPECT_FALSE(IE::writeImage(image, {dir.filePath(QStringLiteral("missing/x.png")), "png"}).isEmpty());
    EXPECT_FALSE(IE::writeImage(QImage(), {dir.filePath(QStringLiteral("null.png")), "png"}).isEmpty());
    EXPECT_FALSE(IE::copyFile(dir.filePath(QStringLiteral("absent.png")), dir.filePath(QStringLiteral("c.png"))).isEmpty());
    EXPECT_EQ(filesIn(dir), written);

    // A copy is the same bytes; bytes go over an older file.
    EXPECT_EQ(IE::copyFile(dir.filePath(QStringLiteral("out.jpg")), dir.filePath(QStringLiteral("copy.jpg"))), QString());
    QFile a(dir.filePath(QStringLiteral("out.jpg"))), b(dir.filePath(QStringLiteral("copy.jpg")));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    // The new content is shorter than the PNG it replaces, so the comparison below would also
    // catch old bytes left at the end.
    EXPECT_EQ(IE::writeBytes("new", dir.filePath(QStringLiteral("out.png"))), QString());
    QFile c(dir.filePath(QStringLiteral("out.png")));
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), QByteArray("new"));
}

// The picture of a scan that is not loaded is the one its loaded points
// give; it stays unloaded; a cancel gives nothing.
TEST(ImageExport, AScanPictureComesFromTheFileAsFromTheLoadedPoints)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"S")));
    scan->setFilePath(String(QString::fromStdString(writeScan(dir.filePath(QStringLiteral("s.kvs"))))));
    QString error;
    const QImage fromFile = IE::scanImage(scan.get(), {}, error);
    EXPECT_EQ(error, QString());
    // Each of the 6 scan lines becomes a column and its 4 points the rows, hence 6 wide and 4
    // high.
    EXPECT_EQ(fromFile.size(), QSize(6, 4));
    EXPECT_FALSE(scan->isLoaded());

    bool cancelled = false;
    // A callback that returns false stops the work. A cancel and a failure both give a null image;
    // the flag and the empty error text tell them apart.
    const QImage none = IE::scanImage(
        scan.get(), [](std::uint64_t, std::uint64_t) { return false; }, error, &cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(error, QString());

    // Loading has to come after the checks on the unloaded scan. It is asserted because the point
    // set is dereferenced below.
    ASSERT_EQ(scan->load(), 0);
    const QImage fromPoints = IE::scanImage(scan.get(), {}, error);
    EXPECT_EQ(fromPoints, fromFile);
    // Comparing with the painter itself rules out that both export paths agree on a wrong picture.
    EXPECT_EQ(fromPoints, AutoContrastBitmapPainter::paintImage(*scan->getPointSet(), 0));

    SmartPtr<PtSetObject> missing(new PtSetObject(String(u"M")));
    missing->setFilePath(String(dir.filePath(QStringLiteral("gone.kvs"))));
    EXPECT_TRUE(IE::scanImage(missing.get(), {}, error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("gone.kvs"))) << error.toStdString();
}

TEST(ImageExport, ScannerParametersAreTheTextTheScanFileKeeps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScannerParamText p;
    p.set(0, 27, RecordValue(int64_t(12)));
    p.set(1, 3, RecordValue(std::string("head")));
    const std::string stored = p.write();
    // The text is handed out unchanged, but only if it can be read as parameters: "garbage" under
    // the right key counts as a failure, just like a missing key.
    const struct {
        const char *name;
        std::map<std::string, std::string> params;
        bool exported;
    } cases[] = {
        {"recorded", {{Scan2DataR::ParamKey, stored}, {"Scanner", "x"}}, true},
        {"not recorded", {{"Scanner", "x"}}, false},
        {"unreadable", {{Scan2DataR::ParamKey, "garbage"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<PtSetObject> scan(new PtSetObject(String(QString::fromUtf8(c.name))));
        scan->setFilePath(String(QString::fromStdString(
            writeScan(dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".kvs")), c.params))));
        // The unloaded pass must run first, since the same object is then loaded for the second.
        // Both passes expect the same result.
        for (const bool loaded : {false, true}) {
            if (loaded) {
                ASSERT_EQ(scan->load(), 0);
            }
            QString error;
            const std::string text = IE::scannerParameterText(scan.get(), error);
            EXPECT_EQ(text, c.exported ? stored : std::string());
            EXPECT_EQ(error.isEmpty(), c.exported) << error.toStdString();
        }
    }
}

TEST(ImageExport, FileNamesOfObjectsInOneFolderNeverMeet)
{
    // Names are compared without regard to case and with their extension, so "P.jpg" and "P.png"
    // need no number. With "B (2)", "B", "B" the last one finds "B.png" and "B (2).png" taken and
    // gets 3. An empty name and ".." both turn into "Image". Without given extensions PNG is used.
    const struct {
        const char *what;
        QStringList names, extensions, files;
    } cases[] = {
        {"plain", {"Scan000", "Scan001"}, {}, {"Scan000.png", "Scan001.png"}},
        {"alike, also in case", {"A", "a", "A"}, {}, {"A.png", "a (2).png", "A (3).png"}},
        {"own extensions", {"P", "P"}, {"jpg", "png"}, {"P.jpg", "P.png"}},
        {"separators and empty", {"x/y", "", ".."}, {}, {"x_y.png", "Image.png", "Image (2).png"}},
        {"a number that is taken", {"B (2)", "B", "B"}, {}, {"B (2).png", "B.png", "B (3).png"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IE::fileNamesFor(c.names, c.extensions), c.files);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files are empty, so the listing must go by extension, not content. It ignores case, is
    // sorted by name, and leaves out hidden files.
    for (const char *n : {"b.JPG", "a.png", "c.txt", ".hidden.png", "d.tiff"}) {
        QFile f(dir.filePath(QString::fromUtf8(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder named like an image must not be listed as one.
    QDir(dir.path()).mkdir(QStringLiteral("e.png"));
    EXPECT_EQ(IE::imageFilesIn(dir.path()), (QStringList{"a.png", "b.JPG", "d.tiff"}));
}

TEST(ImageExport, PositionsAreWorkspaceCoordinatesInCsv)
{
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<Transform> station(new Transform(String(u"Station, \"north\"")));
    station->setTranslation(1, 2, 3);
    root->addChild(station.get());
    // The point lies in the station's frame, so its workspace position is (0.5 + 1, 0 + 2, -3 + 3)
    // = (1.5, 2, 0).
    SmartPtr<ReferencePoint> point(new ReferencePoint(String(u"T1"), 0.5, 0, -3));
    station->addChild(point.get());
    SmartPtr<Transform> inner(new Transform(String(u"Inner")));
    // Together with the station's 3 this leaves z at about -0.0000001, which six decimals would
    // print as "-0.000000" if the sign were not dropped.
    inner->setTranslation(-1, -2, -3.0000001);
    station->addChild(inner.get());
    // The header is written even without objects, and lines end in CR LF. A name with a comma or
    // quotes is enclosed in quotes, with its inner quotes doubled.
    const struct {
        const char *what;
        std::vector<Object *> objects;
        const char *csv;
    } cases[] = {
        {"none", {}, "Name,X,Y,Z\r\n"},
        {"a quoted name", {station.get()}, "Name,X,Y,Z\r\n\"Station, \"\"north\"\"\",1.000000,2.000000,3.000000\r\n"},
        {"a point in a moved frame", {point.get()}, "Name,X,Y,Z\r\nT1,1.500000,2.000000,0.000000\r\n"},
        {"back at the origin, no minus zero", {inner.get()}, "Name,X,Y,Z\r\nInner,0.000000,0.000000,0.000000\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IE::positionsCsv(c.objects).toStdString(), c.csv);
    }
}
