#pragma once
// Dialogs, their pages and controls for automation clients. Only dialogs
// built on DlgBase and pages built on PropBase take part.
//
// Controls and buttons are named by a symbol of the dialog's module header
// (METADATA resource.h, then global.h) or by the text the user sees on them:
// the live widgets of the dialog are walked breadth first (the dialog's
// title, button and label texts, group box titles), texts compared with "&"
// and "." removed, trimmed, case ignored; from the matched widget on (a
// label's buddy first, then the widget itself and its following siblings)
// the first that has a control id is taken. Texts set at run time count; no
// window is made for a lookup.

#include "CoEnumerator.h"
#include "WindowWrappers.h"

#include <zylib/ui/DlgBase.h>

class QTabWidget;

namespace Zyv4m8p0i23502t0 {
class PropertySheet;
class PropBase;
} // namespace Zyv4m8p0i23502t0

namespace Automation {

// The control id of a widget (its object name as a number; 0 for none).
int controlIdOf(const QWidget *w);
// The id a name resolves to on a dialog or page window, or -1.
int resolveDialogControlId(QWidget *window, const QString &name);
// A dialog's or page's numbered template (1 .. 0xFFFF), else 0.
std::int32_t dialogContextToken(QWidget *window);
// A dialog's or page's named template, else its title; empty for none.
QString dialogContextKey(QWidget *window);
// The property sheet inside a dialog (breadth first), or null.
Zy::PropertySheet *findPropertySheet(QWidget *dialog);
// The property sheet a page window lies in, or null.
Zy::PropertySheet *pageSheet(QWidget *page);
// Presses the button `id` below `window` as a user would: E_FAIL when there
// is no such control, it is no button, or it is disabled or hidden.
HRESULT pressButton(QWidget *window, int id);
// The open DlgBase windows but the main window: the active one first, then
// the newest first.
std::vector<Zy::DlgBase *> openDialogs();

class CoDialogControl final
    : public zycom::ComImpl<CoDialogControl, zycom::Dispatched<CoDialogControl, IDialogControl>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoDialogControl, QWidget>
{
public:
    // The wrapper of control `id` of `dialog`, bound to it; E_INVALIDARG
    // for a null out or window or id -1, E_FAIL when the control is missing.
    static HRESULT getControl(IDialogControl **out, QWidget *dialog, int id);

    HRESULT get_Check(VARIANT_BOOL *value) override;
    HRESULT put_Check(VARIANT_BOOL value) override;
    HRESULT get_Text(BSTR *value) override;
    HRESULT put_Text(BSTR value) override;
    HRESULT get_Number(std::int32_t *value) override;
    HRESULT put_Number(std::int32_t value) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    static const SchemaTable<IDialogControl> &schemaTable();
    static const zycom::DispatchTable<IDialogControl> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoDialogControl, zycom::Dispatched<CoDialogControl, IDialogControl>, zycom::ISupportErrorInfo>;
    CoDialogControl() = default;
    HRESULT bind(QWidget *dialog, int id);
    QWidget *control();
    QPointer<QWidget> m_dialog;
    std::int32_t m_id = -1;
};

class CoDialogControls final
    : public zycom::ComImpl<CoDialogControls, zycom::Dispatched<CoDialogControls, IDialogControls>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoDialogControls, QWidget>
{
public:
    HRESULT get_item(BSTR id, IDialogControl **object) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;
    static const SchemaTable<IDialogControls> &schemaTable();
    static const zycom::DispatchTable<IDialogControls> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoDialogControls, zycom::Dispatched<CoDialogControls, IDialogControls>, zycom::ISupportErrorInfo>;
    CoDialogControls() = default;
};

class CoDialogPage;
using DialogPageItf = CoScreenshotImpl<CoDialogPage, IDialogPage>;

class CoDialogPage final
    : public zycom::ComImpl<CoDialogPage, zycom::Dispatched<CoDialogPage, DialogPageItf>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoDialogPage, QWidget>
{
public:
    // The page is shown first; bFrame: the whole sheet, else the page.
    HRESULT ScreenshotToClipboard(VARIANT_BOOL bFrame) override;
    HRESULT get_Dialog(IDialog **object) override;
    HRESULT get_ContextToken(std::int32_t *token) override;
    HRESULT get_ContextKey(BSTR *key) override;
    HRESULT ExecuteButton(BSTR ctrl) override;
    HRESULT get_DialogControls(IDialogControls **object) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;
    static const SchemaTable<DialogPageItf> &schemaTable();
    static const zycom::DispatchTable<DialogPageItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoDialogPage, zycom::Dispatched<CoDialogPage, DialogPageItf>, zycom::ISupportErrorInfo>;
    CoDialogPage() = default;
};

class CoDialogPageList;
using CoDialogPageEnumerator = CoEnumerator<IDialogPageEnumerator, CoDialogPageList>;

// Bound to the sheet's tab widget; an unbound list has no pages.
class CoDialogPageList final
    : public zycom::ComImpl<CoDialogPageList, zycom::Dispatched<CoDialogPageList, IDialogPageList>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoDialogPageList, QTabWidget>
{
public:
    HRESULT GetEnumerator(IDialogPageEnumerator **enumerator) override;
    // A page not made yet is made by showing it; the page shown before is
    // shown again.
    HRESULT get_item(std::int32_t index, IDialogPage **item) override;
    HRESULT get_Count(std::int32_t *count) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;
    static const SchemaTable<IDialogPageList> &schemaTable();
    static const zycom::DispatchTable<IDialogPageList> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoDialogPageList, zycom::Dispatched<CoDialogPageList, IDialogPageList>, zycom::ISupportErrorInfo>;
    CoDialogPageList() = default;
    Zy::PropertySheet *sheet();
};

class CoDialog;
using DialogItf = CoWindowImpl<CoDialog, CoScreenshotImpl<CoDialog, IDialog>>;

class CoDialog final
    : public zycom::ComImpl<CoDialog, zycom::Dispatched<CoDialog, DialogItf>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoDialog, Zy::DlgBase>
{
public:
    HRESULT get_ObjectPath(BSTR *path) override;
    HRESULT get_ContextToken(std::int32_t *token) override;
    HRESULT get_ContextKey(BSTR *key) override;
    HRESULT get_ActiveDialogPageIndex(std::int32_t *index) override;
    HRESULT put_ActiveDialogPageIndex(std::int32_t index) override;
    HRESULT get_ActiveDialogPage(IDialogPage **page) override;
    HRESULT put_ActiveDialogPage(IDialogPage *page) override;
    HRESULT get_DialogPages(IDialogPageList **list) override;
    // A disabled or hidden button is refused (E_FAIL), as a user cannot
    // press it.
    HRESULT ExecuteButton(BSTR ctrl) override;
    HRESULT get_DialogControls(IDialogControls **object) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;
    static const SchemaTable<DialogItf> &schemaTable();
    static const zycom::DispatchTable<DialogItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoDialog, zycom::Dispatched<CoDialog, DialogItf>, zycom::ISupportErrorInfo>;
    CoDialog() = default;
    Zy::PropertySheet *sheet();
};

class CoDialogList;
using CoDialogEnumerator = CoEnumerator<IDialogEnumerator, CoDialogList>;

class CoDialogList final
    : public zycom::ComImpl<CoDialogList, zycom::Dispatched<CoDialogList, IDialogList>, zycom::ISupportErrorInfo>
{
public:
    HRESULT GetEnumerator(IDialogEnumerator **enumerator) override;
    HRESULT get_item(std::int32_t index, IDialog **item) override;
    HRESULT get_Count(std::int32_t *count) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;
    static const SchemaTable<IDialogList> &schemaTable();
    static const zycom::DispatchTable<IDialogList> &dispatchTable() { return schemaTable().table(); }
};

} // namespace Automation
