#pragma once
// Text forms of the records exchanged with a scanner as payloads (scanner
// parameters, network profiles, module status), the scan-point code
// information carried in an argument text and GPS sentences. Every reader
// checks sizes and counts and answers an error text instead of a record.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// One value of a record text: integer, real, text or a list of these.
struct RecordValue {
    using List = std::vector<RecordValue>;
    std::variant<int64_t, double, std::string, List> v;

    RecordValue() : v(int64_t(0)) {}
    RecordValue(int64_t i) : v(i) {}
    RecordValue(int i) : v(int64_t(i)) {}
    RecordValue(double d) : v(d) {}
    RecordValue(std::string s) : v(std::move(s)) {}
    RecordValue(const char *s) : v(std::string(s)) {}
    RecordValue(List l) : v(std::move(l)) {}

    bool isInt() const { return std::holds_alternative<int64_t>(v); }
    bool isReal() const { return std::holds_alternative<double>(v); }
    bool isText() const { return std::holds_alternative<std::string>(v); }
    bool isList() const { return std::holds_alternative<List>(v); }
    int64_t toInt() const; // reals truncated, others 0
    double toReal() const; // ints converted, others 0
    std::string toText() const;
    const List &list() const;
    bool operator==(const RecordValue &o) const { return v == o.v; }
};

// "<Name> <version>" then "<key>=<value>" lines, keys in order, repeats kept.
struct RecordText {
    static constexpr int Version = 1;
    static constexpr size_t MaxLines = 100000;
    static constexpr size_t MaxList = 4096;
    static constexpr int MaxDepth = 4;

    std::string name;
    std::vector<std::pair<std::string, RecordValue>> entries;

    static std::optional<RecordText> parse(std::string_view text, std::string *error = nullptr);
    std::string write() const;
    const RecordValue *find(std::string_view key) const;
};

// Scanner parameters: attribute tokens of the main record ("27") and of its
// fields ("1/27": field 1, attribute 27).
struct ScannerParamText {
    // (field, token) -> value; field 0 is the main record.
    std::map<std::pair<int, int>, RecordValue> values;

    static std::optional<ScannerParamText> parse(std::string_view text, std::string *error = nullptr,
                                                 std::string_view recordName = "ScannerParam");
    std::string write(std::string_view recordName = "ScannerParam") const;
    const RecordValue *get(int field, int token) const;
    void set(int field, int token, RecordValue value) { values[{field, token}] = std::move(value); }
    // Applies every value of other over this one.
    void merge(const ScannerParamText &other);
    bool mainEquals(const ScannerParamText &other) const;
};

struct NetworkProfilesText {
    struct Profile {
        std::string name, mode, address, netmask, gateway;
        bool operator==(const Profile &) const = default;
    };
    std::string hostName;
    std::vector<Profile> profiles;
    std::vector<int> active; // indexes into profiles
    // Entries of later format revisions (a network's key, say), kept as they
    // came so that profiles sent back lose nothing; never shown or logged.
    std::vector<std::pair<std::string, RecordValue>> other;

    static std::optional<NetworkProfilesText> parse(std::string_view text, std::string *error = nullptr);
    std::string write() const;
    bool operator==(const NetworkProfilesText &) const = default;
};

// The status of the scanner's digital camera (a PTP device): manufacturer,
// model, the device property codes it supports and property values, keyed by
// the property code in decimal ("20485" is white balance 0x5005).
struct PTPDeviceStatusText {
    std::string manufacturer, model;
    std::vector<int> supported;         // property codes, 0..65535, in the camera's order
    std::map<int, std::string> values;  // code -> value text

    static std::optional<PTPDeviceStatusText> parse(std::string_view text, std::string *error = nullptr);
    std::string write() const;
    const std::string *value(int code) const
    {
        const auto it = values.find(code);
        return it == values.end() ? nullptr : &it->second;
    }
    bool operator==(const PTPDeviceStatusText &) const = default;
};

struct ModuleStatusText {
    static constexpr int Modules = 5;
    static constexpr int Slots = 5;
    std::vector<int> status;          // up to 5
    std::vector<int> parameterStatus; // up to 25, module * 5 + slot
    std::vector<std::string> revision; // up to 5

    static std::optional<ModuleStatusText> parse(std::string_view text, std::string *error = nullptr);
    std::string write() const;
};

// "(<n>;"<name>" <bit offset> <bit count> <scale>;...)" in an argument text.
struct ScanPtCodeInfoText {
    static constexpr int MaxEntries = 64;
    struct Entry {
        std::string name;
        int offset = 0;
        int bits = 0;
        double scale = 1.0;
        bool operator==(const Entry &) const = default;
    };
    std::vector<Entry> entries;

    static std::optional<ScanPtCodeInfoText> parse(std::string_view args, std::string *error = nullptr);
    std::string write() const;
};

// A GGA sentence: "$GPGGA,hhmmss.ss,llll.ll,N,yyyyy.yy,E,q,nn,h.h,a.a,M,...*CS".
struct GpsFix {
    std::string talker; // "GP", "GN", ...
    double utcSeconds = 0;
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
    int quality = 0;
    int satellites = 0;
    double hdop = 0;
    double altitude = 0;
    std::string sentence; // as received, without the line end
};
std::optional<GpsFix> parseNMEA(std::string_view sentence, std::string *error = nullptr);

// Writes a text in double quotes with \\, \", \n, \r, \t escaped.
std::string quoteRecordText(std::string_view text);

} // namespace Zyv4m8p0i23502t0
