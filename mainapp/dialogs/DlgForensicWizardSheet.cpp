/*
 * Leads the user through fourteen pages to an origin, either from a folder of drops (page 1, by
 * way of trajectories) or from a folder of shot lines (page 8). A side way from page 1 picks or
 * imports a picture and a scan, fits the picture to a plane and goes on to marking drops. Pages
 * leave the chosen object paths in fields of the sheet, where later pages resolve them again. Page
 * order is not index order: most pages jump with SetActivePage, and the sheet records the pages
 * shown so that Back can retrace them.
 */
#include <dialogs/DlgForensicWizardSheet.h>

#include <dialogs/ForensicWizard.h>

#include <document/AppDoc.h>

#include <zylib/algo/ForensicUtils.h>
#include <zylib/app/AppInterface.h>
#include <zylib/algo/PhotoFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>

#include <zybase/Module.h>

#include <QComboBox>
#include <QPushButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgForensicWizardSheet, WizardSheet, u"DlgForensicWizardSheet")

namespace {

Zy::Object *workspaceRoot()
{
    return Models::instance()->theRoot();
}

// What every page shares: its index, its combo box and the buttons that
// depend on the box.
class ForensicPage : public WizardPage
{
public:
    // The index also picks the dialog template: index 6 loads DlgForensicWizardStep6.
    ForensicPage(DlgForensicWizardSheet *sheet, int index, const Module *module)
        : WizardPage(sheet, DlgTemplate{String(u"DlgForensicWizardStep") + String::number(index), 0}, module),
          m_sheet(sheet), m_index(index)
    {
    }

    // Pages with a combo box override this with refill, which sets the buttons by the box's
    // contents instead.
    void OnSetActive() override { m_sheet->setWizardButtons(m_index == 0 ? WizardSheet::Next : WizardSheet::Back | WizardSheet::Next); }

protected:
    bool OnInitDialog() override
    {
        WizardPage::OnInitDialog();
        // The click goes through the virtual onButton, so a derived page overrides that and
        // connects nothing itself.
        if (QPushButton *b = item<QPushButton>(DlgForensicWizardSheet::buttonId(m_index)))
            QObject::connect(b, &QPushButton::clicked, window(), [this] { onButton(); });
        return true;
    }
    virtual void onButton() {}

    QComboBox *combo() const { return item<QComboBox>(DlgForensicWizardSheet::comboId(m_index)); }
    // Back only while the box is empty.
    void comboButtons()
    {
        QComboBox *box = combo();
        m_sheet->setWizardButtons(box && box->count() > 0 ? WizardSheet::Back | WizardSheet::Next : WizardSheet::Back);
    }
    // Called on each activation of a page with a box, so objects made since the last visit are
    // listed. The buttons come after the filling because they depend on the count.
    void refill(void (*filler)(Zy::Object *, QComboBox *))
    {
        if (QComboBox *box = combo())
            filler(workspaceRoot(), box);
        comboButtons();
    }
    // The box's text (chosen or typed) into `path`.
    void storeChoice(String &path) const
    {
        // Without a box the path is emptied, so no earlier choice lives on in it.
        QComboBox *box = combo();
        path = box ? String(box->currentText()) : String();
    }
    CAppDoc *document() const
    {
        ForensicWizard *w = m_sheet->getWizard();
        return w ? w->document() : nullptr;
    }

    DlgForensicWizardSheet *m_sheet;
    int m_index;
};

class Step0 : public ForensicPage
{
public:
    using ForensicPage::ForensicPage;

protected:
    bool OnInitDialog() override
    {
        ForensicPage::OnInitDialog();
        // The two ways part here: 8212 leads to the drops on page 1, 8213 to the shot lines on
        // page 8.
        if (QPushButton *b = item<QPushButton>(8212))
            QObject::connect(b, &QPushButton::clicked, window(), [this] { m_sheet->SetActivePage(1); });
        if (QPushButton *b = item<QPushButton>(8213))
            QObject::connect(b, &QPushButton::clicked, window(), [this] { m_sheet->SetActivePage(8); });
        return true;
    }
};

// Page 1: the folder of drops; Next builds trajectories and the origin.
class Step1 : public ForensicPage
{
public:
    using ForensicPage::ForensicPage;
    void OnSetActive() override { refill(fillComboWithDropletFolders); }
    // Folder, trajectories and origin are made in turn, and a failure at any step stays on this
    // page. Success returns -1 as well: SetActivePage has already moved to page 10, and the wizard
    // must not advance by index to page 2.
    int OnWizardNext() override
    {
        AllocMain lock(true);
        storeChoice(m_sheet->dropletFolderPath);
        SmartPtr<Zy::Object> folder(resolveWorkspacePath(m_sheet->dropletFolderPath));
        if (!folder)
            return -1;
        SmartPtr<Zy::Object> trajectories;
        {
            // The lock is given up for this block only; the smart pointer keeps hold of the folder
            // meanwhile.
            ReleaseAllocMain released(lock);
            trajectories = ForensicUtils::createTrajectories(folder.get());
        }
        if (!trajectories) {
            // Let go first, so the lock is not held while the message waits for the user.
            lock.release();
            showMessageFromResource(DlgForensicWizardSheet::MsgTrajectoriesFailed);
            return -1;
        }
        SmartPtr<Origin> origin;
        {
            ReleaseAllocMain released(lock);
            origin = ForensicUtils::createOrigin(trajectories.get());
        }
        if (!origin) {
            lock.release();
            showMessageFromResource(DlgForensicWizardSheet::MsgOriginFailed);
            return -1;
        }
        m_sheet->SetActivePage(10);
        return -1;
    }

protected:
    void onButton() override { m_sheet->SetActivePage(2); }
};

// Page 2: a picture already placed leads straight to marking.
class Step2 : public ForensicPage
{
public:
    using ForensicPage::ForensicPage;
    void OnSetActive() override { refill(fillComboWithPictures); }
    int OnWizardNext() override
    {
        storeChoice(m_sheet->picturePath);
        m_sheet->SetActivePage(7);
        return -1;
    }

protected:
    void onButton() override { m_sheet->SetActivePage(3); }
};

// Pages 3 and 5 import a file into the workspace the wizard was opened for.
class ImportPage : public ForensicPage
{
public:
    ImportPage(DlgForensicWizardSheet *sheet, int index, const Module *module, bool pictures)
        : ForensicPage(sheet, index, module), m_pictures(pictures)
    {
    }
    void OnSetActive() override { refill(m_pictures ? fillComboWithPictures : fillComboWithScans); }

protected:
    void onButton() override
    {
        // the workspace may have been closed or replaced while the wizard
        // stayed open: never import into a stale document
        if (CAppDoc *doc = document())
            m_pictures ? importPictureFile(doc) : importScanFile(doc);
        else
            showMessageFromResource(DlgForensicWizardSheet::MsgNoObject);
        // Filled again at once, so that a newly imported file can be chosen and Next becomes
        // available if the box was empty before.
        refill(m_pictures ? fillComboWithPictures : fillComboWithScans);
        if (m_pictures)
            m_sheet->showNormal();
    }

private:
    bool m_pictures;
};

class Step3 : public ImportPage
{
public:
    Step3(DlgForensicWizardSheet *sheet, int index, const Module *module) : ImportPage(sheet, index, module, true) {}
    int OnWizardNext() override
    {
        storeChoice(m_sheet->picturePath);
        m_sheet->SetActivePage(4);
        return -1;
    }
};

class Step4 : public ForensicPage
{
public:
    using ForensicPage::ForensicPage;
    void OnSetActive() override { refill(fillComboWithScans); }
    // Passes over page 5, which is needed only to import a scan; the button leads there.
    int OnWizardNext() override
    {
        storeChoice(m_sheet->scanPath);
        m_sheet->SetActivePage(6);
        return -1;
    }

protected:
    void onButton() override { m_sheet->SetActivePage(5); }
};

class Step5 : public ImportPage
{
public:
    Step5(DlgForensicWizardSheet *sheet, int index, const Module *module) : ImportPage(sheet, index, module, false) {}
    int OnWizardNext() override
    {
        storeChoice(m_sheet->scanPath);
        return 0; // on to page 6
    }
};

// Page 6: the plane under the picture; Next sets up the picture's fit.
class Step6 : public ForensicPage
{
public:
    using ForensicPage::ForensicPage;
    void OnSetActive() override { refill(fillComboWithPlanes); }
    // Relies on earlier pages: the picture path comes from page 2 or 3, the scan path from page 4
    // or 5. All three paths are resolved here, so an object that can no longer be found ends in
    // the message instead of a fit.
    int OnWizardNext() override
    {
        AllocMain lock(true);
        storeChoice(m_sheet->planePath);
        SmartPtr<Zy::Object> picture(resolveWorkspacePath(m_sheet->picturePath));
        SmartPtr<Zy::Object> scan(resolveWorkspacePath(m_sheet->scanPath));
        SmartPtr<Zy::Object> plane(resolveWorkspacePath(m_sheet->planePath));
        if (!picture || !scan || !plane) {
            lock.release();
            showMessageFromResource(DlgForensicWizardSheet::MsgNoObject);
            return -1;
        }
        // An active fit of the picture is used again; only without one is a new fit created, which
        // counts as made when the call returns 0 and has also filled the pointer.
        SmartPtr<PhotoFit> fit(PhotoFit::getActiveIn(picture.get(), true));
        if (!fit) {
            int r;
            {
                ReleaseAllocMain released(lock);
                r = PhotoFit::createFitTo(picture.get(), fit);
            }
            if (r != 0 || !fit) {
                lock.release();
                showMessageFromResource(DlgForensicWizardSheet::MsgPhotoFitFailed);
                return -1;
            }
        }
        // Checked before it is set, so a plane that fails never becomes the fit's depth source.
        if (!PhotoFit::checkDepthSource(plane.get())) {
            lock.release();
            showMessageFromResource(DlgForensicWizardSheet::MsgDepthSourceFailed);
            return -1;
        }
        fit->setDepthSource(plane.get(), 0);
        {
            HandleExceptions scope(Models::instance()->theRoot(), true);
            scope.run([&] { fit->runAction(AttrStrings::Properties); });
        }
        m_sheet->SetActivePage(11);
        return -1;
    }

protected:
    // A plane from points the user selects in the scan's 2-D view.
    void onButton() override
    {
        BaseViewer *viewer = activeMdiViewer();
        // The scan is opened only if the active view is not already a 2-D one.
        if (!classCast<Base2dViewer>(viewer)) {
            if (SmartPtr<Zy::Object> scan{resolveWorkspacePath(m_sheet->scanPath)}) {
                HandleExceptions scope(Models::instance()->theRoot(), true);
                scope.run([&] { scan->runAction(AttrStrings::Open); });
            }
        }
        // Page 13 follows only if a planar view took the command; otherwise the user stays here.
        if (sendToActivePlanarView(DlgForensicWizardSheet::IdSelectRect))
            m_sheet->SetActivePage(13);
    }
    static BaseViewer *activeMdiViewer()
    {
        AppInterface *app = AppInterface::the();
        return app ? app->getActiveMDIViewer() : nullptr;
    }
};

// Page 7: the ellipse selector marks drops.
class Step7 : public ForensicPage
{
public:
    using ForensicPage::ForensicPage;
    void OnSetActive() override
    {
        // Sent on every activation, so the selector is chosen again when Back leads here.
        sendToActivePlanarView(DlgForensicWizardSheet::IdSelectEllipse);
        ForensicPage::OnSetActive();
    }
    int OnWizardNext() override
    {
        // Returns to the drops; page 1 fills its list anew and can offer folders that have
        // appeared since.
        m_sheet->SetActivePage(1);
        return -1;
    }
};

// Page 8: the folder of shot lines; Next builds the origin.
class Step8 : public ForensicPage
{
public:
    using ForensicPage::ForensicPage;
    void OnSetActive() override { refill(fillComboWithLineFolders); }
    int OnWizardNext() override
    {
        AllocMain lock(true);
        storeChoice(m_sheet->lineFolderPath);
        SmartPtr<Zy::Object> folder(resolveWorkspacePath(m_sheet->lineFolderPath));
        if (!folder)
            return -1;
        SmartPtr<Origin> origin;
        {
            ReleaseAllocMain released(lock);
            // Shot lines need no trajectories: the folder itself goes in, where page 1 passes the
            // trajectories it has just built.
            origin = ForensicUtils::createOrigin(folder.get());
        }
        if (!origin) {
            lock.release();
            showMessageFromResource(DlgForensicWizardSheet::MsgOriginFailed);
            return -1;
        }
        m_sheet->SetActivePage(12);
        return -1;
    }

protected:
    void onButton() override
    {
        if (sendToActivePlanarView(DlgForensicWizardSheet::IdCreateShotDir))
            m_sheet->SetActivePage(9);
    }
};

// Pages 9 to 13: texts, and where Next leads.
class TextPage : public ForensicPage
{
public:
    // Page 9 returns to 8 and page 13 to 6; page 11 goes on to marking; pages 10 and 12 end a way
    // and start over.
    enum Next { ReturnTo8, Restart, To7, ReturnTo6 };
    TextPage(DlgForensicWizardSheet *sheet, int index, const Module *module, Next next)
        : ForensicPage(sheet, index, module), m_next(next)
    {
    }
    void OnSetActive() override
    {
        ForensicPage::OnSetActive();
        // Page 6 has sent this command already; sending it here also covers reaching the page by
        // Back.
        if (m_next == ReturnTo6)
            sendToActivePlanarView(DlgForensicWizardSheet::IdSelectRect);
    }
    int OnWizardNext() override
    {
        switch (m_next) {
        // returnToPage cuts the detour out of the history, so Back on page 8 does not show this
        // text again. To7 is a step forward and stays in the history.
        case ReturnTo8: m_sheet->returnToPage(8); break;
        case Restart: m_sheet->restart(); break;
        case To7: m_sheet->SetActivePage(7); break;
        case ReturnTo6: m_sheet->returnToPage(6); break;
        }
        return -1;
    }

private:
    Next m_next;
};

} // namespace

// Indexed by page, with -1 for a page without a box. The ids do not follow the page order (page 3
// has 8353, page 4 has 8352), so they cannot be computed. A new page needs an entry here and in
// buttonId.
int DlgForensicWizardSheet::comboId(int page)
{
    static const int ids[NumPages] = {-1, 8350, 8351, 8353, 8352, 8354, 8349, -1, 8355, -1, -1, -1, -1, -1};
    return page >= 0 && page < NumPages ? ids[page] : -1;
}

int DlgForensicWizardSheet::buttonId(int page)
{
    // Page 0 has -1 although it shows buttons: Step0 connects its two itself.
    static const int ids[NumPages] = {-1, 8205, 8206, 8207, 8208, 8209, 8210, -1, 8211, -1, -1, -1, -1, -1};
    return page >= 0 && page < NumPages ? ids[page] : -1;
}

DlgForensicWizardSheet::DlgForensicWizardSheet(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                               int sizePercent)
    : WizardSheet(parent, tmpl, module, sizePercent)
{
    // The order of these calls has to match the index passed to each page, since the jumps, the id
    // tables and the history all use that number.
    AddPage(new Step0(this, 0, module));
    AddPage(new Step1(this, 1, module));
    AddPage(new Step2(this, 2, module));
    AddPage(new Step3(this, 3, module));
    AddPage(new Step4(this, 4, module));
    AddPage(new Step5(this, 5, module));
    AddPage(new Step6(this, 6, module));
    AddPage(new Step7(this, 7, module));
    AddPage(new Step8(this, 8, module));
    AddPage(new TextPage(this, 9, module, TextPage::ReturnTo8));
    AddPage(new TextPage(this, 10, module, TextPage::Restart));
    AddPage(new TextPage(this, 11, module, TextPage::To7));
    AddPage(new TextPage(this, 12, module, TextPage::Restart));
    AddPage(new TextPage(this, 13, module, TextPage::ReturnTo6));
}

// Every page shown is pushed, also one shown by Back, so the last entry is the current page. The
// methods below depend on that.
void DlgForensicWizardSheet::onPageActivating(int index)
{
    m_history.push_back(index);
}

// Retraces the pages shown, not the index order. With 0, 1, 2, 7 recorded, 7 and 2 are popped,
// page 3 is shown and its entry popped, then page 2 is shown and pushed, leaving 0, 1, 2. Each
// SetActivePage here must push exactly one entry for the pops to balance.
bool DlgForensicWizardSheet::onWizardBack()
{
    if (GetActiveIndex() <= 0 || m_history.empty())
        return false;
    m_history.pop_back(); // the current page
    if (m_history.empty())
        return false; // the preceding page in index order
    const int e = m_history.back();
    m_history.pop_back();
    // step back from e + 1 to e: page e + 1 is shown for a moment, and
    // showing e pushes it again
    SetActivePage(e + 1);
    m_history.pop_back();
    SetActivePage(e);
    return true;
}

// Pops up to and including the page, because showing it pushes it again: 0, 8, 9 with page 8
// becomes 0 and then 0, 8. A page not found empties the history, which then starts with that page.
// With an empty history nothing happens, not even the change of page.
void DlgForensicWizardSheet::returnToPage(int page)
{
    if (m_history.empty())
        return;
    while (!m_history.empty() && m_history.back() != page)
        m_history.pop_back();
    if (!m_history.empty())
        m_history.pop_back();
    SetActivePage(page);
}

void DlgForensicWizardSheet::restart()
{
    // Cleared before page 0 is shown, so the history then holds just that page and Back cannot
    // lead into the finished run.
    m_history.clear();
    SetActivePage(0);
}
