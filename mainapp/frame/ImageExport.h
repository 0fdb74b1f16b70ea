#pragma once
// What the image and parameter commands of the object menus write (see
// ImageExportCommands.cpp): image files in the format the save dialog's
// filter picks, and files replaced whole (a temporary beside the target,
// renamed over it once complete), so a failed or cancelled export leaves
// nothing half-written.
#include <zylib/scan/Progress.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <string>

#include <vector>

namespace Zyv4m8p0i23502t0 {
class Object;
class PtSetObject;
class Picture;
} // namespace Zyv4m8p0i23502t0

namespace Commands::ImageExport {

// The save dialog's filters, in PromptFilename's form: 1 PNG, 2 JPEG, 3 TIFF
// (TIFF only where Qt's image plug-ins for it are installed).
QString saveFilter();
// Whether the installation writes the format ("png", "jpg", "tif").
bool canWrite(const QByteArray &format);
// The open dialog's filter of "Exchange Image": every image the program reads.
QString openFilter();

// Where and how a chosen name is written: a name ending in the extension
// of a format written here (.png, .jpg, .jpeg, .tif, .tiff, any case) is
// written in that format; any other name in the chosen filter's format
// (1-based index into saveFilter, PNG outside it), with the filter's
// extension appended.
struct Target {
    QString path;
    QByteArray format; // "png", "jpg" or "tif"
};
Target targetFor(const QString &chosen, int filterIndex);

// Writes `image` to the target, replacing a file there; an empty answer,
// else why not (nothing is left behind then).
QString writeImage(const QImage &image, const Target &target);
// Copies a file byte for byte over `to` (the same replacement).
QString copyFile(const QString &from, const QString &to);
// Writes bytes over `to` (the same replacement).
QString writeBytes(const QByteArray &bytes, const QString &to);

// File names for objects written into one folder: "<name>.<ext>", with
// "/" and NUL made "_", an empty name "Image", and a name that came
// before (ignoring case) numbered "<name> (2).<ext>", "<name> (3).<ext>".
QStringList fileNamesFor(const QStringList &names, const QStringList &extensions);

// The image files of a folder the program reads (.png, .jpg, .jpeg, .tif,
// .tiff, .bmp, any case; not hidden), sorted by name.
QStringList imageFilesIn(const QString &folder);

// "Export Positions": a line "Name,X,Y,Z", then one line per object: its
// name and its position in the workspace's coordinates (a reference point:
// its point; any other object: the origin of its coordinate system), in
// metres with six decimals and a "." ("1.500000"). A name holding a comma,
// a double quote or a line break is quoted, its quotes doubled (RFC 4180).
// Lines end in CR LF. Model lock held.
QByteArray positionsCsv(const std::vector<Zyv4m8p0i23502t0::Object *> &objects);

// The picture the planar view paints of a scan (AutoContrastBitmapPainter,
// contrast level 0): of its loaded points, else of the points read from
// its scan file, without loading the scan. `progress` is told of the
// reading and may cancel (`*cancelled` then). Model lock not held. A null
// image with `error` set when there is none.
QImage scanImage(Zyv4m8p0i23502t0::PtSetObject *scan, const Zyv4m8p0i23502t0::ProgressFn &progress,
                 QString &error, bool *cancelled = nullptr);

// The scanner parameters as the scan file keeps them (the text a recording
// stored under Scan2DataR::ParamKey), read from the loaded points or the
// file's header. Empty with `error` set when the scan keeps none, or none
// that can be read. Model lock not held.
std::string scannerParameterText(Zyv4m8p0i23502t0::PtSetObject *scan, QString &error);

} // namespace Commands::ImageExport
