/*
 * Turns text into a tree of ParserValue objects by recursive descent and writes such a tree back
 * as text. parse() lets readList() split a window at its commas; readElement() takes an optional
 * label and then tries one reader after another, and readSet() calls readList() again on the text
 * between its braces. A reader that does not apply returns false and leaves the window unmoved;
 * one that succeeds moves window.start past what it read. References are only collected on the way
 * and connected at the end by updateReferences(), so a reference may precede its label.
 */
#include "base/Parser.h"

#include "base/Error.h"

#include <atomic>

namespace HarvoIO {

using HarvoBase::Error;
using HarvoBase::ErrorParser;

namespace {

// Label numbers handed out after resolution: unique for the life of the process.
std::atomic<uint64_t> g_nextLabel{1};

[[noreturn]] void fail(const char16_t *message)
{
    throw ErrorParser(Text(message));
}

bool isNumberStart(char16_t c)
{
    return c == u'+' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9');
}

bool isLabelDigit(char16_t c)
{
    return isNumberStart(c);
}

bool endsToken(char16_t c)
{
    return c == u'"' || c == u',' || c == u'{' || c == u'}';
}

uint64_t tokenEnd(const Text &t, uint64_t from, uint64_t end)
{
    while (from < end && !endsToken(t[from]))
        ++from;
    return from;
}

// Reading undoes the writer's mapping: ' -> ", 6 -> ', 7 -> 6.
Text unescaped(const Text &t)
{
    Text u(t);
    // The order matters: if 6 became an apostrophe first, this step would turn it into a double
    // quote, and 7 comes last so that the 6 it yields stays.
    u.replace(u'\'', u'"');
    u.replace(char16_t(6), u'\'');
    u.replace(char16_t(7), char16_t(6));
    return u;
}

struct DepthGuard
{
    int &depth;
    explicit DepthGuard(int &d) : depth(d)
    {
        // The constructor takes back its own increment, because no destructor runs for an object
        // whose constructor throws. The 256th open set still passes, the 257th fails.
        if (++depth > Parser::maxNesting) {
            --depth;
            fail(u"Parser::readSet(), sets nested too deeply!");
        }
    }
    ~DepthGuard() { --depth; }
};

} // namespace

Parser::Parser() = default;
Parser::~Parser() = default;

void Parser::parse(const Text &input, ParserValue &root)
{
    // Labels left from an earlier run would satisfy references in this one. root is not emptied,
    // so new elements join any it already holds.
    m_labels.clear();
    m_references.clear();
    m_labelled.clear();
    m_depth = 0;
    TextRange window{&input, 0, input.length()};
    readList(root, window);
    updateReferences();
}

void Parser::toText(const ParserValue &root, Text &out)
{
    root.getListe(); // the root must be a list
    List<Text> fragments;
    root.serialize(fragments);
    // For a root without a label the first and last characters are its braces, so "{a,b}" becomes
    // "a,b".
    out = Text(fragments).mid(1).cutRight(1);
}

Text Parser::toText(const ParserValue &root)
{
    Text t;
    toText(root, t);
    return t;
}

// From an opening quote this returns the position of the closing one; at any other character it
// returns the position itself. Nothing escapes a quote, so the next one ends the string.
uint64_t Parser::jumpOverStrings(uint64_t position, const TextRange &window)
{
    if (position < window.start)
        position = window.start;
    if (position >= window.end || (*window.text)[position] != u'"')
        return position;
    for (uint64_t i = position + 1; i < window.end; ++i)
        if ((*window.text)[i] == u'"')
            return i;
    throw Error(Text(u"Parser::jumpOverStrings(), text string has no terminating double quote!"));
}

void Parser::readList(ParserValue &value, TextRange &window)
{
    value.m_kind = ParserValue::liste;
    for (;;) {
        if (window.empty())
            return;
        // A comma with no element before it is skipped, so "a,,b," gives just the two elements a
        // and b.
        if (window.first() != u',') {
            // The empty element joins the list before it is read, so the list already owns it if
            // reading throws.
            ParserValue *element = value.m_list.append(new ParserValue(ParserValue::leer));
            if (!readElement(*element, window))
                fail(u"Parser::readList(), not a valid list element!");
            if (window.empty())
                return;
            if (window.first() != u',')
                fail(u"Parser::readList(), a comma is expected!");
        }
        ++window.start;
    }
}

bool Parser::readElement(ParserValue &value, TextRange &window)
{
    readLabel(value, window);
    // readKey() accepts any start except a digit, sign, dot or '<', so sets and texts must be
    // tried before it.
    return readSet(value, window) || readText(value, window) || readKey(value, window) ||
           readNumber(value, window) || readRef(value, window);
}

bool Parser::readSet(ParserValue &value, TextRange &window)
{
    if (window.empty() || window.first() != u'{')
        return false;
    int64_t level = 0;
    for (uint64_t pos = window.start; pos < window.end; ++pos) {
        pos = jumpOverStrings(pos, window);
        if (pos >= window.end)
            break;
        const char16_t c = (*window.text)[pos];
        if (c == u'{')
            ++level;
        else if (c == u'}')
            --level;
        if (level == 0) {
            // For "{a,{b}},c" the level runs 1, 2, 1, 0 and closes at position 6, so inner is [1,
            // 6) and the outer window goes on at 7. Braces inside strings do not count, since
            // jumpOverStrings() lands on the closing quote.
            TextRange inner{window.text, window.start + 1, pos};
            window.start = pos + 1;
            DepthGuard guard(m_depth);
            readList(value, inner);
            return true;
        }
    }
    fail(u"Parser::readSet(), closing brace } is missing!");
}

bool Parser::readText(ParserValue &value, TextRange &window)
{
    if (window.empty() || window.first() != u'"')
        return false;
    const uint64_t close = jumpOverStrings(window.start, window);
    value.setText(unescaped(window.text->mid(window.start + 1, close - window.start - 1)));
    window.start = close + 1;
    return true;
}

bool Parser::readKey(ParserValue &value, TextRange &window)
{
    if (window.empty() || isNumberStart(window.first()) || window.first() == u'<')
        return false;
    const uint64_t end = tokenEnd(*window.text, window.start, window.end);
    value.setKey(window.text->mid(window.start, end - window.start));
    window.start = end;
    return true;
}

bool Parser::readNumber(ParserValue &value, TextRange &window)
{
    if (window.empty() || !isNumberStart(window.first()))
        return false;
    const uint64_t end = tokenEnd(*window.text, window.start, window.end);
    const Text token = window.text->mid(window.start, end - window.start);
    // The infinity words take whatever value infinity() has at this moment.
    if (token == Text(u"+oo"))
        value.setZahl(ParserValue::infinity());
    else if (token == Text(u"-oo"))
        value.setZahl(-ParserValue::infinity());
    else
        value.setZahl(token.toDouble());
    window.start = end;
    return true;
}

namespace {

// Reads "<X digits>" after the two opening characters; false when no such opener.
bool readAngle(const Text &t, uint64_t &start, uint64_t end, char16_t letter, const char16_t *emptyMessage,
               const char16_t *badMessage, Text &digits)
{
    if (end - start < 2 || t[start] != u'<' || t[start + 1] != letter)
        return false;
    start += 2;
    if (start >= end)
        fail(emptyMessage);
    const uint64_t from = start;
    // With "<L12>x" start has moved from 0 to 2, the digits are positions 2 and 3, and start ends
    // at 5, on the x.
    while (start < end && t[start] != u'>') {
        if (!isLabelDigit(t[start]))
            fail(badMessage);
        ++start;
    }
    digits = t.mid(from, start - from);
    if (start < end)
        ++start; // past the '>'
    return true;
}

} // namespace

bool Parser::readLabel(ParserValue &value, TextRange &window)
{
    Text digits;
    if (window.empty() ||
        !readAngle(*window.text, window.start, window.end, u'L', u"Parser::readLabel(), not a valid label!",
                   u"Parser::readLabel(), not a valid label!", digits))
        return false;
    value.setLabel(digits);
    m_labels.set(digits, &value);
    m_labelled.append(new Ref<ParserValue>(&value));
    return true;
}

bool Parser::readRef(ParserValue &value, TextRange &window)
{
    Text digits;
    if (window.empty() ||
        !readAngle(*window.text, window.start, window.end, u'R', u"Parser::readRef(), not a valid label!",
                   u"Parser::readRef(), kein g\u00fcltiges Label!", digits))
        return false;
    if (!value.setRef(digits))
        fail(u"Parser::readRef(), not a valid label!");
    m_references.add(digits, &value);
    return true;
}

void Parser::updateReferences()
{
    for (auto *n = m_references.entries().head(); n; n = n->next) {
        auto *entry = n->element;
        if (!entry)
            throw HarvoBase::nullPointerError();
        auto *target = m_labels.find(entry->key);
        if (!target)
            fail(u"Parser::updateReferences(), reference to a non existing label!");
        // serialize() asks the target for its label, so the reference follows the fresh number
        // given below.
        entry->value->m_target = target->value;
    }
    // Fresh numbers for every label read, so that writing the tree again gives
    // matching, unique label and reference numbers (a label shadowed by a later
    // one with the same digits must not collide with it).
    for (auto *n = m_labelled.head(); n; n = n->next)
        (*n->element)->m_label = g_nextLabel.fetch_add(1, std::memory_order_relaxed);
}

} // namespace HarvoIO
