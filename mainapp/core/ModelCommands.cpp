// "Model:Import", "Model:Export" and "Model:Export2" (Direct Export): bring
// files into the open workspace and scan points out of it. COMMANDS.XML binds
// ID_FILE_IMPORT, ID_FILE_EXPORT and ID_FILE_EXPORT2 to them.
#include "ModelCommands.h"

#include <core/App.h>
#include <core/AppDoc.h>

#include <zybase/Module.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

using namespace Zy;

namespace Commands {

ModelCommand::ModelCommand(const String &name, Module *module) : Command(name, module)
{
    m_input.addInputKind(46);
    m_input.addInputKind(44);
    m_input.addInputKind(48);
}

// Null when there is no state, no model or no active scan of the point set kind. A non-null answer
// therefore proves that state and its model exist, which the export's execute relies on.
ScanDataInterf *ModelCommand::getScanData(StateContext *state)
{
    ModelContext *model = state ? state->getModel() : nullptr;
    auto *scan = model ? classCast<PtSetObject>(model->getActiveScan()) : nullptr;
    return scan ? scan->getScanDataInterf() : nullptr;
}

void ModelCommand_Import::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    // The base class decides first, and its NotAvailable is final.
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(false);
    // No workspace document makes the command unavailable, while a document without a model in the
    // state only disables it.
    if (!theApp().findWorkspaceDocument())
        accessibility = NotAvailable;
    else
        accessibility = state && state->getModel() ? Enabled : Disabled;
}

// Each text is a label, a newline and its patterns. Joined by newlines, the nine entries form a
// list in which labels and patterns alternate, so a new entry must keep that pair.
String ModelCommand_Import::filter()
{
    const struct {
        unsigned id;
        const char16_t *text;
    } parts[] = {{6488, u"Dorv Laser Scans (*.kvs)\n*.kvs;*.Zyscan"},
                 {6495, u"VRML 2.0 (*.wrl,*.wrl.gz)\n*.wrl*"},
                 {6471, u"Image Files (*.bmp,*.jpg,*.png)\n*.bmp;*.jpg;*.png"},
                 {6490, u"Dorv Workspaces (*.kvw)\n*.kvw;*.Zywsp;*.Zymod"},
                 {6494, u"Surveyed Points (*.cor,*.csv)\n*.?or;*.csv"},
                 {6562, u"ZYC Scan Files (*.zyc)\n*.zyc"},
                 {6492, u"PTX Scan Files (*.ptx)\n*.ptx"},
                 {6537, u"PTZ Scan Files (*.ptz)\n*.ptz"},
                 {6493, u"XYZ Scan Files (*.xyz)\n*.xyz"}};
    String f;
    for (const auto &p : parts) {
        if (!f.isEmpty())
            f << u"\n";
        f << programString(p.id, p.text);
    }
    return f;
}

SmartPtr<BaseNode> ModelCommand_Import::execute(StateContext *state)
{
    CAppDoc *doc = theApp().findWorkspaceDocument();
    if (!doc)
        return Command::execute(state);
    PromptFilename prompt(programString(6487, u"Import Scan Data"), String(), PromptFilename::Open,
                          theApp().getMainWnd());
    prompt.setFilter(filter());
    prompt.setDefaultExtension(Models::defScanExtension());
    int answer;
    {
        // The release spans just the dialog and ends with this block, before the answer is
        // examined. The import below takes a release of its own.
        ReleaseAllocMain released;
        answer = prompt.prompt();
    }
    // Cancelling or an empty name imports nothing; the command returns null either way.
    if (answer == IDOK && !prompt.getFileName().isEmpty()) {
        ReleaseAllocMain released;
        doc->importFile(prompt.getFileName());
    }
    return nullptr;
}

void ModelCommand_Export::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    // Starts from the import's verdict and can only narrow it: the command stays enabled just when
    // the active scan has a point set that this thread may use.
    ModelCommand_Import::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(false);
    ScanDataInterf *data = getScanData(state);
    PointSet *points = data ? data->getPointSet() : nullptr;
    if (!points || !points->isAvailableToThread())
        accessibility = Disabled;
}

SmartPtr<BaseNode> ModelCommand_Export::execute(StateContext *state)
{
    CAppDoc *doc = theApp().findWorkspaceDocument();
    if (!doc)
        return Command::execute(state);
    // The scan of the moment the user asked: the dialog takes the focus, and
    // with it the active scan of a focused view, away.
    SmartPtr<Object> scan;
    {
        // The lock covers the lookup only. The smart pointer holds the scan beyond it, so the
        // export still gets the same object after the dialog closes.
        AllocMain lock(false);
        if (getScanData(state))
            scan = state->getModel()->getActiveScan();
    }
    if (!scan) {
        ReleaseAllocMain released;
        SyncMessageBoxUserInform(
            programString(6472, u"Export scan points: Nothing  to export - please load a scan."), MB_ICONINFORMATION);
        return nullptr;
    }
    String path;
    int rc;
    {
        // Here the release covers the prompt alone, so unlike the import, the export itself runs
        // after it has ended.
        ReleaseAllocMain released;
        rc = doc->promptScanPointExport(&path, nullptr, false, true, 0);
    }
    // Any code other than 0 from the prompt ends the command without an export or a message from
    // here.
    if (rc == 0)
        doc->exportScanPoints(path, 0, scan.get());
    return nullptr;
}

SmartPtr<BaseNode> ModelCommand_Export2::execute(StateContext *state)
{
    CAppDoc *doc = theApp().findWorkspaceDocument();
    if (!doc)
        return Command::execute(state);
    const ExportSettings settings = theApp().getExportSettings();
    // A file name in the settings means no dialog: the export starts at once and is given an empty
    // path. Without one, the work passes to the command that prompts.
    if (!settings.fileName.isEmpty()) {
        doc->exportScanPoints(String());
        return nullptr;
    }
    // Found by its registered name through the dispatcher. Without a dispatcher or a command of
    // that name, the base class handles the call.
    Command *exportCommand = getDispatcher() ? getDispatcher()->getCommand(String(u"Model:Export")) : nullptr;
    if (!exportCommand)
        return Command::execute(state);
    // Stays in force for the whole nested execute, which takes AllocMain itself while it looks up
    // the scan.
    ReleaseAllocMain released;
    return exportCommand->execute(state);
}

namespace {
// Built at load time, before the application starts; gone at exit.
ModelCommand_Import s_import(String(u"Model:Import"), getResourceModule());
// Model:Export2 looks this command up by exactly this name, so renaming it here alone would break
// the hand-over.
ModelCommand_Export s_export(String(u"Model:Export"), getResourceModule());
ModelCommand_Export2 s_export2(String(u"Model:Export2"), getResourceModule());
} // namespace

} // namespace Commands
