#pragma once
// The base of every property page, and the property sheet that shows pages
// as tabs.
//
// A page is a model-side object that lives as long as its owner; its window
// comes and goes with the sheet. The window is made from the page's form
// (FormLoader: "<NAME>.ui" in the module's dialogs) when the page is first
// shown, and OnInitDialog fills it from the members; members survive the
// window. Each page has its own display-length converter (usage 1) and an
// optional model object. A page that has no window takes no part in data
// exchange (UpdateData answers true and changes nothing).
#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/model/Object.h>
#include <zylib/model/Observer.h>
#include <zylib/ui/DlgBase.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

#include <QTabWidget>

namespace Zyv4m8p0i23502t0 {

class PropertySheet;

class PropBase : public Observer
{
    ZYLIB_CLASS(PropBase)
public:
    PropBase(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module);
    ~PropBase() override;

    const DlgTemplate &getTemplate() const { return m_template; }
    const Module *getModule() const { return m_module; }
    PropertySheet *getSheet() const { return m_sheet; }
    void setSheet(PropertySheet *sheet) { m_sheet = sheet; }
    // The tab text: the form's title.
    const String &getCaption() const { return m_caption; }
    const QString &formError() const { return m_formError; }

    // The page window (null while there is none).
    QWidget *window() const { return m_window; }
    bool hasWindow() const { return m_window != nullptr; }
    // The live page whose window is `w`, or null (automation finds pages by
    // their windows).
    static PropBase *ofWindow(const QWidget *w);
    // Makes the window inside `container` (once; true when it exists).
    bool createWindow(QWidget *container);
    void destroyWindow();

    QWidget *control(int id) const { return findControl(m_window, id); }
    template <typename T>
    T *item(int id) const { return qobject_cast<T *>(control(id)); }

    // Data exchange with the window; false when a save met a bad text.
    bool UpdateData(bool save = true);

    virtual void setObject(Object *object) { m_object = object; }
    Object *getObject() const { return m_object.get(); }

    LengthConverterOnUsage &getLengthConverter() { return m_converter; }
    const LengthConverterOnUsage &getLengthConverter() const { return m_converter; }

protected:
    // The window was made: connect its controls, fill them. The base does
    // nothing; overrides run it first.
    virtual bool OnInitDialog() { return true; }
    virtual void DoDataExchange(DataExchange &dx) { (void)dx; }
    // The window became visible.
    virtual void onShow() {}
    // The window is about to go (values stay in the members).
    virtual void onDestroyWindow() {}

    // Connects a control's signal to a handler for the window's life.
    template <typename W, typename Signal, typename F>
    void on(int id, Signal signal, F handler)
    {
        if (W *w = item<W>(id))
            QObject::connect(w, signal, m_window, handler);
    }

private:
    class ShowWatcher;
    PropertySheet *m_sheet;
    DlgTemplate m_template;
    const Module *m_module;
    String m_caption;
    QString m_formError;
    QPointer<QWidget> m_window;
    SmartPtr<Object> m_object;
    LengthConverterOnUsage m_converter{LengthConverterOnUsage::Display};
};

// Pages as tabs of a QTabWidget whose tabs wrap into rows (SheetTabBar).
// Pages are added and removed while the sheet has no window or has one; the
// window (Create) makes the start page's window at once and every other
// page's when its tab is first chosen. Each tab asks at least its page's
// size, so the sheet's minimum size holds every page.
class PropertySheet
{
public:
    PropertySheet(const String &caption, QWidget *parent, int startPage = 0);
    virtual ~PropertySheet();
    PropertySheet(const PropertySheet &) = delete;
    PropertySheet &operator=(const PropertySheet &) = delete;

    const String &getCaption() const { return m_caption; }
    void AddPage(PropBase *page);
    void RemovePage(PropBase *page);
    int GetPageCount() const { return int(m_pages.size()); }
    PropBase *GetPage(int index) const;
    const std::vector<PropBase *> &pages() const { return m_pages; }
    int GetActiveIndex() const;
    bool SetActivePage(int index);

    // Makes the sheet's window as a child of `parent`; false when it exists.
    bool Create(QWidget *parent);
    void DestroyWindow();
    bool isCreated() const { return m_tabs != nullptr; }
    QTabWidget *tabWidget() const { return m_tabs; }
    // The live sheet whose window is `w`, or null.
    static PropertySheet *ofWindow(const QWidget *w);

protected:
    // The window was made (the pages' tabs exist).
    virtual void OnInitDialog() {}

private:
    void addTab(PropBase *page);
    void showPage(int index);

    String m_caption;
    QPointer<QWidget> m_parent;
    int m_startPage;
    std::vector<PropBase *> m_pages;
    QPointer<QTabWidget> m_tabs;
};

} // namespace Zyv4m8p0i23502t0
