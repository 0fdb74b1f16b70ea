// Image and parameter files of the object menus' "Import/Export":
//  - "Object:ExportImage" ("Export Image", a scan): the scan's picture as
//    the planar view paints it, in the format of the save dialog's filter
//    (PNG, JPEG, TIFF); a scan that is not loaded is read from its file
//    beside the user (progress, Cancel) and stays unloaded;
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
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <filesystem>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace Zy;

namespace Commands {

namespace ImageExport {

namespace {

struct Format {
    const char *format, *name;
    const char *extensions[2];
};
constexpr Format kFormats[] = {{"png", "PNG Image", {"png", nullptr}},
                               {"jpg", "JPEG Image", {"jpg", "jpeg"}},
                               {"tif", "TIFF Image", {"tif", "tiff"}}};

// The formats this installation writes (TIFF needs Qt's extra image
// plug-ins), in the filter's order.
std::vector<const Format *> offered()
{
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
    const std::string target = QFile::encodeName(QFileInfo(to).absoluteFilePath()).toStdString();
    const std::string tmp = temporaryPathBeside(target);
    QFile file(QFile::decodeName(tmp.c_str()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("\"%1\" cannot be written: %2").arg(to, file.errorString());
    QString error = fill(file);
    if (error.isEmpty() && (!file.flush() || ::fsync(file.handle()) != 0))
        error = QStringLiteral("\"%1\" cannot be written: %2").arg(to, file.errorString());
    file.close();
    std::error_code ec;
    if (error.isEmpty()) {
        std::filesystem::rename(tmp, target, ec);
        if (ec)
            error = QStringLiteral("\"%1\" cannot be replaced: %2").arg(to, QString::fromStdString(ec.message()));
    }
    if (!error.isEmpty()) {
        std::filesystem::remove(tmp, ec);
        return error;
    }
    syncParentDirectory(target);
    return QString();
}

} // namespace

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

bool canWrite(const QByteArray &format)
{
    for (const Format *f : offered())
        if (format == f->format)
            return true;
    return false;
}

QString openFilter()
{
    return QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp)\n*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp\n"
                          "All Files (*.*)\n*");
}

Target targetFor(const QString &chosen, int filterIndex)
{
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    const std::vector<const Format *> formats = offered();
    for (const Format *f : formats)
        for (const char *ext : f->extensions)
            if (ext && suffix == QLatin1String(ext))
                return {chosen, QByteArray(f->format)};
    const int n = int(formats.size());
    const Format *f = formats[filterIndex >= 1 && filterIndex <= n ? filterIndex - 1 : 0];
    return {chosen + QLatin1Char('.') + QLatin1String(f->extensions[0]), QByteArray(f->format)};
}

QString writeImage(const QImage &image, const Target &target)
{
    if (image.isNull())
        return QStringLiteral("There is no image to write to \"%1\".").arg(target.path);
    return replaceWith(target.path, [&](QFile &file) {
        QImageWriter writer(&file, target.format);
        if (target.format == "jpg")
            writer.setQuality(95);
        if (!writer.write(image))
            return QStringLiteral("\"%1\" cannot be written: %2").arg(target.path, writer.errorString());
        return QString();
    });
}

QString copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("\"%1\" cannot be read: %2").arg(from, in.errorString());
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return QString(); // already there
    return replaceWith(to, [&](QFile &out) {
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
    return replaceWith(to, [&](QFile &out) {
        if (out.write(bytes) != bytes.size())
            return QStringLiteral("\"%1\" cannot be written: %2").arg(to, out.errorString());
        return QString();
    });
}

QImage scanImage(PtSetObject *scan, const ProgressFn &progress, QString &error, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    SmartPtr<PointSet> points;
    String path, name;
    {
        AllocMain lock(true);
        if (scan->isLoaded() && !scan->isLoading())
            points = scan->getPointSet();
        path = scan->getFilePath();
        name = scan->getDisplayName();
    }
    if (points) {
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
                PointSet set;
                readScanFile(reader, set, p);
                return AutoContrastBitmapPainter::paintImage(set, 0);
            },
            progress, &stopped);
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
            params = reader.header().params;
        } catch (const FileError &e) {
            error = QString::fromStdString(e.what());
            return {};
        }
    }
    std::string why;
    if (!Scan2DataR::storedScannerParam(params, &why)) {
        error = QStringLiteral("\"%1\" keeps no scanner parameters that can be exported: %2.")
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

void tell(const QString &text, unsigned icon = MB_ICONEXCLAMATION)
{
    SyncMessageBoxUserInform(String(text), MB_OK, icon);
}

// The folder of an object's file, for the dialog to start in.
String folderOf(const String &file)
{
    return file.isEmpty() ? String() : String(QFileInfo(file.toQString()).absolutePath());
}

// A file name made of an object's name (no folder separators).
QString fileNameOf(const String &name)
{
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

class ObjectCommand_ExportImage : public MenuObjectCommand
{
public:
    ObjectCommand_ExportImage() : MenuObjectCommand(u"Object:ExportImage", "ObjectCommand_ExportImage") {}

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *scan = classCast<PtSetObject>(obj);
        return scan && (scan->isLoaded() || !scan->getFilePath().isEmpty());
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<PtSetObject> scan;
        String name, preset;
        {
            AllocMain lock(true);
            scan = classCast<PtSetObject>(menuObject(state));
            if (!enabledFor(scan.get()))
                return Command::execute(state);
            name = scan->getName();
            preset = folderOf(scan->getFilePath());
        }
        const ImageExport::Target target = askImageTarget(tr("ObjectCommand_ExportImage", "Export Image"), name, preset);
        if (target.path.isEmpty())
            return nullptr;
        QString error;
        bool cancelled = false;
        QImage image;
        {
            ProgressBar bar(String(u"Export Image ") + name, frameworkMainWindow(), 0, 100, true);
            bar.keepRepainting();
            image = ImageExport::scanImage(
                scan.get(),
                [&bar](std::uint64_t done, std::uint64_t total) {
                    if (total > 0)
                        bar.progress(100.0 * double(done) / double(total));
                    return !bar.isOperationSkipped();
                },
                error, &cancelled);
        }
        if (cancelled)
            return nullptr;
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
        auto *picture = classCast<Picture>(obj);
        return picture && (picture->isLoaded() || !picture->getFilePath().isEmpty());
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<Picture> picture;
        String name, file;
        {
            AllocMain lock(true);
            picture = classCast<Picture>(menuObject(state));
            if (!enabledFor(picture.get()))
                return Command::execute(state);
            name = picture->getName();
            file = picture->getFilePath();
        }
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

class PictureCommand_ExchangeData : public MenuObjectCommand
{
public:
    PictureCommand_ExchangeData() : MenuObjectCommand(u"Picture:ExchangeData", "PictureCommand_ExchangeData") {}

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *picture = classCast<Picture>(obj);
        return picture && picture->getRootObject() && !(picture->getObjFlags() & Object::Locked);
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<Picture> picture;
        String name, file;
        {
            AllocMain lock(true);
            picture = classCast<Picture>(menuObject(state));
            if (!enabledFor(picture.get()))
                return Command::execute(state);
            name = picture->getName();
            file = picture->getFilePath();
        }
        PromptFilename prompt(String(tr("PictureCommand_ExchangeData", "Exchange Image")), String(),
                              PromptFilename::Open, frameworkMainWindow());
        prompt.setFilter(String(ImageExport::openFilter()));
        prompt.setPresetPath(folderOf(file));
        if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
            return nullptr;
        const QString chosen = QFileInfo(prompt.getFileName().toQString()).absoluteFilePath();
        QImageReader reader(chosen);
        const QImage image = reader.read();
        if (image.isNull()) {
            tell(tr("PictureCommand_ExchangeData", "\"%1\" is not an image that can be read: %2")
                     .arg(chosen, reader.errorString()));
            return nullptr;
        }
        // The size it has now: of its image, else of its file.
        QSize now = picture->getImage().size();
        if (now.isEmpty() && !file.isEmpty())
            now = QImageReader(file.toQString()).size();
        if (now.isEmpty() && file.isEmpty()) {
            AllocMain lock(true); // an image kept in the workspace, not decoded yet
            picture->load();
            now = picture->getImage().size();
        }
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
        if (picture->getFilePath().isEmpty()) {
            picture->setImage(image);
        } else {
            picture->setFilePath(String(chosen));
            picture->load();
        }
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(picture.get()))
            ctx->setModified();
        if (Object *parent = picture->getParent())
            parent->postNotice(AttrStrings::ChildrenChanged);
        return picture;
    }
};

class PtSetObjectCommand_ExportScannerParameters : public MenuObjectCommand
{
public:
    PtSetObjectCommand_ExportScannerParameters()
        : MenuObjectCommand(u"PtSetObject:ExportScannerParameters", "PtSetObjectCommand_ExportScannerParameters")
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *scan = classCast<PtSetObject>(obj);
        return scan && (scan->isLoaded() || !scan->getFilePath().isEmpty());
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<PtSetObject> scan;
        String name, preset;
        {
            AllocMain lock(true);
            scan = classCast<PtSetObject>(menuObject(state));
            if (!enabledFor(scan.get()))
                return Command::execute(state);
            name = scan->getName();
            preset = folderOf(scan->getFilePath());
        }
        // Said before the dialog: a scan not recorded by a scanner has none.
        QString error;
        const std::string text = ImageExport::scannerParameterText(scan.get(), error);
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
ObjectCommand_ExportImage s_exportImage;
PictureCommand_Export s_pictureExport;
PictureCommand_ExchangeData s_pictureExchange;
PtSetObjectCommand_ExportScannerParameters s_exportScannerParameters;
} // namespace

} // namespace Commands
