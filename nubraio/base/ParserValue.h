// One node of a value tree of the bracketed text notation.
#pragma once

#include "base/List.h"
#include "base/Ref.h"
#include "base/Text.h"

#include <cstdint>

namespace HarvoIO {

using HarvoBase::List;
using HarvoBase::Ref;
using HarvoBase::Text;

class ParserValue
{
public:
    enum Kind : int32_t { referenz = 0, liste = 1, text = 2, zahl = 3, key = 4, leer = 5 };

    explicit ParserValue(int kind = leer);
    // kind 4 gives a key, kind 2 a text with that content; others stay empty.
    ParserValue(int kind, const Text &content);
    explicit ParserValue(double number);
    // Same kind and content, elements cloned, labels dropped; a reference throws.
    ParserValue(const ParserValue &other);
    ParserValue &operator=(const ParserValue &) = delete;
    virtual ~ParserValue();

    // Appends the fragments of this value's text; an empty value throws.
    virtual void serialize(List<Text> &ltext) const;
    virtual ParserValue *create() const;
    virtual ParserValue *clone() const;

    int kind() const { return m_kind; }

    // Typed access; the wrong kind throws ErrorParser.
    double &getZahl();
    double getZahl() const;
    Text &getText();
    const Text &getText() const;
    List<ParserValue> &getListe();
    const List<ParserValue> &getListe() const;
    Text &getKey();
    const Text &getKey() const;
    Ref<ParserValue> &getRef();

    // Each succeeds only while the value is empty.
    bool setKey(const Text &k);
    bool setText(const Text &t);
    bool setZahl(double d);
    bool setRef(const Text &labelDigits);
    void setLabel(const Text &labelDigits);

    uint64_t label() const { return m_label; }
    uint64_t reference() const { return m_reference; }
    Text labelText() const { return Text(m_label); }
    Text refText() const { return Text(m_reference); }

    // Appends an element (owned by this list value); the list must be a list.
    ParserValue *append(ParserValue *element);
    // The element at index, or null past the end; the value must be a list.
    ParserValue *at(int64_t index) const;

    // The process-wide value "+oo" stands for (2147483647.0 unless set).
    static double infinity();
    static void setInfinity(double value);

private:
    friend class Parser;

    int32_t m_kind;
    List<ParserValue> m_list;
    Text m_text;
    double m_zahl = 0;
    uint64_t m_reference = 0;
    Ref<ParserValue> m_target;
    uint64_t m_label = 0;
};

} // namespace HarvoIO
