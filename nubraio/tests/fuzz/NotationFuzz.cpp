// Parses arbitrary text in the notation. Whatever is accepted must write back
// to a text that parses again and writes the same (label numbers aside, as
// every parse hands out fresh ones).
#include "base/Error.h"
#include "base/Parser.h"
#include "format/PkxInfo.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace HarvoIO;

namespace {

// Drops the digits of "<L...>" and "<R...>".
std::u16string withoutLabelNumbers(const Text &t)
{
    std::u16string s(t.view()), out;
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == u'<' && i + 1 < s.size() && (s[i + 1] == u'L' || s[i + 1] == u'R')) {
            out.push_back(s[++i]);
            while (i + 1 < s.size() && s[i + 1] >= u'0' && s[i + 1] <= u'9')
                ++i;
        }
    }
    return out;
}

// An empty key is written as nothing, which reads back as no element (or,
// after a label at the end of a list, as a malformed one): the notation cannot
// carry it, so such trees are left out of the round trip.
bool hasEmptyKey(const ParserValue &v)
{
    if (v.kind() == ParserValue::key)
        return v.getKey().isEmpty();
    if (v.kind() != ParserValue::liste)
        return false;
    for (auto *n = v.getListe().head(); n; n = n->next)
        if (hasEmptyKey(*n->element))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Text input = Text::fromBytes(reinterpret_cast<const char *>(data), size);
    try {
        PkxInfo::fromText(input);
    } catch (const HarvoBase::Error &) {
    }

    Text first;
    try {
        ParserValue root;
        Parser().parse(input, root);
        if (hasEmptyKey(root))
            return 0;
        first = Parser::toText(root);
    } catch (const HarvoBase::Error &) {
        return 0;
    }
    try {
        ParserValue again;
        Parser().parse(first, again);
        if (withoutLabelNumbers(Parser::toText(again)) != withoutLabelNumbers(first))
            std::abort();
    } catch (const HarvoBase::Error &) {
        std::abort();
    }
    return 0;
}
