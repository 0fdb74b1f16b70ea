// Texts from files, resources and users: formatting with any format text,
// escapes, shortening, splitting and the version and identifier readers never
// crash or read past the text.
#include <zybase/String.h>
#include <zybase/Uuid.h>
#include <zybase/Version.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

// Aborts instead of returning, so that the fuzzer records the input; unlike assert it still checks
// when NDEBUG is set. The do-while makes it one statement, usable as the body of an unbraced loop.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);                                  \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Zy::String text(reinterpret_cast<const char *>(data), int(size));
    // The input is the format text and the arguments are fixed, so placeholders can disagree with
    // them in number and type.
    const Zy::String formatted = Zy::String::format(text, Zy::String(u"arg"), 42, 2.5, -7LL, static_cast<const void *>(data));
    (void)formatted.length();
    (void)Zy::String::format(text);
    (void)text.escToControls(true).length();
    (void)text.escToControls(false).length();
    const Zy::String shortened = text.shortenString(int(size % 40), int(size % 13));
    // With 85 bytes the limit is 85 % 40 = 5: the result may have at most 5 characters, unless the
    // text had no more than that to begin with.
    FUZZ_CHECK(shortened.length() <= std::max(int(size % 40), 0) || text.length() <= int(size % 40));
    std::vector<Zy::String> pieces;
    Zy::splitString(text, pieces, u'|');
    // Empty pieces must be dropped, so "a||b" may not give one for the gap between the bars.
    for (const Zy::String &p : pieces)
        FUZZ_CHECK(!p.isEmpty() && p.find(u'|') < 0);
    (void)text.incrementIndex();
    (void)text.trim().substr(int(size % 7), int(size % 11) - 1);
    Zy::VersionNum v;
    // Accepted text need not have the form toString() writes, so the values are compared and not
    // the texts.
    if (Zy::VersionNum::fromString(text, v)) {
        Zy::VersionNum back;
        FUZZ_CHECK(Zy::VersionNum::fromString(v.toString(), back) && back == v);
    }
    Zy::Uuid u;
    if (Zy::Uuid::fromString(text, u)) {
        Zy::Uuid back;
        FUZZ_CHECK(Zy::Uuid::fromString(u.str(), back) && back == u);
    }
    bool ok = false;
    (void)text.toInt(&ok);
    (void)text.toDouble(&ok);
    return 0;
}
