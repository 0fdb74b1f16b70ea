/*
 * Builds the desktop entry, MIME package and icon under one data directory and installs or removes
 * them together. registerTypes turns the parsed template strings into file contents, writes them
 * through one atomic helper and then has the desktop's caches rebuilt. unregisterTypes deletes the
 * same paths, so both must run with the same data directory, which is fixed at construction.
 */
#include "ShellRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

// The three leading newlines leave fields 0 to 2 empty, so the filter name is field 3. The
// "resources" self-check compares both texts with resource strings 2 and 3, so change them
// together.
const char16_t *const kWorkspaceTemplateString = u"\n\n\nDorv Workspaces (*.kvw)\n.kvw\nDorv.Workspace\nDorv Workspace";
const char16_t *const kScanTemplateString = u"\n\n\nDorv Laser Scans (*.kvs)\n.kvs\nDorv.LaserScan\nDorv Laser Scan";
const char *const kProgramIconResource = ":/zyplova/icons/zyplova.svg";

namespace {

const char *kDesktopName = "zyplova.desktop";
const char *kMimeName = "zyplova.xml";
// The icon's name in the theme; the desktop entry names it without a path.
const char *kIconName = "zyplova";

// A failed mkpath is not reported here; it surfaces as a failed open.
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // The data goes to a temporary file that commit renames over the target, so any failure before
    // that leaves an existing file as it was. The size comparison catches a short write.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Also escapes double quotes, which the type and pattern attributes need.
QString xmlEscaped(const QString &s)
{
    return s.toHtmlEscaped();
}

} // namespace

// Missing fields come back as empty strings, so a short text yields an empty extension and
// registerTypes skips it.
DocTypeStrings DocTypeStrings::fromTemplateString(const QString &text)
{
    const QStringList f = text.split(QLatin1Char('\n'));
    DocTypeStrings d;
    d.filterName = f.value(3);
    d.extension = f.value(4);
    d.typeId = f.value(5);
    d.typeName = f.value(6);
    return d;
}

// "Dorv.LaserScan" becomes "application/x-dorv-laserscan".
QString DocTypeStrings::mimeType() const
{
    QString sub = typeId.toLower();
    sub.replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral("application/x-") + sub;
}

// An XDG_DATA_HOME that is set but empty counts as unset.
ShellRegistration::ShellRegistration(QString dataHome) : m_dataHome(std::move(dataHome))
{
    if (m_dataHome.isEmpty()) {
        m_dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (m_dataHome.isEmpty())
            m_dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
}

QString ShellRegistration::desktopFilePath() const
{
    return m_dataHome + QStringLiteral("/applications/") + QLatin1String(kDesktopName);
}

// The package must lie below the "mime" directory that refreshCaches hands to the tool.
QString ShellRegistration::mimePackagePath() const
{
    return m_dataHome + QStringLiteral("/mime/packages/") + QLatin1String(kMimeName);
}

QString ShellRegistration::iconFilePath() const
{
    return m_dataHome + QStringLiteral("/icons/hicolor/scalable/apps/") + QLatin1String(kIconName) +
           QStringLiteral(".svg");
}

// Escaping runs in two layers: a$b is first quoted as "a\$b", then its backslash is doubled,
// giving "a\\$b". An empty argument becomes a pair of quotes, so it still counts as an argument.
QString ShellRegistration::quoteExecArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = arg.isEmpty();
    for (QChar c : arg)
        needs = needs || reserved.contains(c);
    QString out = arg;
    if (needs) {
        out = QStringLiteral("\"");
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
        // The desktop entry format unescapes backslashes once more in string values.
        out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    }
    // Quoted or not, a lone '%' would be read as a field code such as %f.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return out;
}

bool ShellRegistration::registerTypes(const QString &programPath, const QList<DocTypeStrings> &types, QString *error)
{
    QStringList mimeTypes;
    QString mime = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const DocTypeStrings &t : types) {
        if (t.extension.isEmpty())
            continue;
        mimeTypes << t.mimeType();
        mime += QStringLiteral("  <mime-type type=\"%1\">\n    <comment>%2</comment>\n    <glob pattern=\"*%3\"/>\n  </mime-type>\n")
                    .arg(xmlEscaped(t.mimeType()), xmlEscaped(t.typeName), xmlEscaped(t.extension));
    }
    mime += QStringLiteral("</mime-info>\n");

    // All values go in with one arg call, so a "%1" inside the path is not substituted again; "%f"
    // has no digit and stays for the desktop to fill.
    const QString desktop = QStringLiteral("[Desktop Entry]\nType=Application\nName=ZyPlova\n"
                                           "Comment=Terrestrial laser scanning workspaces\n"
                                           "Exec=%1 %f\nIcon=%3\nTerminal=false\nCategories=Graphics;Science;\n"
                                           "MimeType=%2;\n")
                                .arg(quoteExecArgument(QFileInfo(programPath).absoluteFilePath()),
                                     mimeTypes.join(QLatin1Char(';')), QLatin1String(kIconName));

    // Opened before anything is written, so a missing icon leaves the disk untouched.
    QFile icon(QString::fromLatin1(kProgramIconResource));
    if (!icon.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The program's icon is missing from its resources");
        return false;
    }
    // Stops at the first failure, keeping files already written and skipping the cache refresh.
    // The desktop entry comes last, after the icon and types it names.
    if (!writeAtomically(iconFilePath(), icon.readAll(), error) ||
        !writeAtomically(mimePackagePath(), mime.toUtf8(), error) ||
        !writeAtomically(desktopFilePath(), desktop.toUtf8(), error))
        return false;
    refreshCaches();
    return true;
}

// A file that is already gone counts as removed. One failure does not stop the rest, and `error`
// then names the last file that stayed.
bool ShellRegistration::unregisterTypes(QString *error)
{
    bool ok = true;
    for (const QString &p : {desktopFilePath(), mimePackagePath(), iconFilePath()}) {
        if (QFile::exists(p) && !QFile::remove(p)) {
            ok = false;
            if (error)
                *error = QStringLiteral("Cannot remove %1").arg(p);
        }
    }
    refreshCaches();
    return ok;
}

// Each tool runs to its end before the call returns, and its exit code is ignored.
void ShellRegistration::refreshCaches() const
{
    // Best effort: the desktop picks the files up on its own later otherwise.
    const QString mimeTool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mimeTool.isEmpty())
        QProcess::execute(mimeTool, {m_dataHome + QStringLiteral("/mime")});
    const QString desktopTool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!desktopTool.isEmpty())
        QProcess::execute(desktopTool, {m_dataHome + QStringLiteral("/applications")});
}
