// zyregsvr [-u] LIBRARY: registers (or with -u unregisters) the classes a
// library serves, by calling its DllRegisterServer / DllUnregisterServer.
#include <zycom/HResult.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
  bool unregister = false;
  const char* lib = nullptr;
  // The option may stand before or after the library. The first other argument is the library and
  // further ones are ignored.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-u"))
      unregister = true;
    else if (!lib)
      lib = argv[i];
  }
  if (!lib) {
    std::fprintf(stderr, "usage: zyregsvr [-u] LIBRARY\n");
    return 2;
  }
  std::error_code ec;
  // Given a name without a slash, dlopen would search the system library paths; the absolute form
  // makes "calc.so" mean the one in the current folder.
  auto path = std::filesystem::absolute(lib, ec);
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "zyregsvr: cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<zycom::HRESULT (*)()>(dlsym(h, entry));
  if (!fn) {
    std::fprintf(stderr, "zyregsvr: %s has no %s\n", path.c_str(), entry);
    return 1;
  }
  zycom::HRESULT r = fn();
  // Only failure codes count here, so S_FALSE is reported as success.
  if (zycom::FAILED(r)) {
    std::fprintf(stderr, "zyregsvr: %s failed: %s\n", entry, zycom::hresultText(r).c_str());
    return 1;
  }
  std::printf("%s: %s succeeded\n", path.c_str(), entry);
  return 0;
}
