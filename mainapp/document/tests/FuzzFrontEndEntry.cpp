// A workspace's "FrontEnd" entry is read from a file: whatever its text, the
// reader answers a code without fault and leaves the workspace's tree as it
// was (the "Views" object it reads into goes again).
#include <document/FrontEndEntry.h>

#include <zylib/model/RootObject.h>

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    Zy::SmartPtr<Zy::RootObject> root(new Zy::RootObject);
    root->init();
    const int before = root->numChildren();
    FrontEndEntry::read(in, root.get(), Zy::String(u"fuzz.kvw"), false);
    if (root->numChildren() != before)
        std::abort();
    return 0;
}
