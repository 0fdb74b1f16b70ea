#pragma once
// Small automation objects for the tests: a recorder whose methods note their
// calls, and a stand-in for the outside component Application can carry.
#include <zycom/Dispatch.h>

#include <QStringList>

namespace automationtest {

using namespace zycom;

// A target for deferred calls: Note(a, b) records "a,b"; Fail() fails.
struct IRecorder : IDispatch
{
    using Base = IDispatch;
    static constexpr IID iid = Guid::literal("{8E0F5A11-6C1D-4A77-9B11-7E57AB1E0001}");
    virtual HRESULT Note(BSTR a, BSTR b) = 0;
    virtual HRESULT Fail() = 0;
};

class Recorder final : public ComImpl<Recorder, Dispatched<Recorder, IRecorder>>
{
public:
    HRESULT Note(BSTR a, BSTR b) override
    {
        calls << QString::fromUtf16(a ? a : u"") + QLatin1Char(',') + QString::fromUtf16(b ? b : u"");
        return S_OK;
    }
    HRESULT Fail() override
    {
        calls << QStringLiteral("Fail");
        return E_FAIL;
    }
    static const DispatchTable<IRecorder> &dispatchTable()
    {
        static const DispatchTable<IRecorder> t =
            DispatchTable<IRecorder>().method(1, "Note", &IRecorder::Note).method(2, "Fail", &IRecorder::Fail);
        return t;
    }
    QStringList calls;
};

// The outside component: "Open" (DISPID 7) and a GetEnumerator-like -4,
// each invocation noted with the DISPID that arrived.
struct IOuterPart : IDispatch
{
    using Base = IDispatch;
    static constexpr IID iid = Guid::literal("{2E2092CF-6741-4F76-8902-20A313DE108F}");
    virtual HRESULT Open(std::int32_t *answer) = 0;
    virtual HRESULT Enumerate(std::int32_t *answer) = 0;
};

class OuterPart final : public ComImpl<OuterPart, Dispatched<OuterPart, IOuterPart>>
{
public:
    HRESULT Open(std::int32_t *answer) override
    {
        *answer = 7;
        return S_OK;
    }
    HRESULT Enumerate(std::int32_t *answer) override
    {
        *answer = -4;
        return S_OK;
    }
    HRESULT GetTypeInfoCount(std::uint32_t *n) override
    {
        *n = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, const IID &riid, LCID lcid, std::uint16_t flags, DISPPARAMS *dp, VARIANT *result,
                   EXCEPINFO *ex, std::uint32_t *argErr) override
    {
        invoked.push_back(id);
        return Dispatched::Invoke(id, riid, lcid, flags, dp, result, ex, argErr);
    }
    static const DispatchTable<IOuterPart> &dispatchTable()
    {
        static const DispatchTable<IOuterPart> t = DispatchTable<IOuterPart>()
                                                       .method(7, "Open", &IOuterPart::Open, true)
                                                       .method(0x7FFFFFFC, "Enumerate", &IOuterPart::Enumerate, true);
        return t;
    }
    std::vector<DISPID> invoked;
};

} // namespace automationtest
