#pragma once
// The desktop's document types for workspaces (.kvw) and laser scans (.kvs):
// a desktop entry that opens them with the program, the program's icon in the
// hicolor theme and a shared-MIME-info package that names them. Written under
// $XDG_DATA_HOME (default ~/.local/share); the desktop's caches are refreshed
// when their tools exist.

#include <QString>
#include <QStringList>

struct DocTypeStrings
{
    QString filterName; // "Dorv Workspaces (*.kvw)"
    QString extension;  // ".kvw"
    QString typeId;     // "Dorv.Workspace"
    QString typeName;   // "Dorv Workspace"
    // The document template's resource string: fields separated by '\n'.
    static DocTypeStrings fromTemplateString(const QString &text);
    // "application/x-dorv-workspace" for "Dorv.Workspace".
    QString mimeType() const;
};

// Resource strings 2 (workspaces) and 3 (laser scans) of the document templates.
extern const char16_t *const kWorkspaceTemplateString;
extern const char16_t *const kScanTemplateString;
// The program's icon among its resources (SVG).
extern const char *const kProgramIconResource;

class ShellRegistration
{
public:
    // dataHome empty: $XDG_DATA_HOME or ~/.local/share.
    explicit ShellRegistration(QString dataHome = QString());

    // Writes the icon, the desktop entry for `programPath` and the MIME
    // package for the types. False with `error` set when a file cannot be
    // written.
    bool registerTypes(const QString &programPath, const QList<DocTypeStrings> &types, QString *error = nullptr);
    // Removes what registerTypes wrote.
    bool unregisterTypes(QString *error = nullptr);

    QString desktopFilePath() const;
    QString mimePackagePath() const;
    QString iconFilePath() const;

    // A desktop-entry Exec argument for `arg`, quoted where it needs it.
    static QString quoteExecArgument(const QString &arg);

private:
    void refreshCaches() const;
    QString m_dataHome;
};
