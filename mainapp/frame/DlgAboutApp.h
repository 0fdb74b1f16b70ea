#pragma once
// The about box: the program's name and release numbers, the build width and
// the legal notices of the program and of the libraries linked into it.

#include <QDialog>
#include <QString>

class QLabel;

class DlgAboutApp : public QDialog
{
    Q_OBJECT
public:
    // Object names of the two texts the box fills in.
    static constexpr const char *VersionLabel = "8245";
    static constexpr const char *BuildLabel = "8387";

    explicit DlgAboutApp(QWidget *parent = nullptr);

    // "<name> Version <release numbers>" of this build.
    static QString versionText();
    // The legal lines, ours first.
    static QStringList legalLines();

private:
    QLabel *m_version = nullptr;
    QLabel *m_build = nullptr;
};
