#pragma once
// The base of every dialog of the framework, the program and the plug-ins.
//
// A dialog is built on a template: (class name, 0) names the Qt Designer form
// "<NAME>.ui" (NAME in upper case) among the dialogs of the given module's
// resources (FormLoader); its controls are named by their control ids. The
// last constructor value is the size of the dialog in per cent of the form's
// geometry: 100 shows the form as drawn (every caller passes 100); a larger
// value scales positions and sizes for large displays.
//
// Life: a DlgBase is reference counted through its Observer part. A modal run
// (DoModal) belongs to whoever holds the reference; showWindow shows it
// modeless and keeps a reference in DlgBase::instances until the dialog
// closes, so openers keep none. The dialog's window content is made when it
// is first shown (OnInitDialog); isWindowCreated tells whether that
// happened.
//
// Buttons: IDOK (control 1) runs OnOK: setValues, then the dialog closes
// with 1. IDCANCEL (2) and Escape run OnCancel. Set (IdSet) and Apply
// (IdApply) run OnSet: onSet, and setValues only when onSet answered false.
// Get (IdGet) runs OnGet: onGet, and getValues when it answered false. The
// base setValues takes the controls into the members (UpdateData(true)), the
// base getValues shows the members (UpdateData(false)).
//
// Notices: the model may notify a dialog on any thread. DlgBase's
// changedNotify hands a notice from another thread to the user-interface
// thread and delivers it there again; a dialog that overrides changedNotify
// passes every notice it does not handle to DlgBase::changedNotify.
//
// While a DlgBaseBlock lives, dialogs are not shown: DoModal answers IDCANCEL
// and showWindow false, both without showing anything.
#include <zylib/model/ClassDecl.h>
#include <zylib/model/Object.h>
#include <zylib/model/Observer.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/DataExchange.h>

#include <QDialog>

#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Module;
class Object;

// A dialog template: the form name and a number (0 for named templates).
struct DlgTemplate
{
    String name;
    int number = 0;
};

class DlgBase : public QDialog, public Observer
{
    Q_OBJECT
    ZYLIB_CLASS(DlgBase)
public:
    enum : int { SW_HIDE = 0, SW_SHOW = 5 };
    // Control ids of the framework's common buttons.
    enum : int { IdSet = 12330, IdApply = 12321, IdGet = 12331 };

    DlgBase(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgBase() override;

    // The template, and why its form could not be loaded (empty when it was).
    const DlgTemplate &getTemplate() const { return m_template; }
    const Module *getModule() const { return m_module; }
    const QString &formError() const { return m_formError; }

    // Modal run: 1 (IDOK) when confirmed, 2 (IDCANCEL) otherwise.
    virtual int DoModal();
    // SW_SHOW: shows the dialog modeless (the framework keeps it alive until
    // it closes); SW_HIDE hides it. False while dialogs are blocked.
    bool showWindow(int cmd = SW_SHOW);
    // Open modeless dialogs, oldest first.
    static std::vector<DlgBase *> instances();
    // Closes every open modeless dialog (newest first), before the workspace
    // they work on goes.
    static void removeDialogs();

    // Closes the dialog from code (a modal run answers 1 for ok, else 2).
    void closeDialog(bool ok = false);

    // Makes the dialog large enough for its property sheets: a sheet whose
    // tab rows and largest page need more than the area the form gave it
    // grows, with the area's placeholder; the controls beside and below it
    // move along and the dialog grows by as much. Texts set after loading
    // that are cut grow where their row leaves room. Runs when a sheet's
    // window is shown; only ever grows.
    void fitToContents();

    bool isWindowCreated() const { return m_initDone; }
    // Runs OnInitDialog once, before the dialog is first shown.
    void ensureWindowCreated();

    // The control with id `id`, or null.
    QWidget *control(int id) const { return findControl(const_cast<DlgBase *>(this), id); }
    template <typename T>
    T *item(int id) const { return qobject_cast<T *>(control(id)); }

    // Moves values between the controls and the members; false when a save
    // met a bad text (the user has been told).
    bool UpdateData(bool save = true);

    // The dialog's model object (counted).
    virtual void setObject(Object *object);
    Object *getObject() const { return m_object.get(); }

    virtual void setTitle(const String &title) { setWindowTitle(title); }

    // The dialog's cursor shape, shown over the whole program while set
    // (setWaitCursor: the system's wait shape); none by default.
    void setCursorShape(const std::optional<CursorShape> &shape);
    const std::optional<CursorShape> &getCursorShape() const { return m_cursorShape; }
    void setWaitCursor(bool on);
    bool hasWaitCursor() const { return m_cursorShape && m_cursorShape->getId() == CursorShape::IdWait; }

    // The buttons' actions (callable from code).
    void OnSet();
    void OnGet();

    int changedNotify(Observer *changed, Observer *source) override;

protected:
    // Overridables; a dialog's OnInitDialog runs the base's first. Answer as
    // the platform: true when the focus was not set by the dialog.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Enter was pressed; true when handled (then the default button is not
    // pressed).
    virtual bool enterHotKey() { return false; }
    virtual bool onSet() { return false; }
    virtual bool onGet() { return false; }
    virtual void setValues() { UpdateData(true); }
    virtual void getValues() { UpdateData(false); }
    virtual void DoDataExchange(DataExchange &dx) { (void)dx; }
    // A save met a bad text since OnOK began (set by UpdateData; dialogs
    // that exchange through their pages mark it themselves).
    void markExchangeFailed() { m_exchangeFailed = true; }

    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void wireButtons();
    void dropInstance();

    DlgTemplate m_template;
    const Module *m_module;
    QString m_formError;
    SmartPtr<Object> m_object;
    bool m_initDone = false;
    bool m_modal = false;
    std::optional<CursorShape> m_cursorShape;
    bool m_exchangeFailed = false;
    bool m_fitting = false;
};

// Opens a plug-in's or the program's modeless dialog the way openers do: the
// framework main window as parent, the template named after the class in
// `module`, no reference kept by the opener; nothing while dialogs are
// blocked. Answers the shown dialog or null.
template <typename Dlg, typename... Args>
Dlg *openModelessDialog(const Module *module, Args &&...args);

// The framework main window (null before there is one).
QWidget *frameworkMainWindow();

} // namespace Zyv4m8p0i23502t0

#include <zylib/ui/DlgBaseBlock.h>

template <typename Dlg, typename... Args>
Dlg *Zyv4m8p0i23502t0::openModelessDialog(const Module *module, Args &&...args)
{
    if (DlgBaseBlock::isBlocked())
        return nullptr;
    auto *dlg = new Dlg(frameworkMainWindow(), DlgTemplate{Dlg::Class()->getName(), 0}, module, 100,
                        std::forward<Args>(args)...);
    SmartPtr<Dlg> keep(dlg);
    return dlg->showWindow(DlgBase::SW_SHOW) ? dlg : nullptr;
}
