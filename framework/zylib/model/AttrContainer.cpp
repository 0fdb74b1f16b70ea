/*
 * Keeps numbered attributes in an array and an optional second list, plus nested containers as
 * numbered fields, and copies, reads and writes them as text. Attribute lookups by number go
 * through entry(), and name lookups resolve to a number first. Each attribute is attached to its
 * container with its number, which is how copying, writing and change forwarding find its entry
 * again. Reading relies on the context's current reader: an attribute's own reader hands its
 * closing brace up to the one around it.
 */
#include <zylib/model/AttrContainer.h>
#include <zylib/model/ResultCodes.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(AttrContainer, Observer, u"AttrContainer")

AttrContainer::AttrContainer() = default;

// Detaches the attributes first, since one kept alive by another reference would otherwise still
// point to a destroyed container.
AttrContainer::~AttrContainer()
{
    auto detach = [](std::vector<Entry> &list) {
        for (auto &e : list)
            if (e.attr)
                e.attr->attachTo(nullptr, -1);
    };
    detach(m_attrs);
    detach(m_second);
}

void AttrContainer::init(int createType, const AttrContainer *templ)
{
    // The tables are built on the first call only; later calls just copy from a template.
    // initAttributes() is virtual, so it runs here and not in the constructor, where a derived
    // override would not be reached.
    if (!m_initialised) {
        m_initialised = true;
        initAttributes();
    }
    if (templ && createType != 3)
        copyAttributes(*templ);
}

Attribute *AttrContainer::defineAttribute(int number, Attribute *attr, const String &name, unsigned relation)
{
    if (number < 0 || !attr)
        return nullptr;
    // Holds a reference while the old entry is detached and overwritten, so attr stays valid even
    // when it is the attribute already stored under this number.
    SmartPtr<Attribute> hold(attr);
    Entry *e = nullptr;
    if (m_secondBase >= 0 && number >= m_secondBase) {
        // With base 100, number 103 gives index 3 and the list grows to 4 entries; slots 0 to 2
        // stay without an attribute until defined, which is why loops over the entries test attr.
        const size_t i = size_t(number - m_secondBase);
        if (m_second.size() <= i)
            m_second.resize(i + 1);
        e = &m_second[i];
    } else {
        if (m_attrs.size() <= size_t(number))
            m_attrs.resize(size_t(number) + 1);
        e = &m_attrs[size_t(number)];
    }
    // The old attribute is detached before the new one is attached; in the other order, redefining
    // the same attribute would leave it detached.
    if (e->attr)
        e->attr->attachTo(nullptr, -1);
    e->attr = hold;
    e->name = name;
    e->relation = relation;
    attr->attachTo(this, number);
    return attr;
}

void AttrContainer::setSecondListBase(int base)
{
    if (base < 0)
        return;
    // Entries already defined at or above the new base move to the second list.
    m_secondBase = base;
    if (m_attrs.size() > size_t(base)) {
        for (size_t n = size_t(base); n < m_attrs.size(); ++n) {
            if (!m_attrs[n].attr)
                continue;
            // With base 10, the attribute numbered 12 moves to index 2 of the second list. Its
            // number stays 12, so it needs no new attachTo().
            const size_t i = n - size_t(base);
            if (m_second.size() <= i)
                m_second.resize(i + 1);
            m_second[i] = m_attrs[n];
        }
        // entry() looks in the array first, so entries left here would hide the moved ones.
        m_attrs.resize(size_t(base));
    }
}

AttrContainer::Entry *AttrContainer::entry(int number)
{
    return const_cast<Entry *>(static_cast<const AttrContainer *>(this)->entry(number));
}

const AttrContainer::Entry *AttrContainer::entry(int number) const
{
    if (number >= 0 && size_t(number) < m_attrs.size())
        return &m_attrs[size_t(number)];
    if (m_secondBase >= 0) {
        // The unsigned difference turns a number below the base into a huge value: 5 with base 100
        // gives 4294967201, which fails the size test, so one comparison covers both ends.
        const uint32_t diff = uint32_t(number) - uint32_t(m_secondBase);
        if (diff < m_second.size())
            return &m_second[diff];
    }
    return nullptr;
}

Attribute *AttrContainer::getAttribute(int index) const
{
    const Entry *e = entry(index);
    return e ? e->attr.get() : nullptr;
}

Attribute *AttrContainer::getAttribute(const String &name) const
{
    const int n = getAttrToken(name);
    return n < 0 ? nullptr : getAttribute(n);
}

int AttrContainer::getAttrToken(const String &name) const
{
    if (name.isEmpty())
        return -1;
    for (size_t i = 0; i < m_attrs.size(); ++i)
        if (m_attrs[i].attr && m_attrs[i].name.equalsIgnoreCase(name))
            return int(i);
    for (size_t i = 0; i < m_second.size(); ++i)
        if (m_second[i].attr && m_second[i].name.equalsIgnoreCase(name))
            return m_secondBase + int(i);
    return -1;
}

String AttrContainer::attributeName(int number) const
{
    const Entry *e = entry(number);
    if (e && !e->name.isEmpty())
        return e->name;
    // Gives a nameless attribute a key such as #7 in the written text, which readAttribute() turns
    // back into number 7.
    return String(u"#") + String::number(number);
}

unsigned AttrContainer::relationFlags(int number) const
{
    const Entry *e = entry(number);
    return e ? e->relation : 0;
}

void AttrContainer::setRelationFlags(int number, unsigned flags)
{
    if (Entry *e = entry(number))
        e->relation = flags;
}

bool AttrContainer::attributeVisitor(const std::function<bool(Attribute *)> &fn) const
{
    for (const auto &e : m_attrs)
        if (e.attr && !fn(e.attr.get()))
            return false;
    for (const auto &e : m_second)
        if (e.attr && !fn(e.attr.get()))
            return false;
    return true;
}

void AttrContainer::setField(int number, AttrContainer *field)
{
    if (field)
        m_fields[number].container = SmartPtr<AttrContainer>(field);
    else
        m_fields.erase(number);
}

AttrContainer *AttrContainer::getField(int number) const
{
    auto it = m_fields.find(number);
    return it == m_fields.end() ? nullptr : it->second.container.get();
}

int AttrContainer::addField(const String &name, AttrContainer *field, unsigned flags)
{
    if (!field)
        return -1;
    SmartPtr<AttrContainer> hold(field);
    const int existing = getFieldNumber(name);
    // AppendField wins when both flags are set: the clash is then ignored and the field gets a new
    // number.
    if (existing >= 0 && !(flags & AppendField)) {
        if (!(flags & ReplaceField))
            return -1;
        m_fields[existing].container = hold;
        return existing;
    }
    // One past the highest number in use: fields 0 and 4 give 5, and the gap is not filled.
    // Removing the highest field makes its number available again.
    const int number = m_fields.empty() ? 0 : m_fields.rbegin()->first + 1;
    m_fields[number] = Field{hold, name};
    return number;
}

int AttrContainer::getFieldNumber(const String &name) const
{
    if (name.isEmpty())
        return -1;
    // The map runs in ascending number, so among equal names the lowest number is returned.
    for (const auto &f : m_fields)
        if (f.second.container && f.second.name.equalsIgnoreCase(name))
            return f.first;
    return -1;
}

AttrContainer *AttrContainer::getField(const String &name) const
{
    const int n = getFieldNumber(name);
    return n < 0 ? nullptr : getField(n);
}

String AttrContainer::fieldName(int number) const
{
    auto it = m_fields.find(number);
    return it == m_fields.end() ? String() : it->second.name;
}

bool AttrContainer::removeField(const String &name)
{
    const int n = getFieldNumber(name);
    if (n < 0)
        return false;
    m_fields.erase(n);
    return true;
}

// Values are matched by number, and a number or field this container lacks is skipped, not
// created. Fields present in both are copied recursively.
void AttrContainer::copyAttributes(const AttrContainer &from)
{
    from.attributeVisitor([this](Attribute *src) {
        if (Attribute *dst = getAttribute(src->getNumber()))
            dst->copyValue(src);
        return true;
    });
    for (const auto &f : from.m_fields) {
        AttrContainer *mine = getField(f.first);
        if (mine && f.second.container)
            mine->copyAttributes(*f.second.container);
    }
}

bool AttrContainer::isEqualTo(const AttrContainer &other) const
{
    return attributeVisitor([&other](Attribute *a) {
        Attribute *b = other.getAttribute(a->getNumber());
        return b && a->isEqualValue(b);
    });
}

void AttrContainer::attributeToChange(Attribute *, Observer *)
{
}

void AttrContainer::attributeChanged(Attribute *attr, Observer *source)
{
    if (!attr || !(relationFlags(attr->getNumber()) & NotifyContainer))
        return;
    // The container's observers see the attribute as the changed one.
    const std::vector<ObserverEntry> snapshot = observerSnapshot();
    if (!snapshot.empty())
        notifySequenceAs(attr, source, snapshot);
}

int AttrContainer::writeAttributes(std::ostream &out, WriteContextBase *ctx) const
{
    if (!ctx)
        return RC_MISSING_ARGUMENT;
    int result = 0;
    // Computed before depth is raised, so the header and closing brace of a field line up: depth 2
    // gives 4 spaces.
    const std::string indent(size_t(ctx->depth) * 2, ' ');
    attributeVisitor([&](Attribute *a) {
        if (relationFlags(a->getNumber()) & NotPersistent)
            return true;
        if (ctx->isWriteOnlyMarked() && !a->hasFlag(Attribute::Marked))
            return true;
        out << "\n" << indent << attributeName(a->getNumber()).toUtf8() << " {";
        ++ctx->depth;
        const int r = a->writeTo(out, ctx);
        --ctx->depth;
        out << " }";
        if (filterErrorCode(r) != 0 || !out) {
            // A failed stream with r at 0 becomes RC_WRITE_FAILED. Answering false stops the
            // visitor, and the method then returns before any field is written.
            result = r ? r : RC_WRITE_FAILED;
            return false;
        }
        return true;
    });
    if (result)
        return result;
    for (const auto &f : m_fields) {
        if (!f.second.container)
            continue;
        out << "\n" << indent << "field " << f.first << " {";
        ++ctx->depth;
        const int r = f.second.container->writeAttributes(out, ctx);
        --ctx->depth;
        out << "\n" << indent << "}";
        if (filterErrorCode(r) != 0)
            return r;
    }
    return out ? 0 : RC_WRITE_FAILED;
}

int AttrContainer::readAttribute(std::istream &in, ReadContextBase *ctx)
{
    ModelInFormat *reader = ctx ? ctx->currentReader() : nullptr;
    if (!reader)
        return RC_MISSING_ARGUMENT;
    const String key = reader->keyword();
    if (key == u"field") {
        int n = -1;
        if (!DataInFormat<int>::get(in, n))
            return RC_WRONG_FORMAT;
        AttrContainer *field = getField(n);
        if (!field) {
            ctx->warnings.push_back(String(u"unknown field ") + String::number(n));
            return reader->skipValue() ? RC_SKIPPED : RC_WRONG_FORMAT;
        }
        return field->readAttributesBlock(in, ctx);
    }
    Attribute *a = getAttribute(key);
    if (!a && key.startsWith(u"#")) {
        bool ok = false;
        const int64_t n = key.substr(1).toInt(&ok);
        if (ok)
            a = getAttribute(int(n));
    }
    if (!a) {
        ctx->warnings.push_back(String(u"unknown attribute ") + key);
        return reader->skipValue() ? RC_SKIPPED : RC_WRONG_FORMAT;
    }
    // The opening brace is consumed here because a->readFrom() starts with the keywords inside the
    // block.
    String open;
    if (!ModelInFormat::readToken(in, open) || open != u"{")
        return RC_WRONG_FORMAT;
    const int r = a->readFrom(in, ctx);
    if (filterErrorCode(r) != 0)
        return r;
    // The attribute's reader hands its closing "}" up; without it the text
    // ended inside the block.
    if (reader->takePropagatedKeyword() != u"}")
        return RC_WRONG_FORMAT;
    return r;
}

int AttrContainer::readAttributesBlock(std::istream &in, ReadContextBase *ctx)
{
    String open;
    if (!ModelInFormat::readToken(in, open) || open != u"{")
        return RC_WRONG_FORMAT;
    ReadContextBase local;
    ModelInFormat reader(in, ctx ? ctx : &local);
    int result = 0;
    while (!reader.atEnd() && !reader.isBlockEnd()) {
        const int r = readAttribute(in, reader.context());
        if (filterErrorCode(r) != 0)
            return r;
        // The first code that is not fatal is kept and reading goes on, so the caller learns of a
        // skipped entry after the whole block is read.
        if (r != 0 && result == 0)
            result = r;
        reader.nextKeyword();
    }
    // The loop also ends when the input runs out, which without a closing brace is a format error.
    if (!reader.isBlockEnd())
        return RC_WRONG_FORMAT;
    reader.setPropagateKeyword();
    return result;
}

String AttrContainer::inqObjPath() const
{
    return getName();
}

} // namespace Zyv4m8p0i23502t0
