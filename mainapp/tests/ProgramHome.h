#pragma once
// The private home of a program a test starts: its own settings, data,
// machine-settings and runtime folders under `home`, and the environment that
// points the program there, so no other test's program shares its files.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>

namespace programhome {

inline QProcessEnvironment prepare(const QString &home)
{
    for (const char *d : {"config", "data", "machine", "run"})
        QDir(home).mkpath(QLatin1String(d));
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("ZY_MACHINE_CONFIG_DIR", home + "/machine");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    // No stand-in answers boxes: unattended starts must end on their own.
    env.remove("ZY_MESSAGEBOX_AUTOREPLY");
    return env;
}

// The crash reports the program wrote under `home` (its backtrace and
// version): what a failure shows when the program ended on a signal, since
// the home goes with the test.
inline QString crashReports(const QString &home)
{
    QString text;
    QDirIterator it(home + "/data", {QStringLiteral("crash-*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- %1\n").arg(f.fileName()) + QString::fromUtf8(f.readAll());
    }
    return text;
}

} // namespace programhome
