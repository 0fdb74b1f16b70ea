#pragma once
// The fixed attribute table of a record class: its definitions (token, name,
// type code, flag), the name table and the token-to-definition map built on
// first use, and the count of live instances (the last one frees the tables,
// the next init builds them again).
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>
#include <zylib/model/KeyTable.h>

#include <map>
#include <memory>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

// One entry of a definition table: token, name, type code (AttrTypeCode),
// attribute flags. The closing entry has the next free token, the nil name
// and AttrTypeEnd.
struct AttrDefinition {
    int token;
    const char16_t *name;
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

    // Defines one attribute per entry (the closing entry excluded); entries
    // of a type code AttrValueTypes does not know are left out.
    void createAttributes(AttrContainer &container) const;
    // The token of the last entry before the closing one (0 for none).
    int lastToken() const;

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

// Base of record classes whose attributes come from a definition table
// `Derived::attrDefs`: the table shared by all instances (built on first use,
// freed with the last instance), names and tokens from the table before the
// container's own, a record name, creation by class name and duplication.
// Derived declares ZYLIB_CLASS, `static const AttrDefinition attrDefs[]`
// and, when it has defaults, an init that calls initRecord first:
//
//   void init(int createType, const AttrContainer *source) override
//   {
//       if (!initRecord(createType, source))
//           return;              // the values came from the source
//       ... set the defaults ...
//   }
template <typename Derived, typename Base = AttrContainer>
class AttrRecord : public Base {
public:
    AttrRecord() { table().addInstance(); }
    ~AttrRecord() override { table().removeInstance(); }
    AttrRecord(const AttrRecord &) = delete;
    AttrRecord &operator=(const AttrRecord &) = delete;

    static AttrTable &table()
    {
        static AttrTable t(Derived::attrDefs);
        return t;
    }

    // A new record (not initialised) when `name` is exactly the class name.
    static Derived *checkCreateObject(const String &name)
    {
        return name == Derived::Class()->getName() ? new Derived() : nullptr;
    }

    void init(int createType = 0, const AttrContainer *source = nullptr) override { initRecord(createType, source); }
    // A new initialised record with this one as source (none for type 3).
    Derived *duplicate(int createType) const
    {
        const Derived *source = createType == 3 ? nullptr : static_cast<const Derived *>(this);
        auto *copy = new Derived();
        copy->init(createType, source);
        return copy;
    }

    int getLastHardCodedAttrToken() const { return table().lastToken(); }
    String getName() const override { return m_name; }
    void setName(const String &name) { m_name = name; }

    int getAttrToken(const String &name) const { return table().tokenIn(*this, name); }
    String getAttrName(int token) const { return table().nameIn(*this, token); }
    const AttrDefinition *getAttrDefinition(int token) const { return table().definition(token); }

protected:
    void initAttributes() override { table().createAttributes(*this); }
    // Builds the attributes (values from `source` unless createType is 3).
    // True when nothing was copied: the record is named after its class and
    // the caller sets its defaults.
    bool initRecord(int createType, const AttrContainer *source)
    {
        if (!table().initContainer(*this, createType, source))
            return false;
        m_name = Derived::Class()->getName();
        return true;
    }

private:
    String m_name;
};

} // namespace Zyv4m8p0i23502t0
