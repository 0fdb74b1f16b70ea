// Texts that settings and records hand to attributes (the settings file's
// values, typed-in values): each line of the input is given, as the settings
// reader does, to an attribute of the plug-in's settings and records and to
// the framework's scalar attributes. Nothing may crash, and a value taken
// must read back unchanged from its own text form (what a save writes).
#include "PluginFixture.h"

#include <Common/AppSettings_common.h>
#include <Common/ScannerModuleStatus.h>
#include <zylib/scan/ScannerParam.h>

#include <zylib/model/Attr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

void takeValue(Zy::Attribute *a, const Zy::String &text)
{
    if (!a || a->assignFrom(text) != 0)
        return;
    const Zy::String written = a->getValueString();
    if (a->assignFrom(written) != 0 || !a->getValueString().compareEquality(written))
        std::abort(); // a saved value would not read back as it was
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto &plugin = fuzzplugin::Plugin::the();
    Zy::AppSettings *settings = plugin.app->getSettings();
    // Settings being read do not reconnect.
    Zy::AppSettings::Quiet quiet(*settings);
    const std::vector<Zy::AttrContainer *> containers = {settings, plugin.app->getScannerParam(),
                                                         plugin.app->getModuleStatus()};
    static Zy::Attr<int> intAttr;
    static Zy::Attr<double> doubleAttr;
    static Zy::Attr<bool> boolAttr;
    static Zy::Attr<Zy::String> textAttr;
    Zy::Attribute *const scalars[] = {&intAttr, &doubleAttr, &boolAttr, &textAttr};

    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t line = 0;
    for (size_t begin = 0; begin <= input.size(); ++line) {
        size_t end = input.find('\n', begin);
        if (end == std::string::npos)
            end = input.size();
        const Zy::String text = Zy::String::fromUtf8(input.substr(begin, end - begin));
        begin = end + 1;
        for (Zy::Attribute *a : scalars)
            takeValue(a, text);
        for (Zy::AttrContainer *c : containers) {
            if (!c || c->attributeNumberEnd() <= 1)
                continue;
            takeValue(c->getAttribute(1 + int(line % size_t(c->attributeNumberEnd() - 1))), text);
        }
    }
    return 0;
}
