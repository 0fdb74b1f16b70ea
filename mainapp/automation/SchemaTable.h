#pragma once
// Binds an interface's C++ members to the type library's entries: the name,
// DISPID and kind come from the schema, so a dispatch table cannot drift from
// it. Binding a member the schema does not have is a programming error
// (std::logic_error at the table's first use); `unbound` lists the schema's
// members a table lacks, which the schema test requires to be empty.

#include "TypeLibrary.h"

#include <zycom/Dispatch.h>

#include <stdexcept>

namespace Automation {

using zycom::HRESULT;

template <class C> class SchemaTable
{
public:
    SchemaTable() : m_itf(findInterface(QString::fromLatin1(C::schemaName)))
    {
        if (!m_itf)
            throw std::logic_error(std::string("no such interface in the type library: ") + C::schemaName);
    }

    template <class B, class... A> SchemaTable &method(const char *name, HRESULT (B::*fn)(A...))
    {
        return add<Kind::Method>(name, fn);
    }
    template <class B, class... A> SchemaTable &get(const char *name, HRESULT (B::*fn)(A...))
    {
        return add<Kind::Get>(name, fn);
    }
    template <class B, class... A> SchemaTable &put(const char *name, HRESULT (B::*fn)(A...))
    {
        return add<Kind::Put>(name, fn);
    }

    const zycom::DispatchTable<C> &table() const { return m_table; }
    const InterfaceInfo &interfaceInfo() const { return *m_itf; }
    std::vector<const MemberInfo *> unbound() const
    {
        std::vector<const MemberInfo *> missing;
        for (const MemberInfo *m : membersOf(*m_itf))
            if (std::find(m_bound.begin(), m_bound.end(), m) == m_bound.end())
                missing.push_back(m);
        return missing;
    }

private:
    template <Kind kind, class B, class... A> SchemaTable &add(const char *name, HRESULT (B::*fn)(A...))
    {
        const MemberInfo *m = findMember(*m_itf, QString::fromLatin1(name), kind);
        if (!m)
            throw std::logic_error(std::string("member not in the type library: ") + C::schemaName + "." + name);
        HRESULT (C::*bound)(A...) = fn;
        const std::string n = m->name.toStdString();
        if constexpr (kind == Kind::Method)
            m_table.method(m->id, n, bound, !m->resultType.isEmpty());
        else if constexpr (kind == Kind::Get)
            m_table.propGet(m->id, n, bound);
        else
            m_table.propPut(m->id, n, bound);
        m_bound.push_back(m);
        return *this;
    }

    const InterfaceInfo *m_itf;
    zycom::DispatchTable<C> m_table;
    std::vector<const MemberInfo *> m_bound;
};

} // namespace Automation
