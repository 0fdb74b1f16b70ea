#pragma once
// Small file fixtures: write a file (making its folders), read one back,
// install a file into a test's private folder, a stand-in for the desktop's
// opener, the user's settings in a folder of the test's own.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zytest {

// The user's settings ($XDG_CONFIG_HOME) in a folder of the test's own for
// its lifetime. The tests of a run share one session's settings, each in a
// process of its own: what one keeps there would reach what another reads.
class PrivateUserSettings
{
public:
    PrivateUserSettings() : m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        if (m_dir.isValid())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    ~PrivateUserSettings()
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    PrivateUserSettings(const PrivateUserSettings &) = delete;
    PrivateUserSettings &operator=(const PrivateUserSettings &) = delete;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_old;
};

// False when the file could not be written whole.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts `from` at `to` for a test's private install: a hard link where both
// lie on one file system (copies of the 130 MB debug program, several program
// tests at a time, can fill a small CI machine's disk), else a copy. The
// program still sees `to` as its own path, so its folder is the install's.
// Empty when done, else why not.
inline QString installFile(const QString &from, const QString &to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    const int linkError = errno;
    QFile source(from);
    if (source.copy(to))
        return QString();
    return QStringLiteral("cannot put %1 at %2: link: %3; copy: %4")
        .arg(from, to, QString::fromLocal8Bit(std::strerror(linkError)), source.errorString());
}

// A stand-in for the desktop's opener, `folder`/xdg-open (put `folder` first
// on the program's search path): it notes every URL it is asked to open as a
// line of `folder`/opened.txt. With `failing` it then fails as xdg-open does
// on a machine without a program to show web pages (stderr says so, exit
// status 3). False when it could not be written.
inline bool writeOpener(const QString &folder, bool failing = false)
{
    const QString path = folder + QStringLiteral("/xdg-open");
    QByteArray script = "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/opened.txt\"\n";
    if (failing)
        script += "echo 'xdg-open: no method available' >&2\nexit 3\n";
    return writeFile(path, script)
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace zytest
