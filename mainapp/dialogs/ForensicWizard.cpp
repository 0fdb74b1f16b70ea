/*
 * Opens the forensic wizard, fills its combo boxes with workspace paths and runs its file imports.
 * The command finds the workspace document on the main thread and hands it to openForensicWizard,
 * which stores it in the single wizard object and replaces the sheet. The wizard object is held by
 * a strong reference until destroy, while the sheet is tracked by a pointer that turns null when
 * the sheet is deleted. Combo entries are plain paths, so resolveWorkspacePath has to look the
 * object up again when one is used.
 */
#include <dialogs/ForensicWizard.h>

#include <dialogs/DlgForensicWizardSheet.h>

#include <document/AppServices.h>
#include <frame/MainFrm.h>

#include <zylib/algo/PhotoFit.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/CommandFunctor.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Droplet.h>
#include <zylib/model/Line.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/DataManager.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <zybase/Module.h>

#include <QComboBox>
#include <QPointer>

#include <algorithm>
#include <zybase/QueuedCall.h>

using namespace Zy;

ZY_IMPLEMENT_CLASS(ForensicWizard, Object, u"ForensicWizard")

namespace {

SmartPtr<ForensicWizard> &theWizard()
{
    static SmartPtr<ForensicWizard> wizard;
    return wizard;
}

QPointer<DlgForensicWizardSheet> &theSheet()
{
    static QPointer<DlgForensicWizardSheet> sheet;
    return sheet;
}

// Adds `text` where a sorted box (ignoring case) keeps it; with `once` only
// when no equal entry (ignoring case) is there.
void addSorted(QComboBox *box, const QString &text, bool once)
{
    int at = 0;
    while (at < box->count()) {
        const int c = QString::compare(box->itemText(at), text, Qt::CaseInsensitive);
        // Without `once` an equal entry is stepped over, so duplicates stay and the new one lands
        // after those already there.
        if (c == 0 && once)
            return;
        if (c > 0)
            break;
        ++at;
    }
    box->insertItem(at, text);
}

// Gathers the paths during the tree walk and touches the box only afterwards. With parentOnce the
// parent of each match is listed: a folder with three drops is found three times, but addSorted
// keeps one entry. A null root leaves the box empty with no selection (-1).
template <typename T>
void fillCombo(Zy::Object *root, QComboBox *box, bool parentOnce, const std::function<bool(T *)> &accepts = {})
{
    if (!box)
        return;
    box->clear();
    if (root) {
        std::vector<QString> paths;
        LambdaVisitor v([&](Zy::Object *o) {
            if (T *t = classCast<T>(o); t && (!accepts || accepts(t))) {
                Zy::Object *listed = parentOnce ? o->getParent() : o;
                if (listed)
                    paths.push_back(listed->inqObjPath().toQString());
            }
            return VisitContinue;
        });
        root->structureVisitor(v, true);
        for (const QString &p : paths)
            addSorted(box, p, parentOnce);
    }
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
}

bool promptAndImport(CAppDoc *document, unsigned titleId, const char16_t *title, const String &filter)
{
    PromptFilename prompt(programString(titleId, title), String(), PromptFilename::Open, frameworkMainWindow());
    prompt.setFilter(filter);
    // Cancelling and confirming an empty name both count as nothing imported, so the document is
    // not touched.
    if (prompt.prompt() != IDOK || prompt.getFileName().isEmpty())
        return false;
    return document->importFile(prompt.getFileName());
}

} // namespace

ForensicWizard::ForensicWizard()
{
    setName(String(u"ForensicWizard"));
}

ForensicWizard *ForensicWizard::the()
{
    return theWizard().get();
}

ForensicWizard *ForensicWizard::create(CAppDoc *document)
{
    if (!theWizard())
        theWizard() = new ForensicWizard;
    // Runs for an existing wizard too, so reopening moves the single object to the new document,
    // or to none when null is passed.
    theWizard()->setDocument(document);
    return theWizard().get();
}

void ForensicWizard::destroy()
{
    // The sheet was given the wizard through setWizard, so it is closed before the reference is
    // dropped.
    if (DlgForensicWizardSheet *sheet = theSheet())
        sheet->closeDialog(false);
    theWizard() = nullptr;
}

void ForensicWizard::setDocument(CAppDoc *document)
{
    m_document = document ? document->guard() : CAppDoc::Guard();
}

CAppDoc *ForensicWizard::document() const
{
    CAppDoc *doc = m_document.get();
    // A document can still exist after another has become the workspace; comparing with the
    // current one makes the answer null in that case as well.
    return doc && doc == appServices().findWorkspaceDocument() ? doc : nullptr;
}

int ForensicWizard::changedNotify(Observer *changed, Observer *source)
{
    {
        AllocMain lock(true);
    }
    return Object::changedNotify(changed, source);
}

DlgForensicWizardSheet *openForensicWizard(CAppDoc *document)
{
    ForensicWizard *wizard = ForensicWizard::create(document);
    if (DlgForensicWizardSheet *old = theSheet()) {
        // Cleared before closing, so that currentForensicWizardSheet no longer answers the old
        // sheet while it shuts down.
        theSheet() = nullptr;
        old->closeDialog(false);
    }
    // Tested only after the old sheet is closed and the document stored, so a blocked call still
    // has both effects.
    if (DlgBaseBlock::isBlocked())
        return nullptr;
    auto *sheet = new DlgForensicWizardSheet(frameworkMainWindow(),
                                             DlgTemplate{DlgForensicWizardSheet::Class()->getName(), 0},
                                             getResourceModule(), 100);
    // Holds a reference until the function returns, so the sheet stays valid through showWindow
    // and the failure path.
    SmartPtr<DlgForensicWizardSheet> keep(sheet);
    sheet->setWizard(wizard);
    theSheet() = sheet;
    if (!sheet->showWindow(DlgBase::SW_SHOW)) {
        theSheet() = nullptr;
        return nullptr;
    }
    return sheet;
}

DlgForensicWizardSheet *currentForensicWizardSheet()
{
    DlgForensicWizardSheet *sheet = theSheet();
    // A sheet that exists but is hidden counts as not open.
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

bool sendToActivePlanarView(int commandId)
{
    AppInterface *app = AppInterface::the();
    BaseViewer *viewer = app ? app->getActiveMDIViewer() : nullptr;
    QWidget *window = viewer ? viewer->getWindow() : nullptr;
    // The window is needed besides the viewer type because the queued call below is bound to it.
    if (!classCast<Base2dViewer>(viewer) || !window) {
        showMessageFromResource(DlgForensicWizardSheet::MsgNoPlanarView);
        return false;
    }
    // as if chosen from the view's menu, once the caller's step is done; a
    // view that goes meanwhile takes the command with it
    Zy::invokeQueued(
        window,
        [commandId] {
            // The main window is looked up when the queued call runs; if it is not a CMainFrame
            // then, the command is dropped, although true was already answered.
            if (auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd()))
                frame->OnCmdMsg(commandId);
        });
    return true;
}

void fillComboWithPlanes(Zy::Object *root, QComboBox *box)
{
    fillCombo<Plane>(root, box, false);
}

void fillComboWithScans(Zy::Object *root, QComboBox *box)
{
    fillCombo<PtSetObject>(root, box, false);
}

void fillComboWithPictures(Zy::Object *root, QComboBox *box)
{
    fillCombo<Picture>(root, box, false);
}

void fillComboWithDropletFolders(Zy::Object *root, QComboBox *box)
{
    fillCombo<Droplet>(root, box, true);
}

void fillComboWithLineFolders(Zy::Object *root, QComboBox *box)
{
    fillCombo<Line>(root, box, true);
}

Zy::Object *resolveWorkspacePath(const String &path)
{
    RootObject *root = Models::instance()->theRoot();
    if (!root || path.isEmpty())
        return nullptr;
    // A path that leads to an observer which is not an Object gives null, just like an unknown
    // path.
    return classCast<Zy::Object>(root->inqObserver(path));
}

bool importPictureFile(CAppDoc *document)
{
    if (!document)
        return false;
    // the picture handler stays out for the prompt and the import only: it
    // comes back however they end
    SmartPtr<DataHandler> handler;
    // The last matching handler wins. The smart pointer keeps it alive while it is out of the
    // manager's list.
    for (int i = 0; i < DataManager::the().getNumHandlers(); ++i)
        if (SmartPtr<DataHandler> h = DataManager::the().getHandler(i); h && h->isKindOf(PictureDataHandler::Class()))
            handler = h;
    DataManager::Unregistered out(handler.get());
    return promptAndImport(document, 6527, u"Import Picture",
                           programString(6471, u"Image Files (*.bmp,*.jpg,*.png)\n*.bmp;*.jpg;*.jpeg;*.png"));
}

bool importScanFile(CAppDoc *document)
{
    if (!document)
        return false;
    // Each filter entry is a description line followed by a pattern line, so the two entries need
    // the newline between them.
    const String filter = programString(6488, u"Dorv Laser Scans (*.kvs)\n*.kvs;*.Zyscan") + String(u"\n")
                          + programString(6490, u"Dorv Workspaces (*.kvw)\n*.kvw;*.Zywsp;*.Zymod");
    return promptAndImport(document, 6487, u"Import Scan Data", filter);
}

namespace Commands {

void ForensicCommand_Wizard::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    // The base class decides first; its NotAvailable is final and is not turned into Enabled or
    // Disabled below.
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(true);
    accessibility = appServices().findWorkspaceDocument() ? Enabled : Disabled;
}

SmartPtr<BaseNode> ForensicCommand_Wizard::execute(StateContext *state)
{
    // On another thread the command is only queued and null returned at once, so the caller cannot
    // assume that the wizard is already open.
    if (!MainThreadIdContainer::isMainThread()) {
        SmartPtr<GenericFunctor> f(new CommandFunctor(this, state));
        getDelayedOperations().delayOperation(f, true, "ZyForensicWizard", 264);
        return nullptr;
    }
    // The lock covers just the lookup and is released before the sheet is created and shown. A
    // null document is passed on, as execute does not repeat the test made in evaluate.
    CAppDoc *doc;
    {
        AllocMain lock(true);
        doc = appServices().findWorkspaceDocument();
    }
    openForensicWizard(doc);
    return nullptr;
}

// The self check looks the command up by this exact name, so renaming it here alone makes that
// check fail.
ForensicCommand_Wizard s_forensicWizard(String(u"Forensic:Wizard"), getResourceModule());

} // namespace Commands
