#include <flash/bridge/ExternalInterface.h>

#include <flash/bridge/BridgeDiagnostics.h>

#include <tinyxml.h>

#ifndef TIXML_USE_STL
#error "TinyXML must be built with TIXML_USE_STL: the bridge reads and prints std::string"
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <mutex>

namespace {

// Nesting beyond this is refused before TinyXML, whose parser recurses once
// per level: a runaway text must not exhaust the stack. Real values nest a
// few levels.
constexpr int kMaxNesting = 512;

locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Text values travel unchanged: TinyXML would otherwise fold runs of white
// space (line breaks in a settings text, double blanks a user typed). The
// switch is process-wide, so it is set once.
void keepWhiteSpace()
{
    static std::once_flag once;
    std::call_once(once, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

// Deepest element nesting of `text`, counted cheaply (tags only). Stops
// counting once `limit` is passed.
int nestingDepth(std::string_view text, int limit)
{
    int depth = 0, deepest = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '/')
                depth = std::max(0, depth - 1);
            else if (next != '!' && next != '?')
                deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>') {
            depth = std::max(0, depth - 1);
        }
    }
    return deepest;
}

TiXmlElement *appendElement(TiXmlNode &parent, const char *name)
{
    return parent.LinkEndChild(new TiXmlElement(name))->ToElement();
}

void appendText(TiXmlElement &element, const std::string &text)
{
    element.LinkEndChild(new TiXmlText(text));
}

// A "property" with `id` holding one value element, appended to `parent`;
// answers the property so the value can be written into it.
TiXmlElement *appendProperty(TiXmlNode &parent, const std::string &id)
{
    TiXmlElement *p = appendElement(parent, "property");
    p->SetAttribute("id", id);
    return p;
}

void appendNumber(TiXmlNode &parent, const std::string &text)
{
    appendText(*appendElement(parent, "number"), text);
}

void parseValuesAt(const TiXmlElement &parent, std::vector<CASObject> &out, int depth)
{
    if (depth > kMaxNesting)
        return;
    for (const TiXmlElement *e = parent.FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string &name = e->ValueStr();
        if (name == "array") {
            CASObject::Array items;
            for (const TiXmlElement *p = e->FirstChildElement(); p; p = p->NextSiblingElement())
                parseValuesAt(*p, items, depth + 1);
            out.push_back(CASObject::fromArray(std::move(items)));
            continue;
        }
        if (name == "object") {
            CASObject::Object entries;
            for (const TiXmlElement *p = e->FirstChildElement(); p; p = p->NextSiblingElement()) {
                std::vector<CASObject> vals;
                parseValuesAt(*p, vals, depth + 1);
                // A property without an id has no key: it is skipped.
                const char *id = p->Attribute("id");
                if (!vals.empty() && p->ValueStr() == "property" && id)
                    entries.emplace(id, std::move(vals.front())); // the first entry with a key wins
            }
            out.push_back(CASObject::fromObject(std::move(entries)));
            continue;
        }
        if (const TiXmlNode *first = e->FirstChild()) {
            const std::string &text = first->ValueStr();
            if (name == "string")
                out.emplace_back(text);
            else if (name == "number")
                out.push_back(CASObject::fromNumber(readBridgeNumber(text)));
            else if (name == "int")
                out.push_back(CASObject::fromInt(readBridgeInt(text)));
            else if (name == "false" || name == "true")
                out.push_back(CASObject::fromBool(name == "true"));
            else
                out.emplace_back(); // a placeholder keeps the positions of the others
        } else if (name == "false" || name == "true") {
            out.push_back(CASObject::fromBool(name == "true"));
        }
        // Any other empty element (null, undefined, an empty string) gives nothing.
    }
}

} // namespace

double readBridgeNumber(std::string_view text)
{
    const std::string s(text);
    return strtod_l(s.c_str(), nullptr, cLocale());
}

int32_t readBridgeInt(std::string_view text)
{
    const std::string s(text);
    const long long v = strtoll_l(s.c_str(), nullptr, 10, cLocale());
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

bool parseInvokeRequest(std::string_view text, std::string &name, std::vector<CASObject> &args)
{
    name.clear();
    args.clear();
    if (nestingDepth(text, kMaxNesting) > kMaxNesting) {
        bridgeDiagnostic("Request nests too deeply; ignored");
        return false;
    }
    keepWhiteSpace();
    TiXmlDocument doc("xmlreq.xml");
    const std::string source(text); // TinyXML reads up to a terminating zero
    doc.Parse(source.c_str(), nullptr, TIXML_ENCODING_UTF8);

    const TiXmlNode *node = doc.FirstChild();
    while (node && node->ValueStr() != "invoke")
        node = node->NextSibling();
    if (!node || !node->ToElement())
        return false;
    const TiXmlElement *invoke = node->ToElement();
    if (const char *n = invoke->Attribute("name"))
        name = n;
    for (const TiXmlNode *child = invoke->FirstChild(); child; child = child->NextSibling()) {
        if (child->ValueStr() == "arguments") {
            if (const TiXmlElement *arguments = child->ToElement())
                parseValuesAt(*arguments, args, 0);
            break;
        }
    }
    return true;
}

void parseValues(const TiXmlElement &parent, std::vector<CASObject> &out)
{
    parseValuesAt(parent, out, 0);
}

void writeValue(const CASObject &value, TiXmlNode &parent)
{
    switch (value.type()) {
    case CASObject::AS_STRING:
        appendText(*appendElement(parent, "string"), value.string());
        return;
    case CASObject::AS_INT:
        appendText(*appendElement(parent, "string"), std::to_string(value.intValue()));
        return;
    case CASObject::AS_NUMBER:
        appendNumber(parent, bridgeNumberText(value.number()));
        return;
    case CASObject::AS_ARRAY: {
        TiXmlElement *array = appendElement(parent, "array");
        const CASObject::Array &items = value.array();
        for (size_t i = 0; i < items.size(); ++i)
            writeValue(items[i], *appendProperty(*array, std::to_string(i)));
        return;
    }
    case CASObject::AS_BOOL:
        appendElement(parent, value.boolean() ? "true" : "false");
        return;
    case CASObject::AS_NULL:
        appendElement(parent, "null");
        return;
    case CASObject::AS_OBJECT:
    case CASObject::AS_INSTANCE:
    case CASObject::CPP_INSTANCE:
        writeTypedValue(value, *appendElement(parent, "object"));
        return;
    default:
        appendElement(parent, "string");
        return;
    }
}

void writeTypedValue(const CASObject &value, TiXmlElement &object)
{
    int code = 4;
    if (value.type() == CASObject::AS_INSTANCE)
        code = 1;
    else if (value.type() == CASObject::CPP_INSTANCE)
        code = 3;
    appendNumber(*appendProperty(object, "type"), std::to_string(code));

    TiXmlElement *slot = appendProperty(object, "value");
    switch (value.type()) {
    case CASObject::AS_INSTANCE:
        appendNumber(*slot, value.instance().id);
        break;
    case CASObject::CPP_INSTANCE:
        if (value.cppInstance().id.empty()) {
            bridgeDiagnostic("Error: CPP Instance has not been assigned an ID, throwing exception");
            throw CBridgeException("CPP Instance has no ID. If you declared CPP Instances, you have to register "
                                   "them with the bridge.");
        }
        appendNumber(*slot, value.cppInstance().id);
        break;
    case CASObject::AS_OBJECT: {
        TiXmlElement *inner = appendElement(*slot, "object");
        for (const auto &[key, entry] : value.object())
            writeValue(entry, *appendProperty(*inner, key));
        break;
    }
    default:
        appendElement(*slot, "object");
        break;
    }
}

void buildInvokeRequest(const std::string &function, const std::vector<CASObject> &args, std::string &out)
{
    TiXmlDocument doc;
    TiXmlElement *invoke = appendElement(doc, "invoke");
    invoke->SetAttribute("name", function);
    invoke->SetAttribute("returntype", "xml");
    TiXmlElement *arguments = appendElement(*invoke, "arguments");
    for (const CASObject &arg : args)
        writeValue(arg, *arguments);

    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    doc.Accept(&printer);
    out = printer.Str();
}

void buildInvokeRequest(const std::string &function, std::string &out)
{
    buildInvokeRequest(function, {}, out);
}

std::string wrapCallAnswer(std::string_view answer)
{
    std::string text = "<invoke name=\"dude\"><arguments>";
    text.append(answer);
    text.append("</arguments></invoke>");
    return text;
}

bool isDownloadRequest(std::string_view text)
{
    return text.starts_with("<invoke name=\"FABridge__download");
}

bool readDownloadRequest(std::string_view text, DownloadChunk &chunk)
{
    constexpr std::string_view numberTag = "<number>", stringTag = "<string>";
    const size_t number = text.find(numberTag);
    const size_t string = text.find(stringTag);
    if (number == std::string_view::npos || string == std::string_view::npos)
        return false;
    chunk.data.assign(text.substr(string + stringTag.size()));
    // The declared length never reaches past the text that is there.
    const int32_t declared = readBridgeInt(text.substr(number + numberTag.size(), 32));
    chunk.length = int(std::clamp<int64_t>(declared, 0, int64_t(chunk.data.size())));
    return true;
}
