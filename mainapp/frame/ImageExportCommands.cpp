// Image and parameter files of the object menus' "Import/Export":
//  - "Object:ExportImage" ("Export Image", a scan): the scan's picture as
//    the planar view paints it, in the format of the save dialog's filter
//    (PNG, JPEG, TIFF); a scan that is not loaded is read from its file
//    beside the user (progress, Cancel) and stays unloaded;
//  - "Object:ExportImages" ("Export Images", a scan folder or the
//    workspace; "Export Scan Image and Preview" of a scan: the selected
//    scans, or the scan): the picture of every scan below it as "<scan>.png" into a
//    folder the user picks (names alike numbered "<scan> (2).png"); files
//    already there are replaced only when the user says so (No leaves
//    them); progress with Cancel, which keeps the files written so far;
//  - "PtSetObject:ExportPictures" / "PtSetObject:ImportPictures" ("Export
//    All Pictures..." / "Import All Pictures..."): the pictures below a
//    scan into a folder as "<picture>.<ext>" (a picture's own file as it
//    is, one kept in the workspace as PNG), the same question first; and
//    the image files of a folder into pictures of the scan named after the
//    files (a picture of the scan with that name takes its file);
//  - "Object:ExtractModel" ("Export Positions", the workspace): the names
//    and workspace positions of the selected objects below it (of every
//    object below it when none is selected) as CSV (ImageExport.h);
//  - "Picture:Export" ("Export Image", a picture): the picture's image as it
//    is: its own file copied byte for byte when the chosen format is the
//    file's, else the image written in the chosen format;
//  - "Picture:ExchangeData" ("Exchange Image"): a picture takes the image
//    of a file the user picks; one of another size is taken only when the
//    user says so. A picture with a file then names the picked file (its
//    old file is left as it is); one kept inside the workspace keeps the
//    new image there;
//  - "PtSetObject:ExportScannerParameters" ("Export Scan Parameters"): the
//    recorded scan's scanner parameters, in the text form its scan file
//    keeps them in (the form the scanner plug-in imports).
// Every file is replaced whole (ImageExport.h): a failure says why and
// leaves nothing half-written.
#include "ImageExport.h"
#include "MenuObject.h"

#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/ProgressRelay.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/ScanPicture.h>

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace Zy;

namespace Commands {

namespace ImageExport {

namespace {

// The format key is handed to QImageWriter and stored in Target::format. The first extension is
// the one targetFor appends. The second may be null, so loops over the extensions have to test
// each entry.
struct Format {
    const char *format, *name;
    const char *extensions[2];
};
// The order of the rows is the order of the save dialog's filter, and the first row that can be
// written is the fallback of targetFor. Moving a row changes which format a given filter index
// means.
constexpr Format kFormats[] = {{"png", "PNG Image", {"png", nullptr}},
                               {"jpg", "JPEG Image", {"jpg", "jpeg"}},
                               {"tif", "TIFF Image", {"tif", "tiff"}}};

// The formats this installation writes (TIFF needs Qt's extra image
// plug-ins), in the filter's order.
std::vector<const Format *> offered()
{
    // Built once, on the first call rather than during static initialisation, because the answer
    // depends on Qt's image plug-ins. The pointers stay valid for good since they point into the
    // static table kFormats.
    static const std::vector<const Format *> formats = [] {
        std::vector<const Format *> out;
        const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
        for (const Format &f : kFormats)
            if (writable.contains(QByteArray(f.format)))
                out.push_back(&f);
        return out;
    }();
    return formats;
}

// Fills a new temporary beside `to` and renames it over `to`.
QString replaceWith(const QString &to, const std::function<QString(QFile &)> &fill)
{
    // The absolute path puts the temporary in the target's own folder, thus on the same file
    // system, where a rename swaps the file in one step instead of having to copy it.
    const std::string target = QFile::encodeName(QFileInfo(to).absoluteFilePath()).toStdString();
    const std::string tmp = temporaryPathBeside(target);
    QFile file(QFile::decodeName(tmp.c_str()));
    // NewOnly makes the open fail when a file with the temporary's name exists, so no other file
    // is overwritten. Nothing has been created at this point, so there is nothing to remove on
    // return.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("\"%1\" cannot be written: %2").arg(to, file.errorString());
    // The callback answers an empty string on success, else the message for the user. A message
    // skips the flush and the rename and leads straight to the removal of the temporary.
    QString error = fill(file);
    // The data has to be on disk before the rename: flush hands Qt's buffer to the system and
    // fsync waits for the disk. Renaming first could leave the target's name on an incomplete file
    // after a power loss.
    if (error.isEmpty() && (!file.flush() || ::fsync(file.handle()) != 0))
        error = QStringLiteral("\"%1\" cannot be written: %2").arg(to, file.errorString());
    file.close();
    std::error_code ec;
    if (error.isEmpty()) {
        // On this platform the rename replaces an existing target in one step, so a reader sees
        // either the old file or the new one. The overload with an error code reports failure
        // without throwing.
        std::filesystem::rename(tmp, target, ec);
        if (ec)
            error = QStringLiteral("\"%1\" cannot be replaced: %2").arg(to, QString::fromStdString(ec.message()));
    }
    // Failures of filling, flushing and renaming all end here. The target still has its old
    // content, and only the temporary goes. The outcome of the removal is ignored so that the
    // first error is the one reported.
    if (!error.isEmpty()) {
        std::filesystem::remove(tmp, ec);
        return error;
    }
    syncParentDirectory(target);
    return QString();
}

} // namespace

// The result alternates a label line and a pattern line for each format, such as "JPEG Image
// (*.jpg)" followed by "*.jpg;*.jpeg". It lists offered() in order, and targetFor looks the filter
// index up in the same list, so the two must stay in step.
QString saveFilter()
{
    QStringList parts;
    for (const Format *f : offered()) {
        QStringList patterns;
        for (const char *ext : f->extensions)
            if (ext)
                patterns << QStringLiteral("*.") + QLatin1String(ext);
        parts << QStringLiteral("%1 (*.%2)").arg(QLatin1String(f->name), QLatin1String(f->format))
              << patterns.join(QLatin1Char(';'));
    }
    return parts.join(QLatin1Char('\n'));
}

// Compares the format key only, not the extensions: "jpg" is found but "jpeg" is not. A format
// outside kFormats, such as "bmp", gives false even where Qt could write it.
bool canWrite(const QByteArray &format)
{
    for (const Format *f : offered())
        if (format == f->format)
            return true;
    return false;
}

// A fixed list, independent of offered(), because reading and writing differ: BMP can be opened
// here but is not among the formats written. The lines alternate label and pattern as in
// saveFilter.
QString openFilter()
{
    return QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp)\n*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp\n"
                          "All Files (*.*)\n*");
}

// With all three formats offered, "a.TIFF" stays as it is and is written as "tif", whatever the
// filter says. "v1.2" with filter 2 has the unknown suffix "2" and becomes "v1.2.jpg". Where TIFF
// cannot be written its extensions are unknown too, so "a.tif" with filter 1 becomes "a.tif.png".
Target targetFor(const QString &chosen, int filterIndex)
{
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    const std::vector<const Format *> formats = offered();
    for (const Format *f : formats)
        for (const char *ext : f->extensions)
            if (ext && suffix == QLatin1String(ext))
                return {chosen, QByteArray(f->format)};
    const int n = int(formats.size());
    // The index counts from 1: with three formats, 2 picks the second entry, JPEG, while 0 or 4
    // lies outside the range and picks the first entry.
    const Format *f = formats[filterIndex >= 1 && filterIndex <= n ? filterIndex - 1 : 0];
    return {chosen + QLatin1Char('.') + QLatin1String(f->extensions[0]), QByteArray(f->format)};
}

// A null image is refused before replaceWith is called, so no temporary is created and an existing
// target is not touched.
QString writeImage(const QImage &image, const Target &target)
{
    if (image.isNull())
        return QStringLiteral("There is no image to write to \"%1\".").arg(target.path);
    return replaceWith(target.path, [&](QFile &file) {
        // The format is passed explicitly because the writer works on the temporary, whose name
        // says nothing reliable about the format wanted.
        QImageWriter writer(&file, target.format);
        // Only JPEG gets a quality here. The other formats keep the writer's default setting.
        if (target.format == "jpg")
            writer.setQuality(95);
        if (!writer.write(image))
            return QStringLiteral("\"%1\" cannot be written: %2").arg(target.path, writer.errorString());
        return QString();
    });
}

// The source is opened before anything is created, so an unreadable source costs neither a
// temporary nor the old target.
QString copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("\"%1\" cannot be read: %2").arg(from, in.errorString());
    // Canonical paths resolve links and "..", so a target that is the source under another name is
    // recognised. A target that does not exist yet has an empty canonical path, which cannot equal
    // that of the source just opened.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return QString(); // already there
    return replaceWith(to, [&](QFile &out) {
        // Copies in blocks of 64 KiB, so memory use does not grow with the file. A negative count
        // is a read error, zero is the end of the file, and a short write counts as a failure,
        // which makes replaceWith drop the temporary.
        char buffer[1 << 16];
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0)
                return QStringLiteral("\"%1\" cannot be read: %2").arg(from, in.errorString());
            if (n == 0)
                return QString();
            if (out.write(buffer, n) != n)
                return QStringLiteral("\"%1\" cannot be written: %2").arg(to, out.errorString());
        }
    });
}

QString writeBytes(const QByteArray &bytes, const QString &to)
{
    // Fewer bytes taken than given counts as a failure. An empty array is valid and produces an
    // empty file.
    return replaceWith(to, [&](QFile &out) {
        if (out.write(bytes) != bytes.size())
            return QStringLiteral("\"%1\" cannot be written: %2").arg(to, out.errorString());
        return QString();
    });
}

// The answer has one entry per name, in the same order, and callers rely on this to index it
// together with their own lists. "A", "a", "A" give "A.png", "a (2).png", "A (3).png".
QStringList fileNamesFor(const QStringList &names, const QStringList &extensions)
{
    QStringList out;
    QSet<QString> taken;
    for (int i = 0; i < names.size(); ++i) {
        QString base = names[i];
        // A slash would turn the name into a path with a subfolder, and a NUL would end it early
        // in the system calls. The special folder names "." and ".." are treated like an empty
        // name.
        base.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
        if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
            base = QStringLiteral("Image");
        // A missing entry means "png", so a caller that writes only PNG can pass an empty list of
        // extensions.
        const QString ext = extensions.value(i, QStringLiteral("png"));
        QString name = base + QLatin1Char('.') + ext;
        // The extension takes part in the comparison, so "A.png" and "A.jpg" do not clash. The
        // loop ends because each turn tries a higher number against a finite set.
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext);
        // Stored in lower case, because on a file system that ignores case two names differing
        // only in case would be the same file and the later one would replace the earlier.
        taken.insert(name.toLower());
        out << name;
    }
    return out;
}

QStringList imageFilesIn(const QString &folder)
{
    // QDir matches these patterns without regard to case unless told otherwise, and leaves out
    // hidden files because QDir::Hidden is not asked for. The answers are bare names, which the
    // caller joins with the folder.
    return QDir(folder).entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                   QStringLiteral("*.tif"), QStringLiteral("*.tiff"), QStringLiteral("*.bmp")},
                                  QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
}

QByteArray positionsCsv(const std::vector<Object *> &objects)
{
    QByteArray out("Name,X,Y,Z\r\n");
    for (Object *o : objects) {
        // Maps the object's own coordinates to those of the root. Elements 12 to 14 hold the
        // translation, so for an object that is not a reference point, with p at zero, the
        // products vanish and the translation alone is the position.
        const Mat4d<double> m = o->calcTrafoToRoot();
        double p[3] = {0, 0, 0};
        if (auto *point = classCast<ReferencePoint>(o))
            std::copy(point->getPosition(), point->getPosition() + 3, p);
        // The point is multiplied as (x, y, z, 1). With a pure translation of (10, 20, 1.5), the
        // point (1, 2, 0) becomes (11, 22, 1.5).
        const double w[3] = {p[0] * m.m[0] + p[1] * m.m[4] + p[2] * m.m[8] + m.m[12],
                             p[0] * m.m[1] + p[1] * m.m[5] + p[2] * m.m[9] + m.m[13],
                             p[0] * m.m[2] + p[1] * m.m[6] + p[2] * m.m[10] + m.m[14]};
        QByteArray name = o->getName().toQString().toUtf8();
        // Quotes inside the name are doubled before the outer ones are added, otherwise the outer
        // ones would be doubled as well. The name A "1", B is written as "A ""1"", B".
        if (name.contains(',') || name.contains('"') || name.contains('\n') || name.contains('\r'))
            name = '"' + name.replace("\"", "\"\"") + '"';
        out += name;
        for (double v : w) {
            // Rounding comes before the test for zero: -0.0000004 rounds to negative zero, which
            // compares equal to 0 and is then replaced by plain 0.0. Without the rounding, the
            // formatting would still print a minus sign.
            v = std::round(v * 1e6) / 1e6;
            out += ',' + QByteArray::number(v == 0 ? 0.0 : v, 'f', 6); // no "-0.000000"
        }
        out += "\r\n";
    }
    return out;
}

// Tries the loaded points first and the scan file second. The model lock is held only while the
// pointer, path and name are copied, so neither painting nor reading a large file blocks the
// model.
QImage scanImage(PtSetObject *scan, const ProgressFn &progress, QString &error, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    SmartPtr<PointSet> points;
    String path, name;
    {
        AllocMain lock(true);
        // Points still being loaded are incomplete, so such a scan is treated like an unloaded one
        // and read from its file. The smart pointer keeps the point set alive after the model lock
        // is released.
        if (scan->isLoaded() && !scan->isLoading())
            points = scan->getPointSet();
        path = scan->getFilePath();
        name = scan->getDisplayName();
    }
    if (points) {
        // The wait for the data lock is limited. If another user of the points holds it too long,
        // control falls through to the scan file instead of hanging here.
        PtDataAccessLock dataLock(points.get(), PtDataAccessLock::TryWithTimeout, 5.0);
        if (dataLock.isLocked()) {
            QImage image = AutoContrastBitmapPainter::paintImage(*points, 0);
            if (image.isNull())
                error = QStringLiteral("\"%1\" has no points to paint.").arg(name.toQString());
            return image;
        }
    }
    if (path.isEmpty()) {
        error = QStringLiteral("\"%1\" has neither points nor a scan file.").arg(name.toQString());
        return QImage();
    }
    try {
        bool stopped = false;
        QImage image = runReportingHere(
            [&](const ProgressFn &p) {
                KvsReader reader;
                reader.open(path.toUtf8());
                // The points go into a local set that is gone once the picture is painted, which
                // is why the scan object itself stays unloaded. The lambda uses only the copied
                // path and not the scan.
                PointSet set;
                readScanFile(reader, set, p);
                return AutoContrastBitmapPainter::paintImage(set, 0);
            },
            progress, &stopped);
        // A cancel can arrive in two ways: as this flag, or as a FileError with the code Cancelled
        // thrown out of the reading. Both end with *cancelled set and error left empty, so callers
        // must test the flag before they look at the image.
        if (stopped) {
            if (cancelled)
                *cancelled = true;
            return QImage();
        }
        if (image.isNull())
            error = QStringLiteral("\"%1\" has no points to paint.").arg(name.toQString());
        return image;
    } catch (const FileError &e) {
        if (e.code() == FileCode::Cancelled) {
            if (cancelled)
                *cancelled = true;
        } else {
            error = QString::fromStdString(e.what());
        }
        return QImage();
    }
}

// Chooses its source as scanImage does, but the choice depends only on whether the points can be
// locked. Loaded points that lack the key give the error directly, without a second look into the
// file.
std::string scannerParameterText(PtSetObject *scan, QString &error)
{
    SmartPtr<PointSet> points;
    String path, name;
    {
        AllocMain lock(true);
        if (scan->isLoaded() && !scan->isLoading())
            points = scan->getPointSet();
        path = scan->getFilePath();
        name = scan->getDisplayName();
    }
    std::map<std::string, std::string> params;
    if (points) {
        PtDataAccessLock dataLock(points.get(), PtDataAccessLock::TryWithTimeout, 5.0);
        // The map is copied while the data lock is held, so the checks below work on a stable
        // copy. Clearing the pointer when the lock is not obtained is what sends the code to the
        // file's header.
        if (dataLock.isLocked())
            params = points->params;
        else
            points = nullptr;
    }
    if (!points) {
        if (path.isEmpty()) {
            error = QStringLiteral("\"%1\" has no scan file.").arg(name.toQString());
            return {};
        }
        try {
            KvsReader reader;
            reader.open(path.toUtf8());
            // The parameters are in the header, so the point data of the file is not read and no
            // progress display is needed.
            params = reader.header().params;
        } catch (const FileError &e) {
            error = QString::fromStdString(e.what());
            return {};
        }
    }
    std::string why;
    // Tested on its own so that a scan without parameters gets a different message from one whose
    // parameters cannot be parsed. It also guarantees that the final lookup finds the key.
    if (!params.count(Scan2DataR::ParamKey)) {
        error = QStringLiteral("\"%1\" keeps no scanner parameters: it was not recorded by a scanner.")
                    .arg(name.toQString());
        return {};
    }
    // Parsing serves only as a check here. What is returned is the stored text itself, unchanged,
    // and not a text written anew from the parsed values.
    if (!Scan2DataR::storedScannerParam(params, &why)) {
        error = QStringLiteral("The scanner parameters of \"%1\" cannot be read: %2.")
                    .arg(name.toQString(), QString::fromStdString(why));
        return {};
    }
    return params.at(Scan2DataR::ParamKey);
}

} // namespace ImageExport

namespace {

QString tr(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

// The default icon suits a failure. Callers pass MB_ICONINFORMATION when there was simply nothing
// to do, such as a folder without images.
void tell(const QString &text, unsigned icon = MB_ICONEXCLAMATION)
{
    SyncMessageBoxUserInform(String(text), MB_OK, icon);
}

// The folder of an object's file, for the dialog to start in.
String folderOf(const String &file)
{
    // Gives an absolute folder: "/data/a/scan.x" becomes "/data/a". An object without a file
    // yields an empty preset.
    return file.isEmpty() ? String() : String(QFileInfo(file.toQString()).absolutePath());
}

// A file name made of an object's name (no folder separators).
QString fileNameOf(const String &name)
{
    // Serves only as the dialog's suggestion, which the user can change. Names written without
    // such a dialog go through fileNamesFor, which also keeps them apart from each other.
    QString n = name.toQString();
    n.replace(QLatin1Char('/'), QLatin1Char('_'));
    return n.isEmpty() ? QStringLiteral("Image") : n;
}

// Asks where an image goes; the target, or an empty path on cancel.
ImageExport::Target askImageTarget(const QString &title, const String &name, const String &preset)
{
    PromptFilename prompt(String(title), String(fileNameOf(name) + QStringLiteral(".png")), PromptFilename::Save,
                          frameworkMainWindow());
    prompt.setFilter(String(ImageExport::saveFilter()));
    prompt.setPresetPath(preset);
    if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
        return {};
    // The typed name is kept to compare with the final one. Typing "wall" with filter 2 gives
    // "wall.jpg", a name the dialog never checked, so an existing file of that name needs its own
    // question. "wall.png" comes back unchanged and is not asked about twice.
    const QString chosen = prompt.getFileName().toQString();
    ImageExport::Target target = ImageExport::targetFor(chosen, prompt.getFilterIndex());
    // The dialog asked about the name as typed, not the one with the filter's extension.
    if (target.path != chosen && QFileInfo::exists(target.path) &&
        SyncMessageBoxUserDecide(String(QCoreApplication::translate("ImageExport", "\"%1\" already exists. Replace it?")
                                            .arg(target.path)),
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return {};
    return target;
}

} // namespace

// A command on a scan with points to read: loaded, or with its file.
class ScanDataCommand : public MenuObjectCommand
{
public:
    using MenuObjectCommand::MenuObjectCommand;

protected:
    // Loaded points or a file path is the least scanImage needs to try. The file is not looked for
    // here, so a missing one shows up only as an error when the command runs.
    bool enabledFor(Object *obj) const override
    {
        auto *scan = classCast<PtSetObject>(obj);
        return scan && (scan->isLoaded() || !scan->getFilePath().isEmpty());
    }
    // The menu's scan, its name and its file's folder; false when the
    // command does not apply to it.
    bool takeScan(StateContext *state, SmartPtr<PtSetObject> &scan, String &name, String &preset) const
    {
        // The name and folder are copied in the callback, so the dialogs that follow need not go
        // back to the scan for them. The smart pointer keeps the scan alive while the user
        // chooses.
        scan = takeMenuObject<PtSetObject>(state, [&](PtSetObject &s) {
            name = s.getName();
            preset = folderOf(s.getFilePath());
        });
        return bool(scan);
    }
};

// The target is asked for first and the scan read afterwards, so the user does not wait for a long
// reading before the dialog. The scan is returned only after a successful write; cancel and
// failure return null.
class ObjectCommand_ExportImage : public ScanDataCommand
{
public:
    ObjectCommand_ExportImage() : ScanDataCommand(u"Object:ExportImage", "ObjectCommand_ExportImage") {}

protected:
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<PtSetObject> scan;
        String name, preset;
        if (!takeScan(state, scan, name, preset))
            return Command::execute(state);
        const ImageExport::Target target = askImageTarget(tr("ObjectCommand_ExportImage", "Export Image"), name, preset);
        if (target.path.isEmpty())
            return nullptr;
        QString error;
        bool cancelled = false;
        QImage image;
        {
            // The bar lives in its own block so that it is gone before a message box may appear.
            ProgressBar bar(String(u"Export Image ") + name, frameworkMainWindow(), 0, 100, true);
            bar.keepRepainting();
            image = ImageExport::scanImage(
                scan.get(),
                [&bar](std::uint64_t done, std::uint64_t total) {
                    // The total can be 0, and the test avoids dividing by it. 50 of 200 sets the
                    // bar to 25.
                    if (total > 0)
                        bar.progress(100.0 * double(done) / double(total));
                    // Returning false asks the reading to stop; the bar reports a skipped
                    // operation once the user has cancelled.
                    return !bar.isOperationSkipped();
                },
                error, &cancelled);
        }
        if (cancelled)
            return nullptr;
        // Writes only when an image was obtained, so the message names the first thing that went
        // wrong.
        if (error.isEmpty())
            error = ImageExport::writeImage(image, target);
        if (!error.isEmpty()) {
            tell(error);
            return nullptr;
        }
        return scan;
    }
};

class PictureCommand_Export : public MenuObjectCommand
{
public:
    PictureCommand_Export() : MenuObjectCommand(u"Picture:Export", "PictureCommand_Export") {}

protected:
    bool enabledFor(Object *obj) const override
    {
        // An image kept in the workspace may not be decoded yet.
        return classCast<Picture>(obj) != nullptr;
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        String name, file;
        SmartPtr<Picture> picture = takeMenuObject<Picture>(state, [&](Picture &p) {
            name = p.getName();
            file = p.getFilePath();
        });
        if (!picture)
            return Command::execute(state);
        const ImageExport::Target target =
            askImageTarget(tr("PictureCommand_Export", "Export Image"), name, folderOf(file));
        if (target.path.isEmpty())
            return nullptr;
        QString error;
        const QString source = file.toQString();
        if (!source.isEmpty() && QFileInfo(source).isFile() &&
            ImageExport::targetFor(source, 0).format == target.format) {
            error = ImageExport::copyFile(source, target.path);
        } else {
            QImage image = picture->getImage();
            // An image without a file exists only inside the workspace, so the picture itself has
            // to decode it. That changes the picture, hence the model lock around load.
            if (image.isNull() && source.isEmpty()) {
                AllocMain lock(true);
                picture->load(); // kept in the workspace: decoded, as the view does
                image = picture->getImage();
            }
            // A picture with a file that is not decoded yet is read into the local image, which
            // leaves the picture object as it was. The order of the tests matters: image.load runs
            // only when there is no image but there is a file.
            if (image.isNull() && !source.isEmpty() && !image.load(source))
                error = QStringLiteral("Picture \"%1\" cannot be read from \"%2\".").arg(name.toQString(), source);
            if (error.isEmpty())
                error = ImageExport::writeImage(image, target);
        }
        if (!error.isEmpty()) {
            tell(error);
            return nullptr;
        }
        return picture;
    }
};

// The new image is read and checked and the questions are asked without the model lock. Only the
// exchange itself is done under it, so the model is not blocked while a dialog is open.
class PictureCommand_ExchangeData : public MenuObjectCommand
{
public:
    PictureCommand_ExchangeData() : MenuObjectCommand(u"Picture:ExchangeData", "PictureCommand_ExchangeData") {}

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *picture = classCast<Picture>(obj);
        // The picture must be part of a workspace and not locked, since this command changes it.
        return picture && picture->getRootObject() && !(picture->getObjFlags() & Object::Locked);
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        String name, file;
        SmartPtr<Picture> picture = takeMenuObject<Picture>(state, [&](Picture &p) {
            name = p.getName();
            file = p.getFilePath();
        });
        if (!picture)
            return Command::execute(state);
        PromptFilename prompt(String(tr("PictureCommand_ExchangeData", "Exchange Image")), String(),
                              PromptFilename::Open, frameworkMainWindow());
        prompt.setFilter(String(ImageExport::openFilter()));
        prompt.setPresetPath(folderOf(file));
        if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
            return nullptr;
        // Made absolute because this path may be stored in the picture, where a relative one would
        // depend on the program's current folder.
        const QString chosen = QFileInfo(prompt.getFileName().toQString()).absoluteFilePath();
        QImageReader reader(chosen);
        // The whole image is decoded here, not just its header, so a damaged file is turned down
        // before the picture is changed.
        const QImage image = reader.read();
        if (image.isNull()) {
            tell(tr("PictureCommand_ExchangeData", "\"%1\" is not an image that can be read: %2")
                     .arg(chosen, reader.errorString()));
            return nullptr;
        }
        // The size it has now: of its image, else of its file.
        QSize now = picture->getImage().size();
        // Asks the reader for the size alone instead of decoding the old image. The result is
        // invalid when the file is missing or unreadable.
        if (now.isEmpty() && !file.isEmpty())
            now = QImageReader(file.toQString()).size();
        if (now.isEmpty() && file.isEmpty()) {
            AllocMain lock(true); // an image kept in the workspace, not decoded yet
            picture->load();
            now = picture->getImage().size();
        }
        // When the present size cannot be found out there is nothing to compare, and the exchange
        // goes ahead without a question.
        if (now.isValid() && !now.isEmpty() && now != image.size()) {
            const QString question =
                tr("PictureCommand_ExchangeData",
                   "The image \"%1\" has %2 x %3 pixels, the picture '%4' %5 x %6. Exchange it all the same?")
                    .arg(chosen)
                    .arg(image.width())
                    .arg(image.height())
                    .arg(name.toQString())
                    .arg(now.width())
                    .arg(now.height());
            if (SyncMessageBoxUserDecide(String(question), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                return nullptr;
        }
        AllocMain lock(true);
        if (!picture->getRootObject())
            return nullptr; // deleted while the user chose
        // The path decides where the image lives. Without one the pixels are set directly; with
        // one only the path changes, and load must follow it so that the image shown comes from
        // the new file.
        if (picture->getFilePath().isEmpty()) {
            picture->setImage(image);
        } else {
            picture->setFilePath(String(chosen));
            picture->load();
        }
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(picture.get()))
            ctx->setModified();
        // A picture may have no parent, so this is tested before the notice is sent.
        if (Object *parent = picture->getParent())
            parent->postNotice(AttrStrings::ChildrenChanged);
        return picture;
    }
};

class PtSetObjectCommand_ExportScannerParameters : public ScanDataCommand
{
public:
    PtSetObjectCommand_ExportScannerParameters()
        : ScanDataCommand(u"PtSetObject:ExportScannerParameters", "PtSetObjectCommand_ExportScannerParameters")
    {
    }

protected:
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<PtSetObject> scan;
        String name, preset;
        if (!takeScan(state, scan, name, preset))
            return Command::execute(state);
        // Said before the dialog: a scan not recorded by a scanner has none.
        QString error;
        const std::string text = ImageExport::scannerParameterText(scan.get(), error);
        // An empty text is the sign of failure, and error then holds the reason. It is shown as
        // information because a scan without such parameters is an ordinary case.
        if (text.empty()) {
            tell(error, MB_ICONINFORMATION);
            return nullptr;
        }
        PromptFilename prompt(String(tr("PtSetObjectCommand_ExportScannerParameters", "Export Scan Parameters")),
                              String(fileNameOf(name) + QStringLiteral(".txt")), PromptFilename::Save,
                              frameworkMainWindow());
        prompt.setFilter(String(u"Txt Files (*.txt)\n*.txt\nAll Files (*.*)\n*"));
        prompt.setDefaultExtension(String(u"txt"));
        prompt.setPresetPath(preset);
        if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
            return nullptr;
        error = ImageExport::writeBytes(QByteArray::fromStdString(text), prompt.getFileName().toQString());
        if (!error.isEmpty()) {
            tell(error);
            return nullptr;
        }
        return scan;
    }
};

namespace {

// The scans below `obj` (itself when it is one), in tree order.
std::vector<SmartPtr<PtSetObject>> scansBelow(Object *obj)
{
    struct Walk : GeneralVisitor<Object *> {
        std::vector<SmartPtr<PtSetObject>> scans;
        int visit(Object *o) override
        {
            // The same condition as in ScanDataCommand::enabledFor, so a scan with neither points
            // nor a file is not listed. The walk goes on below a scan, which finds scans nested in
            // it too.
            if (auto *scan = classCast<PtSetObject>(o))
                if (scan->isLoaded() || !scan->getFilePath().isEmpty())
                    scans.emplace_back(scan);
            return VisitContinue;
        }
    } walk;
    // A null object, or one that is no longer in a workspace, gives an empty list. The smart
    // pointers keep the scans alive after the caller releases the model lock.
    if (obj && obj->getRootObject())
        obj->structureVisitor(walk);
    return walk.scans;
}

// The pictures below `obj`, in tree order.
std::vector<SmartPtr<Picture>> picturesBelow(Object *obj)
{
    struct Walk : GeneralVisitor<Object *> {
        std::vector<SmartPtr<Picture>> pictures;
        int visit(Object *o) override
        {
            // Pictures are taken without any condition, including those not decoded yet; the
            // caller has to deal with a picture that yields no image.
            if (auto *picture = classCast<Picture>(o))
                pictures.emplace_back(picture);
            return VisitContinue;
        }
    } walk;
    if (obj && obj->getRootObject())
        obj->structureVisitor(walk);
    return walk.pictures;
}

// Asks for a folder; empty on cancel.
QString askFolder(const QString &title, const String &preset)
{
    PromptFilename prompt(String(title), String(), PromptFilename::Folder, frameworkMainWindow());
    prompt.setPresetPath(preset);
    if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
        return QString();
    return QFileInfo(prompt.getFileName().toQString()).absoluteFilePath();
}

// Which of `names` may be written into `folder`: all when none is there
// yet; else the user says whether the existing ones are replaced (Yes),
// left out (No, the default) or nothing is written (Cancel: false).
bool askOverwrite(const QString &folder, const QStringList &names, std::vector<bool> &write)
{
    // Sized to match names, so callers can index both lists alike. With no existing file it stays
    // all true and no question is asked.
    write.assign(size_t(names.size()), true);
    QStringList existing;
    for (int i = 0; i < names.size(); ++i)
        if (QFileInfo::exists(QDir(folder).filePath(names[i])))
            existing << names[i];
    if (existing.isEmpty())
        return true;
    // Only the first eight names are shown, to keep the message box small, while the count in the
    // text is the full one: with 12 existing files the user sees 12, eight names and "...".
    QStringList shown = existing.mid(0, 8);
    if (existing.size() > shown.size())
        shown << QStringLiteral("...");
    const int answer = SyncMessageBoxUserDecide(
        String(QCoreApplication::translate("ImageExport",
                                           "%1 of the files are in \"%2\" already: %3. Replace them? "
                                           "No leaves them and writes the others.")
                   .arg(existing.size())
                   .arg(folder, shown.join(QStringLiteral(", ")))),
        MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDCANCEL)
        return false;
    // Reached for No: files that exist are switched off and the others stay on. With "a.png"
    // present and "b.png" not, the result is false, true.
    if (answer != IDYES)
        for (int i = 0; i < names.size(); ++i)
            write[size_t(i)] = !existing.contains(names[i]);
    return true;
}

// Says what went wrong, one line each.
void tellFailures(const QStringList &failures)
{
    // Shows at most ten messages, so a folder full of failures still gives a box that fits the
    // screen. No failures means no box.
    if (!failures.isEmpty())
        tell(failures.mid(0, 10).join(QLatin1Char('\n')) +
             (failures.size() > 10 ? QStringLiteral("\n...") : QString()));
}

} // namespace

// One scan failing does not stop the rest: its message is collected and shown at the end.
// Everything needed from the model is gathered first under the lock, and the lock is released
// before the folder dialog opens.
class ObjectCommand_ExportImages : public MenuObjectCommand
{
public:
    ObjectCommand_ExportImages() : MenuObjectCommand(u"Object:ExportImages", "ObjectCommand_ExportImages") {}

protected:
    bool enabledFor(Object *obj) const override { return !scansBelow(obj).empty(); }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        std::vector<SmartPtr<PtSetObject>> scans;
        QStringList names;
        String preset;
        {
            AllocMain lock(true);
            Object *obj = menuObject(state);
            if (!enabledFor(obj))
                return Command::execute(state);
            scans = scansOf(state, obj);
            for (const auto &scan : scans)
                names << scan->getName().toQString();
            // front() is valid here: enabledFor has just found at least one scan, and the list
            // made by scansOf contains the menu's scan whenever it uses the selection.
            preset = folderOf(scans.front()->getFilePath());
        }
        const QString folder = askFolder(tr("ObjectCommand_ExportImages", "Export Images"), preset);
        if (folder.isEmpty())
            return nullptr;
        // Names are given to all scans before anything is left out, so scans, names, files and
        // write share one index. Dropping entries from just one of them would put images under the
        // wrong names.
        const QStringList files = ImageExport::fileNamesFor(names, {});
        std::vector<bool> write;
        if (!askOverwrite(folder, files, write))
            return nullptr;
        QStringList failures;
        {
            // Each scan counts for 100 steps, so three scans give a range of 0 to 300.
            ProgressBar bar(String(tr("ObjectCommand_ExportImages", "Export Images")), frameworkMainWindow(), 0,
                            int(scans.size()) * 100, true);
            bar.keepRepainting();
            for (size_t i = 0; i < scans.size() && !bar.isOperationSkipped(); ++i) {
                if (!write[i])
                    continue;
                bar.setText(String(names[int(i)]));
                QString error;
                bool cancelled = false;
                const QImage image = ImageExport::scanImage(
                    scans[i].get(),
                    [&bar, i](std::uint64_t d, std::uint64_t t) {
                        // The second scan, with i = 1, at 50 of 200 stands at 100 + 25 = 125. A
                        // total of 0 leaves the bar at the scan's start and avoids the division.
                        bar.setCurNum(int(i) * 100 + (t ? int(100 * d / t) : 0));
                        return !bar.isOperationSkipped();
                    },
                    error, &cancelled);
                // A cancelled scan has written nothing, and leaving the loop here keeps the files
                // finished before it.
                if (cancelled)
                    break;
                if (error.isEmpty())
                    error = ImageExport::writeImage(image, {QDir(folder).filePath(files[int(i)]), "png"});
                if (!error.isEmpty())
                    failures << error;
            }
        }
        tellFailures(failures);
        return nullptr;
    }

private:
    // A scan's menu ("Export Scan Image and Preview"): the selected scans
    // when the scan is one of them, else the scan; any other object's: the
    // scans below it.
    static std::vector<SmartPtr<PtSetObject>> scansOf(StateContext *state, Object *obj)
    {
        if (!classCast<PtSetObject>(obj))
            return scansBelow(obj);
        std::vector<SmartPtr<PtSetObject>> out;
        bool among = false;
        for (const SmartPtr<Object> &o : state->getSelectedObjects()) {
            // The selection counts only if the menu's scan belongs to it. With A and C selected
            // and the menu opened on B, the list is built from B alone.
            among = among || o.get() == obj;
            if (auto *scan = classCast<PtSetObject>(o.get()); scan && !scansBelow(scan).empty())
                out.emplace_back(scan);
        }
        return among ? out : scansBelow(obj);
    }
};

class PtSetObjectCommand_ExportPictures : public MenuObjectCommand
{
public:
    PtSetObjectCommand_ExportPictures()
        : MenuObjectCommand(u"PtSetObject:ExportPictures", "PtSetObjectCommand_ExportPictures")
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        return classCast<PtSetObject>(obj) && !picturesBelow(obj).empty();
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        std::vector<SmartPtr<Picture>> pictures;
        QStringList names, sources, extensions;
        String preset;
        {
            AllocMain lock(true);
            Object *obj = menuObject(state);
            if (!enabledFor(obj))
                return Command::execute(state);
            pictures = picturesBelow(obj);
            for (const auto &picture : pictures) {
                names << picture->getName().toQString();
                // The source path and extension are settled here under the lock. A file that
                // exists keeps its own suffix, so "photo.JPG" is exported with "JPG"; a picture
                // whose file is gone is handled like one without a file.
                const QString file = picture->getFilePath().toQString();
                // A file goes out as it is, in its own format.
                const bool asIs = !file.isEmpty() && QFileInfo(file).isFile();
                // An empty entry marks a picture to be written from its image. It is added all the
                // same, so that sources, names and extensions keep the index of pictures.
                sources << (asIs ? file : QString());
                extensions << (asIs && !QFileInfo(file).suffix().isEmpty() ? QFileInfo(file).suffix() : QStringLiteral("png"));
            }
            preset = folderOf(classCast<PtSetObject>(obj)->getFilePath());
        }
        const QString folder = askFolder(tr("PtSetObjectCommand_ExportPictures", "Export All Pictures"), preset);
        if (folder.isEmpty())
            return nullptr;
        const QStringList files = ImageExport::fileNamesFor(names, extensions);
        std::vector<bool> write;
        if (!askOverwrite(folder, files, write))
            return nullptr;
        QStringList failures;
        for (size_t i = 0; i < pictures.size(); ++i) {
            if (!write[i])
                continue;
            const QString target = QDir(folder).filePath(files[int(i)]);
            QString error;
            if (!sources[int(i)].isEmpty()) {
                error = ImageExport::copyFile(sources[int(i)], target);
            } else {
                // Decoded only when its turn comes, and only if it is not decoded already. The
                // lock is taken just for load, which changes the picture.
                QImage image = pictures[i]->getImage();
                if (image.isNull()) {
                    AllocMain lock(true);
                    pictures[i]->load();
                    image = pictures[i]->getImage();
                }
                // Tested here although writeImage refuses null images as well, because this
                // message can name the picture instead of the target file.
                error = image.isNull() ? QStringLiteral("Picture \"%1\" has no image to export.").arg(names[int(i)])
                                       : ImageExport::writeImage(image, {target, "png"});
            }
            if (!error.isEmpty())
                failures << error;
        }
        tellFailures(failures);
        return nullptr;
    }
};

class PtSetObjectCommand_ImportPictures : public MenuObjectCommand
{
public:
    PtSetObjectCommand_ImportPictures()
        : MenuObjectCommand(u"PtSetObject:ImportPictures", "PtSetObjectCommand_ImportPictures")
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        return classCast<PtSetObject>(obj) && obj->getRootObject() && !(obj->getObjFlags() & Object::Locked);
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<PtSetObject> scan;
        String preset;
        {
            AllocMain lock(true);
            scan = classCast<PtSetObject>(menuObject(state));
            // The tests of the menu entry are repeated under the lock, since the object may have
            // changed after the menu was built.
            if (!enabledFor(scan.get()))
                return Command::execute(state);
            preset = folderOf(scan->getFilePath());
        }
        const QString folder = askFolder(tr("PtSetObjectCommand_ImportPictures", "Import All Pictures"), preset);
        if (folder.isEmpty())
            return nullptr;
        const QStringList files = ImageExport::imageFilesIn(folder);
        // Read before the workspace is touched: a file that is no image is left out.
        std::vector<std::pair<QString, QImage>> images;
        QStringList failures;
        for (const QString &f : files) {
            const QString path = QDir(folder).filePath(f);
            QImageReader reader(path);
            QImage image = reader.read();
            if (image.isNull())
                failures << tr("PtSetObjectCommand_ImportPictures", "\"%1\" is not an image that can be read: %2")
                                .arg(path, reader.errorString());
            else
                images.emplace_back(path, std::move(image));
        }
        // Said only when the folder holds no image files at all. If there were some and none could
        // be read, the failures reported at the end say so.
        if (images.empty() && failures.isEmpty()) {
            tell(tr("PtSetObjectCommand_ImportPictures", "\"%1\" holds no image files.").arg(folder),
                 MB_ICONINFORMATION);
            return nullptr;
        }
        if (!images.empty()) {
            AllocMain lock(true);
            if (!scan->getRootObject())
                return nullptr; // deleted while the user chose
            for (auto &[path, image] : images) {
                // Only the last extension is removed: "wall.north.png" becomes "wall.north".
                const String name(QFileInfo(path).completeBaseName());
                // A picture of the scan with the file's name takes it; else a new one.
                SmartPtr<Picture> picture;
                // Only direct children of the scan can match; a picture of the same name deeper in
                // the tree is left alone. The search runs anew for each file, so it also sees
                // pictures added earlier in this loop.
                for (const auto &p : picturesBelow(scan.get()))
                    if (p->getParent() == scan.get() && p->getName() == name)
                        picture = p;
                if (!picture) {
                    // The picture is initialised and given its path before it is added, so whoever
                    // is told of the new child finds it with its file set.
                    picture = new Picture(name);
                    picture->init(0, nullptr);
                    picture->setFilePath(String(path));
                    scan->addChild(picture.get(), Object::MakeNameUnique | Object::NotifyParent);
                } else {
                    picture->setFilePath(String(path));
                }
                // Follows setFilePath in both branches, since the image has to come from the path
                // just set.
                picture->load();
            }
            // Sent once after all files. It also covers pictures that merely took a new file and
            // so did not pass through addChild.
            scan->postNotice(AttrStrings::ChildrenChanged);
            if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(scan.get()))
                ctx->setModified();
        }
        // Placed after the locked block, so the message box does not hold the model lock while it
        // waits for the user.
        tellFailures(failures);
        return scan;
    }
};

class ObjectCommand_ExtractModel : public MenuObjectCommand
{
public:
    ObjectCommand_ExtractModel() : MenuObjectCommand(u"Object:ExtractModel", "ObjectCommand_ExtractModel") {}

protected:
    bool enabledFor(Object *obj) const override { return obj && obj->getRootObject() && obj->numChildren() > 0; }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        QByteArray csv;
        String preset;
        {
            AllocMain lock(true);
            Object *obj = menuObject(state);
            if (!enabledFor(obj))
                return Command::execute(state);
            // The text is finished before the dialog opens, because chosen returns plain pointers
            // that are good only while the lock is held. The file therefore shows the positions at
            // the moment the command was called, not when it is saved.
            csv = ImageExport::positionsCsv(chosen(state, obj));
            // Without a context the preset simply stays empty.
            if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj))
                preset = folderOf(ctx->getFilePath());
        }
        PromptFilename prompt(String(tr("ObjectCommand_ExtractModel", "Export Positions")), String(u"Positions.csv"),
                              PromptFilename::Save, frameworkMainWindow());
        prompt.setFilter(String(u"CSV Files (*.csv)\n*.csv\nAll Files (*.*)\n*"));
        prompt.setDefaultExtension(String(u"csv"));
        prompt.setPresetPath(preset);
        if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
            return nullptr;
        const QString error = ImageExport::writeBytes(csv, prompt.getFileName().toQString());
        if (!error.isEmpty())
            tell(error);
        return nullptr;
    }

private:
    // The selected objects below the menu's object; when there are none,
    // every object below it, in tree order.
    static std::vector<Object *> chosen(StateContext *state, Object *obj)
    {
        std::vector<Object *> out;
        // The menu's object and anything outside its tree are skipped, so a selection elsewhere
        // counts as none. Selected objects keep the order of the selection, not of the tree.
        for (const SmartPtr<Object> &o : state->getSelectedObjects())
            if (o && o.get() != obj && o->isDescendandOf(obj))
                out.push_back(o.get());
        if (!out.empty())
            return out;
        struct Walk : GeneralVisitor<Object *> {
            Object *top = nullptr;
            std::vector<Object *> *out = nullptr;
            int visit(Object *o) override
            {
                // The walk visits the starting object too, and it must not appear among the
                // objects below it.
                if (o != top)
                    out->push_back(o);
                return VisitContinue;
            }
        } walk;
        walk.top = obj;
        walk.out = &out;
        obj->structureVisitor(walk);
        return out;
    }
};

namespace {
// One static instance of each command, built when the program starts. A new command class in this
// file needs an instance here as well.
ObjectCommand_ExtractModel s_extractModel;
ObjectCommand_ExportImages s_exportImages;
PtSetObjectCommand_ExportPictures s_exportPictures;
PtSetObjectCommand_ImportPictures s_importPictures;
ObjectCommand_ExportImage s_exportImage;
PictureCommand_Export s_pictureExport;
PictureCommand_ExchangeData s_pictureExchange;
PtSetObjectCommand_ExportScannerParameters s_exportScannerParameters;
} // namespace

} // namespace Commands
