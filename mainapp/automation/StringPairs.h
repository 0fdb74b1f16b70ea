#pragma once
// The small value objects of the object model: a key and value pair that can
// be sealed read-only, and an ordered dictionary of such pairs (the
// application's Languages).

#include "CoEnumerator.h"

#include <map>
#include <optional>
#include <string>

namespace Automation {

class CoStringPair final : public zycom::ComImpl<CoStringPair, zycom::Dispatched<CoStringPair, IStringPair>, zycom::ISupportErrorInfo>
{
public:
    // A sealed pair with one reference for the caller.
    static HRESULT createReadOnly(IStringPair **out, const std::u16string &key, const std::u16string &value);

    HRESULT get_Value(BSTR *value) override;
    HRESULT put_Value(BSTR value) override;
    HRESULT get_Key(BSTR *key) override;
    HRESULT put_Key(BSTR key) override;
    HRESULT get_ReadOnly(VARIANT_BOOL *readOnly) override;
    HRESULT Seal() override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    // E_FAIL once sealed.
    virtual HRESULT setValue(std::optional<std::u16string> value);
    virtual HRESULT setKey(std::optional<std::u16string> key);

    static const SchemaTable<IStringPair> &schemaTable();
    static const zycom::DispatchTable<IStringPair> &dispatchTable() { return schemaTable().table(); }

private:
    bool m_readOnly = false;
    std::optional<std::u16string> m_key, m_value;
};

class CoStringPairDictionary;
struct DictionaryAccess
{
    static HRESULT count(CoStringPairDictionary *d, std::int32_t *n);
    static HRESULT item(CoStringPairDictionary *d, std::int32_t i, IStringPair **out);
};
using CoStringPairEnumerator = CoEnumerator<IStringPairEnumerator, CoStringPairDictionary, DictionaryAccess>;

class CoStringPairDictionary final
    : public zycom::ComImpl<CoStringPairDictionary, zycom::Dispatched<CoStringPairDictionary, IStringPairDictionary>,
                            zycom::ISupportErrorInfo>
{
public:
    using Pairs = std::map<std::u16string, std::u16string>;

    HRESULT GetEnumerator(IStringPairEnumerator **enumerator) override;
    HRESULT get_item(BSTR key, BSTR *item) override;
    HRESULT get_Count(std::int32_t *count) override;
    HRESULT get_At(std::int32_t index, IStringPair **item) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    // The index-th pair in key order, read-only; E_FAIL outside 0 .. Count-1.
    virtual HRESULT getAt(std::int32_t index, IStringPair **item);
    // Adds the pairs; a key already present keeps its value.
    void setPairs(const Pairs &pairs);

    static const SchemaTable<IStringPairDictionary> &schemaTable();
    static const zycom::DispatchTable<IStringPairDictionary> &dispatchTable() { return schemaTable().table(); }

private:
    Pairs m_pairs;
};

} // namespace Automation
