// Any bytes in the registration file: lookups never crash, a registration
// written over it keeps what it could read, and writing twice gives the same
// file (a rewrite changes nothing it read).
#include <zycom/ClassRegistry.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string slurp(const std::filesystem::path &p)
{
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path scratchFile()
{
  // memory-backed when possible: every input is written and rewritten
  std::string t = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/zy-fuzz-com-XXXXXX" : "/tmp/zy-fuzz-com-XXXXXX";
  if (!::mkdtemp(t.data()))
    std::abort();
  static const std::string folder = t;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  return std::filesystem::path(t) / "com-classes.ini";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const std::filesystem::path file = scratchFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
  }
  zycom::ClassRegistry reg(file);
  const auto clsid = zycom::Guid::parse("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  if (!clsid)
    std::abort();
  const auto before = reg.section("CLSID\\" + clsid->toString());
  (void)reg.find(*clsid);
  (void)reg.clsidFromProgId("Fuzz.Class");
  (void)reg.clsidFromProgId("Fuzz.Class.1");

  if (reg.writeSection("Fuzz\\Other", {{"Name", "other"}}) != zycom::S_OK)
    std::abort();
  if (reg.section("CLSID\\" + clsid->toString()) != before)
    std::abort(); // a registration elsewhere changed this entry
  const std::string once = slurp(file);
  if (reg.writeSection("Fuzz\\Other", {{"Name", "other"}}) != zycom::S_OK)
    std::abort();
  if (slurp(file) != once)
    std::abort(); // what was read is not what was written
  return 0;
}
