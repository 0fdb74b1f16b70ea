/*
 * Turns the command line into the option fields. parse() walks the arguments, readToken() splits
 * one into a letter and optionText and advances nextArgIndex, and apply() sets the matching field.
 * The three share nextArgIndex and optionText, so apply() is only meaningful straight after
 * readToken(). Arguments apply() does not accept are ignored or taken as the file to open.
 */
#include "AppStartOptions.h"

#include <zylib/app/UnitTestSwitch.h>

using Zy::String;

namespace {

bool is(const String &text, const char16_t *expected)
{
    return text.equalsIgnoreCase(String(expected));
}

// A free text value: present and not itself an option.
bool isValue(const String &text)
{
    return !text.isEmpty() && text[0] != u'-';
}

} // namespace

AppStartOptions::AppStartOptions() = default;

char16_t AppStartOptions::readToken(const std::vector<String> &argv)
{
    // The caller must ensure that nextArgIndex is within argv; parse() does so through its loop
    // condition.
    const String &arg = argv[size_t(nextArgIndex)];
    char16_t letter = 0;
    if (arg[0] == u'-') {
        letter = arg[1];
        // "-fa.kvw" and "-f a.kvw" both give letter f and text "a.kvw"; the second form advances
        // the index by two.
        if (arg.length() > 2)
            optionText = arg.substr(2);
        else if (size_t(nextArgIndex) + 1 < argv.size())
            optionText = argv[size_t(++nextArgIndex)];
        else
            optionText = String::EMPTY;
    }
    ++nextArgIndex;
    return letter;
}

bool AppStartOptions::apply(char16_t letter)
{
    const String &t = optionText;
    // The letter is case-sensitive, the rest is not: "-AUTOMATION" matches, "-automation" does
    // not.
    switch (letter) {
    case u'A':
        if (is(t, u"utomation")) return automation = true;
        break;
    case u'C':
        if (is(t, u"ontrolChannel")) return controlChannel = true;
        break;
    case u'E':
        if (is(t, u"mbedding")) return embedding = true;
        break;
    case u'R':
        if (is(t, u"egServer")) { serverRegistration = 1; return true; }
        if (is(t, u"egDocTypes")) { docTypeRegistration = 1; return true; }
        break;
    case u'T':
        if (is(t, u"askModelOff")) { taskModel = false; return true; }
        break;
    case u'U':
        if (is(t, u"nregServer")) { serverRegistration = -1; return true; }
        if (is(t, u"nregDocTypes")) { docTypeRegistration = -1; return true; }
        break;
    case u'V':
        if (is(t, u"RML1")) return vrml1 = true;
        break;
    case u'e':
        if (is(t, u"xportXYZ")) return batchExport = true;
        break;
    case u'f':
        if (isValue(t)) { fileToOpen = t; return true; }
        break;
    case u'i':
        if (is(t, u"gnoreModelVersion")) return ignoreModelVersion = true;
        break;
    case u'l':
        // Must be tested before the folder value, or "-log" would link a folder named "og".
        if (is(t, u"og")) {
            if (onLogRequested) onLogRequested();
            return true;
        }
        if (isValue(t)) { scansFolderToLink = t; return true; }
        break;
    case u'p':
        if (is(t, u"rint")) { pendingDdeCommand = String(u"[print(\"%s\")]"); return true; }
        break;
    case u's':
        if (isValue(t)) { extraTexts.push_back(t); return true; }
        break;
    case u'u':
        if (is(t, u"seZysp")) return useZysp = true;
        // Only the first seven characters are compared, since the texts follow in the same
        // argument.
        if (t.left(7).equalsIgnoreCase(String(u"nittest"))) { splitUnitTest(); return true; }
        break;
    case u'o':
        if (is(t, u"rbilo")) return webPublishing = true;
        if (is(t, u"rbiloStandAlone")) return webPublishing = standAloneWebPublishing = true;
        break;
    default:
        break;
    }
    return false;
}

// "-unittest<sep>first,second,third": the first text is trimmed at both ends,
// the second and third at their start only.
void AppStartOptions::splitUnitTest()
{
    // Eight characters are skipped, "nittest" and one separator: "nittest=a,b" leaves "a,b".
    Zy::splitUnitTestTexts(optionText.substr(8).trim(), unitTestTexts[0], unitTestTexts[1], unitTestTexts[2]);
}

bool AppStartOptions::parse(int argc, const std::vector<String> &argv)
{
    const int count = std::min<int>(argc, int(argv.size()));
    bool skipMark = false;
    while (nextArgIndex < count) {
        const char16_t letter = readToken(argv);
        const String current = argv[size_t(nextArgIndex - 1)];
        if (letter != 0 && apply(letter))
            continue;
        if (current.equalsIgnoreCase(String(u"/dde")))
            continue;
        if (current[0] == u'-') {
            skipMark = true;
        } else if (skipMark) {
            skipMark = false; // the unrecognised option's value
        } else {
            // A later plain argument replaces an earlier one, and also a file given with "-f".
            fileToOpen = current;
        }
    }
    return true;
}
