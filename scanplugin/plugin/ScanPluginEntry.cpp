// The library's entry points. Loading registers the plug-in's commands and
// classes and makes the plug-in object; unloading (or the host refusing the
// plug-in) destroys the object and undoes the registration.
#include "ScanPlugin.h"
#include "ScanPluginRegistration.h"

namespace Zy = Zyv4m8p0i23502t0;

namespace Zyv4m8p0i23502t0 {
void registerScanPluginSelfTest();
void registerScanPluginDialogsSelfTest();
void registerScanPluginDataViewerSelfTest();
void registerScanPluginInclinometerSelfTest();
void registerScanPluginLogsSelfTest();
void registerScanPluginStopSelfTest();
void registerScanPluginFolderSelfTest();
}

namespace {
void unload()
{
    Zy::CScanPlugin::detach();
    Zy::ScanPluginRegistration::unregisterAll();
}

struct LibraryAttach {
    LibraryAttach()
    {
        Zy::ScanPluginRegistration::registerAll();
        Zy::registerScanPluginSelfTest();
        Zy::registerScanPluginDialogsSelfTest();
        Zy::registerScanPluginDataViewerSelfTest();
        Zy::registerScanPluginInclinometerSelfTest();
        Zy::registerScanPluginLogsSelfTest();
        Zy::registerScanPluginStopSelfTest();
        Zy::registerScanPluginFolderSelfTest();
        Zy::CScanPlugin::attach();
    }
    ~LibraryAttach() { unload(); }
};
LibraryAttach s_attach;
} // namespace

extern "C" __attribute__((visibility("default"))) int ZyInit(Zy::Plugin *host, int, const char16_t *const *)
{
    Zy::CScanPlugin *plugin = Zy::CScanPlugin::instance();
    const int answer = host && plugin ? plugin->zyInit(host) : -1;
    // Refused: the library may stay mapped, but nothing of it stays in the host.
    if (answer != 1)
        unload();
    return answer;
}

extern "C" __attribute__((visibility("default"))) int DorvPostInit(Zy::Plugin *host)
{
    Zy::CScanPlugin *plugin = Zy::CScanPlugin::instance();
    if (!host || !plugin)
        return -1;
    return plugin->dorvPostInit(host);
}
