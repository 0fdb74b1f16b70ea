// "Export Image" of the object menus: "Picture:Export" writes a picture's
// image, "Object:ExportImage" a loaded scan's grey picture (its reflectance
// or colours as the planar view paints them at contrast level 0), to an
// image file the user names (PNG, JPEG, BMP or TIFF by its extension). The
// file is written whole or not at all: a failed write leaves no part of it
// and an existing file as it was.
#include "MenuObject.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/Picture.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/ScanPicture.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

using namespace Zy;

namespace Commands {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ObjectCommand_ExportImage", text);
}

// The image format of a file name's extension; PNG when it names none.
QByteArray formatOf(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "JPG";
    if (ext == QLatin1String("bmp"))
        return "BMP";
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return "TIFF";
    return "PNG";
}

class ObjectCommand_ExportImage : public MenuObjectCommand
{
public:
    ObjectCommand_ExportImage(const char16_t *name, bool scan)
        : MenuObjectCommand(name, "ObjectCommand_ExportImage"), m_scan(scan)
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        if (m_scan) {
            auto *scan = classCast<PtSetObject>(obj);
            const PointSet *points = scan && scan->isLoaded() ? scan->getPointSet() : nullptr;
            return points && points->sizeCols() > 0 && points->sizeRows() > 0 && points->isAvailableToThread();
        }
        auto *picture = classCast<Picture>(obj);
        return picture && (picture->isLoaded() || QFileInfo::exists(picture->getFilePath().toQString()));
    }

    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<Object> obj;
        QString name;
        {
            AllocMain lock(true);
            obj = menuObject(state);
            if (!obj || !enabledFor(obj.get()))
                return Command::execute(state);
            name = obj->getDisplayName().toQString();
        }
        PromptFilename prompt(String(tr("Export Image")), String(name + QStringLiteral(".png")), PromptFilename::Save,
                              frameworkMainWindow());
        prompt.setFilter(String(tr("PNG Images (*.png)\n*.png\nJPEG Images (*.jpg)\n*.jpg\nBitmaps (*.bmp)\n*.bmp\n"
                                   "TIFF Images (*.tif)\n*.tif")));
        prompt.setDefaultExtension(String(u"png"));
        if (prompt.prompt() != 1)
            return nullptr;
        const QString path = prompt.getFileName().toQString();
        QString why;
        const QImage image = imageOf(obj.get(), why);
        if (image.isNull()) {
            SyncMessageBoxUserInform(String(tr("No image of '%1' was written: %2").arg(name, why)), MB_OK,
                                     MB_ICONEXCLAMATION);
            return nullptr;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, formatOf(path).constData()) || !file.commit()) {
            file.cancelWriting();
            SyncMessageBoxUserInform(
                String(tr("The image of '%1' could not be written to %2: %3")
                           .arg(name, path, file.errorString().isEmpty() ? tr("the image format refused it")
                                                                         : file.errorString())),
                MB_OK, MB_ICONEXCLAMATION);
            return nullptr;
        }
        return obj;
    }

private:
    // The picture's image (read from its file when it is not loaded) or
    // the scan's painted picture; null with the reason when there is none.
    QImage imageOf(Object *obj, QString &why) const
    {
        if (!m_scan) {
            auto *picture = classCast<Picture>(obj);
            {
                AllocMain lock(true);
                if (!picture->isLoaded() && picture->load() != 0) {
                    why = tr("its file %1 could not be read").arg(picture->getFilePath().toQString());
                    return {};
                }
            }
            return picture->getImage();
        }
        SmartPtr<PointSet> points;
        {
            AllocMain lock(true);
            auto *scan = classCast<PtSetObject>(obj);
            points = scan && scan->isLoaded() ? scan->getPointSet() : nullptr;
        }
        if (!points) {
            why = tr("its points are not loaded");
            return {};
        }
        PtDataAccessLock dataLock(points.get(), PtDataAccessLock::TryWithTimeout, 5.0);
        if (!dataLock.isLocked()) {
            why = tr("its points are in use");
            return {};
        }
        return AutoContrastBitmapPainter::paintImage(*points, 0);
    }

    bool m_scan;
};

ObjectCommand_ExportImage s_exportPicture(u"Picture:Export", false);
ObjectCommand_ExportImage s_exportScanImage(u"Object:ExportImage", true);

} // namespace

} // namespace Commands
