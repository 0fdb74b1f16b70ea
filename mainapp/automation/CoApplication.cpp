/*
 * Implements the root automation object, which joins its own schema-table members with those of an
 * optional aggregated component. A client's name lookup tries the own table first and then the
 * component, and the returned id alone tells Invoke which of the two to call. Calls about
 * documents and windows start from the current main window, looked up afresh each time, so they
 * also work, with weaker answers, before a window or document exists. Creation and destruction are
 * reported to CAppModule. The outside component's factory has to be set before createInstance
 * runs, because objects made earlier do not pick it up.
 */
#include "CoApplication.h"

#include "AppModule.h"
#include "DialogWrappers.h"
#include "ViewWrappers.h"

#include <frame/MainFrm.h>

#include <zybase/Module.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <zycom/SafeArray.h>

#include <QMetaObject>
#include <QPointer>
#include <zybase/QueuedCall.h>

using namespace zycom;

namespace Automation {

namespace {

constexpr LCID kSystemDefaultLocale = 0x0800;
// Marks ids that belong to the outside component: its id 5 is handed to clients as 0x80000005 and
// turned back into 5 in Invoke.
constexpr DISPID kOuterBit = DISPID(0x80000000u);

CoApplication::OuterComponentFactory &outerFactory()
{
    // A function-local static is built on first use, so the factory can be set even while other
    // static objects are still being initialised.
    static CoApplication::OuterComponentFactory f;
    return f;
}

// The workspace the main frame acts on, or null.
Zy::SmartPtr<Zy::ModelContext> activeDocument()
{
    // The cast gives null both when there is no main window and when it is of another type, so
    // callers must handle a null document.
    if (auto *frame = dynamic_cast<CMainFrame *>(mainWindow()))
        return frame->GetActiveDocument();
    return nullptr;
}

} // namespace

QWidget *mainWindow()
{
    auto *app = dynamic_cast<Zy::AppObject *>(Zy::Models::instance()->getAppInterface());
    return app ? app->getMainWnd() : nullptr;
}

QString moduleLanguage(const QString &moduleBaseName, const QString &resourceBaseName)
{
    // A resource library whose name is not longer than the module's carries
    // no suffix (reading past its end would be out of range).
    if (resourceBaseName.isEmpty() || resourceBaseName == moduleBaseName || resourceBaseName.size() <= moduleBaseName.size())
        return QStringLiteral("ENU");
    // Only the lengths are compared above, not the prefix, so the caller must pass a resource name
    // that really starts with the module's name.
    return resourceBaseName.mid(moduleBaseName.size());
}

void CoApplication::setOuterComponentFactory(OuterComponentFactory factory) { outerFactory() = std::move(factory); }

HRESULT CoApplication::createInstance(CoApplication **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The ComPtr owns the first reference while the factory runs, so a component that briefly
    // references and releases its outer object cannot destroy it half built.
    auto app = ComPtr<CoApplication>::adopt(create());
    if (!app)
        return E_OUTOFMEMORY;
    // Without the outside component Application still serves its own members.
    if (const auto &factory = outerFactory())
        app->m_outer = factory(static_cast<IApplication *>(app.get()));
    // Pairs with applicationDestroyed in the destructor; the out-of-memory return above comes
    // before it, when no object exists to balance it.
    CAppModule::the().applicationCreated();
    *out = app.detach();
    return S_OK;
}

CoApplication::~CoApplication()
{
    // Released explicitly because members are otherwise destroyed after this body, which would let
    // the component outlive the applicationDestroyed notice.
    m_outer.reset();
    CAppModule::the().applicationDestroyed();
}

ComPtr<IDispatch> CoApplication::outerDispatch() const
{
    // Fetched for each call and not kept: under COM's aggregation rules this pointer counts its
    // references on the Application itself, so storing it would keep the object alive forever.
    ComPtr<IDispatch> d;
    if (m_outer)
        m_outer->QueryInterface(IID_IDispatch, d.putVoid());
    return d;
}

HRESULT CoApplication::QueryInterface(const IID &riid, void **ppv)
{
    // The listed interfaces are asked of the component's inner unknown. Asking an ordinary
    // interface of the component would lead back here, since those delegate to the outer object.
    const auto &forwarded = typeLibrary().forwardedIids;
    if (std::find(forwarded.begin(), forwarded.end(), riid) != forwarded.end()) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return m_outer ? m_outer->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    return ComImpl::QueryInterface(riid, ppv);
}

HRESULT CoApplication::GetTypeInfoCount(std::uint32_t *count)
{
    if (!count)
        return E_POINTER;
    std::uint32_t outer = 0;
    // A failed call may have left a value in the variable, so it is zeroed and only the own type
    // info is counted.
    if (ComPtr<IDispatch> d = outerDispatch(); d && FAILED(d->GetTypeInfoCount(&outer)))
        outer = 0;
    *count = 1 + outer;
    return S_OK;
}

HRESULT CoApplication::GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo **info)
{
    if (index == 0)
        return Dispatched::GetTypeInfo(0, lcid, info);
    if (!info)
        return E_POINTER;
    *info = nullptr;
    ComPtr<IDispatch> d = outerDispatch();
    return d ? d->GetTypeInfo(index - 1, lcid, info) : E_FAIL;
}

HRESULT CoApplication::GetIDsOfNames(const IID &riid, OLECHAR **names, std::uint32_t count, LCID lcid, DISPID *ids)
{
    const HRESULT own = Dispatched::GetIDsOfNames(riid, names, count, lcid, ids);
    // Success and every error other than an unknown name are final; the component is consulted
    // only for names still missing.
    if (own != DISP_E_UNKNOWNNAME)
        return own;
    ComPtr<IDispatch> d = outerDispatch();
    if (!d)
        return DISP_E_UNKNOWNNAME;
    HRESULT answer = S_OK;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Ids the own table resolved are kept, so an own member hides a component member of the
        // same name. This relies on the first lookup marking each unresolved name with
        // DISPID_UNKNOWN.
        if (ids[i] != DISPID_UNKNOWN)
            continue;
        DISPID id = DISPID_UNKNOWN;
        // Names are asked one at a time so that one failure does not stop the rest; the last
        // failure becomes the answer.
        const HRESULT h = d->GetIDsOfNames(riid, &names[i], 1, lcid, &id);
        if (FAILED(h))
            answer = h;
        else
            ids[i] = id | kOuterBit;
    }
    return answer;
}

HRESULT CoApplication::Invoke(DISPID id, const IID &riid, LCID lcid, std::uint16_t flags, DISPPARAMS *params,
                              VARIANT *result, EXCEPINFO *excep, std::uint32_t *argErr)
{
    // Every negative id has this bit, DISPID_UNKNOWN included, so without a component such ids
    // answer DISP_E_MEMBERNOTFOUND and never reach the own table.
    if (id & kOuterBit) {
        ComPtr<IDispatch> d = outerDispatch();
        if (!d)
            return DISP_E_MEMBERNOTFOUND;
        return d->Invoke(id & ~kOuterBit, riid, lcid, flags, params, result, excep, argErr);
    }
    return Dispatched::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
}

// The flag is ignored: both values give the same picture.
HRESULT CoApplication::ScreenshotToClipboard(VARIANT_BOOL)
{
    // Only the program's own windows: a client gets no picture of what other
    // programs show.
    return screenshotDesktopToClipboard();
}

HRESULT CoApplication::get_IsModified(VARIANT_BOOL *modified)
{
    if (!modified)
        return E_INVALIDARG;
    Zy::SmartPtr<Zy::ModelContext> doc = activeDocument();
    *modified = answerBool(doc && doc->isModified());
    return S_OK;
}

HRESULT CoApplication::put_IsModified(VARIANT_BOOL modified)
{
    Zy::SmartPtr<Zy::ModelContext> doc = activeDocument();
    // With no document, clearing the flag already holds and succeeds, while setting it has nothing
    // to act on and fails.
    if (!doc)
        return modified ? E_FAIL : S_OK;
    doc->setModified(modified != 0);
    return S_OK;
}

// Without a main window yet the wrapper is unbound: its members answer E_FAIL.
HRESULT CoApplication::get_MainWindow(IDispatch **object) { return CoMainWindow::getObject(mainWindow(), object); }

// Every frame and every view of the program (unrestricted lists).
HRESULT CoApplication::get_Frames(IDispatch **list)
{
    if (!list)
        return E_INVALIDARG;
    // A typed local is needed because make fills an IFrameList pointer, while the caller's slot
    // holds an IDispatch pointer.
    IFrameList *made = nullptr;
    const HRESULT h = CoFrameList::make(nullptr, false, &made);
    *list = made;
    return h;
}

HRESULT CoApplication::get_Views(IDispatch **list)
{
    if (!list)
        return E_INVALIDARG;
    IViewList *made = nullptr;
    const HRESULT h = CoViewList::make(nullptr, false, &made);
    *list = made;
    return h;
}

HRESULT CoApplication::get_Dialogs(IDispatch **list)
{
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    IDialogList *made = CoDialogList::create();
    if (!made)
        return E_OUTOFMEMORY;
    *list = made;
    return S_OK;
}

HRESULT CoApplication::get_Languages(IStringPairDictionary **dictionary)
{
    if (!dictionary)
        return E_INVALIDARG;
    *dictionary = nullptr;
    CoStringPairDictionary::Pairs pairs;
    for (Zy::Module *m = Zy::Module::head(); m; m = m->next()) {
        // Our modules carry their translations inside; none has a separate
        // resource library, so each answers the default language.
        const QString key = m->getName();
        pairs.emplace(key.toStdU16String(), moduleLanguage(key, QString()).toStdU16String()); // first of equal keys wins
    }
    auto dict = ComPtr<CoStringPairDictionary>::adopt(CoStringPairDictionary::create());
    if (!dict)
        return E_OUTOFMEMORY;
    dict->setPairs(pairs);
    *dictionary = dict.detach();
    return S_OK;
}

HRESULT CoApplication::InvokeDispatch(IDispatch *target, BSTR method, VARIANT params, VARIANT_BOOL bWait)
{
    if (!target)
        return E_INVALIDARG;
    // The copy gives GetIDsOfNames the writable buffer its signature asks for, and a null method
    // becomes an empty name.
    std::u16string name(method ? method : u"", SysStringLen(method));
    OLECHAR *names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    // Resolved before anything is queued, so an unknown name is reported to the caller even
    // without bWait.
    if (const HRESULT h = target->GetIDsOfNames(IID_NULL, names, 1, kSystemDefaultLocale, &id); FAILED(h))
        return h;

    // A private copy of the arguments, lower bound first = first parameter.
    std::vector<Variant> args;
    if (params.vt == (VT_ARRAY | VT_VARIANT) && params.parray) {
        // Bounds come from the array, so any lower bound works: 1 to 3 gives three arguments, and
        // an empty array, whose upper bound is one below the lower, gives none.
        std::int32_t lower = 0, upper = -1;
        if (SafeArrayGetDim(params.parray) != 1 || FAILED(SafeArrayGetLBound(params.parray, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(params.parray, 1, &upper)))
            return E_INVALIDARG;
        for (std::int32_t i = lower; i <= upper; ++i) {
            Variant v;
            if (FAILED(SafeArrayGetElement(params.parray, &i, v.put())))
                return E_INVALIDARG;
            args.push_back(std::move(v));
        }
    } else if (params.vt != VT_EMPTY && params.vt != VT_NULL && params.vt != VT_ERROR) {
        // Empty, null and error variants mean no arguments; anything else that is not a plain
        // array of variants is refused, a single bare value included.
        return E_INVALIDARG;
    }

    // Needed as the receiver of the queued call, but checked for bWait too, so both forms fail
    // without a main window.
    QWidget *owner = mainWindow();
    if (!owner)
        return E_FAIL;
    // The closure holds its own reference to the target and owns the arguments, so a queued call
    // stays valid after the caller has released both.
    auto call = [target = ComPtr<IDispatch>(target), id, args = std::move(args)] {
        Variant result; // the method's answer is dropped (and freed)
        dispatchCallId(target.get(), id, DISPATCH_METHOD, args, &result);
    };
    if (bWait) {
        // Runs directly on the calling thread, ahead of calls still waiting in the queue.
        call();
        return S_OK;
    }
    // Posted events run in the order they were posted.
    return Zy::invokeQueued(owner, std::move(call)) ? S_OK : E_FAIL;
}

HRESULT CoApplication::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IApplication, IScreenshot>(riid);
}

const SchemaTable<IApplication> &CoApplication::schemaTable()
{
    static const SchemaTable<IApplication> t = SchemaTable<IApplication>()
                                                   .method("ScreenshotToClipboard", &IScreenshot::ScreenshotToClipboard)
                                                   .get("IsModified", &IApplication::get_IsModified)
                                                   .put("IsModified", &IApplication::put_IsModified)
                                                   .get("MainWindow", &IApplication::get_MainWindow)
                                                   .get("Frames", &IApplication::get_Frames)
                                                   .get("Views", &IApplication::get_Views)
                                                   .get("Dialogs", &IApplication::get_Dialogs)
                                                   .get("Languages", &IApplication::get_Languages)
                                                   .method("InvokeDispatch", &IApplication::InvokeDispatch);
    return t;
}

} // namespace Automation
