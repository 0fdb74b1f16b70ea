#pragma once
// The XML of the Flash control's ExternalInterface, both directions: the
// request envelope <invoke name=".." returntype="xml"><arguments>..</arguments></invoke>,
// the value elements, the typed-value envelope of FABridge, the "dude"
// wrapper of a call's answer and the raw reading of a download chunk.
// Reading is lenient (what was read before a syntax error is used;
// unreadable numbers are 0) but refuses text that is not UTF-8; writing is
// exact (numbers and ids are written so they read back equal).

#include <flash/bridge/ASObject.h>

#include <string>
#include <string_view>
#include <vector>

struct BridgeRequest {
    std::string name;             // the `name` of `invoke`; empty when missing
    std::vector<CASObject> args;  // the values under `arguments`, in document order
};

// Fills `name` and `args` (both cleared first) from the first top-level
// `invoke`; false when there is none, or when the text is not valid UTF-8.
// Callers treat a failure as a request with an empty name and no arguments.
bool parseInvokeRequest(std::string_view text, std::string &name, std::vector<CASObject> &args);
inline bool parseInvokeRequest(std::string_view text, BridgeRequest &request)
{
    return parseInvokeRequest(text, request.name, request.args);
}

// One line, no whitespace between elements; an element without children in
// the short form: <invoke name="getRoot" returntype="xml"><arguments /></invoke>.
// Throws CBridgeException (and leaves `out` untouched) for a program function
// without an id.
void buildInvokeRequest(const std::string &function, const std::vector<CASObject> &args, std::string &out);
void buildInvokeRequest(const std::string &function, std::string &out);

// The answer of a call into a movie (the XML of one value) as a request
// whose one argument is the answer: <invoke name="dude"><arguments>..</arguments></invoke>.
std::string wrapCallAnswer(std::string_view answer);

// A request text that is a download chunk: it starts with
// `<invoke name="FABridge__download`. It is read raw, not as XML.
bool isDownloadRequest(std::string_view text);
struct DownloadChunk {
    int length = 0;    // the decimal integer after the first "<number>" (0 when none),
                       // clamped to the data's size
    std::string data;  // everything after the first "<string>", closing tags included
};
// False (and `chunk` untouched) when the text has no "<number>" or no "<string>".
bool readDownloadRequest(std::string_view text, DownloadChunk &chunk);

// C-locale readers of the leaf texts: the longest readable prefix after
// leading white space, 0 when none. Integers saturate at the 32-bit range.
double readBridgeNumber(std::string_view text);
int32_t readBridgeInt(std::string_view text);
