// The library's entry points. The plug-in object is made when the library is
// loaded and destroyed when it is unloaded (or at process end).
#include "SendToHarvoPlugin.h"

namespace Zy = Zyv4m8p0i23502t0;

namespace {
struct LibraryAttach {
    LibraryAttach() { Zy::CSendToHarvoPluginApp::attach(); }
    ~LibraryAttach() { Zy::CSendToHarvoPluginApp::detach(); }
};
LibraryAttach s_attach;
} // namespace

extern "C" __attribute__((visibility("default"))) int ZyInit(Zy::Plugin *host, int argc,
                                                              const char16_t *const *argv)
{
    Zy::CSendToHarvoPluginApp *app = Zy::CSendToHarvoPluginApp::instance();
    return app ? app->zyInit(host, argc, argv) : -1;
}

extern "C" __attribute__((visibility("default"))) int DorvPostInit(Zy::Plugin *host)
{
    Zy::CSendToHarvoPluginApp *app = Zy::CSendToHarvoPluginApp::instance();
    return app ? app->dorvPostInit(host) : -1;
}
