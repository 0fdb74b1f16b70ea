/*
 * Implements a string pair that can be sealed and a sorted dictionary that hands out such pairs.
 * Text enters through textOf and leaves through answerText, so a missing string stays distinct
 * from an empty one inside a pair. Sealing is one-way and blocks both setters, so createReadOnly
 * fills a pair first and seals it last. The dictionary stores plain strings and makes a fresh
 * sealed pair for an indexed read; DictionaryAccess offers its count and items to the enumerator
 * type.
 */
#include "StringPairs.h"

using namespace zycom;

namespace Automation {

namespace {

HRESULT answerText(const std::optional<std::u16string> &text, BSTR *out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!text)
        return S_OK; // nothing stored: a null string
    *out = SysAllocStringLen(text->data(), std::uint32_t(text->size()));
    // A null result counts as lack of memory only when there was text to copy. The caller owns the
    // returned string.
    return *out || text->empty() ? S_OK : E_OUTOFMEMORY;
}

std::optional<std::u16string> textOf(BSTR b)
{
    if (!b)
        return std::nullopt;
    // The length comes from the BSTR itself and not from a terminator, so embedded null characters
    // are kept.
    return std::u16string(b, SysStringLen(b));
}

} // namespace

// ---- pair

HRESULT CoStringPair::createReadOnly(IStringPair **out, const std::u16string &key, const std::u16string &value)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // The ComPtr takes over the reference from create(), so the early returns below free the pair
    // without further code.
    auto pair = ComPtr<CoStringPair>::adopt(create());
    if (!pair)
        return E_OUTOFMEMORY;
    HRESULT h = pair->setKey(key);
    if (SUCCEEDED(h))
        h = pair->setValue(value);
    // Has to follow both setters, which answer E_FAIL on a sealed pair.
    if (SUCCEEDED(h))
        h = pair->Seal();
    if (FAILED(h))
        return h;
    *out = pair.detach();
    return S_OK;
}

HRESULT CoStringPair::get_Value(BSTR *value) { return answerText(m_value, value); }
// A null BSTR is accepted and clears the value, which get_Value then answers as a null string.
HRESULT CoStringPair::put_Value(BSTR value) { return setValue(textOf(value)); }
HRESULT CoStringPair::get_Key(BSTR *key) { return answerText(m_key, key); }
HRESULT CoStringPair::put_Key(BSTR key) { return setKey(textOf(key)); }

HRESULT CoStringPair::get_ReadOnly(VARIANT_BOOL *readOnly)
{
    if (!readOnly)
        return E_INVALIDARG;
    *readOnly = answerBool(m_readOnly);
    return S_OK;
}

HRESULT CoStringPair::Seal()
{
    // Nothing in the class sets this back to false; sealing again is harmless and answers S_OK.
    m_readOnly = true;
    return S_OK;
}

HRESULT CoStringPair::setValue(std::optional<std::u16string> value)
{
    // Checked before the move, so a refused call leaves the stored text as it was.
    if (m_readOnly)
        return E_FAIL;
    m_value = std::move(value);
    return S_OK;
}

HRESULT CoStringPair::setKey(std::optional<std::u16string> key)
{
    if (m_readOnly)
        return E_FAIL;
    m_key = std::move(key);
    return S_OK;
}

HRESULT CoStringPair::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IStringPair>(riid);
}

const SchemaTable<IStringPair> &CoStringPair::schemaTable()
{
    // Value and Key are bound twice because the schema lists a getter and a setter as separate
    // members that share one DISPID.
    static const SchemaTable<IStringPair> t = SchemaTable<IStringPair>()
                                                  .get("Value", &IStringPair::get_Value)
                                                  .put("Value", &IStringPair::put_Value)
                                                  .get("Key", &IStringPair::get_Key)
                                                  .put("Key", &IStringPair::put_Key)
                                                  .get("ReadOnly", &IStringPair::get_ReadOnly)
                                                  .method("Seal", &IStringPair::Seal);
    return t;
}

// ---- dictionary

HRESULT DictionaryAccess::count(CoStringPairDictionary *d, std::int32_t *n) { return d->get_Count(n); }
HRESULT DictionaryAccess::item(CoStringPairDictionary *d, std::int32_t i, IStringPair **out) { return d->getAt(i, out); }

HRESULT CoStringPairDictionary::GetEnumerator(IStringPairEnumerator **enumerator)
{
    return newEnumerator<CoStringPairEnumerator>(this, enumerator);
}

HRESULT CoStringPairDictionary::get_item(BSTR key, BSTR *item)
{
    if (!key || !item)
        return E_INVALIDARG;
    *item = nullptr;
    const auto it = m_pairs.find(std::u16string(key, SysStringLen(key)));
    // An unknown key is not an error: the client gets S_OK with a null string.
    if (it == m_pairs.end())
        return S_OK;
    return answerText(it->second, item);
}

HRESULT CoStringPairDictionary::get_Count(std::int32_t *count)
{
    if (!count)
        return E_INVALIDARG;
    *count = std::int32_t(m_pairs.size());
    return S_OK;
}

HRESULT CoStringPairDictionary::get_At(std::int32_t index, IStringPair **item) { return getAt(index, item); }

HRESULT CoStringPairDictionary::getAt(std::int32_t index, IStringPair **item)
{
    if (!item)
        return E_INVALIDARG;
    *item = nullptr;
    if (index < 0 || std::size_t(index) >= m_pairs.size())
        return E_FAIL;
    // Map iterators advance one step at a time, so a read costs time in proportion to the index.
    // Two reads of the same index give two separate pair objects.
    const auto it = std::next(m_pairs.begin(), index);
    return CoStringPair::createReadOnly(item, it->first, it->second);
}

void CoStringPairDictionary::setPairs(const Pairs &pairs) { m_pairs.insert(pairs.begin(), pairs.end()); }

HRESULT CoStringPairDictionary::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IStringPairDictionary>(riid);
}

const SchemaTable<IStringPairDictionary> &CoStringPairDictionary::schemaTable()
{
    // At is restricted in the schema but still has to be bound, or unbound() would report it.
    static const SchemaTable<IStringPairDictionary> t = SchemaTable<IStringPairDictionary>()
                                                            .method("GetEnumerator", &IStringPairDictionary::GetEnumerator)
                                                            .get("item", &IStringPairDictionary::get_item)
                                                            .get("Count", &IStringPairDictionary::get_Count)
                                                            .get("At", &IStringPairDictionary::get_At);
    return t;
}

} // namespace Automation
