#pragma once
// The automation interfaces that server objects implement, as COM-layer
// interfaces (zycom). Their names, members and DISPIDs are those of the type
// library (TypeLibrary.h); `long` members take 32-bit integers.

#include <zycom/Dispatch.h>

namespace Automation {

using zycom::BSTR;
using zycom::HRESULT;
using zycom::IDispatch;
using zycom::VARIANT;
using zycom::VARIANT_BOOL;

inline constexpr zycom::Guid IID_IScreenshot = zycom::Guid::literal("{060EA184-E4FD-436B-8174-04A9475483AB}");
inline constexpr zycom::Guid IID_IApplication = zycom::Guid::literal("{31CDE6DB-1FF5-4A84-AFC6-27AB9CE45BFB}");
inline constexpr zycom::Guid IID_IStringPair = zycom::Guid::literal("{45AE79CA-451C-4CFA-8497-E27F8E80694B}");
inline constexpr zycom::Guid IID_IStringPairEnumerator = zycom::Guid::literal("{912D38D1-90DD-4FF4-B4E9-F1B0D990992A}");
inline constexpr zycom::Guid IID_IStringPairDictionary = zycom::Guid::literal("{910F1915-F8CC-4BFB-B492-841987C132BA}");

// Booleans answered to clients are 1 and 0 (not VARIANT_TRUE); any nonzero
// argument counts as true.
inline VARIANT_BOOL answerBool(bool b) { return VARIANT_BOOL(b ? 1 : 0); }

// ISupportErrorInfo of an object: S_OK for IDispatch and its own interfaces
// (no member ever sets error information, all the same).
template <class... Own> HRESULT supportsErrorInfo(const zycom::IID &riid)
{
    return (riid == zycom::IID_IDispatch || ... || (riid == Own::iid)) ? zycom::S_OK : zycom::S_FALSE;
}

struct IScreenshot : IDispatch
{
    static constexpr const zycom::IID &iid = IID_IScreenshot;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IScreenshot";
    virtual HRESULT ScreenshotToClipboard(VARIANT_BOOL bFrame) = 0;
};

struct IStringPair : IDispatch
{
    static constexpr const zycom::IID &iid = IID_IStringPair;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IStringPair";
    virtual HRESULT get_Value(BSTR *value) = 0;
    virtual HRESULT put_Value(BSTR value) = 0;
    virtual HRESULT get_Key(BSTR *key) = 0;
    virtual HRESULT put_Key(BSTR key) = 0;
    virtual HRESULT get_ReadOnly(VARIANT_BOOL *readOnly) = 0;
    virtual HRESULT Seal() = 0;
};

struct IStringPairEnumerator : IDispatch
{
    static constexpr const zycom::IID &iid = IID_IStringPairEnumerator;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IStringPairEnumerator";
    using Item = IStringPair;
    virtual HRESULT get_Current(IStringPair **item) = 0;
    virtual HRESULT MoveNext(VARIANT_BOOL *b) = 0;
    virtual HRESULT Reset() = 0;
};

struct IStringPairDictionary : IDispatch
{
    static constexpr const zycom::IID &iid = IID_IStringPairDictionary;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IStringPairDictionary";
    virtual HRESULT GetEnumerator(IStringPairEnumerator **enumerator) = 0;
    virtual HRESULT get_item(BSTR key, BSTR *item) = 0;
    virtual HRESULT get_Count(std::int32_t *count) = 0;
    virtual HRESULT get_At(std::int32_t index, IStringPair **item) = 0;
};

struct IApplication : IScreenshot
{
    static constexpr const zycom::IID &iid = IID_IApplication;
    using Base = IScreenshot;
    static constexpr const char *schemaName = "IApplication";
    virtual HRESULT get_IsModified(VARIANT_BOOL *modified) = 0;
    virtual HRESULT put_IsModified(VARIANT_BOOL modified) = 0;
    // The window and list objects; typed as IDispatch until their classes join.
    virtual HRESULT get_MainWindow(IDispatch **object) = 0;
    virtual HRESULT get_Frames(IDispatch **list) = 0;
    virtual HRESULT get_Views(IDispatch **list) = 0;
    virtual HRESULT get_Dialogs(IDispatch **list) = 0;
    virtual HRESULT get_Languages(IStringPairDictionary **dictionary) = 0;
    // `params`: an array of VARIANT (VT_ARRAY | VT_VARIANT), or empty for none.
    virtual HRESULT InvokeDispatch(IDispatch *target, BSTR method, VARIANT params, VARIANT_BOOL bWait) = 0;
};

} // namespace Automation
