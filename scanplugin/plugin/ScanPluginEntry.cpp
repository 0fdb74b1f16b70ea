// The library's entry points. The plug-in object is made when the library is
// loaded and destroyed when it is unloaded (or at process end).
#include "ScanPlugin.h"

namespace Zy = Zyv4m8p0i23502t0;

namespace {
struct LibraryAttach {
    LibraryAttach() { Zy::CScanPlugin::attach(); }
    ~LibraryAttach() { Zy::CScanPlugin::detach(); }
};
LibraryAttach s_attach;
} // namespace

extern "C" __attribute__((visibility("default"))) int ZyInit(Zy::Plugin *host, int, const char16_t *const *)
{
    Zy::CScanPlugin *plugin = Zy::CScanPlugin::instance();
    if (!host || !plugin)
        return -1;
    return plugin->zyInit(host);
}

extern "C" __attribute__((visibility("default"))) int DorvPostInit(Zy::Plugin *host)
{
    Zy::CScanPlugin *plugin = Zy::CScanPlugin::instance();
    if (!host || !plugin)
        return -1;
    return plugin->dorvPostInit(host);
}
