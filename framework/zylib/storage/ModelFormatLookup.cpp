/*
 * Maps a path to a format code from its lower-cased file name. The disk is asked only whether the
 * path is a folder and, for a .kvs folder, whether its marker file exists. File contents are not
 * read, so a missing or damaged file still gets the format its name suggests.
 */
#include <zylib/storage/ModelFormatLookup.h>

#include <QDir>
#include <QFileInfo>

namespace Zyv4m8p0i23502t0 {

int lookupModelFormat(const String &path)
{
    const QString p = path.toQString();
    const QFileInfo fi(p);
    const QString lower = fi.fileName().toLower();
    // Folders are settled first: one named a.ptx is Unknown, not a Ptx file.
    if (fi.isDir()) {
        if (lower.endsWith(QLatin1String(".kvs")) && QFileInfo::exists(QDir(p).filePath(QStringLiteral(".classid"))))
            return ModelFormat::ScanFolder;
        return ModelFormat::Unknown;
    }
    const int dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return ModelFormat::Unknown;
    const QString ext = lower.mid(dot + 1);
    if (ext == QLatin1String("kvs") || ext == QLatin1String("zyscan")) return ModelFormat::Scan;
    if (ext == QLatin1String("kvw")) return ModelFormat::Workspace;
    if (ext == QLatin1String("zywsp") || ext == QLatin1String("zymod")) return ModelFormat::OldWorkspace;
    // For a.wrl.gz the extension is just gz, so the double ending is tested on the whole name.
    if (ext == QLatin1String("wrl") || lower.endsWith(QLatin1String(".wrl.gz"))) return ModelFormat::Vrml;
    if (ext == QLatin1String("bmp") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")
        || ext == QLatin1String("png"))
        return ModelFormat::Image;
    // Three characters are required: cor matches, color does not.
    if ((ext.size() == 3 && ext.endsWith(QLatin1String("or"))) || ext == QLatin1String("csv"))
        return ModelFormat::SurveyedPoints;
    if (ext == QLatin1String("zyc")) return ModelFormat::Zyc;
    if (ext == QLatin1String("ptx")) return ModelFormat::Ptx;
    if (ext == QLatin1String("ptz")) return ModelFormat::Ptz;
    if (ext == QLatin1String("xyz")) return ModelFormat::Xyz;
    if (ext == QLatin1String("pts")) return ModelFormat::Pts;
    return ModelFormat::Unknown;
}

} // namespace Zyv4m8p0i23502t0
