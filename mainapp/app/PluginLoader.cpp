/*
 * Opens the shared libraries of a folder in name order, registers each one that exports ZyInit,
 * and keeps or unloads it by the answer. Accepted entries carry an optional second hook for
 * postInitAll, so load every folder before calling that.
 */
#include "PluginLoader.h"

#include <zybase/Log.h>
#include <zylib/app/Plugin.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <dlfcn.h>

namespace {

// The framework's and the suite's own libraries, and libraries of other parties
// that may be installed beside the program.
const char *const kSkipped[] = {
    "libZyBase.so", "libZyLib.so", "libZy3d.so",
    "libNubraIO.so", "libZyCom.so", "libZyEndpoint.so",
    "libgtest.so", "libgmock.so", "libbenchmark.so",
};

} // namespace

// Both end in a slash because loadFolder joins folder and file name without adding one.
QStringList PluginLoader::folders(const QString &programDir)
{
    QString dir = programDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return {dir, dir + QStringLiteral("Plugins/")};
}

// The whole name must match, so libZyLib.so.1 is not found here; loadFolder passes it over by its
// suffix, which is 1.
bool PluginLoader::isSkipped(const QString &fileName)
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char *n : kSkipped)
            s.insert(QString::fromLatin1(n).toLower());
        return s;
    }();
    return set.contains(fileName.toLower());
}

QStringList PluginLoader::namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void PluginLoader::loadFolder(const QString &folder, int argc, const char16_t *const *argv)
{
    const QStringList names = namesIn(folder);
    if (names.isEmpty())
        return;
    if (onFolderStart)
        onFolderStart(folder, int(names.size()));
    for (const QString &name : names) {
        if (isSkipped(name))
            continue;
        const QString path = folder + name;
        const bool isLibrary = QFileInfo(name).suffix().compare(QLatin1String("so"), Qt::CaseInsensitive) == 0;
        void *handle = nullptr;
        // RTLD_NOW makes a missing function fail here instead of at a later call; RTLD_LOCAL keeps
        // one plug-in's symbols from resolving another's.
        if (isLibrary)
            handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (onStep)
            onStep();
        if (!handle) {
            if (isLibrary)
                Zy::Log::write(Zy::Log::Warning, "App", __LINE__,
                               QStringLiteral("Cannot load %1: %2").arg(path, QString::fromLocal8Bit(dlerror())));
            continue;
        }
        auto init = reinterpret_cast<ZyInitFn>(dlsym(handle, "ZyInit"));
        // A library without ZyInit is no plug-in: it is closed and not listed as refused.
        if (!init) {
            dlclose(handle);
            continue;
        }
        Zy::SmartPtr<Zy::Plugin> plugin(new Zy::Plugin(handle, Zy::PluginManager::the().count()));
        // Registered before ZyInit runs, so a refusal has to undo this.
        Zy::PluginManager::the().addPlugin(plugin.get());
        const int answer = init(plugin.get(), argc, argv);
        if (answer == 1) {
            auto post = reinterpret_cast<DorvPostInitFn>(dlsym(handle, "DorvPostInit"));
            m_accepted.push_back({plugin, post, path});
            Zy::Log::write(Zy::Log::Info, "App", __LINE__, QStringLiteral("Plug-in %1 loaded").arg(path));
        } else {
            // dlclose comes last since it may unmap the library's code: the manager's entry and
            // the reference held here go first.
            Zy::PluginManager::the().removePlugin(plugin.get());
            plugin = nullptr;
            m_refused << path;
            dlclose(handle);
            Zy::Log::write(Zy::Log::Info, "App", __LINE__,
                           QStringLiteral("Plug-in %1 refused (answer %2)").arg(path).arg(answer));
        }
    }
}

// No entry is marked as done, so a second call would run the hooks again.
void PluginLoader::postInitAll()
{
    for (const Accepted &a : m_accepted)
        if (a.postInit)
            a.postInit(a.plugin.get());
}
