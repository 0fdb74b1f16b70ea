#pragma once
// The forensic wizard: blood-spatter origins from drops marked on placed
// pictures, shot origins from trajectories drawn between spheres, and the
// placement of a picture on a scanned surface. The wizard only chooses
// workspace objects by their tree paths, starts the 2-D tools the user needs
// next and hands the chosen objects to the forensic geometry
// (zylib/algo/ForensicUtils, PhotoFit).
//
// One ForensicWizard object per process remembers the workspace document the
// wizard was opened for; each opening makes a fresh modeless sheet
// (DlgForensicWizardSheet) and destroys the one before.
#include <document/AppDoc.h>

#include <zylib/command/Command.h>
#include <zylib/model/Object.h>

class QComboBox;
class DlgForensicWizardSheet;

class ForensicWizard : public Zy::Object
{
    ZYLIB_CLASS(ForensicWizard)
public:
    ForensicWizard();

    // The single object, null until the wizard was first opened.
    static ForensicWizard *the();
    static ForensicWizard *create(CAppDoc *document);
    // Forgets the single object (exit clean-up).
    static void destroy();

    void setDocument(CAppDoc *document);
    // The document the wizard was opened for while it is still the open
    // workspace; null once it was closed or replaced.
    CAppDoc *document() const;

    int changedNotify(Zy::Observer *changed, Zy::Observer *source) override;

private:
    CAppDoc::Guard m_document;
};

// Opens the wizard for `document` (may be null): the sheet before is
// destroyed, a new one shown modeless at page 0. Answers the new sheet, null
// while dialogs are blocked.
DlgForensicWizardSheet *openForensicWizard(CAppDoc *document);
// The sheet opened last while it is open, else null.
DlgForensicWizardSheet *currentForensicWizardSheet();

// Starts a tool in the active 2-D view: queues the command id to it (the
// view's command of that id runs as if chosen from its menu). Without an
// active 2-D view shows "There is no active Planar View..." (6521) and
// answers false.
bool sendToActivePlanarView(int commandId);

// The combo boxes of the pages: the tree paths of the workspace's planes,
// scans, pictures, and of the folders holding drops or lines (each folder
// once). The box is emptied first, filled sorted (ignoring case), and its
// first entry chosen.
void fillComboWithPlanes(Zy::Object *root, QComboBox *box);
void fillComboWithScans(Zy::Object *root, QComboBox *box);
void fillComboWithPictures(Zy::Object *root, QComboBox *box);
void fillComboWithDropletFolders(Zy::Object *root, QComboBox *box);
void fillComboWithLineFolders(Zy::Object *root, QComboBox *box);

// The workspace object a path names (as the combo boxes show them), or null.
Zy::Object *resolveWorkspacePath(const Zy::String &path);

// File prompt and import into `document`. A picture is imported with the
// picture handler taken out of the data manager for the prompt and the
// import (it comes back however they end). Answer false when nothing was
// imported; without `document` nothing is asked.
bool importPictureFile(CAppDoc *document);
bool importScanFile(CAppDoc *document);

namespace Commands {

// "Forensic:Wizard": enabled while a workspace document is open; opens the
// wizard on the user-interface thread (from another thread the command is
// queued there).
class ForensicCommand_Wizard : public Zy::Command
{
public:
    using Zy::Command::Command;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

} // namespace Commands
