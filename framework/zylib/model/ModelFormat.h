#pragma once
// The text model format as the model classes see it: write and read
// contexts, the output-format flags, the keyword reader and the value
// encoders. The workspace files (storage area) build on these.
//
// Text layout: keywords and values separated by white space; a block is
// "{" ... "}"; texts are double-quoted UTF-8 with \" \\ \n \t \r escapes.
#include <zybase/String.h>

#include <iosfwd>
#include <istream>
#include <ostream>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ModelInFormat;

class WriteContextBase {
public:
    WriteContextBase() = default;
    explicit WriteContextBase(int outFormat) : m_outFormat(outFormat) {}
    virtual ~WriteContextBase();
    int getOutFormat() const { return m_outFormat; }
    void setOutFormat(int flags) { m_outFormat = flags; }
    // Write only attributes marked for writing (comparers set the marks).
    bool isWriteOnlyMarked() const { return m_onlyMarked; }
    void setWriteOnlyMarked(bool on) { m_onlyMarked = on; }
    int depth = 0; // nesting of blocks, for indentation

private:
    int m_outFormat = 0;
    bool m_onlyMarked = false;
};

class ReadContextBase {
public:
    ReadContextBase() = default;
    virtual ~ReadContextBase();
    // The innermost keyword reader working on this context.
    ModelInFormat *currentReader() const { return m_reader; }
    // Problems that did not stop the reading (unknown keys and the like).
    std::vector<String> warnings;
    int formatVersion = 0;

private:
    friend class ModelInFormat;
    ModelInFormat *m_reader = nullptr;
};

class ModelOutFormat {
public:
    enum Flags {
        WriteAll = 1,   // also values that equal their default
        ValuesOnly = 2, // no keys: the bare value
    };
    static int getOutFormat(const WriteContextBase *ctx) { return ctx ? ctx->getOutFormat() : 0; }
};

// Reads keywords one by one from a stream. While it exists it is the read
// context's current reader; an inner reader hands its closing "}" to the
// enclosing one (setPropagateKeyword), which tells a closed block from a
// truncated one.
class ModelInFormat {
public:
    // Takes the first keyword at once.
    ModelInFormat(std::istream &in, ReadContextBase *ctx);
    ~ModelInFormat();
    ModelInFormat(const ModelInFormat &) = delete;
    ModelInFormat &operator=(const ModelInFormat &) = delete;

    const String &keyword() const { return m_keyword; }
    bool atEnd() const { return m_atEnd; }
    bool isBlockEnd() const { return !m_atEnd && m_keyword == u"}"; }
    void nextKeyword();
    // Hands the current keyword to the enclosing reader.
    void setPropagateKeyword();
    // The keyword an inner reader handed up (empty when none); clears it.
    String takePropagatedKeyword();
    // Skips the value that follows the current keyword (a word, a text or a
    // whole block). False at a malformed or truncated value.
    bool skipValue();
    std::istream &stream() { return m_in; }
    ReadContextBase *context() const { return m_ctx; }

    // Reads one token: a word, "{", "}" or a quoted text (unquoted). False at
    // the end of the input.
    static bool readToken(std::istream &in, String &token, bool *quoted = nullptr);

private:
    std::istream &m_in;
    ReadContextBase *m_ctx;
    ModelInFormat *m_parent;
    String m_keyword;
    String m_propagated;
    bool m_atEnd = false;
};

template <typename T>
struct DataOutFormat;
template <typename T>
struct DataInFormat;

template <>
struct DataOutFormat<int> {
    static void put(std::ostream &os, int v) { os << v; }
};
template <>
struct DataInFormat<int> {
    // False when the stream holds no integer (the value is left alone).
    static bool get(std::istream &is, int &v);
};
template <>
struct DataOutFormat<double> {
    static void put(std::ostream &os, double v);
};
template <>
struct DataInFormat<double> {
    static bool get(std::istream &is, double &v);
};
template <>
struct DataOutFormat<bool> {
    static void put(std::ostream &os, bool v) { os << (v ? 1 : 0); }
};
template <>
struct DataInFormat<bool> {
    static bool get(std::istream &is, bool &v);
};
template <>
struct DataOutFormat<String> {
    // Quoted, escaped UTF-8.
    static void put(std::ostream &os, const String &v);
};
template <>
struct DataInFormat<String> {
    // A quoted text (escapes resolved) or a bare word.
    static bool get(std::istream &is, String &v);
};

} // namespace Zyv4m8p0i23502t0
