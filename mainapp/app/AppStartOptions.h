#pragma once
// The main program's own command line. Start-up hides the arguments from the
// application framework and parses a copy here; start-up, the plug-in loader and
// the start-up file actions read the result.
//
// On Linux only "-" introduces an option: an absolute path such as
// "/srv/a.kvw" is always a file to open. The literal "/dde" is still ignored.

#include <zybase/String.h>

#include <functional>
#include <vector>

class AppStartOptions
{
public:
    using String = Zy::String;

    AppStartOptions();

    // Reads one token at the next argument index and answers its option letter,
    // or 0 when the token is not an option.
    char16_t readToken(const std::vector<String> &argv);
    // Parses argv[1 .. argc-1]; always answers true.
    bool parse(int argc, const std::vector<String> &argv);

    // Called for "-log" while parsing (switches the framework log on).
    std::function<void()> onLogRequested;

    String fileToOpen = String::NIL;
    String scansFolderToLink = String::NIL;
    std::vector<String> extraTexts;
    bool batchExport = false;
    bool useZysp = false;
    bool vrml1 = false;
    String pendingDdeCommand = String::NIL;
    int docTypeRegistration = 0;
    int serverRegistration = 0;
    bool embedding = false;
    bool automation = false;
    String unitTestTexts[3] = {String::NIL, String::NIL, String::NIL};
    bool taskModel = true;
    bool ignoreModelVersion = false;
    bool controlChannel = false;
    bool webPublishing = false;
    bool standAloneWebPublishing = false;
    int nextArgIndex = 1;
    String optionText = String::EMPTY;

    // Hidden start: embedding, or a unit-test run requested.
    bool isHiddenStart() const { return embedding || !unitTestTexts[0].isNil(); }
    // Unattended: a hidden start or an automation start; nobody is there to
    // answer a question during start-up.
    bool isUnattendedStart() const { return isHiddenStart() || automation; }
    // COM registration mode: 2 for automation, plus 1 for embedding.
    int comRegistrationMode() const { return (automation ? 2 : 0) + (embedding ? 1 : 0); }

private:
    bool apply(char16_t letter);
    void splitUnitTest();
};
