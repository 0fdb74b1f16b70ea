#pragma once
// Symbolic resource ids read from "#define NAME value" lines of a resource
// header. Names compare case-insensitively.
#include <zybase/String.h>

#include <QByteArray>

#include <map>

namespace Zyv4m8p0i23502t0 {

class SymbolTable {
public:
    // Adds the definitions of a header text; returns how many were read.
    // Lines that are no plain numeric definition are ignored.
    int parseHeaderText(const QByteArray &text);
    // The value of a symbol, -1 when unknown.
    long lookup(const String &name) const;
    void add(const String &name, long value);
    // Whether any symbol has the value.
    bool containsValue(long value) const;
    int size() const { return int(m_values.size()); }

private:
    std::map<String, long> m_values; // upper-cased names
};

} // namespace Zyv4m8p0i23502t0
