/*
 * Checks how document types are registered with the desktop, from template string to files on
 * disk. DocTypeStrings splits a template string into the names, extension and MIME type, which
 * registerTypes then writes into a desktop entry and a MIME package, with an icon beside them.
 * Everything goes below a temporary home, so the user's own registration stays untouched.
 */
#include <app/ShellRegistration.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ShellRegistration, TemplateStringsGiveTheTypes)
{
    const DocTypeStrings w = DocTypeStrings::fromTemplateString(QString::fromUtf16(kWorkspaceTemplateString));
    EXPECT_EQ(w.filterName, "Dorv Workspaces (*.kvw)");
    EXPECT_EQ(w.extension, ".kvw");
    EXPECT_EQ(w.typeName, "Dorv Workspace");
    // Derived in lower case with a hyphen for the space: "Dorv Workspace" gives
    // "x-dorv-workspace".
    EXPECT_EQ(w.mimeType(), "application/x-dorv-workspace");
    const DocTypeStrings s = DocTypeStrings::fromTemplateString(QString::fromUtf16(kScanTemplateString));
    EXPECT_EQ(s.extension, ".kvs");
    EXPECT_EQ(s.mimeType(), "application/x-dorv-laserscan");
}

TEST(ShellRegistration, ExecArgumentQuoting)
{
    // Quotes are added only when a character needs them. Inside them a dollar sign, backquote or
    // double quote gets two backslashes, because the entry's own string escaping is undone before
    // the quoting is read.
    EXPECT_EQ(ShellRegistration::quoteExecArgument("/opt/zy/ZyPlova"), "/opt/zy/ZyPlova");
    EXPECT_EQ(ShellRegistration::quoteExecArgument("/opt/my zy/ZyPlova"), "\"/opt/my zy/ZyPlova\"");
    // A path cannot smuggle a second command or a variable into the entry.
    EXPECT_EQ(ShellRegistration::quoteExecArgument("/x/$(rm)`;\"a"), "\"/x/\\\\$(rm)\\\\`;\\\\\"a\"");
    // A '%' is doubled, or the launcher would read "%f" as the file argument.
    EXPECT_EQ(ShellRegistration::quoteExecArgument("/opt/100%f/ZyPlova"), "/opt/100%%f/ZyPlova");
    // Quoting and doubling are independent: the space brings the quotes, the '%' is doubled with
    // or without them.
    EXPECT_EQ(ShellRegistration::quoteExecArgument("/opt/a b%u/ZyPlova"), "\"/opt/a b%%u/ZyPlova\"");
}

TEST(ShellRegistration, RegisterWritesBothFilesAndUnregisterRemovesThem)
{
    QTemporaryDir home;
    ShellRegistration reg(home.path());
    const QList<DocTypeStrings> types = {DocTypeStrings::fromTemplateString(QString::fromUtf16(kWorkspaceTemplateString)),
                                         DocTypeStrings::fromTemplateString(QString::fromUtf16(kScanTemplateString))};
    QString error;
    ASSERT_TRUE(reg.registerTypes("/opt/zy/ZyPlova", types, &error)) << error.toStdString();

    QFile desktop(reg.desktopFilePath());
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktop.readAll());
    EXPECT_TRUE(entry.contains("Exec=/opt/zy/ZyPlova %f"));
    // The types appear in the order of the list passed in, each closed by a semicolon.
    EXPECT_TRUE(entry.contains("MimeType=application/x-dorv-workspace;application/x-dorv-laserscan;"));
    // The entry names its icon by theme name; the icon is where the theme looks.
    EXPECT_TRUE(entry.contains("\nIcon=zyplova\n"));
    EXPECT_TRUE(reg.iconFilePath().endsWith("/icons/hicolor/scalable/apps/zyplova.svg"));
    QFile icon(reg.iconFilePath());
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    // Rendering through QIcon shows that the file can be drawn, which its mere existence would
    // not; it needs Qt's SVG support and a running GUI application.
    const QImage drawn = QIcon(reg.iconFilePath()).pixmap(48, 48).toImage();
    EXPECT_FALSE(drawn.isNull()) << "the icon is a drawable SVG";

    QFile mime(reg.mimePackagePath());
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    const QString package = QString::fromUtf8(mime.readAll());
    EXPECT_TRUE(package.contains("<glob pattern=\"*.kvw\"/>"));
    EXPECT_TRUE(package.contains("<glob pattern=\"*.kvs\"/>"));

    // Three files must go, the icon included.
    ASSERT_TRUE(reg.unregisterTypes(&error));
    EXPECT_FALSE(QFile::exists(reg.desktopFilePath()));
    EXPECT_FALSE(QFile::exists(reg.mimePackagePath()));
    EXPECT_FALSE(QFile::exists(reg.iconFilePath()));
}
