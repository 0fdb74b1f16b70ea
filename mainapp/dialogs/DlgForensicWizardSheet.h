#pragma once
// The forensic wizard's sheet: fourteen pages on a stack (WizardSheet), the
// history of the pages shown, and the workspace paths chosen on the way.
//
// History: every activation pushes the page's index. Back returns to the
// page shown before the current one, whatever order the pages were visited
// in: it pops the current page and the one before it (e), shows page e + 1
// for a moment (with that page's side effects) and steps back from there to
// e, which pushes e again. With a single entry left Back steps to the
// preceding page in index order. returnToPage (pages 9 and 13) unwinds the
// history to a page; restart (pages 10 and 12) empties it and shows page 0.
//
// Pages 1 to 6 and 8 hold a combo box of workspace paths; Next is offered
// there only when the box holds an entry. Finish is never offered: the user
// leaves with Cancel, which destroys the sheet.
#include <zylib/ui/WizardSheet.h>

#include <deque>

class ForensicWizard;

class DlgForensicWizardSheet : public Zy::WizardSheet
{
    Q_OBJECT
    ZYLIB_CLASS(DlgForensicWizardSheet)
public:
    enum : int { NumPages = 14 };
    // Command ids the pages send to the active 2-D view.
    enum : int { IdSelectRect = 45070, IdSelectEllipse = 45159, IdCreateShotDir = 45500 };
    // Messages of the string table.
    enum : int {
        MsgNoPlanarView = 6521,
        MsgNoObject = 6522,
        MsgPhotoFitFailed = 6523,
        MsgDepthSourceFailed = 6524,
        MsgOriginFailed = 6525,
        MsgTrajectoriesFailed = 6526,
    };
    // The combo box of page `page` (-1: none) and the page buttons.
    static int comboId(int page);
    static int buttonId(int page);

    DlgForensicWizardSheet(QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module,
                           int sizePercent = 100);

    void setWizard(ForensicWizard *wizard) { m_wizard = wizard; }
    ForensicWizard *getWizard() const { return m_wizard; }

    const std::deque<int> &pageHistory() const { return m_history; }
    void returnToPage(int page);
    void restart();

    // The chosen paths (empty until chosen).
    Zy::String dropletFolderPath, picturePath, scanPath, planePath, lineFolderPath;

protected:
    void onPageActivating(int index) override;
    bool onWizardBack() override;

private:
    ForensicWizard *m_wizard = nullptr;
    std::deque<int> m_history; // used as a stack: back() is the top
};
