/*
 * Reads and writes the text model format token by token. ModelInFormat splits the stream into
 * words, braces and quoted texts, and the value encoders turn single values into text and back.
 * The readers on one context form a chain: each remembers the one it displaced and puts it back
 * when destroyed, so nested blocks must end in reverse order of their start. A failed read gives
 * false and leaves the target value untouched, though the stream may already have moved on.
 */
#include <zylib/model/ModelFormat.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace Zyv4m8p0i23502t0 {

WriteContextBase::~WriteContextBase() = default;
ReadContextBase::~ReadContextBase() = default;

namespace {
// Longest word or text of a model: far beyond any real one, and a text of
// one endless word is refused before it fills the memory.
constexpr std::size_t kMaxToken = std::size_t(64) << 20;

// Stops before the first other character; at the end of input peek() gives EOF, which isspace()
// does not count as space.
void skipSpace(std::istream &in)
{
    while (in && std::isspace(in.peek()))
        in.get();
}

// Resolves the escapes up to the closing quote, which it consumes. Input that ends before that
// quote gives false.
bool readQuoted(std::istream &in, std::string &out)
{
    in.get(); // the opening quote
    for (;;) {
        const int c = in.get();
        if (c == EOF)
            return false;
        if (c == '"')
            return true;
        if (out.size() >= kMaxToken)
            return false;
        if (c == '\\') {
            const int e = in.get();
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case EOF: return false;
            // An unknown escape yields the character itself, so \q reads as q.
            default: out += char(e); break;
            }
            continue;
        }
        out += char(c);
    }
}
} // namespace

// Braces end a word even without white space: a{b} gives a, {, b and }. An empty quoted text
// returns true with an empty token, so the result, not the token, tells the end of input. The
// quoted flag separates a text that holds a brace from a real block brace.
bool ModelInFormat::readToken(std::istream &in, String &token, bool *quoted)
{
    if (quoted)
        *quoted = false;
    skipSpace(in);
    const int c = in.peek();
    if (c == EOF) {
        token = String();
        return false;
    }
    std::string text;
    if (c == '{' || c == '}') {
        text += char(in.get());
    } else if (c == '"') {
        if (!readQuoted(in, text)) {
            token = String();
            return false;
        }
        if (quoted)
            *quoted = true;
    } else {
        while (in.peek() != EOF && !std::isspace(in.peek()) && in.peek() != '{' && in.peek() != '}') {
            if (text.size() >= kMaxToken) {
                token = String();
                return false;
            }
            text += char(in.get());
        }
    }
    token = String::fromUtf8(text);
    return true;
}

ModelInFormat::ModelInFormat(std::istream &in, ReadContextBase *ctx)
    : m_in(in), m_ctx(ctx), m_parent(ctx ? ctx->m_reader : nullptr)
{
    if (m_ctx)
        m_ctx->m_reader = this;
    nextKeyword();
}

ModelInFormat::~ModelInFormat()
{
    // Restores the enclosing reader only while this one is still the current one.
    if (m_ctx && m_ctx->m_reader == this)
        m_ctx->m_reader = m_parent;
}

void ModelInFormat::nextKeyword()
{
    bool quoted = false;
    if (!readToken(m_in, m_keyword, &quoted))
        m_atEnd = true;
}

void ModelInFormat::setPropagateKeyword()
{
    if (m_parent)
        m_parent->m_propagated = m_keyword;
}

String ModelInFormat::takePropagatedKeyword()
{
    String k = m_propagated;
    m_propagated = String();
    return k;
}

bool ModelInFormat::skipValue()
{
    String tok;
    bool quoted = false;
    if (!readToken(m_in, tok, &quoted))
        return false;
    // A bare } closes the enclosing block and is no value, hence false; a quoted one is an
    // ordinary text.
    if (quoted || tok != u"{")
        return tok != u"}" || quoted;
    // Counts unquoted braces only: for { a { b } } the depth runs 1, 2, 1, 0.
    int depth = 1;
    while (depth > 0) {
        if (!readToken(m_in, tok, &quoted))
            return false;
        if (!quoted && tok == u"{")
            ++depth;
        else if (!quoted && tok == u"}")
            --depth;
    }
    return true;
}

bool DataInFormat<int>::get(std::istream &is, int &v)
{
    long long x = 0;
    skipSpace(is);
    // Reading into a wider type lets the range test catch 3000000000, which fits no int. Clearing
    // failbit keeps the stream usable for the caller, while eofbit and badbit stay.
    if (!(is >> x) || x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()) {
        is.clear(is.rdstate() & ~std::ios::failbit);
        return false;
    }
    v = int(x);
    return true;
}

void DataOutFormat<double>::put(std::ostream &os, double v)
{
    // 17 significant digits bring back the same double: 0.1 is written as 0.10000000000000001. The
    // old precision returns because the stream belongs to the caller.
    const auto old = os.precision(std::numeric_limits<double>::max_digits10);
    os << v;
    os.precision(old);
}

bool DataInFormat<double>::get(std::istream &is, double &v)
{
    String tok;
    if (!ModelInFormat::readToken(is, tok))
        return false;
    bool ok = false;
    const double x = tok.toDouble(&ok);
    if (!ok || !std::isfinite(x))
        return false;
    v = x;
    return true;
}

bool DataInFormat<bool>::get(std::istream &is, bool &v)
{
    int x = 0;
    if (!DataInFormat<int>::get(is, x))
        return false;
    v = x != 0;
    return true;
}

void DataOutFormat<String>::put(std::ostream &os, const String &v)
{
    const std::string s = v.toUtf8();
    os << '"';
    // Going byte by byte is enough, since the bytes of multi-byte UTF-8 characters never equal an
    // ASCII quote or backslash.
    for (char c : s) {
        switch (c) {
        case '"': os << "\\\""; break;
        case '\\': os << "\\\\"; break;
        case '\n': os << "\\n"; break;
        case '\t': os << "\\t"; break;
        case '\r': os << "\\r"; break;
        default: os << c; break;
        }
    }
    os << '"';
}

bool DataInFormat<String>::get(std::istream &is, String &v)
{
    String tok;
    bool quoted = false;
    if (!ModelInFormat::readToken(is, tok, &quoted))
        return false;
    if (!quoted && (tok == u"{" || tok == u"}"))
        return false;
    v = tok;
    return true;
}

} // namespace Zyv4m8p0i23502t0
