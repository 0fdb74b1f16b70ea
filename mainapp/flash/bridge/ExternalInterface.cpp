#include <flash/bridge/ExternalInterface.h>

#include <flash/bridge/BridgeDiagnostics.h>

#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// Nesting beyond this is refused before the text is parsed: the values are
// read recursively, and a runaway text must not exhaust the stack. Real
// values nest a few levels.
constexpr int kMaxNesting = 512;

locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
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

// ---- reading ----------------------------------------------------------------

// The nodes of a request as the value reader walks them: elements (value is
// the tag name), texts (runs of character data that are not only white space)
// and comments (value is the comment's text). Nodes live in one vector and
// refer to their children by index, so no tree is torn down recursively.
struct XmlNode {
    enum Kind { Element, Text, Comment } kind = Element;
    std::string value;
    std::string name; // the "name" attribute (of invoke)
    std::string id;   // the "id" attribute (of property)
    bool hasName = false;
    bool hasId = false;
    std::vector<size_t> children;
};

std::string utf8(QStringView s)
{
    return s.toUtf8().toStdString();
}

bool isBlank(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    });
}

// Reads every top-level node of `text` as children of node 0. A text with
// several top-level elements is read (a request may be preceded by others),
// and after a syntax error what was read so far stays. False (with `error`)
// when the text is not UTF-8, or when it is not well-formed.
bool readNodes(std::string_view text, std::vector<XmlNode> &nodes, std::string &error)
{
    nodes.assign(1, XmlNode{});
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString source = decoder(QByteArrayView(text.data(), qsizetype(text.size())));
    if (decoder.hasError()) {
        error = "not valid UTF-8";
        return false;
    }
    // The bytes are UTF-8 whatever a declaration says; the declaration and a
    // byte order mark are dropped, and the rest is read inside one root of
    // our own, so several top-level elements are allowed.
    qsizetype from = 0;
    if (source.startsWith(QChar(0xFEFF)))
        from = 1;
    if (QStringView(source).mid(from).startsWith(u"<?xml") && source.size() > from + 5
        && QStringView(u" \t\r\n").contains(source.at(from + 5))) {
        const qsizetype close = source.indexOf(u"?>", from);
        if (close >= 0)
            from = close + 2;
    }
    QString wrapped;
    wrapped.reserve(source.size() - from + 7);
    wrapped.append(u"<r>").append(QStringView(source).mid(from)).append(u"</r>");
    source.clear();

    QXmlStreamReader xml(wrapped);
    xml.setNamespaceProcessing(false); // prefixes are part of the names, as the movies write them
    std::vector<size_t> open;         // the elements being read; the root of our own first
    QString pendingText;
    const auto append = [&](XmlNode node) {
        const size_t index = nodes.size();
        nodes.push_back(std::move(node));
        if (!open.empty())
            nodes[open.back()].children.push_back(index);
        return index;
    };
    // White space between elements is no value.
    const auto flushText = [&] {
        if (!pendingText.isEmpty() && !isBlank(pendingText))
            append(XmlNode{XmlNode::Text, utf8(pendingText), {}, {}, false, false, {}});
        pendingText.clear();
    };
    bool rootSeen = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            flushText();
            if (!rootSeen) {
                rootSeen = true;
                open.push_back(0);
                break;
            }
            XmlNode node;
            node.value = utf8(xml.qualifiedName());
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                if (a.qualifiedName() == u"name") {
                    node.name = utf8(a.value());
                    node.hasName = true;
                } else if (a.qualifiedName() == u"id") {
                    node.id = utf8(a.value());
                    node.hasId = true;
                }
            }
            open.push_back(append(std::move(node)));
            break;
        }
        case QXmlStreamReader::EndElement:
            flushText();
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            pendingText.append(xml.text());
            break;
        case QXmlStreamReader::DTD:
            // No request declares entities; a text that does is read no further.
            xml.raiseError(QStringLiteral("a document type declaration is not allowed"));
            break;
        case QXmlStreamReader::Comment:
            flushText();
            append(XmlNode{XmlNode::Comment, utf8(xml.text()), {}, {}, false, false, {}});
            break;
        default:
            break;
        }
    }
    flushText();
    if (xml.hasError()) {
        // Positions count from the start of the request (our root adds 3 characters to the first line).
        const qint64 line = xml.lineNumber();
        const qint64 column = line == 1 ? std::max<qint64>(0, xml.columnNumber() - 3) : xml.columnNumber();
        error = utf8(xml.errorString()) + " (line " + std::to_string(line) + ", column " + std::to_string(column)
                + ")";
        return false;
    }
    return true;
}

void parseValuesAt(const std::vector<XmlNode> &nodes, const XmlNode &parent, std::vector<CASObject> &out, int depth)
{
    if (depth > kMaxNesting)
        return;
    for (const size_t index : parent.children) {
        const XmlNode &e = nodes[index];
        if (e.kind != XmlNode::Element)
            continue;
        const std::string &name = e.value;
        if (name == "array") {
            CASObject::Array items;
            for (const size_t p : e.children)
                if (nodes[p].kind == XmlNode::Element)
                    parseValuesAt(nodes, nodes[p], items, depth + 1);
            out.push_back(CASObject::fromArray(std::move(items)));
            continue;
        }
        if (name == "object") {
            CASObject::Object entries;
            for (const size_t index : e.children) {
                const XmlNode &p = nodes[index];
                if (p.kind != XmlNode::Element)
                    continue;
                std::vector<CASObject> vals;
                parseValuesAt(nodes, p, vals, depth + 1);
                // A property without an id has no key: it is skipped.
                if (!vals.empty() && p.value == "property" && p.hasId)
                    entries.emplace(p.id, std::move(vals.front())); // the first entry with a key wins
            }
            out.push_back(CASObject::fromObject(std::move(entries)));
            continue;
        }
        if (!e.children.empty()) {
            // The value's text is its first node: a text, or (in odd input)
            // the name of an element or the text of a comment.
            const std::string &text = nodes[e.children.front()].value;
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

// ---- writing ----------------------------------------------------------------
// The exact bytes the movies have always been sent: markup characters and
// both quotes as entities, control characters as "&#xHH;", everything else
// unchanged; an element without content as "<name />"; an attribute in double
// quotes unless its value holds one.

void appendEscaped(std::string &out, std::string_view text)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 32) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "&#x%02X;", unsigned(c));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
}

void appendAttribute(std::string &out, std::string_view name, std::string_view value)
{
    const char quote = value.find('"') == std::string_view::npos ? '"' : '\'';
    out += ' ';
    out += name;
    out += '=';
    out += quote;
    appendEscaped(out, value);
    out += quote;
}

void appendEmpty(std::string &out, std::string_view name)
{
    out += '<';
    out += name;
    out += " />";
}

void appendTextElement(std::string &out, std::string_view name, std::string_view text)
{
    out += '<';
    out += name;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += name;
    out += '>';
}

void appendPropertyStart(std::string &out, std::string_view id)
{
    out += "<property";
    appendAttribute(out, "id", id);
    out += '>';
}

void writeTypedValue(const CASObject &value, std::string &out);

void writeValue(const CASObject &value, std::string &out)
{
    switch (value.type()) {
    case CASObject::AS_STRING:
        appendTextElement(out, "string", value.string());
        return;
    case CASObject::AS_INT:
        appendTextElement(out, "string", std::to_string(value.intValue()));
        return;
    case CASObject::AS_NUMBER:
        appendTextElement(out, "number", bridgeNumberText(value.number()));
        return;
    case CASObject::AS_ARRAY: {
        const CASObject::Array &items = value.array();
        if (items.empty()) {
            appendEmpty(out, "array");
            return;
        }
        out += "<array>";
        for (size_t i = 0; i < items.size(); ++i) {
            appendPropertyStart(out, std::to_string(i));
            writeValue(items[i], out);
            out += "</property>";
        }
        out += "</array>";
        return;
    }
    case CASObject::AS_BOOL:
        appendEmpty(out, value.boolean() ? "true" : "false");
        return;
    case CASObject::AS_NULL:
        appendEmpty(out, "null");
        return;
    case CASObject::AS_OBJECT:
    case CASObject::AS_INSTANCE:
    case CASObject::CPP_INSTANCE:
        out += "<object>";
        writeTypedValue(value, out);
        out += "</object>";
        return;
    default:
        appendEmpty(out, "string");
        return;
    }
}

// The "type" and "value" entries of a typed envelope (AS_INSTANCE 1,
// CPP_INSTANCE 3, AS_OBJECT 4).
void writeTypedValue(const CASObject &value, std::string &out)
{
    int code = 4;
    if (value.type() == CASObject::AS_INSTANCE)
        code = 1;
    else if (value.type() == CASObject::CPP_INSTANCE)
        code = 3;
    appendPropertyStart(out, "type");
    appendTextElement(out, "number", std::to_string(code));
    out += "</property>";

    appendPropertyStart(out, "value");
    switch (value.type()) {
    case CASObject::AS_INSTANCE:
        appendTextElement(out, "number", value.instance().id);
        break;
    case CASObject::CPP_INSTANCE:
        if (value.cppInstance().id.empty()) {
            bridgeDiagnostic("Error: CPP Instance has not been assigned an ID, throwing exception");
            throw CBridgeException("CPP Instance has no ID. If you declared CPP Instances, you have to register "
                                   "them with the bridge.");
        }
        appendTextElement(out, "number", value.cppInstance().id);
        break;
    case CASObject::AS_OBJECT: {
        const CASObject::Object &entries = value.object();
        if (entries.empty()) {
            appendEmpty(out, "object");
            break;
        }
        out += "<object>";
        for (const auto &[key, entry] : entries) {
            appendPropertyStart(out, key);
            writeValue(entry, out);
            out += "</property>";
        }
        out += "</object>";
        break;
    }
    default:
        appendEmpty(out, "object");
        break;
    }
    out += "</property>";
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
    std::vector<XmlNode> nodes;
    std::string error;
    if (!readNodes(text, nodes, error)) {
        if (nodes.size() <= 1 || error == "not valid UTF-8") {
            bridgeDiagnostic("Request ignored: " + error);
            return false;
        }
        bridgeDiagnostic("Request is not well-formed: " + error + "; what was read before is used");
    }
    const XmlNode *invoke = nullptr;
    for (const size_t index : nodes.front().children) {
        if (nodes[index].value == "invoke") {
            invoke = &nodes[index];
            break;
        }
    }
    if (!invoke || invoke->kind != XmlNode::Element)
        return false;
    if (invoke->hasName)
        name = invoke->name;
    for (const size_t index : invoke->children) {
        const XmlNode &child = nodes[index];
        if (child.value == "arguments") {
            if (child.kind == XmlNode::Element)
                parseValuesAt(nodes, child, args, 0);
            break;
        }
    }
    return true;
}

void buildInvokeRequest(const std::string &function, const std::vector<CASObject> &args, std::string &out)
{
    std::string text = "<invoke";
    appendAttribute(text, "name", function);
    appendAttribute(text, "returntype", "xml");
    if (args.empty()) {
        text += "><arguments /></invoke>";
    } else {
        text += "><arguments>";
        for (const CASObject &arg : args)
            writeValue(arg, text);
        text += "</arguments></invoke>";
    }
    out = std::move(text);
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
