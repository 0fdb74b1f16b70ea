// Reads texts of the bracketed notation into ParserValue trees and resolves
// labels ("<L1>") and references ("<R1>"). A document is a list written
// without its outer braces; no white space is skipped anywhere.
#pragma once

#include "base/AssoArray.h"
#include "base/ParserValue.h"

namespace HarvoIO {

using HarvoBase::AssoArray;

class Parser
{
public:
    // Sets nested deeper than this are refused (the reader recurses per level).
    static constexpr int maxNesting = 256;

    Parser();
    virtual ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    // Reads the whole input as a list into root. Throws ErrorParser or Error
    // on malformed input; what was read before stays in root.
    void parse(const Text &input, ParserValue &root);
    // The document text of a root list: its serialisation without the outer braces.
    static void toText(const ParserValue &root, Text &out);
    static Text toText(const ParserValue &root);

    using Table = AssoArray<Text, Ref<ParserValue>>;
    const Table &labels() const { return m_labels; }
    const Table &references() const { return m_references; }

protected:
    // The parser's window on the input: [start, end) in code units.
    struct TextRange
    {
        const Text *text;
        uint64_t start;
        uint64_t end;
        bool empty() const { return start >= end; }
        char16_t first() const { return (*text)[start]; }
    };

    uint64_t jumpOverStrings(uint64_t position, const TextRange &window);
    bool readSet(ParserValue &value, TextRange &window);
    bool readText(ParserValue &value, TextRange &window);
    bool readKey(ParserValue &value, TextRange &window);
    bool readNumber(ParserValue &value, TextRange &window);
    bool readLabel(ParserValue &value, TextRange &window);
    bool readRef(ParserValue &value, TextRange &window);
    bool readElement(ParserValue &value, TextRange &window);
    void readList(ParserValue &value, TextRange &window);
    void updateReferences();

private:
    Table m_labels;
    Table m_references;
    List<Ref<ParserValue>> m_labelled; // every value that took a label in this parse
    int m_depth = 0;
};

} // namespace HarvoIO
