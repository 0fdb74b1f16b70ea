#pragma once
// What builds with the address or thread sanitizer need at the process's end.

#include <zybase/ZyBaseConfig.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <cstring>
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

namespace Zyv4m8p0i23502t0 {

// Under the address sanitizer: keeps the graphics driver libraries loaded for
// the rest of the process. The GL dispatch library unloads the GLX vendor
// library and the driver when the process ends, before the leak check runs;
// the blocks they still hold through their own globals would then count as
// leaks, from code the check can no longer name or suppress. Real leaks in
// them stay reported. Under the thread sanitizer the driver is named in
// the suppressions, and a suppressed library that unloads ends the process
// with an error. Call it once GL has been used, before the display closes.
// Does nothing in other builds.
inline void keepGraphicsDriversLoaded()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Named while the loader's list is walked, opened after: a dlopen inside
    // the walk holds the loader's lock while the sanitizer's runtime takes its
    // own, which another thread's dlopen (a render thread's shader compiler)
    // takes in the other order, and the process hung at its end.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *found) {
            const char *name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "/libGLX_")))
                static_cast<std::vector<std::string> *>(found)->emplace_back(name);
            return 0;
        },
        &drivers);
    for (const std::string &name : drivers)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // raises nothing but the flag
#endif
}

} // namespace Zyv4m8p0i23502t0
