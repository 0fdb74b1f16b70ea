#pragma once
// The fixed attribute table of a record class: its definitions (token, name,
// type code, flag), the name table and the token-to-definition map built on
// first use, and the count of live instances (the last one frees the tables,
// the next init builds them again).
#include <zylib/model/AttrContainer.h>
#include <zylib/model/KeyTable.h>

#include <map>
#include <memory>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

// Framework type codes of attribute definitions.
enum AttrTypeCode {
    AttrTypeInt = 0,
    AttrTypeReal = 9,
    AttrTypeText = 10,
    AttrTypeVec3 = 12,
    AttrTypeTextList = 20,
    AttrTypeIntList = 32,
    AttrTypeEnd = 48,
};

struct AttrDefinition {
    int token;
    const char16_t *name; // the closing entry has the nil name
    int type;
    int flag;
};

class AttrTable {
public:
    // `defs` ends with an entry of type AttrTypeEnd.
    explicit AttrTable(const AttrDefinition *defs);

    const AttrDefinition *definitions() const { return m_defs; }

    void addInstance();
    // The last instance frees the name table and the map.
    void removeInstance();

    // The name table and the map, each built when missing.
    void build();
    bool hasNames() const;
    bool hasMap() const;

    // -1 for a name the table does not know.
    int token(const String &name) const;
    // Null text for a token the table does not know.
    String name(int token) const;
    const AttrDefinition *definition(int token) const;

    // Defines one attribute per entry (the closing entry excluded).
    void createAttributes(AttrContainer &container) const;

    // The token of `name` in `container`: the table's, else the container's own.
    int tokenIn(const AttrContainer &container, const String &name) const;
    // The name of `token` in `container`: the table's, else the container's own.
    String nameIn(const AttrContainer &container, int token) const;
    // Builds the table, then initialises `container`'s attributes with its
    // observers held back. True when nothing was copied from a template, so the
    // caller sets its defaults.
    bool initContainer(AttrContainer &container, int createType, const AttrContainer *source);

private:
    const AttrDefinition *m_defs;
    mutable std::mutex m_mutex;
    int m_instances = 0;
    std::unique_ptr<KeyTable> m_names;
    std::unique_ptr<std::map<int, const AttrDefinition *>> m_map;
};

} // namespace Zyv4m8p0i23502t0
