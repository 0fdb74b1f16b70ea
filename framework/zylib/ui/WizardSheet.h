#pragma once
// A wizard: pages (PropBase) shown one at a time in a stack inside a dialog,
// with Back, Next and Cancel. The pages steer the way themselves: Next asks
// the page (OnWizardNext: -1 stays, 0 goes to the next page in index order,
// any other index goes there); Back goes to the preceding page in index
// order unless the sheet's onWizardBack handled it. Finish is never shown.
//
// The sheet's form holds the page area (control 36883), Back (12323), Next
// (12324) and Cancel (2). A page's window is made when the page is first
// activated and lives until the sheet closes. Activating a page runs the
// sheet's onPageActivating first, then the page's OnSetActive.
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/PropBase.h>

#include <QPointer>

#include <vector>

class QStackedWidget;

namespace Zyv4m8p0i23502t0 {

class WizardSheet;

class WizardPage : public PropBase
{
    ZYLIB_CLASS(WizardPage)
public:
    WizardPage(WizardSheet *sheet, const DlgTemplate &tmpl, const Module *module);
    WizardSheet *getWizard() const { return m_wizard; }

    // The page is being shown (its window exists).
    virtual void OnSetActive() {}
    // Next pressed: -1 stay (the page moved on itself or refused), 0 the
    // next page in index order, another value: that page.
    virtual int OnWizardNext() { return 0; }

private:
    WizardSheet *m_wizard;
};

class WizardSheet : public DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(WizardSheet)
public:
    enum : int { IdPageArea = 36883, IdCaption = 36884, IdBack = 12323, IdNext = 12324, IdCancel = 2 };
    // Button flags of setWizardButtons.
    enum : int { Back = 1, Next = 2 };

    WizardSheet(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~WizardSheet() override;

    // Pages are added before the window is made; the sheet keeps a
    // reference to each.
    void AddPage(WizardPage *page);
    int GetPageCount() const { return int(m_pages.size()); }
    WizardPage *GetPage(int index) const;
    int GetActiveIndex() const { return m_active; }
    WizardPage *GetActivePage() const { return GetPage(m_active); }
    // Shows page `index` (making its window first); false for a page that
    // does not exist or whose window cannot be made.
    bool SetActivePage(int index);
    void setWizardButtons(int flags);
    int getWizardButtons() const { return m_buttons; }

    // The buttons' actions (also reached from code).
    void pressBack();
    void pressNext();

protected:
    bool OnInitDialog() override;
    // A page is about to be shown (the active index is already its index).
    virtual void onPageActivating(int index) { (void)index; }
    // Back pressed on page `active`; true when handled (then the sheet does
    // not step back by itself).
    virtual bool onWizardBack() { return false; }
    int m_startPage = 0;

private:
    std::vector<SmartPtr<WizardPage>> m_pages;
    std::vector<QWidget *> m_slots; // one container per page in the stack
    QPointer<QStackedWidget> m_stack;
    int m_active = -1;
    int m_buttons = Back | Next;
};

} // namespace Zyv4m8p0i23502t0
