#pragma once
// A set of numbered, named attributes plus numbered fields (nested
// containers). Attributes live in a first array indexed from 0 and an
// optional second list numbered from its base index; getAttribute looks in
// that order. Attribute changes are passed on to the container's observers
// (changed = the attribute).
#include <zylib/model/Attribute.h>

#include <functional>
#include <map>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class AttrContainer : public Observer {
    ZYLIB_CLASS(AttrContainer)
public:
    // Relation of an attribute to its container.
    enum RelationFlags {
        NotifyContainer = 0x1, // changes are passed on to the container's observers
        NotPersistent = 0x2,   // not written by writeAttributes
    };

    AttrContainer();
    ~AttrContainer() override;

    // Builds the attribute tables (initAttributes) and, with a template,
    // copies its values. Create type 3: no template.
    virtual void init(int createType = 0, const AttrContainer *templ = nullptr);

    // ---- definition
    // Adds `attr` (the container takes a reference) as number `number`:
    // into the first array below the second list's base, into the second
    // list at or above it. Replaces an attribute of the same number.
    Attribute *defineAttribute(int number, Attribute *attr, const String &name = String(),
                               unsigned relationFlags = NotifyContainer);
    template <typename A>
    A *define(int number, const String &name = String(), unsigned relationFlags = NotifyContainer)
    {
        return static_cast<A *>(defineAttribute(number, new A(), name, relationFlags));
    }
    // Starts the second list at `base` (numbers below it stay in the array).
    void setSecondListBase(int base);
    int secondListBase() const { return m_secondBase; }
    bool hasSecondList() const { return m_secondBase >= 0; }
    // One past the highest attribute number in use (array and second list).
    int attributeNumberEnd() const
    {
        return hasSecondList() && !m_second.empty() ? m_secondBase + int(m_second.size()) : int(m_attrs.size());
    }

    // ---- lookup
    // Below the array's count: that entry; else, with a second list, the
    // entry at (index - base) taken as an unsigned difference; else null.
    Attribute *getAttribute(int index) const;
    Attribute *getAttribute1() const { return getAttribute(1); }
    Attribute *getAttribute(const String &name) const;
    template <typename A>
    A *attr(int index) const { return classCast<A>(getAttribute(index)); }
    // The number of a named attribute, -1 when none.
    int getAttrToken(const String &name) const;
    String attributeName(int number) const;
    int numAttributes() const { return int(m_attrs.size()); }
    unsigned relationFlags(int number) const;
    void setRelationFlags(int number, unsigned flags);
    // Every defined attribute in number order; stops when `fn` answers false.
    bool attributeVisitor(const std::function<bool(Attribute *)> &fn) const;

    // ---- fields (nested containers), by number and optionally by name
    // Flags of addField.
    enum FieldFlags {
        ReplaceField = 0x4, // a field of the same name is replaced (keeps its number)
        AppendField = 0x10, // added even when a field of the same name exists
    };
    // Sets field `number` (null removes it); a replaced field keeps its name.
    void setField(int number, AttrContainer *field);
    AttrContainer *getField(int number) const;
    // Adds `field` (the container takes a reference) under `name` as the
    // next free field number and answers that number. Names compare
    // ignoring case; nameless fields never clash. A clash without a flag
    // changes nothing and answers -1, as does a null field.
    int addField(const String &name, AttrContainer *field, unsigned flags = 0);
    // The first field named `name` (ignoring case), or null.
    AttrContainer *getField(const String &name) const;
    int getFieldNumber(const String &name) const;
    String fieldName(int number) const;
    bool removeField(const String &name);
    int numFields() const { return int(m_fields.size()); }

    // ---- values
    // Copies every attribute value (by number) from `from`; no notification.
    void copyAttributes(const AttrContainer &from);
    // True when every attribute of both has an equal value.
    bool isEqualTo(const AttrContainer &other) const;

    // ---- change hooks (called by the attributes)
    virtual void attributeToChange(Attribute *attr, Observer *source);
    virtual void attributeChanged(Attribute *attr, Observer *source);

    // ---- text form: "<name> { <attribute text> }" per attribute, then
    // "field <n> { ... }" per field.
    virtual int writeAttributes(std::ostream &out, WriteContextBase *ctx) const;
    // Reads one attribute or field whose keyword is current in the
    // context's reader; 23 for an unknown keyword (skipped).
    virtual int readAttribute(std::istream &in, ReadContextBase *ctx);
    // Reads "{ ... }" made of attributes and fields up to the closing "}".
    int readAttributesBlock(std::istream &in, ReadContextBase *ctx);

    String inqObjPath() const override;

protected:
    // Derived classes define their attributes here.
    virtual void initAttributes() {}

private:
    struct Entry {
        SmartPtr<Attribute> attr;
        String name;
        unsigned relation = NotifyContainer;
    };
    Entry *entry(int number);
    const Entry *entry(int number) const;
    std::vector<Entry> m_attrs;
    int m_secondBase = -1;
    std::vector<Entry> m_second;
    struct Field {
        SmartPtr<AttrContainer> container;
        String name;
    };
    std::map<int, Field> m_fields;
    bool m_initialised = false;
};

} // namespace Zyv4m8p0i23502t0
