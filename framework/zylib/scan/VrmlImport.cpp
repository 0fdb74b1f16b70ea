#include <zylib/scan/VrmlImport.h>

#include <zylib/scan/AvailableMemory.h>
#include <zylib/scan/FileError.h>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr int kMaxDepth = 200;                          // nesting of nodes
constexpr std::uint64_t kMaxPoints = 1ull << 31;        // points after instancing
constexpr std::uint64_t kMaxVisits = 50'000'000;        // nodes visited after instancing
// A compressed file may unpack to this much text, plus this much per number
// it holds: far more than any real file spends on its numbers, white space
// and comments. A file of blanks (a decompression bomb) is refused early.
constexpr std::uint64_t kFreeText = 32ull << 20;
constexpr std::uint64_t kTextPerNumber = 64;
constexpr std::size_t kMaxWord = 64 * 1024;             // longest name or number
constexpr std::size_t kChunk = 64 * 1024;               // bytes read (and unpacked) at a time
// What an import holds: each number read as a double (with a list's room to
// grow), and each point placed in the scan twice over (the placed points and
// the scan made of them: coordinates, colours, flags).
constexpr std::uint64_t kBytesPerNumber = 12;
constexpr std::uint64_t kBytesPerPoint = 32;
// Progress: reading the text is the first half, placing the points the second.
constexpr std::uint64_t kProgressSteps = 1000;

[[noreturn]] void cancelled(const std::string &name)
{
    throw FileError(FileCode::Cancelled, "Importing \"" + name + "\" was cancelled");
}

[[noreturn]] void tooLarge(const std::string &name, std::uint64_t need, std::uint64_t budget)
{
    refuseImportMemory("VRML file \"" + name + "\"", need, budget);
}

// What one import may hold, asked once; a progress callback that answers
// false cancels. Shared by the reading and the placing.
struct ImportLimits {
    std::uint64_t budget;
    ProgressFn progress;
    std::uint64_t rawTotal = 0; // bytes of the file (0: unknown)
    void report(const std::string &name, std::uint64_t done)
    {
        if (progress && !progress(std::min(done, kProgressSteps), kProgressSteps)) cancelled(name);
    }
};

[[noreturn]] void bad(const std::string &name, const std::string &what)
{
    throw FileError(FileCode::BadFormat, "VRML file \"" + name + "\": " + what);
}

// The raw bytes of a file or of memory, a chunk at a time.
using RawRead = std::function<std::size_t(char *, std::size_t)>;

// The text of a VRML file, a chunk at a time: the bytes as they are, or
// unpacked on the way when they are gzip-compressed (several members one
// after the other, as gzip writes them, are read as one text). Nothing but
// the current chunk is held.
class TextSource {
public:
    TextSource(RawRead raw, const std::string &name, ImportLimits &limits)
        : raw_(std::move(raw)), name_(name), limits_(limits), in_(kChunk), out_(kChunk)
    {
        readRaw();
        compressed_ = avail_ >= 2 && static_cast<unsigned char>(in_[0]) == 0x1f
                      && static_cast<unsigned char>(in_[1]) == 0x8b;
        if (compressed_) {
            if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK)
                throw FileError(FileCode::NoMemory, "Cannot unpack \"" + name_ + "\"");
            zlibOpen_ = true;
        }
    }
    ~TextSource()
    {
        if (zlibOpen_) inflateEnd(&zs_);
    }
    TextSource(const TextSource &) = delete;
    TextSource &operator=(const TextSource &) = delete;

    bool compressed() const { return compressed_; }
    // Bytes of text handed out so far.
    std::uint64_t produced() const { return produced_; }

    // The first `n` bytes of the text (fewer when it is shorter); they are
    // handed out again by next().
    std::string_view start(std::size_t n)
    {
        while (head_.size() < n) {
            const std::string_view c = pull();
            if (c.empty()) break;
            head_.append(c);
        }
        return std::string_view(head_).substr(0, std::min(n, head_.size()));
    }

    // The next chunk of text; empty at the end.
    std::string_view next()
    {
        if (!headGiven_) {
            headGiven_ = true;
            if (!head_.empty()) return head_;
        }
        return pull();
    }

private:
    void readRaw()
    {
        avail_ = raw_(in_.data(), in_.size());
        rawRead_ += avail_;
        rawEnd_ = avail_ == 0;
        zs_.next_in = reinterpret_cast<Bytef *>(in_.data());
        zs_.avail_in = uInt(avail_);
    }
    std::string_view pull()
    {
        std::string_view chunk;
        if (!compressed_) {
            if (!first_) readRaw();
            first_ = false;
            chunk = std::string_view(in_.data(), avail_);
        } else {
            chunk = inflateChunk();
        }
        produced_ += chunk.size();
        // each chunk moves the progress (the bytes of the file read so far)
        // and gives a cancel its chance
        const std::uint64_t consumed = rawRead_ - (compressed_ ? zs_.avail_in : 0);
        limits_.report(name_, limits_.rawTotal ? consumed * (kProgressSteps / 2) / std::max(limits_.rawTotal, consumed) : 0);
        return chunk;
    }
    std::string_view inflateChunk()
    {
        for (;;) {
            if (zs_.avail_in == 0 && !rawEnd_) readRaw();
            if (memberEnded_) {
                // Another member may follow; anything else after the data is ignored.
                if (zs_.avail_in == 1 && !rawEnd_) {
                    const char last = char(*zs_.next_in);
                    in_[0] = last;
                    const std::size_t more = raw_(in_.data() + 1, in_.size() - 1);
                    rawRead_ += more;
                    avail_ = 1 + more;
                    zs_.next_in = reinterpret_cast<Bytef *>(in_.data());
                    zs_.avail_in = uInt(avail_);
                }
                if (zs_.avail_in < 2 || zs_.next_in[0] != 0x1f || zs_.next_in[1] != 0x8b) return {};
                inflateReset(&zs_);
                memberEnded_ = false;
            }
            zs_.next_out = reinterpret_cast<Bytef *>(out_.data());
            zs_.avail_out = uInt(out_.size());
            const int r = inflate(&zs_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                memberEnded_ = true;
            } else if (r == Z_BUF_ERROR && zs_.avail_in == 0 && !rawEnd_) {
                // more input is needed
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                bad(name_, "the compressed data is damaged");
            }
            const std::size_t made = out_.size() - zs_.avail_out;
            if (made > 0) return std::string_view(out_.data(), made);
            if (!memberEnded_ && zs_.avail_in == 0 && rawEnd_) bad(name_, "the compressed data ends early");
        }
    }

    RawRead raw_;
    const std::string &name_;
    ImportLimits &limits_;
    std::uint64_t rawRead_ = 0;
    std::vector<char> in_, out_;
    std::size_t avail_ = 0;
    bool rawEnd_ = false;
    bool first_ = true;
    bool compressed_ = false;
    bool zlibOpen_ = false;
    bool memberEnded_ = false;
    z_stream zs_{};
    std::string head_;
    bool headGiven_ = false;
    std::uint64_t produced_ = 0;
};

struct Tok {
    enum Kind { End, Word, Number, Open, Close, ListOpen, ListClose, Str } kind = End;
    std::string_view text; // valid until the next token is read
    double num = 0;
};

// Characters that end a name or a number (the zero byte among them: it is refused).
struct StopSet {
    bool stop[256] = {};
    StopSet()
    {
        for (const char c : std::string_view(" \t\r\n,#{}[]\"\0", 12)) stop[static_cast<unsigned char>(c)] = true;
    }
};
const StopSet kStop;

class Lexer {
public:
    Lexer(TextSource &src, const std::string &name, std::uint64_t budget) : src_(src), name_(name), budget_(budget) {}
    std::uint64_t line() const { return line_; }

    Tok next()
    {
        for (;;) {
            int c = peek();
            while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
                if (c == '\n') ++line_;
                ++p_;
                c = peek();
            }
            if (c == '#') {
                while ((c = peek()) >= 0 && c != '\n') ++p_;
                continue;
            }
            break;
        }
        Tok t;
        const int c = peek();
        if (c < 0) return t;
        // A zero byte ends no word (the stop set below would match it): refuse it.
        if (c == '\0') bad(name_, "the file holds a zero byte (line " + std::to_string(line_) + ")");
        switch (c) {
        case '{': ++p_; t.kind = Tok::Open; return t;
        case '}': ++p_; t.kind = Tok::Close; return t;
        case '[': ++p_; t.kind = Tok::ListOpen; return t;
        case ']': ++p_; t.kind = Tok::ListClose; return t;
        case '"':
            // The texts are skipped: no point is in them.
            ++p_;
            for (;;) {
                int k = peek();
                if (k < 0) bad(name_, "a text has no end (line " + std::to_string(line_) + ")");
                ++p_;
                if (k == '"') break;
                if (k == '\\') {
                    k = peek();
                    if (k < 0) bad(name_, "a text has no end (line " + std::to_string(line_) + ")");
                    ++p_;
                }
                if (k == '\n') ++line_;
            }
            t.kind = Tok::Str;
            return t;
        default: break;
        }
        word_.clear();
        for (int k = peek(); k >= 0 && !kStop.stop[k]; k = peek()) {
            // Whole runs at once: most of a word lies in one chunk.
            const char *from = p_;
            while (p_ < end_ && !kStop.stop[static_cast<unsigned char>(*p_)]) ++p_;
            word_.append(from, std::size_t(p_ - from));
            if (word_.size() > kMaxWord) bad(name_, "a name or number is too long (line " + std::to_string(line_) + ")");
        }
        t.text = word_;
        const char *start = word_.data();
        const char *end = start + word_.size();
        if (std::strchr("+-.0123456789", c)) {
            const char *b = start + (c == '+' ? 1 : 0);
            const auto r = std::from_chars(b, end, t.num);
            if (r.ec == std::errc() && r.ptr == end) {
                t.kind = Tok::Number;
                counted();
                return t;
            }
            if (t.text.size() > 2 && (t.text.substr(0, 2) == "0x" || t.text.substr(0, 2) == "0X")) {
                unsigned long long v = 0;
                const auto h = std::from_chars(start + 2, end, v, 16);
                if (h.ec == std::errc() && h.ptr == end) {
                    t.kind = Tok::Number;
                    t.num = double(v);
                    counted();
                    return t;
                }
            }
        }
        t.kind = Tok::Word;
        return t;
    }

    std::uint64_t numbers() const { return numbers_; }

private:
    // Every number is held until the points are placed: a file of more
    // numbers than the memory can take is refused while it is read.
    void counted()
    {
        if (++numbers_ % 4096 == 0 && numbers_ * kBytesPerNumber > budget_) tooLarge(name_, numbers_ * kBytesPerNumber, budget_);
    }
    // The next character without taking it; -1 at the end of the text.
    int peek()
    {
        if (p_ < end_) return static_cast<unsigned char>(*p_);
        const std::string_view chunk = src_.next();
        // What a compressed file unpacks to is bounded by what it describes.
        if (src_.compressed() && src_.produced() > kFreeText + kTextPerNumber * numbers_)
            throw FileError(FileCode::NoMemory, "VRML file \"" + name_ +
                                                    "\" unpacks to far more text than its numbers need (line " +
                                                    std::to_string(line_) + "); it is not read");
        p_ = chunk.data();
        end_ = p_ + chunk.size();
        return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
    }

    TextSource &src_;
    const char *p_ = nullptr;
    const char *end_ = nullptr;
    const std::string &name_;
    std::string word_;
    std::uint64_t line_ = 1;
    std::uint64_t numbers_ = 0;
    std::uint64_t budget_;
};

struct Node;
using NodeP = std::shared_ptr<Node>;
struct Value {
    std::vector<double> nums;
    std::vector<NodeP> nodes;
};
struct Node {
    std::string type;
    std::map<std::string, Value, std::less<>> fields;
    const Value *field(std::string_view n) const
    {
        auto it = fields.find(n);
        return it == fields.end() ? nullptr : &it->second;
    }
};

class Parser {
public:
    Parser(TextSource &src, const std::string &name, std::uint64_t budget) : lx_(src, name, budget), name_(name)
    {
        cur_ = lx_.next();
    }
    std::uint64_t numbers() const { return lx_.numbers(); }

    std::vector<NodeP> file()
    {
        std::vector<NodeP> roots;
        while (cur_.kind != Tok::End) {
            if (NodeP n = statement(0)) roots.push_back(n);
        }
        return roots;
    }

private:
    [[noreturn]] void fail(const std::string &what) { bad(name_, what + " (line " + std::to_string(lx_.line()) + ")"); }
    void advance() { cur_ = lx_.next(); }
    std::string word()
    {
        if (cur_.kind != Tok::Word) fail("a name was expected");
        std::string w(cur_.text);
        advance();
        return w;
    }
    // Skips a bracketed group starting at the current token.
    void skipGroup()
    {
        const Tok::Kind open = cur_.kind, close = open == Tok::Open ? Tok::Close : Tok::ListClose;
        int depth = 0;
        do {
            if (cur_.kind == Tok::End) fail("a bracket is not closed");
            if (cur_.kind == open) ++depth;
            else if (cur_.kind == close) --depth;
            advance();
        } while (depth > 0);
    }
    NodeP statement(int depth)
    {
        if (cur_.kind == Tok::Word && (cur_.text == "PROTO" || cur_.text == "EXTERNPROTO")) {
            const bool external = cur_.text == "EXTERNPROTO";
            advance();
            word();
            if (cur_.kind != Tok::ListOpen) fail("a prototype's interface was expected");
            skipGroup();
            if (external) {
                if (cur_.kind == Tok::ListOpen) skipGroup();
                else if (cur_.kind == Tok::Str) advance();
            } else {
                if (cur_.kind != Tok::Open) fail("a prototype's body was expected");
                skipGroup();
            }
            return nullptr;
        }
        if (cur_.kind == Tok::Word && cur_.text == "ROUTE") {
            for (int i = 0; i < 4; ++i) word();
            return nullptr;
        }
        return node(depth);
    }
    NodeP node(int depth)
    {
        if (depth > kMaxDepth) fail("the nodes are nested too deeply");
        const std::string w = word();
        if (w == "DEF") {
            const std::string name = word();
            NodeP n = node(depth);
            defs_[name] = n;
            return n;
        }
        if (w == "USE") {
            const std::string name = word();
            auto it = defs_.find(name);
            if (it == defs_.end()) fail("\"" + name + "\" is used before it is defined");
            return it->second;
        }
        if (w == "NULL") return nullptr;
        auto n = std::make_shared<Node>();
        n->type = w;
        if (cur_.kind != Tok::Open) fail("\"{\" was expected after " + w);
        advance();
        while (cur_.kind != Tok::Close) {
            if (cur_.kind == Tok::End) fail("the node " + w + " has no end");
            if (cur_.kind == Tok::Word && (cur_.text == "ROUTE" || cur_.text == "PROTO" || cur_.text == "EXTERNPROTO")) {
                statement(depth + 1);
                continue;
            }
            const std::string f = word();
            value(n->fields[f], depth + 1);
        }
        advance();
        return n;
    }
    void value(Value &v, int depth)
    {
        switch (cur_.kind) {
        case Tok::ListOpen:
            advance();
            while (cur_.kind != Tok::ListClose) {
                switch (cur_.kind) {
                case Tok::Number: v.nums.push_back(cur_.num), advance(); break;
                case Tok::Str: advance(); break;
                case Tok::Word:
                    if (cur_.text == "TRUE" || cur_.text == "FALSE") {
                        v.nums.push_back(cur_.text == "TRUE");
                        advance();
                    } else if (NodeP n = node(depth)) {
                        v.nodes.push_back(n);
                    }
                    break;
                default: fail("\"]\" was expected");
                }
            }
            advance();
            return;
        case Tok::Number:
            while (cur_.kind == Tok::Number) v.nums.push_back(cur_.num), advance();
            return;
        case Tok::Str: advance(); return;
        case Tok::Word:
            if (cur_.text == "TRUE" || cur_.text == "FALSE") {
                v.nums.push_back(cur_.text == "TRUE");
                advance();
                return;
            }
            if (cur_.text == "IS") { // inside prototypes only
                advance();
                word();
                return;
            }
            if (NodeP n = node(depth)) v.nodes.push_back(n);
            return;
        default: fail("a field value was expected");
        }
    }

    Lexer lx_;
    const std::string &name_;
    Tok cur_;
    std::map<std::string, NodeP> defs_;
};

// Affine placement: p' = A p + t (row-major 3x3 and translation).
struct Place {
    double a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0, 0, 0};
    void apply(const double *p, double *out) const
    {
        for (int r = 0; r < 3; ++r) out[r] = a[3 * r] * p[0] + a[3 * r + 1] * p[1] + a[3 * r + 2] * p[2] + t[r];
    }
    // this followed by `local` inside it: p -> this(local(p))
    Place then(const double *la, const double *lt) const
    {
        Place r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.a[3 * i + j] = a[3 * i] * la[j] + a[3 * i + 1] * la[3 + j] + a[3 * i + 2] * la[6 + j];
        apply(lt, r.t);
        return r;
    }
};

class Collector {
public:
    // counting: only counts the points the walk would place (`counted`).
    Collector(const std::string &name, bool counting, ImportLimits &limits, std::uint64_t total = 0)
        : name_(name), counting_(counting), limits_(limits), total_(total)
    {
    }
    std::uint64_t counted = 0;
    std::vector<float> xyz;
    std::vector<std::uint8_t> rgb;
    bool anyColor = false;
    std::set<std::string> other;

    void walk(const Node *n, const Place &pl, int depth)
    {
        if (!n) return;
        if (depth > kMaxDepth || ++visits_ > kMaxVisits) bad(name_, "the nodes are instanced too often");
        if (visits_ % 4096 == 0) step();
        const std::string &t = n->type;
        if (t == "Transform") {
            double la[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, lt[3] = {0, 0, 0};
            if (const Value *r = n->field("rotation"); r && r->nums.size() >= 4) {
                double ax[3] = {r->nums[0], r->nums[1], r->nums[2]};
                const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
                if (len > 0 && std::isfinite(len)) {
                    for (double &v : ax) v /= len;
                    const double c = std::cos(r->nums[3]), s = std::sin(r->nums[3]), C = 1 - c;
                    const double x = ax[0], y = ax[1], z = ax[2];
                    const double m[9] = {c + x * x * C,     x * y * C - z * s, x * z * C + y * s,
                                         y * x * C + z * s, c + y * y * C,     y * z * C - x * s,
                                         z * x * C - y * s, z * y * C + x * s, c + z * z * C};
                    std::copy(m, m + 9, la);
                }
            }
            if (const Value *s = n->field("scale"); s && s->nums.size() >= 3)
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) la[3 * r + c] *= s->nums[std::size_t(c)];
            if (const Value *tr = n->field("translation"); tr && tr->nums.size() >= 3)
                for (int k = 0; k < 3; ++k) lt[k] = tr->nums[std::size_t(k)];
            children(n, "children", pl.then(la, lt), depth);
            return;
        }
        if (t == "Group" || t == "Anchor" || t == "Billboard" || t == "Collision") {
            children(n, "children", pl, depth);
            return;
        }
        if (t == "LOD") {
            if (const Value *l = n->field("level"); l && !l->nodes.empty()) walk(l->nodes.front().get(), pl, depth + 1);
            return;
        }
        if (t == "Switch") {
            const Value *w = n->field("whichChoice");
            const Value *c = n->field("choice");
            if (w && !w->nums.empty() && c && w->nums[0] >= 0 && w->nums[0] < double(c->nodes.size()))
                walk(c->nodes[std::size_t(w->nums[0])].get(), pl, depth + 1);
            return;
        }
        if (t == "Shape") {
            const Value *g = n->field("geometry");
            if (!g) return;
            for (const NodeP &geo : g->nodes) {
                if (geo && geo->type == "PointSet") pointSet(*geo, pl);
                else if (geo) other.insert(geo->type);
            }
            return;
        }
        if (t == "Inline") other.insert(t);
    }

private:
    void children(const Node *n, const char *field, const Place &pl, int depth)
    {
        if (const Value *c = n->field(field))
            for (const NodeP &k : c->nodes) walk(k.get(), pl, depth + 1);
    }
    static const Value *sub(const Node &n, const char *field, const char *type, const char *inner)
    {
        const Value *v = n.field(field);
        if (!v || v->nodes.empty() || !v->nodes.front() || v->nodes.front()->type != type) return nullptr;
        return v->nodes.front()->field(inner);
    }
    void pointSet(const Node &ps, const Place &pl)
    {
        const Value *pts = sub(ps, "coord", "Coordinate", "point");
        if (!pts) return;
        const std::size_t n = pts->nums.size() / 3;
        if (counting_) {
            counted += n;
            if (counted > kMaxPoints) throw FileError(FileCode::NoMemory, "VRML file \"" + name_ + "\" has too many points");
            return;
        }
        if (xyz.size() / 3 + n > kMaxPoints) throw FileError(FileCode::NoMemory, "VRML file \"" + name_ + "\" has too many points");
        const Value *col = sub(ps, "color", "Color", "color");
        const bool colored = col && col->nums.size() >= n * 3;
        if (colored && !anyColor && !xyz.empty()) rgb.assign(xyz.size(), 0);
        anyColor = anyColor || colored;
        for (std::size_t i = 0; i < n; ++i) {
            if ((i & 0xFFFF) == 0xFFFF) step();
            double w[3];
            pl.apply(&pts->nums[3 * i], w);
            for (double v : w) {
                if (!std::isfinite(v) || std::fabs(v) > 1e30) bad(name_, "a point lies outside any scan");
                xyz.push_back(float(v));
            }
            if (anyColor)
                for (int k = 0; k < 3; ++k) {
                    const double c = colored ? col->nums[3 * i + std::size_t(k)] : 0;
                    rgb.push_back(std::uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)));
                }
        }
    }

    // Progress over the second half (the points placed), and a cancel's chance.
    void step()
    {
        const std::uint64_t placed = xyz.size() / 3;
        limits_.report(name_, kProgressSteps / 2 + (total_ ? placed * (kProgressSteps / 2) / std::max(total_, placed) : 0));
    }

    const std::string &name_;
    bool counting_;
    ImportLimits &limits_;
    std::uint64_t total_;
    std::uint64_t visits_ = 0;
};

} // namespace

namespace {

VrmlImport readVrml(TextSource &src, const std::string &name, ImportLimits &limits)
{
    static constexpr char kHeader[] = "#VRML V2.0 utf8";
    const std::string_view head = src.start(sizeof kHeader - 1);
    if (head != std::string_view(kHeader, sizeof kHeader - 1)) {
        if (head.substr(0, 10) == "#VRML V1.0")
            bad(name, "VRML 1.0 files cannot be imported; only VRML 2.0 point sets can");
        bad(name, "this is not a VRML 2.0 file");
    }
    Parser parser(src, name, limits.budget);
    const std::vector<NodeP> roots = parser.file();
    // The points after instancing are counted first: a file that places more
    // than the memory can take is refused before any of them is made.
    Collector count(name, true, limits);
    for (const NodeP &r : roots) count.walk(r.get(), Place{}, 0);
    const std::uint64_t need = parser.numbers() * kBytesPerNumber + count.counted * kBytesPerPoint;
    if (need > limits.budget) tooLarge(name, need, limits.budget);
    Collector c(name, false, limits, count.counted);
    c.xyz.reserve(std::size_t(count.counted) * 3);
    for (const NodeP &r : roots) c.walk(r.get(), Place{}, 0);
    limits.report(name, kProgressSteps);
    VrmlImport result;
    result.otherNodes.assign(c.other.begin(), c.other.end());
    if (c.xyz.empty()) {
        std::string what = "holds no point set";
        if (!c.other.empty()) {
            what += " (only";
            for (const std::string &o : c.other) what += " " + o;
            what += ")";
        }
        bad(name, what);
    }
    result.scan = importedScanFromPoints(std::move(c.xyz), c.anyColor ? std::move(c.rgb) : std::vector<std::uint8_t>(),
                                         name);
    return result;
}

std::uint64_t importBudget(std::uint64_t memoryBudget)
{
    return memoryBudget ? memoryBudget : importMemoryBound();
}

} // namespace

namespace {

// The bound is an estimate: under an address-space limit a growing array's
// move (old and new beside each other) can fail below it. That is a refusal
// like the bound's, not the end of the program.
VrmlImport readWithinMemory(TextSource &src, const std::string &name, ImportLimits &limits)
{
    try {
        return readVrml(src, name, limits);
    } catch (const std::bad_alloc &) {
        throw FileError(FileCode::NoMemory,
                        "VRML file \"" + name + "\" does not fit in the memory this program may use; it is not imported");
    }
}

} // namespace

VrmlImport readVrmlPointsMemory(const char *data, std::size_t size, const std::string &name,
                                const ProgressFn &progress, std::uint64_t memoryBudget)
{
    ImportLimits limits{importBudget(memoryBudget), progress, size};
    std::size_t at = 0;
    TextSource src(
        [&](char *buf, std::size_t n) {
            const std::size_t k = std::min(n, size - at);
            if (k) std::memcpy(buf, data + at, k);
            at += k;
            return k;
        },
        name, limits);
    return readWithinMemory(src, name, limits);
}

VrmlImport readVrmlPoints(const std::string &path, const ProgressFn &progress, std::uint64_t memoryBudget)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be opened");
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    ImportLimits limits{importBudget(memoryBudget), progress, ec ? 0 : std::uint64_t(size)};
    TextSource src(
        [&](char *buf, std::size_t n) {
            in.read(buf, std::streamsize(n));
            if (in.bad()) throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be read");
            return std::size_t(in.gcount());
        },
        path, limits);
    return readWithinMemory(src, path, limits);
}

} // namespace Zyv4m8p0i23502t0
