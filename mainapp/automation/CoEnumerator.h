#pragma once
// The enumerator every list of the object model hands out. It holds the list
// and reads the count and the item at every step, so it follows a live list.
// The index starts at -1; MoveNext past the end keeps answering 0 and leaves
// no current item.

#include "Interfaces.h"
#include "SchemaTable.h"

#include <zycom/Unknown.h>

namespace Automation {

// How an enumerator reads a list: by its Count and item members.
template <class Collection, class Item> struct ListAccess
{
    static HRESULT count(Collection *c, std::int32_t *n) { return c->get_Count(n); }
    static HRESULT item(Collection *c, std::int32_t i, Item **out) { return c->get_item(i, out); }
};

template <class EnumItf, class Collection, class Access = ListAccess<Collection, typename EnumItf::Item>>
class CoEnumerator final
    : public zycom::ComImpl<CoEnumerator<EnumItf, Collection, Access>,
                            zycom::Dispatched<CoEnumerator<EnumItf, Collection, Access>, EnumItf>, zycom::ISupportErrorInfo>
{
public:
    using Item = typename EnumItf::Item;
    using EnumInterface = EnumItf;

    HRESULT init(Collection *collection)
    {
        Reset();
        m_collection = zycom::ComPtr<Collection>(collection);
        return zycom::S_OK;
    }

    HRESULT get_Current(Item **item) override
    {
        if (!item)
            return zycom::E_INVALIDARG;
        *item = nullptr;
        if (!m_current)
            return zycom::E_FAIL;
        *item = zycom::ComPtr<Item>(m_current).detach();
        return zycom::S_OK;
    }

    HRESULT MoveNext(VARIANT_BOOL *b) override
    {
        if (!b)
            return zycom::E_INVALIDARG;
        if (!m_collection)
            return zycom::E_FAIL;
        std::int32_t count = 0;
        if (const HRESULT h = Access::count(m_collection.get(), &count); zycom::FAILED(h))
            return h;
        m_current.reset();
        if (m_index + 1 >= 0 && m_index + 1 < count) {
            ++m_index;
            if (const HRESULT h = Access::item(m_collection.get(), m_index, m_current.put()); zycom::FAILED(h))
                return h;
        }
        *b = answerBool(bool(m_current));
        return zycom::S_OK;
    }

    HRESULT Reset() override
    {
        m_current.reset();
        m_index = -1;
        return zycom::S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override
    {
        return supportsErrorInfo<EnumItf>(riid);
    }

    static const SchemaTable<EnumItf> &schemaTable()
    {
        static const SchemaTable<EnumItf> t = SchemaTable<EnumItf>()
                                                  .get("Current", &EnumItf::get_Current)
                                                  .method("MoveNext", &EnumItf::MoveNext)
                                                  .method("Reset", &EnumItf::Reset);
        return t;
    }
    static const zycom::DispatchTable<EnumItf> &dispatchTable() { return schemaTable().table(); }

    std::int32_t index() const { return m_index; }

private:
    zycom::ComPtr<Collection> m_collection;
    zycom::ComPtr<Item> m_current;
    std::int32_t m_index = -1;
};

// A new enumerator of type Enumerator over `collection`, with one reference
// for the caller in *out.
template <class Enumerator, class Collection> HRESULT newEnumerator(Collection *collection, typename Enumerator::EnumInterface **out)
{
    if (!out)
        return zycom::E_INVALIDARG;
    *out = nullptr;
    auto e = zycom::ComPtr<Enumerator>::adopt(Enumerator::create());
    if (!e)
        return zycom::E_OUTOFMEMORY;
    const HRESULT h = e->init(collection);
    if (zycom::SUCCEEDED(h))
        *out = e.detach();
    return h;
}

} // namespace Automation
