// The text of the box a failure report becomes.
#include <app/ExceptionReporter.h>

#include <zylib/model/ResultCodes.h>

#include <gtest/gtest.h>

using namespace Zy;

namespace {

// Builds lists of exceptions and compares the text ExceptionReporter::boxText makes of each list
// with a literal. An entry starts with its message and "(error N)", then its info on a new line; a
// blank line parts two entries. Code 66 appears with and without a message of its own and must
// read the same.
TEST(ExceptionReporter, BoxSaysTheCodesTextAndEachInfoOnce)
{
    // The path goes in as info and stands again inside `why`, so the expected box shows it once,
    // within the longer text.
    auto fileError = [](int code, const char16_t *path, const char16_t *why) {
        SmartPtr<Exception> e(new FileReadException(code, path));
        e->setInfo(path);
        e->setInfo2(why);
        return e;
    };
    SmartPtr<Exception> plain(new Exception(RC_TIMEOUT));
    plain->setInfo(u"Scanner 1");
    const struct
    {
        ExceptionList list;
        const char *text;
    } cases[] = {
        {{fileError(11, u"/d/bad.xyz", u"File \"/d/bad.xyz\", line 2: expected numbers")},
         "The file could not be read. (error 11)\nFile \"/d/bad.xyz\", line 2: expected numbers"},
        {{plain}, "The operation timed out. (error 27)\nScanner 1"},
        {{SmartPtr<Exception>(new Exception(66, u"No scanner took the command.")), SmartPtr<Exception>(new Exception(4))},
         "No scanner took the command. (error 66)\n\nThe operation failed. (error 4)"},
        // The code's own text where the failure brings none.
        {{SmartPtr<Exception>(new Exception(66))}, "No scanner took the command. (error 66)"},
        {{SmartPtr<Exception>(new Exception(RC_NO_PROJECT_SELECTOR))}, "The project selector is not available. (error 188)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExceptionReporter::boxText(c.list).toQString(), QString::fromUtf8(c.text));
}

} // namespace
