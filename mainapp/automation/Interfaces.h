/*
 * Declares the abstract interfaces through which automation clients drive the program: the
 * application, its windows, dialogs, dialog pages and controls, and string pairs. A client starts
 * at IApplication, steps to windows and lists, and from a dialog to its pages and controls.
 * Results come back through pointer arguments, while the HRESULT tells success or failure. Single
 * inheritance lets a dialog also serve as an IWindow and an IScreenshot. The concrete interfaces
 * describe themselves with `iid`, `Base` and `schemaName`, so generic code can handle them by
 * type.
 */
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

// Clients identify an interface by these values, so a changed digit makes existing clients fail to
// find it. Being inline, each constant is one object across the program, which the `iid`
// references below bind to.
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
    // The fold starts with IDispatch, so an empty `Own` list still compiles and accepts IDispatch
    // alone. Parents are not added by themselves: with IMainWindow as the only argument,
    // IID_IWindow gets S_FALSE unless IWindow is listed too.
    return (riid == zycom::IID_IDispatch || ... || (riid == Own::iid)) ? zycom::S_OK : zycom::S_FALSE;
}

// The enumerator of a list of ItemItf objects, and such a list.
template <class ItemItf> struct IEnumeratorOf : IDispatch
{
    using Item = ItemItf;
    // The order of virtual members fixes their slots in the vtable. Inserting or reordering one
    // here shifts the slots of every enumerator derived from this template, and code built against
    // the old order would call the wrong member.
    virtual HRESULT get_Current(ItemItf **item) = 0;
    virtual HRESULT MoveNext(VARIANT_BOOL *b) = 0;
    virtual HRESULT Reset() = 0;
};
// Has no `iid` of its own, as the enumerator template has none: only the concrete lists derived
// from it can be asked for by identifier. That is why they name IDispatch as `Base` and not this
// template.
template <class ItemItf, class EnumItf> struct IListOf : IDispatch
{
    virtual HRESULT GetEnumerator(EnumItf **enumerator) = 0;
    // The index is signed, as is the count, so an implementation can be handed a negative value
    // and has to check both ends of the range.
    virtual HRESULT get_item(std::int32_t index, ItemItf **item) = 0;
    virtual HRESULT get_Count(std::int32_t *count) = 0;
};

struct IScreenshot : IDispatch
{
    // Each concrete interface must repeat these three members. Without its own `iid`, a derived
    // interface would still compile but silently inherit its parent's: IMainWindow::iid would then
    // mean IWindow.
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
    // Takes no argument and has no counterpart: ReadOnly has a getter but no setter, so a client
    // cannot lift the seal through this interface.
    virtual HRESULT Seal() = 0;
};

struct IStringPairEnumerator : IEnumeratorOf<IStringPair>
{
    // `Base` is IDispatch although the C++ parent is the template, because the members inherited
    // from the template count as this interface's own.
    static constexpr const zycom::IID &iid = IID_IStringPairEnumerator;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IStringPairEnumerator";
};

// Does not use IListOf, since `item` here is looked up by a string key and answers the plain
// value, while `At` takes an index and answers the whole pair. The enumerator hands out pairs as
// well.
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
    // Returned as plain IDispatch, so a caller has to query for a specific interface or call
    // members by name. Languages, below, is already typed.
    virtual HRESULT get_Frames(IDispatch **list) = 0;
    virtual HRESULT get_Views(IDispatch **list) = 0;
    virtual HRESULT get_Dialogs(IDispatch **list) = 0;
    virtual HRESULT get_Languages(IStringPairDictionary **dictionary) = 0;
    // `params`: an array of VARIANT (VT_ARRAY | VT_VARIANT), or empty for none.
    virtual HRESULT InvokeDispatch(IDispatch *target, BSTR method, VARIANT params, VARIANT_BOOL bWait) = 0;
};

// ---- windows, dialogs and controls
inline constexpr zycom::Guid IID_IWindow = zycom::Guid::literal("{AA9E2C18-9F19-482C-95D8-2491CFB16232}");
inline constexpr zycom::Guid IID_IMainWindow = zycom::Guid::literal("{EBE7DFE1-04AC-4BE2-AC6E-9FD2589A97B7}");
inline constexpr zycom::Guid IID_IDialog = zycom::Guid::literal("{FA0B8F1C-68C8-4006-A657-D38F28CB4B1C}");
inline constexpr zycom::Guid IID_IDialogPage = zycom::Guid::literal("{BF43FE66-F3CE-4972-918F-4698235CC274}");
inline constexpr zycom::Guid IID_IDialogControls = zycom::Guid::literal("{1B019E7D-F1CF-4A1C-8174-63FB7C22E7D2}");
inline constexpr zycom::Guid IID_IDialogControl = zycom::Guid::literal("{DD20AA2F-3B64-4628-A32E-35376D6A1C34}");
inline constexpr zycom::Guid IID_IDialogList = zycom::Guid::literal("{7A84AB12-C83F-4E07-BE3A-CD736B0B30A7}");
inline constexpr zycom::Guid IID_IDialogEnumerator = zycom::Guid::literal("{2CF5EFBB-2ED8-4173-AB43-B302AB8047DE}");
inline constexpr zycom::Guid IID_IDialogPageList = zycom::Guid::literal("{F6225F22-4A87-4B3F-95B4-2D5B9B521554}");
inline constexpr zycom::Guid IID_IDialogPageEnumerator = zycom::Guid::literal("{404A8BF0-F893-4A1A-8BA2-893CB5D8D4C5}");

// The values are part of the client contract and differ from Qt's: Maximized is 1 here, but 1 is
// Qt::WindowMinimized. Convert by case, not by cast. The fixed 32-bit type can also hold numbers
// outside the three named ones.
enum WindowState : std::int32_t { Normal = 0, Maximized = 1, Minimized = -1 };
// Not Qt's numbering either: cast straight to Qt::MouseButton, Middle (1) would become the left
// button and Left (0) no button.
enum MouseButton : std::int32_t { Left = 0, Middle = 1, Right = 2 };
using OLE_HANDLE = std::uint64_t; // the wrapper's stable window id

struct IWindow : IScreenshot
{
    static constexpr const zycom::IID &iid = IID_IWindow;
    using Base = IScreenshot;
    static constexpr const char *schemaName = "IWindow";
    // The handle is 64 bits wide, unlike the 32-bit OLE_HANDLE of the Windows headers, so keeping
    // it in a 32-bit variable can cut it off.
    virtual HRESULT get_Handle(OLE_HANDLE *handle) = 0;
    virtual HRESULT get_X(std::int32_t *x) = 0;
    virtual HRESULT put_X(std::int32_t x) = 0;
    virtual HRESULT get_Y(std::int32_t *y) = 0;
    virtual HRESULT put_Y(std::int32_t y) = 0;
    virtual HRESULT get_Width(std::int32_t *w) = 0;
    virtual HRESULT put_Width(std::int32_t w) = 0;
    virtual HRESULT get_Height(std::int32_t *h) = 0;
    virtual HRESULT put_Height(std::int32_t h) = 0;
    // The client-area members have getters only; a client changes the geometry through X, Y, Width
    // and Height above.
    virtual HRESULT get_ClientX(std::int32_t *x) = 0;
    virtual HRESULT get_ClientY(std::int32_t *y) = 0;
    virtual HRESULT get_ClientWidth(std::int32_t *w) = 0;
    virtual HRESULT get_ClientHeight(std::int32_t *h) = 0;
    virtual HRESULT get_WindowState(WindowState *state) = 0;
    virtual HRESULT put_WindowState(WindowState state) = 0;
    virtual HRESULT Activate(VARIANT_BOOL bToFront) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT ExecuteMouseClick(std::int32_t x, std::int32_t y, MouseButton button) = 0;
};

struct IMainWindow : IWindow
{
    static constexpr const zycom::IID &iid = IID_IMainWindow;
    using Base = IWindow;
    static constexpr const char *schemaName = "IMainWindow";
    virtual HRESULT get_Visible(VARIANT_BOOL *visible) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
    virtual HRESULT get_Frames(IDispatch **list) = 0;
    virtual HRESULT ExecuteMenuCommand(BSTR menupath, VARIANT_BOOL bWait) = 0;
    // Answers an object, not a picture: the caller then calls ScreenshotToClipboard on it.
    virtual HRESULT ScreenshotMenu(BSTR menupath, IScreenshot **screenshooter) = 0;
};

// Offers one control as a check state, a text and a number. The interface does not tell which of
// them suits a given control, so the HRESULT is the means to refuse one.
struct IDialogControl : IDispatch
{
    static constexpr const zycom::IID &iid = IID_IDialogControl;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IDialogControl";
    virtual HRESULT get_Check(VARIANT_BOOL *value) = 0;
    virtual HRESULT put_Check(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Text(BSTR *value) = 0;
    virtual HRESULT put_Text(BSTR value) = 0;
    virtual HRESULT get_Number(std::int32_t *value) = 0;
    virtual HRESULT put_Number(std::int32_t value) = 0;
};

struct IDialogControls : IDispatch
{
    static constexpr const zycom::IID &iid = IID_IDialogControls;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IDialogControls";
    virtual HRESULT get_item(BSTR id, IDialogControl **object) = 0;
};

// Needed because pages and dialogs refer to each other: IDialogPage answers its IDialog, and
// IDialog, defined further down, hands out pages.
struct IDialog;
struct IDialogPage : IScreenshot
{
    static constexpr const zycom::IID &iid = IID_IDialogPage;
    using Base = IScreenshot;
    static constexpr const char *schemaName = "IDialogPage";
    // A page is no IWindow, so it has no position, size or Close of its own; the dialog reached
    // here has them.
    virtual HRESULT get_Dialog(IDialog **object) = 0;
    virtual HRESULT get_ContextToken(std::int32_t *token) = 0;
    virtual HRESULT get_ContextKey(BSTR *key) = 0;
    virtual HRESULT ExecuteButton(BSTR ctrl) = 0;
    virtual HRESULT get_DialogControls(IDialogControls **object) = 0;
};

struct IDialogPageEnumerator : IEnumeratorOf<IDialogPage>
{
    static constexpr const zycom::IID &iid = IID_IDialogPageEnumerator;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IDialogPageEnumerator";
};

struct IDialogPageList : IListOf<IDialogPage, IDialogPageEnumerator>
{
    static constexpr const zycom::IID &iid = IID_IDialogPageList;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IDialogPageList";
};

struct IDialog : IWindow
{
    static constexpr const zycom::IID &iid = IID_IDialog;
    using Base = IWindow;
    static constexpr const char *schemaName = "IDialog";
    virtual HRESULT get_ObjectPath(BSTR *path) = 0;
    // ContextToken, ContextKey, ExecuteButton and DialogControls repeat the signatures in
    // IDialogPage without a common base, so a change to one has to be made in both.
    virtual HRESULT get_ContextToken(std::int32_t *token) = 0;
    virtual HRESULT get_ContextKey(BSTR *key) = 0;
    // The active page can be read and set by index or by object; both pairs address the same
    // notion and have to agree.
    virtual HRESULT get_ActiveDialogPageIndex(std::int32_t *index) = 0;
    virtual HRESULT put_ActiveDialogPageIndex(std::int32_t index) = 0;
    virtual HRESULT get_ActiveDialogPage(IDialogPage **page) = 0;
    virtual HRESULT put_ActiveDialogPage(IDialogPage *page) = 0;
    virtual HRESULT get_DialogPages(IDialogPageList **list) = 0;
    virtual HRESULT ExecuteButton(BSTR ctrl) = 0;
    virtual HRESULT get_DialogControls(IDialogControls **object) = 0;
};

struct IDialogEnumerator : IEnumeratorOf<IDialog>
{
    static constexpr const zycom::IID &iid = IID_IDialogEnumerator;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IDialogEnumerator";
};

struct IDialogList : IListOf<IDialog, IDialogEnumerator>
{
    static constexpr const zycom::IID &iid = IID_IDialogList;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IDialogList";
};

} // namespace Automation
