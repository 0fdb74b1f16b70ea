#pragma once
// The private home of a program a test starts: its own settings, data,
// machine-settings and runtime folders under `home`, and the environment that
// points the program there, so no other test's program shares its files.
#include <QDir>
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

} // namespace programhome
