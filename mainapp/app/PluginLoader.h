#pragma once
// Finds and binds the plug-ins: the shared libraries of the program's folder
// and of its "Plugins/" folder, each loaded with dlopen and bound through its
// exported `ZyInit` (1 keeps the plug-in) and, when present, `DorvPostInit`.
// Only the program's own folders are searched, never the current folder.

#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class Plugin;
}

// Entry points as the plug-ins export them (arguments as UTF-16 texts,
// null-terminated vector).
extern "C" {
typedef int (*ZyInitFn)(Zy::Plugin *host, int argc, const char16_t *const *argv);
typedef int (*DorvPostInitFn)(Zy::Plugin *host);
}

class PluginLoader
{
public:
    // The folders searched for `programDir`: the folder itself, then "Plugins/" below it.
    static QStringList folders(const QString &programDir);
    // Libraries of the installation that are not plug-ins (compared ignoring case).
    static bool isSkipped(const QString &fileName);
    // File names of `folder` in a stable order (by name); no sub-folders.
    static QStringList namesIn(const QString &folder);

    // Progress: called with the total once per folder, then once per step.
    std::function<void(const QString &folder, int total)> onFolderStart;
    std::function<void()> onStep;

    // Loads the plug-ins of one folder. Accepted plug-ins stay loaded and
    // registered; refused ones are removed and unloaded.
    void loadFolder(const QString &folder, int argc, const char16_t *const *argv);
    // Calls every remembered `DorvPostInit` once, in the order the plug-ins were accepted.
    void postInitAll();

    struct Accepted
    {
        Zy::SmartPtr<Zy::Plugin> plugin;
        DorvPostInitFn postInit = nullptr;
        QString path;
    };
    const std::vector<Accepted> &accepted() const { return m_accepted; }
    const QStringList &refused() const { return m_refused; }

private:
    std::vector<Accepted> m_accepted;
    QStringList m_refused;
};
