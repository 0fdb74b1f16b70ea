#pragma once
// The automation server's Application object: the root of the object model.
// Its own members come first; names it does not know are asked of the
// optional outside component and answered with bit 31 set, and a DISPID with
// bit 31 set is handed to that component with the bit cleared. On Linux no
// such component exists: Application is created without it and those names
// answer DISP_E_UNKNOWNNAME.

#include "StringPairs.h"

#include <functional>

class QWidget;

namespace Automation {

class CoApplication final
    : public zycom::ComImpl<CoApplication, zycom::Dispatched<CoApplication, IApplication>, zycom::ISupportErrorInfo>
{
public:
    // Makes the outside component inside `outer` and answers its inner
    // unknown (aggregation), or null when there is none.
    using OuterComponentFactory = std::function<zycom::ComPtr<zycom::IUnknown>(zycom::IUnknown *outer)>;
    static void setOuterComponentFactory(OuterComponentFactory factory);

    // A new Application with one reference for the caller.
    static HRESULT createInstance(CoApplication **out);
    ~CoApplication() override;

    // ---- IUnknown / IDispatch, merged with the outside component
    HRESULT QueryInterface(const zycom::IID &riid, void **ppv) override;
    HRESULT GetTypeInfoCount(std::uint32_t *count) override;
    // 0: IApplication's; the others are the outside component's, one down.
    HRESULT GetTypeInfo(std::uint32_t index, zycom::LCID lcid, zycom::ITypeInfo **info) override;
    HRESULT GetIDsOfNames(const zycom::IID &riid, zycom::OLECHAR **names, std::uint32_t count, zycom::LCID lcid,
                          zycom::DISPID *ids) override;
    HRESULT Invoke(zycom::DISPID id, const zycom::IID &riid, zycom::LCID lcid, std::uint16_t flags,
                   zycom::DISPPARAMS *params, VARIANT *result, zycom::EXCEPINFO *excep, std::uint32_t *argErr) override;

    // ---- IApplication
    HRESULT ScreenshotToClipboard(VARIANT_BOOL bFrame) override;
    HRESULT get_IsModified(VARIANT_BOOL *modified) override;
    HRESULT put_IsModified(VARIANT_BOOL modified) override;
    HRESULT get_MainWindow(IDispatch **object) override;
    HRESULT get_Frames(IDispatch **list) override;
    HRESULT get_Views(IDispatch **list) override;
    HRESULT get_Dialogs(IDispatch **list) override;
    HRESULT get_Languages(IStringPairDictionary **dictionary) override;
    // Calls `method` of `target` on the user-interface thread: at once with
    // bWait, else on a later turn of the event loop (requests run in the
    // order they were made). `params` lists the arguments in natural order.
    // S_OK even when the method itself fails; its result is dropped.
    HRESULT InvokeDispatch(IDispatch *target, BSTR method, VARIANT params, VARIANT_BOOL bWait) override;

    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    static const SchemaTable<IApplication> &schemaTable();
    static const zycom::DispatchTable<IApplication> &dispatchTable() { return schemaTable().table(); }

private:
    CoApplication() = default;
    friend class zycom::ComImpl<CoApplication, zycom::Dispatched<CoApplication, IApplication>, zycom::ISupportErrorInfo>;
    zycom::ComPtr<IDispatch> outerDispatch() const;

    zycom::ComPtr<zycom::IUnknown> m_outer; // inner unknown of the aggregated component
};

// The language suffix of a module: what follows the module's own base name in
// its resource library's base name ("ZyPlovaDEU" for "ZyPlova" gives "DEU"),
// "ENU" when there is no resource library, it is the module itself, or its
// name is not longer than the module's.
QString moduleLanguage(const QString &moduleBaseName, const QString &resourceBaseName);

// The program's main window, or null (no application object or none yet).
QWidget *mainWindow();

} // namespace Automation
