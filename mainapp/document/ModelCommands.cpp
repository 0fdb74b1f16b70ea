// "Model:Import", "Model:Export" and "Model:Export2" (Direct Export): bring
// files into the open workspace and scan points out of it. COMMANDS.XML binds
// ID_FILE_IMPORT, ID_FILE_EXPORT and ID_FILE_EXPORT2 to them.
#include "ModelCommands.h"

#include <document/AppServices.h>
#include <document/AppDoc.h>

#include <zybase/Module.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/export/ExportAction.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QStringList>

using namespace Zy;

namespace Commands {

ModelCommand::ModelCommand(const String &name, Module *module) : Command(name, module)
{
    // Every command class in this file derives from ModelCommand and so shares these input kinds.
    m_input.addInputKind(46);
    m_input.addInputKind(44);
    m_input.addInputKind(48);
}

// Missing state, missing model and an active scan that is not a PtSetObject all give null. A
// non-null answer therefore proves that the state and its model exist, and the export commands
// dereference both on the strength of it.
ScanDataInterf *ModelCommand::getScanData(StateContext *state)
{
    ModelContext *model = state ? state->getModel() : nullptr;
    auto *scan = model ? classCast<PtSetObject>(model->getActiveScan()) : nullptr;
    return scan ? scan->getScanDataInterf() : nullptr;
}

// Only NotAvailable from the base is kept; any other answer is replaced by the test for a
// workspace and a model. The scan export commands call this first and then narrow the result
// further.
void ModelCommand_Import::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(false);
    if (!appServices().findWorkspaceDocument())
        accessibility = NotAvailable;
    else
        accessibility = state && state->getModel() ? Enabled : Disabled;
}

String ModelCommand_Import::filter()
{
    // ZYC and PTZ stay on offer, but importing them is refused (their
    // layout is not known), so "All supported files" leaves them out.
    const struct {
        unsigned id;
        const char16_t *text;
        bool readable;
    } parts[] = {{6488, u"Dorv Laser Scans (*.kvs)\n*.kvs;*.Zyscan", true},
                 {6495, u"VRML 2.0 (*.wrl,*.wrl.gz)\n*.wrl*", true},
                 {6471, u"Image Files (*.bmp,*.jpg,*.png)\n*.bmp;*.jpg;*.jpeg;*.png", true},
                 {6490, u"Dorv Workspaces (*.kvw)\n*.kvw;*.Zywsp;*.Zymod", true},
                 {6494, u"Surveyed Points (*.cor,*.csv)\n*.cor;*.csv", true},
                 {6562, u"ZYC Scan Files (*.zyc)\n*.zyc", false},
                 {6492, u"PTX Scan Files (*.ptx)\n*.ptx", true},
                 {6537, u"PTZ Scan Files (*.ptz)\n*.ptz", false},
                 {6493, u"XYZ Scan Files (*.xyz)\n*.xyz", true},
                 {6641, u"PTS Scan Files (*.pts)\n*.pts", true}};
    QStringList entries, supported;
    for (const auto &p : parts) {
        const QString entry = programString(p.id, p.text).toQString();
        entries << entry;
        // The text before the line break is the name shown, the rest are the patterns:
        // "*.cor;*.csv" adds two. The contains() test keeps a pattern from being listed twice.
        if (p.readable)
            for (const QString &pattern : entry.section(QLatin1Char('\n'), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!supported.contains(pattern.trimmed()))
                    supported << pattern.trimmed();
    }
    // Put in front only after the loop, when the list of patterns is complete.
    entries.prepend(programString(6640, u"All supported files").toQString() + QLatin1Char('\n') +
                    supported.join(QLatin1Char(';')));
    entries << programString(6642, u"All files (*)\n*").toQString();
    return String(entries.join(QLatin1Char('\n')));
}

// Asks for a file and hands it to the document. Cancelling the prompt or leaving the name empty
// imports nothing and still returns null, like a finished import.
SmartPtr<BaseNode> ModelCommand_Import::execute(StateContext *state)
{
    CAppDoc *doc = appServices().findWorkspaceDocument();
    if (!doc)
        return Command::execute(state);
    PromptFilename prompt(programString(6487, u"Import Scan Data"), String(), PromptFilename::Open,
                          appServices().getMainWnd());
    prompt.setFilter(filter());
    prompt.setDefaultExtension(Models::defScanExtension());
    int answer;
    {
        // The model lock is given up while the modal dialog waits for the user; the block's end
        // takes it back before the answer is looked at.
        ReleaseAllocMain released;
        answer = prompt.prompt();
    }
    if (answer == IDOK && !prompt.getFileName().isEmpty()) {
        ReleaseAllocMain released;
        doc->importFile(prompt.getFileName());
    }
    return nullptr;
}

// Two cases with different demands: an active scan with scan data must have its points loaded and
// available to this thread, while a scan found through exportedScan may also be unloaded.
void ModelCommand_Export::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    ModelCommand_Import::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(false);
    if (getScanData(state)) {
        // The state and the model need no null test here, as getScanData has just answered
        // non-null.
        auto *scan = classCast<PtSetObject>(state->getModel()->getActiveScan());
        PointSet *points = scan ? scan->getScanDataInterf()->getPointSet() : nullptr;
        if (!points || !points->isAvailableToThread())
            accessibility = Disabled;
        return;
    }
    // The export loads a scan that is not loaded.
    auto *scan = classCast<PtSetObject>(exportedScan(state));
    // A null point set means "not loaded" and does not disable the command; only points that exist
    // but are not available to this thread do.
    PointSet *points = scan ? scan->getPointSet() : nullptr;
    if (!scan || (points && !points->isAvailableToThread()))
        accessibility = Disabled;
}

namespace {
// A scan the export can write: with scan data, loaded or in a file.
PtSetObject *exportableScan(Object *obj)
{
    auto *scan = classCast<PtSetObject>(obj);
    return scan && scan->getScanDataInterf() && (scan->getPointSet() || !scan->getFilePath().isEmpty()) ? scan
                                                                                                       : nullptr;
}
} // namespace

// Order of choice: the active scan, then the scan of a focused 3-D view, then a single selected
// scan. Both evaluate and execute ask here, so what enables the command is also what gets
// exported. The model lock must be held by the caller.
Object *ModelCommand_Export::exportedScan(StateContext *state) const
{
    if (getScanData(state))
        return state->getModel()->getActiveScan();
    if (!state)
        return nullptr;
    // No focused planar or quick view made a scan the active one (an
    // imported cloud has none): the scan a focused 3-D view was opened on,
    // else the one scan selected.
    if (auto *viewer = dynamic_cast<BaseViewer *>(state->getActiveViewer());
        viewer && viewer->getViewerType() == BaseWindowDef::Type3d)
        if (PtSetObject *scan = exportableScan(viewer->getObject()))
            return scan;
    // With two or more objects selected there is no telling which is meant, so the answer is null
    // and the command is disabled.
    return state->countObjects() == 1 ? exportableScan(state->getFirstSelectionObject()) : nullptr;
}

// Goes to the import's evaluate and passes over the one of ModelCommand_Export, which would look
// at the active scan first and not at the object of the menu.
void ModelCommand_ExportScan::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    ModelCommand_Import::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(false);
    Object *source = exportedScan(state);
    auto *scan = classCast<PtSetObject>(source);
    // For a folder the cast gives null, so no points are tested and the command stays enabled as
    // long as exportedScan found a scan below it.
    PointSet *points = scan ? scan->getPointSet() : nullptr;
    if (!source || (points && !points->isAvailableToThread()))
        accessibility = Disabled;
}

// Replaces the choice made for the main export command, so the inherited execute works on the
// menu's object instead. The result is a scan, or the folder itself when the command was built for
// folders.
Object *ModelCommand_ExportScan::exportedScan(StateContext *state) const
{
    if (!state)
        return nullptr;
    const std::vector<SmartPtr<Object>> &context = state->getContextObjects();
    // The first context object decides when there is one; the selection counts only without a
    // context, and then only if it is a single object.
    Object *obj = context.empty() ? (state->countObjects() == 1 ? state->getFirstSelectionObject() : nullptr)
                                  : context.front().get();
    if (m_folders) {
        auto *folder = classCast<PtSetFolder>(obj);
        if (!folder)
            return nullptr;
        // Stops at the first scan met. VisitStop as the result of the walk thus means the folder
        // holds at least one scan; a folder without scans gives null, which disables the command.
        struct AnyScan : GeneralVisitor<Object *> {
            int visit(Object *o) override { return classCast<PtSetObject>(o) ? VisitStop : VisitContinue; }
        } any;
        return folder->structureVisitor(any) == VisitStop ? folder : nullptr;
    }
    // A point reference stands for the scan it lies on, so that scan is exported.
    if (SmartPtr<PtReference> ref = castToPtReference(SmartPtr<Object>(obj)))
        return ref->getScanObject();
    return exportableScan(obj);
}

// Runs in a fixed order: pin the scan, adjust the stored selection option, show the dialog,
// export. exportedScan is virtual, so the scan and folder menu commands come through here too,
// with their own source in "scan".
SmartPtr<BaseNode> ModelCommand_Export::execute(StateContext *state)
{
    CAppDoc *doc = appServices().findWorkspaceDocument();
    if (!doc)
        return Command::execute(state);
    // The scan of the moment the user asked: the dialog takes the focus, and
    // with it the active scan of a focused view, away.
    SmartPtr<Object> scan;
    {
        // The lock is held only to find the scan; the smart pointer then keeps the object alive
        // while the lock is released for the dialog.
        AllocMain lock(false);
        scan = exportedScan(state);
    }
    if (!scan) {
        ReleaseAllocMain released;
        SyncMessageBoxUserInform(
            programString(6472, u"Export scan points: Nothing  to export - please load a scan."), MB_ICONINFORMATION);
        return nullptr;
    }
    // Started on a point selection (a context menu or a drop): the dialog
    // offers the selection exactly when it is one of the exported scan.
    const int call = state ? state->getCallContext() : StateContext::CallNone;
    // Other ways of starting the command leave the stored useSelection as it is.
    if (call == StateContext::CallContextMenu || call == StateContext::CallDrop) {
        bool take = false;
        {
            AllocMain lock(false);
            const std::vector<SmartPtr<Object>> &context = state->getContextObjects();
            // Without a point reference as first context object "take" stays false. A menu opened
            // on a plain scan therefore also switches off a useSelection left over from an earlier
            // export.
            if (SmartPtr<PtReference> ref = castToPtReference(context.empty() ? SmartPtr<Object>() : context.front()))
                take = ref->getSelectionData() && ref->getScanObject() == scan.get();
        }
        // The settings are stored only when the option really changes.
        if (appServices().getExportSettings().useSelection != take) {
            ExportSettings settings = appServices().getExportSettings();
            settings.useSelection = take;
            ReleaseAllocMain released;
            appServices().setExportSettings(settings);
        }
    }
    String path;
    int rc;
    {
        ReleaseAllocMain released;
        rc = doc->promptScanPointExport(&path, nullptr, false, true, 0);
    }
    // Any code but 0 from the prompt ends the command without an export.
    if (rc == 0)
        doc->exportScanPoints(path, 0, scan.get());
    return nullptr;
}

// Skips the dialog when a target file name is stored. Otherwise it hands over to the command that
// shows the dialog, so the first use still lets the user pick a file.
SmartPtr<BaseNode> ModelCommand_Export2::execute(StateContext *state)
{
    CAppDoc *doc = appServices().findWorkspaceDocument();
    if (!doc)
        return Command::execute(state);
    const ExportSettings settings = appServices().getExportSettings();
    if (!settings.fileName.isEmpty()) {
        SmartPtr<Object> scan;
        {
            AllocMain lock(false);
            scan = exportedScan(state);
        }
        ReleaseAllocMain released;
        // The path stays empty because no new file was asked for; the stored target applies.
        doc->exportScanPoints(String(), 0, scan.get());
        return nullptr;
    }
    // Looked up by name through the dispatcher. Without a dispatcher or a command of that name,
    // the base class's execute answers.
    Command *exportCommand = getDispatcher() ? getDispatcher()->getCommand(String(u"Model:Export")) : nullptr;
    if (!exportCommand)
        return Command::execute(state);
    ReleaseAllocMain released;
    return exportCommand->execute(state);
}

// "Object:ExportObjects" ("Export Objects", "Export..."): the named points
// below the menu's object (fitted objects, references) through the export
// dialog for objects, written by the framework's export action; a failure
// is reported like every export failure, on the workspace's list.
class ObjectCommand_ExportObjects : public ModelCommand
{
public:
    using ModelCommand::ModelCommand;
    // Starts from the base Command, not from the import, and changes only an Enabled answer. The
    // object must hang below a root object, since execute reports failures there.
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(false);
        Object *obj = source(state);
        accessibility = appServices().findWorkspaceDocument() && obj && obj->getRootObject() ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        CAppDoc *doc = appServices().findWorkspaceDocument();
        SmartPtr<Object> obj;
        {
            // The object is taken before the dialog opens and held by a smart pointer, so a change
            // of selection meanwhile does not alter what is exported.
            AllocMain lock(false);
            obj = source(state);
        }
        if (!doc || !obj)
            return Command::execute(state);
        int asked;
        {
            ReleaseAllocMain released;
            asked = doc->promptObjectExport(nullptr, nullptr, true);
        }
        if (asked != 0)
            return nullptr;
        // The export action takes its settings as a map of strings. The mode is set after the
        // conversion, so it overrides whatever the stored settings held.
        std::map<String, String> record = appServices().getExportObjectsSettings().toStringMap();
        record[String(ActionExport::ExportMode)] = String(ActionExport::ExportObjects);
        String error;
        // Held to the end of the method, so both the export and the reporting on the root run
        // under the model lock.
        AllocMain lock(true);
        ExportResult written;
        const int code = runPointExport(*obj, record, &error, &written);
        // Success is judged by filterErrorCode, not by the raw code: a non-zero code that it maps
        // to 0 still counts as exported.
        if (filterErrorCode(code) == 0)
            CAppDoc::tellExported(exportedText(written, obj->getName()));
        if (filterErrorCode(code) != 0) {
            SmartPtr<Exception> e(new FileWriteException(code, appServices().getExportObjectsSettings().fileName));
            e->setInfo2(error);
            // The root is asked for again, and without one the failure is not listed.
            if (RootObject *root = obj->getRootObject()) {
                root->addException(e.get());
                root->reportExceptions();
            }
        }
        return nullptr;
    }

private:
    // Same rule as for the scan menu: first context object, else the only selected object, else
    // null. Called with the model lock held.
    static Object *source(StateContext *state)
    {
        if (!state)
            return nullptr;
        if (!state->getContextObjects().empty())
            return state->getContextObjects().front().get();
        return state->countObjects() == 1 ? state->getFirstSelectionObject() : nullptr;
    }
};

namespace {
// Built at load time, before the application starts; gone at exit.
ModelCommand_Import s_import(String(u"Model:Import"), getResourceModule());
// Direct Export looks this command up by this very name, so renaming it here breaks that fallback.
ModelCommand_Export s_export(String(u"Model:Export"), getResourceModule());
ModelCommand_Export2 s_export2(String(u"Model:Export2"), getResourceModule());
// One class serves both menus; the last argument decides whether the source is a scan or a folder
// of scans.
ModelCommand_ExportScan s_exportScan(String(u"PtSetObject:ExportScan"), getResourceModule(), false);
ModelCommand_ExportScan s_exportScans(String(u"PtSetFolder:ExportScans"), getResourceModule(), true);
ObjectCommand_ExportObjects s_exportObjects(String(u"Object:ExportObjects"), getResourceModule());
} // namespace

} // namespace Commands
