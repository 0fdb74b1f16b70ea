/*
 * Holds one node of a parsed tree as a tagged value: m_kind tells which member counts, and key and
 * text share m_text. The setters for key, text, number and reference work only on a leer node and
 * return false otherwise, while the getters throw ErrorParser when the kind does not match.
 * serialize() walks the tree and adds its pieces to one list of texts, in the notation that Parser
 * reads.
 */
#include "base/ParserValue.h"

#include "base/Error.h"

#include <atomic>
#include <cmath>

namespace HarvoIO {

using HarvoBase::ErrorParser;

namespace {

std::atomic<double> g_infinity{2147483647.0};

[[noreturn]] void typeError(const char16_t *signature)
{
    throw ErrorParser(Text(u"Type error in \"") + Text(signature) + Text(u"\""));
}

// Written texts cannot hold a double quote: 6 -> 7, ' -> 6, " -> '.
Text escaped(const Text &t)
{
    Text e(t);
    // Each character must be vacated before another moves onto it: 6 before the apostrophe, the
    // apostrophe before the double quote. In the reverse order, a double quote would end up as 7.
    e.replace(char16_t(6), char16_t(7));
    e.replace(u'\'', char16_t(6));
    e.replace(u'"', u'\'');
    return e;
}

} // namespace

ParserValue::ParserValue(int kind) : m_kind(kind) {}

// Starts as leer because setKey() and setText() refuse any other state. With a kind other than key
// or text, the content is ignored and the value stays leer.
ParserValue::ParserValue(int kind, const Text &content) : m_kind(leer)
{
    if (kind == key)
        setKey(content);
    else if (kind == text)
        setText(content);
}

ParserValue::ParserValue(double number) : m_kind(zahl), m_zahl(number) {}

ParserValue::ParserValue(const ParserValue &other)
    : m_kind(other.m_kind), m_list(), m_text(other.m_text), m_zahl(other.m_zahl)
{
    // Children are cloned through this constructor too, so a reference anywhere below makes the
    // whole copy fail; m_list then deletes the children copied so far. The label is not taken
    // over.
    if (other.m_kind == referenz)
        throw ErrorParser(Text(u"Parser::ParserValue of type \"referenz\" is not copyable"));
    for (auto *n = other.m_list.head(); n; n = n->next) {
        if (!n->element)
            throw HarvoBase::nullPointerError();
        m_list.append(n->element->clone());
    }
}

ParserValue::~ParserValue() = default;

ParserValue *ParserValue::create() const
{
    return new ParserValue(leer);
}

ParserValue *ParserValue::clone() const
{
    return new ParserValue(*this);
}

double &ParserValue::getZahl()
{
    if (m_kind != zahl)
        typeError(u"double& Parser::ParserValue::getZahl()");
    return m_zahl;
}

double ParserValue::getZahl() const
{
    return const_cast<ParserValue *>(this)->getZahl();
}

Text &ParserValue::getText()
{
    if (m_kind != text)
        typeError(u"Text& ParserValue::getText()");
    return m_text;
}

const Text &ParserValue::getText() const
{
    return const_cast<ParserValue *>(this)->getText();
}

List<ParserValue> &ParserValue::getListe()
{
    if (m_kind != liste)
        typeError(u"List<ParserValue>& ParserValue::getListe()");
    return m_list;
}

const List<ParserValue> &ParserValue::getListe() const
{
    if (m_kind != liste)
        typeError(u"const List<ParserValue>& ParserValue::getListe() const");
    return m_list;
}

Text &ParserValue::getKey()
{
    if (m_kind != key)
        typeError(u"Text& ParserValue::getKey()");
    return m_text;
}

const Text &ParserValue::getKey() const
{
    return const_cast<ParserValue *>(this)->getKey();
}

Ref<ParserValue> &ParserValue::getRef()
{
    if (m_kind != referenz)
        typeError(u"Ref<ParserValue>& ParserValue::getRef()");
    return m_target;
}

bool ParserValue::setKey(const Text &k)
{
    if (m_kind != leer)
        return false;
    m_text = k;
    m_kind = key;
    return true;
}

bool ParserValue::setText(const Text &t)
{
    if (m_kind != leer)
        return false;
    m_text = t;
    m_kind = text;
    return true;
}

bool ParserValue::setZahl(double d)
{
    if (m_kind != leer)
        return false;
    m_zahl = d;
    m_kind = zahl;
    return true;
}

bool ParserValue::setRef(const Text &labelDigits)
{
    if (m_kind != leer)
        return false;
    m_reference = labelDigits.toUInt64();
    m_kind = referenz;
    return true;
}

void ParserValue::setLabel(const Text &labelDigits)
{
    m_label = labelDigits.toUInt64();
}

ParserValue *ParserValue::append(ParserValue *element)
{
    // On a value that is no list, getListe() throws before the element is taken, so it stays with
    // the caller. Otherwise the list owns it, even when making the node fails.
    return getListe().append(element);
}

ParserValue *ParserValue::at(int64_t index) const
{
    return getListe().at(index);
}

void ParserValue::serialize(List<Text> &ltext) const
{
    // 0 means no label; the numbers the parser hands out start at 1.
    if (m_label != 0) {
        ltext.append(new Text(u"<L"));
        ltext.append(new Text(m_label));
        ltext.append(new Text(u">"));
    }
    switch (m_kind) {
    case referenz:
        ltext.append(new Text(u"<R"));
        // A connected reference writes its target's current label and so stays in step after
        // renumbering; without a target, the number read is written.
        ltext.append(new Text(m_target.isNull() ? m_reference : m_target->label()));
        ltext.append(new Text(u">"));
        break;
    case liste: {
        ltext.append(new Text(u"{"));
        bool first = true;
        for (auto *n = m_list.head(); n; n = n->next) {
            if (!n->element)
                throw HarvoBase::nullPointerError();
            if (!first)
                ltext.append(new Text(u","));
            first = false;
            n->element->serialize(ltext);
        }
        ltext.append(new Text(u"}"));
        break;
    }
    case text:
        ltext.append(new Text(u"\""));
        ltext.append(new Text(escaped(m_text)));
        ltext.append(new Text(u"\""));
        break;
    case zahl: {
        // Loaded once so that both comparisons use the same value. If setInfinity() is called
        // between reading and writing, numbers read as +oo no longer match and come out as
        // ordinary digits.
        const double inf = infinity();
        if (m_zahl == inf)
            ltext.append(new Text(u"+oo"));
        else if (m_zahl == -inf)
            ltext.append(new Text(u"-oo"));
        else if (std::isfinite(m_zahl) || std::signbit(m_zahl))
            ltext.append(new Text(m_zahl, 15));
        else // "inf" and "nan" would read back as keys
            ltext.append(new Text(Text(u"+") + Text(m_zahl, 15)));
        break;
    }
    case key:
        // Keys are written unescaped, so one reads back whole only if it holds no comma, double
        // quote or brace.
        ltext.append(new Text(m_text));
        break;
    default:
        throw ErrorParser(Text(u"Entry empty in \"void ParserValue::serialize(List<Text>& ltext) const\""));
    }
}

double ParserValue::infinity()
{
    // Relaxed order is enough, since no other data is published through this value.
    return g_infinity.load(std::memory_order_relaxed);
}

void ParserValue::setInfinity(double value)
{
    g_infinity.store(value, std::memory_order_relaxed);
}

} // namespace HarvoIO
