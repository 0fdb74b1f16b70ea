#include <zylib/scan/VrmlImport.h>

#include <zylib/scan/FileError.h>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr int kMaxDepth = 200;                          // nesting of nodes
constexpr std::uint64_t kMaxUnpacked = 8ull << 30;      // bytes a .wrl.gz may unpack to
constexpr std::uint64_t kMaxPoints = 1ull << 31;        // points after instancing
constexpr std::uint64_t kMaxVisits = 50'000'000;        // nodes visited after instancing

[[noreturn]] void bad(const std::string &name, const std::string &what)
{
    throw FileError(FileCode::BadFormat, "VRML file \"" + name + "\": " + what);
}

std::string gunzip(const char *data, std::size_t size, const std::string &name)
{
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw FileError(FileCode::NoMemory, "Cannot unpack \"" + name + "\"");
    std::string out;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = uInt(std::min<std::size_t>(size, 1u << 30));
    std::size_t fed = zs.avail_in;
    char buf[1 << 16];
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        r = inflate(&zs, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && zs.avail_in == 0 && fed < size)) {
            inflateEnd(&zs);
            bad(name, "the compressed data is damaged");
        }
        out.append(buf, sizeof buf - zs.avail_out);
        if (out.size() > kMaxUnpacked) {
            inflateEnd(&zs);
            throw FileError(FileCode::NoMemory, "VRML file \"" + name + "\" unpacks to too much data");
        }
        if (zs.avail_in == 0 && fed < size) {
            const std::size_t more = std::min<std::size_t>(size - fed, 1u << 30);
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + fed));
            zs.avail_in = uInt(more);
            fed += more;
        } else if (zs.avail_in == 0 && r != Z_STREAM_END && zs.avail_out != 0) {
            inflateEnd(&zs);
            bad(name, "the compressed data ends early");
        }
    }
    inflateEnd(&zs);
    return out;
}

struct Tok {
    enum Kind { End, Word, Number, Open, Close, ListOpen, ListClose, Str } kind = End;
    std::string_view text;
    double num = 0;
};

class Lexer {
public:
    Lexer(const char *d, std::size_t n, const std::string &name) : p_(d), end_(d + n), name_(name) {}
    std::uint64_t line() const { return line_; }

    Tok next()
    {
        for (;;) {
            while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n' || *p_ == ',')) {
                if (*p_ == '\n') ++line_;
                ++p_;
            }
            if (p_ < end_ && *p_ == '#') {
                while (p_ < end_ && *p_ != '\n') ++p_;
                continue;
            }
            break;
        }
        Tok t;
        if (p_ >= end_) return t;
        const char c = *p_;
        const char *start = p_;
        // A zero byte ends no word (the stop set below would match it): refuse it.
        if (c == '\0') bad(name_, "the file holds a zero byte (line " + std::to_string(line_) + ")");
        switch (c) {
        case '{': ++p_; t.kind = Tok::Open; return t;
        case '}': ++p_; t.kind = Tok::Close; return t;
        case '[': ++p_; t.kind = Tok::ListOpen; return t;
        case ']': ++p_; t.kind = Tok::ListClose; return t;
        case '"':
            ++p_;
            while (p_ < end_ && *p_ != '"') {
                if (*p_ == '\\' && p_ + 1 < end_) ++p_;
                if (*p_ == '\n') ++line_;
                ++p_;
            }
            if (p_ >= end_) bad(name_, "a text has no end (line " + std::to_string(line_) + ")");
            ++p_;
            t.kind = Tok::Str;
            return t;
        default: break;
        }
        while (p_ < end_ && !std::strchr(" \t\r\n,#{}[]\"", *p_)) ++p_;
        t.text = std::string_view(start, std::size_t(p_ - start));
        if (std::strchr("+-.0123456789", c)) {
            const char *b = start + (c == '+' ? 1 : 0);
            const auto r = std::from_chars(b, p_, t.num);
            if (r.ec == std::errc() && r.ptr == p_) {
                t.kind = Tok::Number;
                return t;
            }
            if (t.text.size() > 2 && (t.text.substr(0, 2) == "0x" || t.text.substr(0, 2) == "0X")) {
                unsigned long long v = 0;
                const auto h = std::from_chars(start + 2, p_, v, 16);
                if (h.ec == std::errc() && h.ptr == p_) {
                    t.kind = Tok::Number;
                    t.num = double(v);
                    return t;
                }
            }
        }
        t.kind = Tok::Word;
        return t;
    }

private:
    const char *p_;
    const char *end_;
    const std::string &name_;
    std::uint64_t line_ = 1;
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
    Parser(const char *d, std::size_t n, const std::string &name) : lx_(d, n, name), name_(name) { cur_ = lx_.next(); }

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
    explicit Collector(const std::string &name) : name_(name) {}
    std::vector<float> xyz;
    std::vector<std::uint8_t> rgb;
    bool anyColor = false;
    std::set<std::string> other;

    void walk(const Node *n, const Place &pl, int depth)
    {
        if (!n) return;
        if (depth > kMaxDepth || ++visits_ > kMaxVisits) bad(name_, "the nodes are instanced too often");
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
        if (xyz.size() / 3 + n > kMaxPoints) throw FileError(FileCode::NoMemory, "VRML file \"" + name_ + "\" has too many points");
        const Value *col = sub(ps, "color", "Color", "color");
        const bool colored = col && col->nums.size() >= n * 3;
        if (colored && !anyColor && !xyz.empty()) rgb.assign(xyz.size(), 0);
        anyColor = anyColor || colored;
        for (std::size_t i = 0; i < n; ++i) {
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

    const std::string &name_;
    std::uint64_t visits_ = 0;
};

} // namespace

VrmlImport readVrmlPointsMemory(const char *data, std::size_t size, const std::string &name)
{
    std::string unpacked;
    if (size >= 2 && static_cast<unsigned char>(data[0]) == 0x1f && static_cast<unsigned char>(data[1]) == 0x8b) {
        unpacked = gunzip(data, size, name);
        data = unpacked.data();
        size = unpacked.size();
    }
    static constexpr char kHeader[] = "#VRML V2.0 utf8";
    if (size < sizeof kHeader - 1 || std::memcmp(data, kHeader, sizeof kHeader - 1) != 0) {
        if (size >= 10 && std::memcmp(data, "#VRML V1.0", 10) == 0)
            bad(name, "VRML 1.0 files cannot be imported; only VRML 2.0 point sets can");
        bad(name, "this is not a VRML 2.0 file");
    }
    Parser parser(data, size, name);
    const std::vector<NodeP> roots = parser.file();
    Collector c(name);
    for (const NodeP &r : roots) c.walk(r.get(), Place{}, 0);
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

VrmlImport readVrmlPoints(const std::string &path, const ProgressFn &)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be read");
    return readVrmlPointsMemory(bytes.data(), bytes.size(), path);
}

} // namespace Zyv4m8p0i23502t0
