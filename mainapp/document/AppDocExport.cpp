// The workspace document's import and export requests: the export dialog loops for scan
// points and objects, the check of a chosen target, and the export action.
// Every dialog and question runs with the model lock released.
#include "AppDoc.h"

#include <document/AppServices.h>
#include <document/WorkspaceProgress.h>
#include <document/BatchExport.h>
#include <document/ExportPrompt.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>
#include <zylib/model/Visitors.h>
#include <zylib/app/AppInterface.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/export/ExportAction.h>
#include <zylib/storage/StorageProgress.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace Zy;

namespace {

// Answer of both prompt functions when no target was settled; 0 means that the path and format
// were handed out.
constexpr int kCancelled = 22;

std::shared_ptr<ExportPrompt> makeExportDialog(bool showSeparateFiles, int kind)
{
    return appServices().createExportPrompt(showSeparateFiles, kind);
}

// Both export prompts take an answer of 1 as accepted and anything else as cancelled.
int runModal(ExportPrompt &dlg)
{
    ReleaseAllocMain released;
    return dlg.prompt();
}

// The path with the format's extension unless it already ends in it (any case).
String withExtension(const String &path, const String &ext)
{
    const QString p = path.toQString();
    // The extension is compared from its dot on, so ext has to bring the dot along. With ".xyz",
    // "scan.XYZ" stays as it is and "site.v2" becomes "site.v2.xyz". A dot in a folder name does
    // no harm: "/a.b/scan" yields ".b/scan", which does not match, and the extension is added.
    const int dot = p.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && p.mid(dot).compare(ext.toQString(), Qt::CaseInsensitive) == 0)
        return path;
    return String(p + ext.toQString());
}

// Walks the entries because the map's own lookup goes by the order of String, which cannot be
// relied on to ignore case.
bool hasKeyIgnoringCase(const std::map<String, String> &m, const String &key)
{
    for (const auto &entry : m)
        if (entry.first.equalsIgnoreCase(key))
            return true;
    return false;
}

// Overwrites the value of the first matching entry and keeps that entry's spelling: setting
// "fileName" where "FileName" exists changes the latter. A plain m[key] could leave two entries
// that differ only in case.
void setIgnoringCase(std::map<String, String> &m, const String &key, const String &value)
{
    for (auto &entry : m)
        if (entry.first.equalsIgnoreCase(key)) {
            entry.second = value;
            return;
        }
    m[key] = value;
}

} // namespace

bool CAppDoc::importFile(const String &path)
{
    SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr;
    RootObject *root = nullptr;
    if (ctx) {
        // Locked only to look up the root; the block ends this lock before a document is opened or
        // the import takes its own.
        AllocMain probe(true, ctx);
        root = ctx->getRoot();
    }
    // Without a workspace there is nothing to import into, so the file is opened as a document
    // instead. The hand-over is queued whether or not the opening succeeded.
    if (!root) {
        const bool opened = OnOpenDocument(path) == 0;
        queueWebProjectHandOver();
        return opened;
    }
    bool ok = false;
    bool cancelled = false;
    // The scan files the import writes are told in the status bar; the
    // count of objects tells whether the import changed the workspace.
    std::size_t objects = 0;
    // One walk gives both results: the set is returned and the count is left in objects. Each call
    // starts the count again, so a caller that needs the old one must copy it first. The walk
    // needs the model lock.
    auto scanFiles = [root, &objects] {
        std::set<QString> files;
        objects = 0;
        LambdaVisitor visit([&](Object *o) {
            ++objects;
            if (auto *scan = classCast<PtSetObject>(o); scan && !scan->getFilePath().isEmpty())
                files.insert(scan->getFilePath().toQString());
            return 0;
        });
        root->structureVisitor(visit);
        return files;
    };
    std::set<QString> written;
    {
        AllocMain lock(true, ctx);
        const std::set<QString> before = scanFiles();
        // Copied now, because the second scanFiles() call below overwrites objects.
        const std::size_t objectsBefore = objects;
        WaitCursor wait;
        {
            WorkspaceProgress progress(6487, u"Import Scan Data", true);
            StorageProgressScope reports(progress.fn());
            HandleExceptions scope(root, false);
            // The map travels both ways: it carries the path and the scan folder to the action,
            // and the action's ImportResult is read from it afterwards.
            SmartPtr<InfoStringMap> info(new InfoStringMap);
            info->setInfo(String(u"ImportFilePath"), path);
            // Point files in a folder that cannot be written get their scan
            // files in the workspace's scans folder (an unsaved workspace's:
            // the configured one).
            String scans = workspaceScanFolder(ctx->getFilePath());
            if (scans.isEmpty())
                if (AppInterface *app = AppInterface::the())
                    scans = app->getDefaultFolderSettings().defaultScanFolder;
            info->setInfo(String(u"ImportScanFolder"), scans);
            // The root may already hold exceptions from earlier work, so only a change in their
            // number counts as a failure: 2 before and 3 after means this import failed. Inside
            // this block the name hides the file set called before, which is visible again below.
            const int before = root->getNumExceptions();
            root->runAction(AttrStrings::Import, info.get());
            cancelled = info->getInfo(String(u"ImportResult")).toInt() == RC_CANCELLED;
            ok = !cancelled && !scope.hasException() && root->getNumExceptions() == before;
        }
        // This second walk also brings objects up to date for the test below, so it has to stay
        // ahead of it. Files known before the import are left out, and so is the imported file
        // itself, which was read and not written.
        for (const QString &f : scanFiles())
            if (!before.count(f) && f != QFileInfo(path.toQString()).absoluteFilePath())
                written.insert(f);
        // A cancelled or refused import changed nothing; one that took in
        // part of a file (the points of a VRML file) did.
        if (!cancelled && (ok || objects != objectsBefore))
            ctx->setModified(true);
        // A cancelled import comes through here too, as ok is false for it.
        if (!ok) {
            ReleaseAllocMain released;
            root->reportExceptions();
        }
    }
    // An import that failed without being cancelled sets no status text, since its exceptions were
    // reported above.
    if (ok) {
        QStringList names(written.begin(), written.end());
        const QString text = names.isEmpty()
            ? QStringLiteral("Imported %1").arg(path.toQString())
            : QStringLiteral("Imported %1: wrote %2").arg(path.toQString(), names.join(QStringLiteral(", ")));
        Log::write(Log::Info, "AppDoc", __LINE__, text);
        appServices().setStatusText(String(text));
    } else if (cancelled) {
        const QString text = QStringLiteral("Import of %1 cancelled").arg(path.toQString());
        Log::write(Log::Info, "AppDoc", __LINE__, text);
        appServices().setStatusText(String(text));
    }
    updateTreeView();
    return ok;
}

void CAppDoc::tellExported(const String &text)
{
    Log::write(Log::Info, "AppDoc", __LINE__, text.toQString());
    appServices().setStatusText(text);
}

// True lets the export go on; false makes the calling prompt loop show its dialog again.
bool CAppDoc::confirmExportTarget(const String &path)
{
    const std::string p = path.toUtf8();
    struct stat st {};
    // A failing stat is taken to mean that there is nothing to replace, so no question is asked.
    if (::stat(p.c_str(), &st) != 0)
        return true;
    bool result = true;
    if (S_ISDIR(st.st_mode)) {
        SyncMessageBoxUserInform(programString(6486, u"Export Scan Points") + String(u": ")
                                     + programString(6464, u"Please select a file name."),
                                 MB_ICONINFORMATION);
        // a folder is never offered for replacing: the dialog comes back
        return false;
    }
    if (SyncMessageBoxUserDecide(
            String::format(programString(6463, u"File already exists. Do you want to replace %s?"), path),
            MB_YESNO | MB_ICONQUESTION)
        == IDNO)
        result = false;
    // the owner's write bit counts even where access checks pass (root)
    if (::access(p.c_str(), W_OK) != 0 || !(st.st_mode & S_IWUSR)) {
        if (SyncMessageBoxUserDecide(
                String::format(programString(6465, u"File is write protected. Do you still try to overwrite %s?"),
                               path),
                MB_YESNO | MB_ICONQUESTION)
            == IDNO)
            result = false;
    }
    return result;
}

// Fills the dialog from the stored settings, repeats it until the target and the selection are
// accepted, then stores the merged settings. Nothing is stored on cancel. Either out pointer may
// be null.
int CAppDoc::promptScanPointExport(String *path, int *format, bool showSeparateFiles, bool checkSelection, int preset)
{
    std::shared_ptr<ExportPrompt> dlg = makeExportDialog(showSeparateFiles, ExportPrompt::ScanPoints);
    dlg->setExportSettings(appServices().getExportSettings());
    // The path of the last successful export, kept by runExportAction, takes precedence over the
    // name in the stored settings.
    if (!m_exportPath.isEmpty())
        dlg->setFileName(m_exportPath);

    bool hasSelection2d = false;
    // The 2-D selection is looked up once, under a lock that ends before the dialog opens; the
    // loop below works with this answer.
    if (SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr) {
        AllocMain lock(true, ctx);
        if (RootObject *root = ctx->getRoot())
            hasSelection2d = !root->getCurrentSelection2d().isEmpty();
    }

    // Presets 1 and 2 replace the options, after which the format list is rebuilt and the current
    // format selected in it again. Preset 3 only adds one flag to the options already set.
    switch (preset) {
    case 1:
    case 2:
        dlg->setOptions(preset);
        dlg->initFormatList();
        dlg->selectFormat(dlg->getCurrentFormat());
        break;
    case 3: dlg->setOptions(dlg->getOptions() | ExportPrompt::OptionNoAreaNoSlices); break;
    default: break;
    }

    String chosen;
    bool takeSelection = false;
    // A refused target or a declined full image brings the same dialog back. Only cancelling it or
    // passing both checks ends the loop.
    for (;;) {
        if (runModal(*dlg) != 1)
            return kCancelled;
        chosen = withExtension(dlg->getFileName(), dlg->getDefaultExtension());
        if (!confirmExportTarget(chosen))
            continue;
        // A copy, so that a round which is turned down leaves the dialog's working settings as
        // they were.
        ExportSettings probe = dlg->getWorkingExportSettings();
        dlg->getExportSettings(probe);
        takeSelection = probe.useSelection;
        if (checkSelection && !hasSelection2d && takeSelection) {
            const int answer = SyncMessageBoxUserDecide(
                programString(6466, u"Take selection was activated though there is no selection. Do you want to use "
                                    u"the full image instead?"),
                MB_YESNO | MB_ICONQUESTION);
            if (answer != IDYES)
                continue;
            takeSelection = false;
        }
        break;
    }

    // A reference this time: the dialog's own working record is reset and then filled. The reset
    // has to come first, or it would undo what the dialog just delivered.
    ExportSettings &working = dlg->getWorkingExportSettings();
    working.resetDlgDefinedSettings();
    dlg->getExportSettings(working);
    ExportSettings stored = working;
    // the values the dialog does not set stay as the application has them
    const ExportSettings &current = appServices().getExportSettings();
    stored.tomographExportHeight = current.tomographExportHeight;
    stored.tomographRasterSize = current.tomographRasterSize;
    stored.tomographMinHits = current.tomographMinHits;
    stored.tomographMaxHits = current.tomographMaxHits;
    stored.adaptive = current.adaptive;
    stored.adaptionFactor = current.adaptionFactor;
    stored.exportLengthUnit = current.exportLengthUnit;
    // The dialog may still say that the selection is used after the user agreed to the full image,
    // so the value settled in the loop replaces it.
    stored.useSelection = takeSelection;
    // the file written is the one checked, extension included
    stored.fileName = chosen;
    {
        ReleaseAllocMain released;
        appServices().setExportSettings(stored);
        appServices().writeSettings();
    }
    if (path)
        *path = chosen;
    if (format)
        *format = dlg->getCurrentFormat();
    return 0;
}

int CAppDoc::promptObjectExport(String *path, int *format, bool objects)
{
    // A reference to the application's record, so the assignment after the loop changes the stored
    // settings themselves. Cancelling returns before that.
    ExportObjectsSettings &settings =
        objects ? appServices().getExportObjectsSettings() : appServices().getExportScanpointsOfMarkerSettings();
    String chosen;
    int chosenFormat = -1;
    // With dialogs blocked nobody can be asked, so the stored name and format are taken unchanged.
    if (DlgBaseBlock::isBlocked()) {
        chosen = settings.fileName;
        chosenFormat = settings.format;
    } else {
        std::shared_ptr<ExportPrompt> dlg = makeExportDialog(false, objects ? ExportPrompt::Objects : ExportPrompt::MarkerScanPoints);
        dlg->setExportObjectsSettings(settings);
        for (;;) {
            if (runModal(*dlg) != 1)
                return kCancelled;
            chosen = withExtension(dlg->getFileName(), dlg->getDefaultExtension());
            if (confirmExportTarget(chosen))
                break;
        }
        // The whole record is replaced first and the checked name put in afterwards; the other way
        // round, the name with its added extension would be lost.
        settings = dlg->getExportObjectsSettings();
        settings.fileName = chosen;
        appServices().writeSettings();
        chosenFormat = settings.format;
    }
    // Reached with dialogs blocked when the stored record has no name or no format yet: there is
    // no target, which counts as cancelled.
    if (chosen.isEmpty() || chosenFormat == -1)
        return kCancelled;
    if (path)
        *path = chosen;
    if (format)
        *format = chosenFormat;
    return 0;
}

// The empty name and -1 mean no override, so the file and format come from the stored export
// settings, which have to be set beforehand, as promptScanPointExport does. The path given here is
// only remembered after success, and the format argument is not used.
bool CAppDoc::exportScanPoints(const String &path, int, Object *source)
{
    String why;
    const bool ok = runExportAction(path, String(), -1, source, &why);
    // The reason is filled in only when there was no scan to export. Exceptions of the action are
    // reported by runExportAction itself, so the user does not get two messages.
    if (!ok && !why.isEmpty())
        SyncMessageBoxUserInform(why, MB_ICONINFORMATION);
    return ok;
}

bool CAppDoc::exportXYZBesideWorkspace()
{
    return !m_path.isEmpty() && exportXYZTo(batchExportPath(m_path));
}

bool CAppDoc::exportXYZTo(const String &target, String *why)
{
    SmartPtr<Object> source;
    {
        SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr;
        if (!ctx)
            return false;
        AllocMain lock(true, ctx);
        // The smart pointer holds the scan between this lock and the one runExportAction takes. If
        // none was found, null is passed on; runExportAction then searches once more and fills in
        // the reason.
        source = exportSource(true);
    }
    return runExportAction(target, target, ActionExport::BatchXyzFormat, source.get(), why);
}

// Tries the active scan, then the remembered one, then the first selected scan, then the only scan
// in the workspace; the second and last apply to unattended exports alone. Call it with the model
// lock held and take the result into a smart pointer before releasing it.
Object *CAppDoc::exportSource(bool unattended) const
{
    SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr;
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!root)
        return nullptr;
    if (Object *active = ctx->getActiveScan())
        return active;
    // Still in this workspace: it may have been deleted since.
    if (unattended && m_savedActiveScan && m_savedActiveScan->findRoot() == root)
        return m_savedActiveScan.get();
    SelectionList &sel = root->getCurrentSelection();
    for (int i = 0; i < sel.size(); ++i)
        if (auto *scan = classCast<PtSetObject>(sel.get(i)))
            return scan;
    if (!unattended)
        return nullptr;
    // A workspace of one scan leaves no doubt which one is meant.
    PtSetObject *only = nullptr;
    int count = 0;
    LambdaVisitor visit([&](Object *o) {
        if (auto *scan = classCast<PtSetObject>(o)) {
            only = scan;
            ++count;
        }
        return 0;
    });
    root->structureVisitor(visit);
    // The pointer holds the last scan visited, so the count decides: with none or with two scans
    // the answer is null.
    return count == 1 ? only : nullptr;
}

bool CAppDoc::runExportAction(const String &path, const String &fileOverride, int formatOverride, Object *chosen,
                              String *why)
{
    SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr;
    if (!ctx)
        return false;
    AllocMain lock(true, ctx);
    RootObject *root = ctx->getRoot();
    if (!root)
        return false;
    // The scan chosen when the export began (the focus, and with it the
    // active scan, may have moved to the dialog since).
    SmartPtr<Object> source = chosen ? chosen : exportSource(false);
    if (!source) {
        if (why)
            *why = programString(6472, u"Export scan points: Nothing  to export - please load a scan.");
        return false;
    }
    bool ok = false;
    {
        HandleExceptions scope(root, true);
        std::map<String, String> infos = appServices().getExportSettings().toStringMap();
        // A mode already in the settings is kept, however its key is spelled; scan export is only
        // the default.
        if (!hasKeyIgnoringCase(infos, String(ActionExport::ExportMode)))
            infos[String(ActionExport::ExportMode)] = String(ActionExport::ExportScan);
        // the batch export names its own file and format, the stored record stays
        if (!fileOverride.isEmpty())
            setIgnoringCase(infos, String(u"fileName"), fileOverride);
        if (formatOverride >= 0)
            setIgnoringCase(infos, String(u"format"), String::number(formatOverride));
        SmartPtr<InfoStringMap> info(new InfoStringMap);
        info->setInfos(infos);
        // Success is judged by the root gaining no exception during the action, so older ones do
        // not count against this export.
        const int before = root->getNumExceptions();
        source->runAction(AttrStrings::ExportScanPoints, info.get());
        ok = root->getNumExceptions() == before;
        if (!ok) {
            ReleaseAllocMain released;
            root->reportExceptions();
        }
        // The action leaves its message in the same map that carried the settings to it.
        if (ok)
            tellExported(info->getInfo(String(u"ExportedText")));
    }
    // A failed export keeps the earlier path, which the next export dialog will offer.
    if (ok)
        m_exportPath = path;
    return ok;
}
