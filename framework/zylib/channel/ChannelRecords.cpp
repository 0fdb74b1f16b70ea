/*
 * Turns record texts into structs and back. RecordText::parse reads a header line and then
 * "<key>=<value>" lines, through ValueParser, into ordered entries without knowing what any key
 * means; the typed records reach it by way of parseNamedRecord, pick out the keys they know and
 * check their ranges, and their write() builds a RecordText again. ScanPtCodeInfoText and
 * parseNMEA stand apart: they read a command's argument text and a GPS sentence. The public parse
 * functions answer nullopt with the reason in error, so a half-read input never reaches the
 * caller. The writers check nothing: names and keys must already fit the format.
 */
#include "ChannelRecords.h"

#include <algorithm>

#include <zylib/model/ThreadLocalStorage.h>

#include "ChannelArgs.h"
#include "ChannelFrame.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Zyv4m8p0i23502t0 {

namespace {
// A null error means the caller does not want the reason. Success leaves the string untouched, so
// judge by the returned optional, not by the text.
void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

// '/' is allowed for the "<field>/<token>" keys of ScannerParamText. '=' cannot be: the first one
// on a line ends the key.
bool isKeyChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '/';
}

// Value parser over one line.
struct ValueParser {
    std::string_view s;
    // Next unread character. After a successful parse the caller compares it with s.size() to find
    // text left behind the value.
    size_t pos = 0;
    std::string error;

    // Answers false so that a parse step can record its reason and give up in one return
    // statement.
    bool fail(std::string why)
    {
        error = std::move(why);
        return false;
    }

    // Reads one value at pos, chosen by its first character: '"' a text, '[' a list, anything else
    // a number. Blanks are not skipped, so "[1, 2]" fails at the blank. depth counts the lists
    // already open around the value.
    bool parse(RecordValue &out, int depth)
    {
        if (pos >= s.size())
            return fail("missing value");
        const char c = s[pos];
        if (c == '"')
            return parseText(out);
        if (c == '[') {
            // Bounds the recursion, as nesting comes straight from the input. The outermost list
            // has depth 0, so MaxDepth lists may stand inside one another.
            if (depth >= RecordText::MaxDepth)
                return fail("lists nested too deeply");
            ++pos;
            RecordValue::List list;
            // The empty list is taken here because the loop below demands a value first. For the
            // same reason "[1,]" fails with "missing value".
            if (pos < s.size() && s[pos] == ']') {
                ++pos;
                out = RecordValue(std::move(list));
                return true;
            }
            for (;;) {
                // Checked before the next item is read: a list of exactly MaxList items passes,
                // and one more comma is refused.
                if (list.size() >= RecordText::MaxList)
                    return fail("list longer than " + std::to_string(RecordText::MaxList));
                RecordValue item;
                if (!parse(item, depth + 1))
                    return false;
                list.push_back(std::move(item));
                if (pos < s.size() && s[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < s.size() && s[pos] == ']') {
                    ++pos;
                    break;
                }
                return fail("list not closed");
            }
            out = RecordValue(std::move(list));
            return true;
        }
        return parseNumber(out);
    }

    // Expects pos on the opening quote and leaves it behind the closing one. Undoes the escapes
    // that quoteRecordText writes.
    bool parseText(RecordValue &out)
    {
        std::string text;
        ++pos;
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c == '\\') {
                if (pos >= s.size())
                    return fail("text ends inside an escape");
                const char e = s[pos++];
                // Zero marks an unknown escape. It cannot clash with a real result, since no known
                // escape stands for a zero byte.
                c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '\\' ? '\\' : e == '"' ? '"' : 0;
                if (!c)
                    return fail("unknown escape in text");
            }
            text += c;
        }
        if (pos >= s.size())
            return fail("text not closed");
        ++pos;
        out = RecordValue(std::move(text));
        return true;
    }

    // Takes the characters up to the next ',' or ']' or the end of the line. Outside a list, "5,6"
    // therefore yields 5 here, and RecordText::parse then refuses the ",6" left over.
    bool parseNumber(RecordValue &out)
    {
        size_t end = pos;
        bool real = false;
        while (end < s.size() && s[end] != ',' && s[end] != ']') {
            const char c = s[end];
            // A point or an exponent makes the value real: "3" is an integer, "3.0" and "3e0" are
            // reals. Other letters are refused, which keeps "inf" and "nan" out.
            if (c == '.' || c == 'e' || c == 'E')
                real = true;
            else if (!((c >= '0' && c <= '9') || c == '-' || c == '+'))
                return fail("unreadable value");
            ++end;
        }
        std::string_view tok = s.substr(pos, end - pos);
        // from_chars accepts a leading minus but no plus, so "+5" would be refused without this.
        if (!tok.empty() && tok[0] == '+')
            tok.remove_prefix(1);
        if (tok.empty())
            return fail("missing value");
        if (real) {
            double d = 0;
            const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
            // from_chars stops at the first character it cannot use, so the end pointer must be
            // checked too: "1.2.3" would otherwise pass as 1.2.
            if (r.ec != std::errc() || r.ptr != tok.data() + tok.size() || !std::isfinite(d))
                return fail("unreadable real number");
            out = RecordValue(d);
        } else {
            int64_t i = 0;
            const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), i);
            if (r.ec != std::errc() || r.ptr != tok.data() + tok.size())
                return fail("unreadable or too large integer");
            out = RecordValue(i);
        }
        pos = end;
        return true;
    }
};

// Appends the form that ValueParser reads, calling itself for the items of a list.
void writeValue(std::string &out, const RecordValue &v)
{
    if (v.isInt()) {
        out += std::to_string(std::get<int64_t>(v.v));
    } else if (v.isReal()) {
        char buf[512]; // room for any double in fixed notation
        const bool older = ThreadLocalStorage::the().getData().compatibilityWord != 0;
        // With a compatibility word set, reals are written without an exponent: 1e+30 becomes a
        // long row of digits. Otherwise to_chars picks the shorter notation. Both give enough
        // digits to read the same double back.
        const auto r = older ? std::to_chars(buf, buf + sizeof buf, std::get<double>(v.v), std::chars_format::fixed)
                             : std::to_chars(buf, buf + sizeof buf, std::get<double>(v.v));
        // to_chars writes no terminating null, so the length has to come from its end pointer.
        std::string_view t(buf, size_t(r.ptr - buf));
        out += t;
        // 2.0 comes out as "2", which parseNumber would read back as an integer; the added ".0"
        // keeps it real. Output with a point or an exponent, or the letters of inf and nan, stays
        // as it is.
        if (t.find_first_of(".eE") == std::string_view::npos && t.find_first_of("ni") == std::string_view::npos)
            out += ".0";
    } else if (v.isText()) {
        out += quoteRecordText(std::get<std::string>(v.v));
    } else {
        out += '[';
        bool first = true;
        for (const auto &item : v.list()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, item);
        }
        out += ']';
    }
}

// Refuses reals, even whole ones such as 3.0, and integers outside 32 bits, which the cast would
// otherwise change. out is left alone on failure.
bool toInt32(const RecordValue &v, int &out)
{
    if (!v.isInt())
        return false;
    const int64_t i = std::get<int64_t>(v.v);
    if (i < INT32_MIN || i > INT32_MAX)
        return false;
    out = int(i);
    return true;
}

// Copies a list of 32-bit integers of at most maxCount entries, replacing what out held. A bad
// entry leaves the ones before it in out, so callers must drop out on failure. `why` is set only
// on failure and has no key in it; the caller adds that.
bool intList(const RecordValue &v, size_t maxCount, std::vector<int> &out, std::string &why)
{
    if (!v.isList()) {
        why = "a list is expected";
        return false;
    }
    if (v.list().size() > maxCount) {
        why = "list longer than " + std::to_string(maxCount);
        return false;
    }
    out.clear();
    for (const auto &item : v.list()) {
        int i = 0;
        if (!toInt32(item, i)) {
            why = "list entry is not a 32-bit integer";
            return false;
        }
        out.push_back(i);
    }
    return true;
}

// The counterpart of intList for texts. maxCount is an upper limit only: a caller that needs an
// exact number must check the size itself.
bool textList(const RecordValue &v, size_t maxCount, std::vector<std::string> &out, std::string &why)
{
    if (!v.isList() || v.list().size() > maxCount) {
        why = v.isList() ? "list longer than " + std::to_string(maxCount) : "a list is expected";
        return false;
    }
    out.clear();
    for (const auto &item : v.list()) {
        if (!item.isText()) {
            why = "list entry is not a text";
            return false;
        }
        out.push_back(std::get<std::string>(item.v));
    }
    return true;
}

// A record of the given name, or nullopt with the reason in error.
std::optional<RecordText> parseNamedRecord(std::string_view text, std::string_view name, std::string *error)
{
    // On a parse failure the reason is already in error and rec is empty, so it is passed on as it
    // is; only a wrong name needs a message here.
    auto rec = RecordText::parse(text, error);
    if (rec && rec->name != name) {
        setError(error, "not a " + std::string(name) + " record: \"" + rec->name + "\"");
        return std::nullopt;
    }
    return rec;
}

} // namespace

// ---------------------------------------------------------------- RecordValue

int64_t RecordValue::toInt() const
{
    if (isInt())
        return std::get<int64_t>(v);
    if (isReal()) {
        const double d = std::get<double>(v);
        // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2. The limits lie just inside the int64_t
        // range, beyond which the cast is undefined; NaN fails both comparisons and gives 0 as
        // well.
        return d >= -9.2e18 && d <= 9.2e18 ? int64_t(d) : 0;
    }
    return 0;
}

double RecordValue::toReal() const
{
    // Texts and lists count as 0.0. Integers beyond 2^53 may be rounded, as a double cannot hold
    // them all.
    return isReal() ? std::get<double>(v) : isInt() ? double(std::get<int64_t>(v)) : 0.0;
}

// A text comes back bare, without quotes or escapes; other values come back in their written form,
// so 2.0 gives "2.0" and a list keeps the quotes around its texts.
std::string RecordValue::toText() const
{
    if (isText())
        return std::get<std::string>(v);
    std::string s;
    writeValue(s, *this);
    return s;
}

const RecordValue::List &RecordValue::list() const
{
    // Static, so that the returned reference stays valid when the value is not a list. Callers can
    // loop over list() without asking for the type first.
    static const List empty;
    return isList() ? std::get<List>(v) : empty;
}

// Writes the escapes that parseText undoes. Escaping '\n' matters most: a raw one would end the
// record line in the middle of the value. Other characters, UTF-8 sequences included, pass through
// unchanged.
std::string quoteRecordText(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

// ---------------------------------------------------------------- RecordText

std::optional<RecordText> RecordText::parse(std::string_view text, std::string *error)
{
    // Checked once for the whole text. After that the bytewise search for '\n', '=' and '"' is
    // sound, because no byte of a multi-byte UTF-8 sequence equals an ASCII character.
    if (!ChannelFrame::isValidUtf8(text)) {
        setError(error, "record text is not valid UTF-8");
        return std::nullopt;
    }
    RecordText rec;
    size_t pos = 0, lineNo = 0;
    bool haveHeader = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // When the last line has no line end this lies one past the size, which ends the loop.
        pos = end + 1;
        // Blank and comment lines count as well, so the number in a message is the one an editor
        // shows, and the limit bounds the work on any input.
        if (++lineNo > MaxLines) {
            setError(error, "record text longer than " + std::to_string(MaxLines) + " lines");
            return std::nullopt;
        }
        // Accepts texts with CR LF line ends; the '\r' would otherwise be taken as part of the
        // value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (!haveHeader) {
            // The name runs to the first blank, and the whole rest must be the version. A second
            // blank makes the version unreadable, as from_chars skips none.
            const size_t blank = line.find(' ');
            if (blank == std::string_view::npos || blank == 0) {
                setError(error, where + "header \"<Name> <version>\" expected");
                return std::nullopt;
            }
            int version = 0;
            const auto v = line.substr(blank + 1);
            const auto r = std::from_chars(v.data(), v.data() + v.size(), version);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
                setError(error, where + "unreadable format version");
                return std::nullopt;
            }
            if (version != Version) {
                setError(error, where + "format version " + std::to_string(version) + " is not supported");
                return std::nullopt;
            }
            rec.name.assign(line.substr(0, blank));
            haveHeader = true;
            continue;
        }
        // The first '=' splits the line, so a text value may hold more of them: a="x=y" has the
        // key a.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            setError(error, where + "\"<key>=<value>\" expected");
            return std::nullopt;
        }
        const auto key = line.substr(0, eq);
        for (char c : key) {
            if (!isKeyChar(c)) {
                setError(error, where + "key holds an invalid character");
                return std::nullopt;
            }
        }
        ValueParser vp;
        vp.s = line.substr(eq + 1);
        RecordValue value;
        // A value must fill its line. If parsing succeeded but stopped early, vp.error is empty
        // and the message below says so.
        if (!vp.parse(value, 0) || vp.pos != vp.s.size()) {
            setError(error, where + (vp.error.empty() ? std::string("text after the value") : vp.error));
            return std::nullopt;
        }
        // Repeated keys are kept, in the order of the lines; NetworkProfilesText relies on this
        // for its "Profile" lines.
        rec.entries.emplace_back(std::string(key), std::move(value));
    }
    // Reached for an empty text and for one with nothing but blank and comment lines.
    if (!haveHeader) {
        setError(error, "empty record text");
        return std::nullopt;
    }
    return rec;
}

// Writes the header with the one version parse() accepts, then the entries in their order. Keys go
// out unchecked, so they must consist of the characters isKeyChar allows.
std::string RecordText::write() const
{
    std::string out = name + " " + std::to_string(Version) + "\n";
    for (const auto &[key, value] : entries) {
        out += key;
        out += '=';
        writeValue(out, value);
        out += '\n';
    }
    return out;
}

// Gives the first entry when a key is repeated. The pointer leads into entries and ends with any
// change that moves them.
const RecordValue *RecordText::find(std::string_view key) const
{
    for (const auto &[k, v] : entries)
        if (k == key)
            return &v;
    return nullptr;
}

// ---------------------------------------------------------------- ScannerParamText

std::optional<ScannerParamText> ScannerParamText::parse(std::string_view text, std::string *error,
                                                        std::string_view recordName)
{
    auto rec = parseNamedRecord(text, recordName, error);
    if (!rec)
        return std::nullopt;
    // Each key becomes a pair of field and token: "12" is {0, 12} and "3/12" is {3, 12}.
    ScannerParamText p;
    for (const auto &[key, value] : rec->entries) {
        int field = 0, token = 0;
        const size_t slash = key.find('/');
        // The whole string must be a number of at least 0, so an empty part fails, and so does the
        // "2/3" left over from "1/2/3".
        auto number = [](std::string_view s, int &out) {
            const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
            return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0;
        };
        const bool ok = slash == std::string::npos
                            ? number(key, token)
                            : number(std::string_view(key).substr(0, slash), field) &&
                                  number(std::string_view(key).substr(slash + 1), token);
        if (!ok || token == 0) {
            setError(error, "key \"" + key + "\" is not \"<token>\" or \"<field>/<token>\"");
            return std::nullopt;
        }
        // A later line for the same pair replaces the earlier one; "12" and "0/12" are the same
        // pair.
        p.values[{field, token}] = value;
    }
    return p;
}

// The reverse of parse(): field 0 is left out of the key, so {0, 12} is written as "12" and {3,
// 12} as "3/12".
std::string ScannerParamText::write(std::string_view recordName) const
{
    RecordText rec;
    rec.name = recordName;
    for (const auto &[key, value] : values)
        rec.entries.emplace_back(key.first ? std::to_string(key.first) + "/" + std::to_string(key.second)
                                           : std::to_string(key.second),
                                 value);
    return rec.write();
}

const RecordValue *ScannerParamText::get(int field, int token) const
{
    auto it = values.find({field, token});
    return it == values.end() ? nullptr : &it->second;
}

// Where both hold a pair, other's value wins; pairs found only here stay as they are.
void ScannerParamText::merge(const ScannerParamText &other)
{
    for (const auto &[key, value] : other.values)
        values[key] = value;
}

// Compares just the entries of field 0. A difference under a key such as "3/12" does not count,
// while a token present on one side only does.
bool ScannerParamText::mainEquals(const ScannerParamText &other) const
{
    auto mainOnly = [](const ScannerParamText &p) {
        std::map<int, RecordValue> m;
        for (const auto &[key, value] : p.values)
            if (key.first == 0)
                m[key.second] = value;
        return m;
    };
    return mainOnly(*this) == mainOnly(other);
}

// ---------------------------------------------------------------- NetworkProfilesText

std::optional<NetworkProfilesText> NetworkProfilesText::parse(std::string_view text, std::string *error)
{
    auto rec = parseNamedRecord(text, "NetworkProfiles", error);
    if (!rec)
        return std::nullopt;
    NetworkProfilesText n;
    std::string why;
    for (const auto &[key, value] : rec->entries) {
        if (key == "HostName") {
            if (!value.isText()) {
                setError(error, "HostName must be a text");
                return std::nullopt;
            }
            n.hostName = value.toText();
        } else if (key == "Profile") {
            std::vector<std::string> f;
            // textList only limits the number from above, hence the second check. The five texts
            // are taken by position, in the order write() gives them.
            if (!textList(value, 5, f, why) || f.size() != 5) {
                setError(error, "Profile must be a list of five texts");
                return std::nullopt;
            }
            if (n.profiles.size() >= RecordText::MaxList) {
                setError(error, "too many profiles");
                return std::nullopt;
            }
            n.profiles.push_back({f[0], f[1], f[2], f[3], f[4]});
        } else if (key == "Active") {
            // intList clears its target first, so a repeated "Active" line replaces the earlier
            // one instead of adding to it.
            if (!intList(value, RecordText::MaxList, n.active, why)) {
                setError(error, "Active: " + why);
                return std::nullopt;
            }
        } else if (n.other.size() < RecordText::MaxList) {
            n.other.emplace_back(key, value); // a later revision's: kept for the way back
        }
    }
    // Checked after the loop because "Active" may stand before the profiles it names. Entries are
    // indexes from 0 in the order of the "Profile" lines: with two profiles, 0 and 1 pass and 2 is
    // refused.
    for (int a : n.active) {
        if (a < 0 || size_t(a) >= n.profiles.size()) {
            setError(error, "Active names profile " + std::to_string(a) + " of " + std::to_string(n.profiles.size()));
            return std::nullopt;
        }
    }
    return n;
}

std::optional<PTPDeviceStatusText> PTPDeviceStatusText::parse(std::string_view text, std::string *error)
{
    auto rec = parseNamedRecord(text, "PTPDeviceStatus", error);
    if (!rec)
        return std::nullopt;
    PTPDeviceStatusText d;
    std::string why;
    // Takes int64_t so that the result of stoll below is tested before it is narrowed to int.
    const auto isCode = [](int64_t c) { return c >= 0 && c <= 0xFFFF; };
    for (const auto &[key, value] : rec->entries) {
        if (key == "Manufacturer" || key == "Model") {
            if (!value.isText()) {
                setError(error, key + " must be a text");
                return std::nullopt;
            }
            (key == "Model" ? d.model : d.manufacturer) = value.toText();
        } else if (key == "Supported") {
            if (!intList(value, RecordText::MaxList, d.supported, why)) {
                setError(error, "Supported: " + why);
                return std::nullopt;
            }
            for (int c : d.supported)
                if (!isCode(c)) {
                    setError(error, "Supported: " + std::to_string(c) + " is not a property code");
                    return std::nullopt;
                }
        } else if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // At most five digits reach stoll, so it cannot throw for a number too large. Longer
            // keys become -1 and fail isCode, as does 99999, which is above 65535.
            const int64_t code = key.size() <= 5 ? std::stoll(key) : -1;
            if (!isCode(code) || value.isList()) {
                setError(error, "property " + key + ": a code up to 65535 with one value expected");
                return std::nullopt;
            }
            // Kept as text whatever its type was: 5 is stored as "5", and write() puts it out in
            // quotes.
            d.values[int(code)] = value.toText();
        } // other keys belong to later format revisions and are skipped
    }
    return d;
}

// The first three keys are written even when they are empty; the property values follow, one line
// for each code.
std::string PTPDeviceStatusText::write() const
{
    RecordText rec;
    rec.name = "PTPDeviceStatus";
    rec.entries.emplace_back("Manufacturer", manufacturer);
    rec.entries.emplace_back("Model", model);
    RecordValue::List codes;
    for (int c : supported)
        codes.emplace_back(c);
    rec.entries.emplace_back("Supported", std::move(codes));
    for (const auto &[code, value] : values)
        rec.entries.emplace_back(std::to_string(code), value);
    return rec.write();
}

std::string NetworkProfilesText::write() const
{
    RecordText rec;
    rec.name = "NetworkProfiles";
    rec.entries.emplace_back("HostName", hostName);
    for (const auto &p : profiles)
        rec.entries.emplace_back("Profile", RecordValue::List {p.name, p.mode, p.address, p.netmask, p.gateway});
    RecordValue::List a;
    for (int i : active)
        a.emplace_back(i);
    rec.entries.emplace_back("Active", std::move(a));
    // The entries parse() did not know go last. Their order among themselves is kept, but not
    // their place between the known lines.
    for (const auto &entry : other)
        rec.entries.push_back(entry);
    return rec.write();
}

// ---------------------------------------------------------------- ModuleStatusText

std::optional<ModuleStatusText> ModuleStatusText::parse(std::string_view text, std::string *error)
{
    // Unknown keys are skipped and not kept for write(). The sizes are upper limits, so the lists
    // may be shorter than Modules, or differ in length; check the size before indexing by module.
    auto rec = parseNamedRecord(text, "ScannerModuleStatus", error);
    if (!rec)
        return std::nullopt;
    ModuleStatusText m;
    std::string why;
    for (const auto &[key, value] : rec->entries) {
        bool ok = true;
        if (key == "Status")
            ok = intList(value, Modules, m.status, why);
        else if (key == "ParameterStatus")
            ok = intList(value, Modules * Slots, m.parameterStatus, why);
        else if (key == "Revision")
            ok = textList(value, Modules, m.revision, why);
        if (!ok) {
            setError(error, key + ": " + why);
            return std::nullopt;
        }
    }
    return m;
}

// Writes all three lists, an empty one as "[]", which parse() reads back as an empty list.
std::string ModuleStatusText::write() const
{
    RecordText rec;
    rec.name = "ScannerModuleStatus";
    RecordValue::List s, p, r;
    for (int i : status)
        s.emplace_back(i);
    for (int i : parameterStatus)
        p.emplace_back(i);
    for (const auto &t : revision)
        r.emplace_back(t);
    rec.entries.emplace_back("Status", std::move(s));
    rec.entries.emplace_back("ParameterStatus", std::move(p));
    rec.entries.emplace_back("Revision", std::move(r));
    return rec.write();
}

// ---------------------------------------------------------------- ScanPtCodeInfoText

std::optional<ScanPtCodeInfoText> ScanPtCodeInfoText::parse(std::string_view argText, std::string *error)
{
    // The input is a command's argument text, not a record: a count and then, for each entry, a
    // name, an offset, a number of bits and a scale.
    ArgReader args(argText);
    int n = 0;
    // The count comes from the input, so it is limited before it drives the loop.
    if (!args.readInt(n) || n < 0 || n > MaxEntries) {
        setError(error, "entry count missing or outside 0.." + std::to_string(MaxEntries));
        return std::nullopt;
    }
    ScanPtCodeInfoText info;
    for (int i = 0; i < n; ++i) {
        Entry e;
        if (!args.readString(e.name) || !args.readInt(e.offset) || !args.readInt(e.bits) ||
            !args.readDouble(e.scale)) {
            setError(error, "entry " + std::to_string(i) + " unreadable");
            return std::nullopt;
        }
        if (e.offset < 0 || e.bits < 1 || e.bits > 64 || e.offset + e.bits > 64 || !std::isfinite(e.scale)) {
            setError(error, "entry " + std::to_string(i) + " has bits outside a 64-bit word");
            return std::nullopt;
        }
        info.entries.push_back(std::move(e));
    }
    return info;
}

std::string ScanPtCodeInfoText::write() const
{
    std::string out = "(" + std::to_string(entries.size()) + ";";
    for (const auto &e : entries) {
        char scale[64];
        // to_chars gives the shortest digits that read back as the same double, with a decimal
        // point whatever the locale.
        const auto r = std::to_chars(scale, scale + sizeof scale, e.scale);
        out += "\"" + e.name + "\" " + std::to_string(e.offset) + " " + std::to_string(e.bits) + " " +
               std::string(scale, size_t(r.ptr - scale)) + ";";
    }
    return out + ")";
}

// ---------------------------------------------------------------- NMEA

std::optional<GpsFix> parseNMEA(std::string_view s, std::string *error)
{
    // The line end is dropped before the length is checked, and it is missing from the stored
    // sentence too.
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.remove_suffix(1);
    if (s.size() < 7 || s.size() > 120 || s[0] != '$') {
        setError(error, "not an NMEA sentence");
        return std::nullopt;
    }
    std::string_view body = s.substr(1);
    const size_t star = body.find('*');
    // The checksum is optional: without a '*' the sentence is taken unchecked.
    if (star != std::string_view::npos) {
        const auto cs = body.substr(star + 1);
        unsigned expected = 0;
        const auto r = std::from_chars(cs.data(), cs.data() + cs.size(), expected, 16);
        // Exactly two hex digits must follow the '*'; from_chars takes them in either case.
        if (cs.size() != 2 || r.ec != std::errc() || r.ptr != cs.data() + cs.size()) {
            setError(error, "unreadable NMEA checksum");
            return std::nullopt;
        }
        body = body.substr(0, star);
        // The checksum is the XOR of the characters between '$' and '*': for "AB" it is 0x41 ^
        // 0x42, written as "03".
        unsigned sum = 0;
        for (char c : body)
            sum ^= uint8_t(c);
        if (sum != expected) {
            setError(error, "NMEA checksum does not match");
            return std::nullopt;
        }
    }
    // Empty fields are kept ("a,,b" gives three), because the fields below are found by their
    // position. At least one is pushed, so f[0] exists.
    std::vector<std::string_view> f;
    size_t pos = 0;
    for (;;) {
        const size_t comma = body.find(',', pos);
        f.push_back(body.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    // The size of f[0] is tested first, as substr(2) would throw on a shorter one. Ten fields are
    // needed because f[9] is the last one read.
    if (f[0].size() != 5 || f[0].substr(2) != "GGA" || f.size() < 10) {
        setError(error, "only GGA sentences are read");
        return std::nullopt;
    }
    // An empty field reads as 0, since a receiver without a fix leaves its position empty; a
    // latitude of 0 can therefore also mean that none was given.
    auto num = [](std::string_view t, double &out) {
        if (t.empty()) {
            out = 0;
            return true;
        }
        const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
        return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
    };
    GpsFix fix;
    fix.sentence.assign(s);
    fix.talker.assign(f[0].substr(0, 2));
    double t = 0, lat = 0, lon = 0, q = 0, sats = 0;
    if (!num(f[1], t) || !num(f[2], lat) || !num(f[4], lon) || !num(f[6], q) || !num(f[7], sats) ||
        !num(f[8], fix.hdop) || !num(f[9], fix.altitude)) {
        setError(error, "unreadable GGA field");
        return std::nullopt;
    }
    // Position and time still have their digits packed together here: 9000 is 90 degrees 0
    // minutes, 18000 is 180 degrees, and 240000 would be 24:00:00. An empty hemisphere passes and
    // counts as north or east.
    if ((f[3] != "N" && f[3] != "S" && !f[3].empty()) || (f[5] != "E" && f[5] != "W" && !f[5].empty()) ||
        lat < 0 || lat > 9000 || lon < 0 || lon > 18000 || t < 0 || t >= 240000 || q < 0 || q > 9 || sats < 0 ||
        sats > 99) {
        setError(error, "GGA field out of range");
        return std::nullopt;
    }
    // Takes hhmmss apart: 123519 gives hh = 12, mm = 35 and 19 seconds left, in all 43200 + 2100 +
    // 19 = 45319. Fractions of a second are kept.
    const double hh = std::floor(t / 10000), mm = std::floor((t - hh * 10000) / 100);
    fix.utcSeconds = hh * 3600 + mm * 60 + (t - hh * 10000 - mm * 100);
    // The hundreds are degrees and the rest is minutes: 4807.038 becomes 48 + 7.038 / 60 = 48.1173
    // degrees. South and, below, west turn negative.
    fix.latitude = (std::floor(lat / 100) + std::fmod(lat, 100) / 60) * (f[3] == "S" ? -1 : 1);
    fix.longitude = (std::floor(lon / 100) + std::fmod(lon, 100) / 60) * (f[5] == "W" ? -1 : 1);
    // The range check above has already bounded both numbers, so the casts cannot overflow; a
    // fraction would be cut off.
    fix.quality = int(q);
    fix.satellites = int(sats);
    return fix;
}

} // namespace Zyv4m8p0i23502t0
