#pragma once
// The value exchanged with Flash movies over the bridge: a tagged value that
// owns its payload (copies are deep), plus the proxies of ActionScript
// objects and of program functions handed to a movie, and the exception of
// every call into ActionScript. Text is 8-bit UTF-8.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class CASObject;
class CFlexBridge;

// A program function a movie may call back: the deserialised argument and
// the bridge it came through. Runs on a bridge worker thread.
using CppFunction = void (*)(CASObject &value, CFlexBridge *bridge);

enum MemberKind : int { MEMBER_GETTER = 0, MEMBER_SETTER = 1, MEMBER_METHOD = 2 };
// Member name ("get" + property, "set" + property, or a method) to kind.
using MemberTable = std::map<std::string, MemberKind>;

// Proxy of one ActionScript object.
struct ASInstanceRef {
    std::string id;             // decimal id FABridge gave the object
    int bridgeIndex = -1;       // position of its bridge in the bridge table
    const MemberTable *type = nullptr; // its class's members (owned by the bridge); null when not cached
    bool operator==(const ASInstanceRef &) const = default;
};

// A program function handed to ActionScript.
struct CppInstanceRef {
    std::string id;             // decimal; empty until registered
    int bridgeIndex = 0;
    int32_t reserved = 0;
    CppFunction function = nullptr; // null in a reference that came back from the movie
    bool operator==(const CppInstanceRef &) const = default;
};

class CBridgeException : public std::exception
{
public:
    explicit CBridgeException(std::string message) : m_message(std::move(message)) {}
    const char *what() const noexcept override { return m_message.c_str(); }
    const std::string &message() const noexcept { return m_message; }

private:
    std::string m_message;
};

class CASObject
{
public:
    enum Type : int32_t {
        AS_NONE = 0,
        AS_STRING = 1,
        AS_INT = 2,
        AS_NUMBER = 3,
        AS_ARRAY = 4,
        AS_OBJECT = 5,
        AS_BOOL = 6,
        AS_INSTANCE = 7,
        CPP_INSTANCE = 8,
        AS_NULL = 9,
    };
    using Array = std::vector<CASObject>;
    using Object = std::map<std::string, CASObject>;

    CASObject() = default;
    CASObject(std::string text) : m_type(AS_STRING), m_value(std::move(text)) {}
    CASObject(const char *text) : CASObject(std::string(text)) {}
    CASObject(CppFunction function) : m_type(CPP_INSTANCE), m_value(CppInstanceRef{{}, 0, 0, function}) {}

    static CASObject fromInt(int32_t v) { return CASObject(AS_INT, v); }
    static CASObject fromNumber(double v) { return CASObject(AS_NUMBER, v); }
    static CASObject fromBool(bool v) { return CASObject(AS_BOOL, v); }
    static CASObject fromArray(Array items) { return CASObject(AS_ARRAY, std::move(items)); }
    static CASObject fromObject(Object entries) { return CASObject(AS_OBJECT, std::move(entries)); }
    static CASObject fromInstance(ASInstanceRef ref) { return CASObject(AS_INSTANCE, std::move(ref)); }
    static CASObject fromCppInstance(CppInstanceRef ref) { return CASObject(CPP_INSTANCE, std::move(ref)); }
    static CASObject null() { CASObject v; v.m_type = AS_NULL; return v; }

    Type type() const noexcept { return m_type; }
    bool isNone() const noexcept { return m_type == AS_NONE; }
    void clear() noexcept { m_type = AS_NONE; m_value = std::monostate{}; }

    // Payload access; each throws std::bad_variant_access for another tag.
    const std::string &string() const { return std::get<std::string>(m_value); }
    int32_t intValue() const { return std::get<int32_t>(m_value); }
    double number() const { return std::get<double>(m_value); }
    bool boolean() const { return std::get<bool>(m_value); }
    const Array &array() const { return std::get<Array>(m_value); }
    Array &array() { return std::get<Array>(m_value); }
    const Object &object() const { return std::get<Object>(m_value); }
    Object &object() { return std::get<Object>(m_value); }
    const ASInstanceRef &instance() const { return std::get<ASInstanceRef>(m_value); }
    const CppInstanceRef &cppInstance() const { return std::get<CppInstanceRef>(m_value); }
    CppInstanceRef &cppInstance() { return std::get<CppInstanceRef>(m_value); }

    // The entry `key` of an AS_OBJECT, or null (for any other tag too).
    const CASObject *find(const std::string &key) const;

    // Calls a member of the ActionScript object this AS_INSTANCE stands for:
    // "get"/"set" + property read and write it, any other cached name is a
    // method. Answers AS_NONE when nothing came back. Throws CBridgeException.
    CASObject call(const std::string &member) const;
    CASObject call(const std::string &member, CASObject arg) const;
    CASObject call(const std::string &member, CASObject arg1, CASObject arg2) const;

    bool operator==(const CASObject &other) const = default;

    // A readable one-line form for logs and test messages, e.g.
    // [s"a", n2, {k: true}].
    std::string debugText() const;

private:
    template <class T>
    CASObject(Type t, T &&v) : m_type(t), m_value(std::forward<T>(v)) {}

    Type m_type = AS_NONE;
    std::variant<std::monostate, std::string, int32_t, double, Array, Object, bool, ASInstanceRef, CppInstanceRef>
        m_value;
};

// Text of a number as the bridge writes it: the shortest text that reads
// back as the same double ("3", "0.1", "1234567", "1e+300").
std::string bridgeNumberText(double value);
// Text of an instance or function id carried as a number: integral values as
// plain integers, so ids stay exact at any size.
std::string bridgeIdText(double value);
