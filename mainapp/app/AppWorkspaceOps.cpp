// The application interface's operations on the open workspace: opening from
// any thread, closing, saving, the export dialogs, the export path, the
// folder prompt for a scan project that moved, open-or-import and the
// recovery copy.
#include "App.h"

#include <document/AppDoc.h>
#include <endpoint/LocalEndpoint.h>
#include <flash/FlashControl.h>
#include <frame/MainFrm.h>

#include <zybase/File.h>
#include <zybase/Log.h>
#include <zylib/command/Command.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ModelSaveRequest.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/ModelFormatLookup.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/ui/PromptFilename.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

using namespace Zy;

namespace {

// Work that changes the workspace is done at once only on the user-interface
// thread and outside a running delayed operation; otherwise it is posted.
bool mayActNow()
{
    return MainThreadIdContainer::isMainThread() && getDelayedOperations().getRecursionCounter() <= 0;
}

// The viewer kind the main frame shows toolbars for becomes `kind`.
void switchViewerKindTo(CMainFrame *frame, int kind)
{
    // Without a frame, or when the kind is already shown, nothing happens.
    if (!frame || frame->m_currentViewerKind == kind)
        return;
    // The frame is told the new kind and the old one, so the field may change only after this
    // call.
    frame->switchViewerKind(kind, frame->m_currentViewerKind);
    frame->m_currentViewerKind = kind;
}

} // namespace

// Makes a probe lock on the current context just to ask whether it is nested, and gives it up on
// return. The export calls and locateScanProject refuse on a yes before they prompt the user.
bool CAppApp::isNestedLock()
{
    AllocMain probe(false, Models::instance()->context());
    return probe.isNested();
}

// Returns 0 both when the file was handled here and when the request was only posted, so the
// result does not tell whether the file opened.
int CAppApp::openModelFile(const String &path)
{
    if (!mayActNow()) {
        postThreadMessage(UVM_OPEN_MODEL, path);
        return 0;
    }
    switchViewerKindTo(mainFrame(), 0);
    OpenDocumentFile(path);
    return 0;
}

int CAppApp::openScannerAdminView()
{
    if (!mayActNow()) {
        postThreadMessage(UVM_OPEN_SCANNER_ADMIN_VIEW);
        return 0;
    }
    // The administration takes the place of the open workspace, which asks
    // first when it was modified: Cancel keeps it, and nothing switches.
    const CAppDoc *open = findWorkspaceDocument();
    // The id is copied before OnFileNew, because the document may be gone afterwards; from then on
    // `open` is only tested for null, not followed.
    const int openContext = open ? open->contextId() : -1;
    OnFileNew();
    // The same context id before and after means that the old workspace was kept. When no
    // workspace was open at first there was nothing to keep, and the switch goes ahead.
    if (const CAppDoc *now = findWorkspaceDocument(); open && now && now->contextId() == openContext)
        return 0;
    CMainFrame *frame = mainFrame();
    // Going through kind 0 makes the step to 15 a real switch even when 15 was shown already;
    // switchViewerKindTo would otherwise return without doing anything.
    switchViewerKindTo(frame, 0);
    switchViewerKindTo(frame, 15);
    if (Command *cmd = UIDispatcher::the().getCommand(String(u"Plova:AdministrationViewPost")))
        if (SmartPtr<ModelContext> ctx = Models::instance()->context())
            cmd->execute(ctx->getStateContext());
    return 0;
}

// Posts even when called on the user-interface thread, so the caller returns before the new
// workspace is made. onThreadMessage picks the message up.
int CAppApp::postFileNew()
{
    postThreadMessage(ID_FILE_NEW);
    return 0;
}

void CAppApp::onThreadMessage(int message, const String &path)
{
    // ID_FILE_NEW carries no path and is handled here; other messages go on to the base class.
    if (message == ID_FILE_NEW)
        OnFileNew();
    else
        AppObject::onThreadMessage(message, path);
}

namespace {

// The deferred File > Close: waits in the queue until the queue has drained
// to its own level, then closes as the direct road does.
void queueFileClose()
{
    getDelayedOperations().delayOperation(makeFunctor([] {
        // This functor runs as a delayed operation itself and accounts for one level. A counter of
        // 2 means that another operation is still under way around it, so the close goes back into
        // the queue; at 1 it may proceed.
        if (getDelayedOperations().getRecursionCounter() > 1) {
            queueFileClose();
            return;
        }
        // Takes back the flag that OnFileClose set when it queued this close, so it does not stay
        // on for later work.
        if (ProgressBar::getSkipGlobal())
            ProgressBar::setSkipGlobal(false);
        CAppDoc::closeNow();
    }),
                                          false, "AppDoc", __LINE__);
}

} // namespace

// Tries three roads in order: leave the close to closeAfterRunningWork, queue it behind a running
// delayed operation, or close at once. The function handed over in the first case calls this
// method again, so the conditions are checked afresh when it runs.
void CAppDoc::OnFileClose()
{
    // Not from inside an import, open or save that works in this workspace.
    if (theApp().closeAfterRunningWork(QStringLiteral("File > Close"), [] {
            CAppApp &app = theApp();
            const auto context = [&app] {
                const CAppDoc *doc = app.findWorkspaceDocument();
                return doc ? doc->contextId() : -1;
            };
            // An unchanged id after the call means that the workspace is still open, because the
            // user kept it or because the nested call only queued the close. Its recovery copies
            // then stay.
            const int before = context();
            OnFileClose();
            // Saved or given up by the user's answer: the copy kept while
            // the work unwound is not needed any more.
            if (context() != before)
                app.dropOwnRecoveryCopies();
        }))
        return;
    if (MainThreadIdContainer::isMainThread() && getDelayedOperations().getRecursionCounter() > 0) {
        // A delayed operation further up may still work in this workspace.
        ProgressBar::setSkipGlobal(true);
        queueFileClose();
        return;
    }
    closeNow();
}

void CAppDoc::closeNow()
{
    CAppApp &app = theApp();
    // Holding the old root keeps its address from being given to the new one, so the comparison
    // further down tells reliably whether the workspace changed.
    SmartPtr<RootObject> oldRoot = Models::instance()->theRoot();
    // Closing leaves a new empty workspace (the old one asks its question).
    app.OnFileNew();
    CMainFrame *frame = qobject_cast<CMainFrame *>(app.getMainWnd());
    switchViewerKindTo(frame, 0);
    if (!app.useProjectSelector())
        return;
    if (!flashPlayerAvailable()) {
        // No selector can take the views' place: as at start-up, the new
        // workspace keeps its tree and the user is told why.
        app.refuseProjectSelector();
        return;
    }
    CAppDoc *doc = app.findWorkspaceDocument();
    SmartPtr<ModelContext> ctx = doc ? Models::instance()->context(doc->contextId()) : nullptr;
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    // The old root is still there when the user kept the workspace; its views must then stay open
    // and no selector is started.
    if (!root || root == oldRoot.get())
        return;
    // The project selector takes the place of every view; a closing view
    // may take others with it, so each is held while the walk goes on.
    if (frame) {
        std::vector<SmartPtr<BaseViewer>> viewers;
        for (BaseViewer *v : BaseViewer::viewerList())
            viewers.emplace_back(v);
        // A viewer that went away together with an earlier one is still held here but has no
        // window any more, and is skipped.
        for (const SmartPtr<BaseViewer> &v : viewers)
            if (v->getWindow())
                frame->closeViewer(v.get());
    }
    // Taken on the new workspace's context and only after the viewers were closed; the selector
    // action runs under it.
    AllocMain lock(true, ctx);
    root->runAction(AttrStrings::ProjectSelector);
}

// A missing main frame is an error, a missing workspace is not: with nothing to close the result
// is 0. It is also 0 when the user keeps the workspace or the close was queued.
int CAppApp::closeWorkspace()
{
    if (!mainFrame())
        return RC_MISSING_ARGUMENT;
    if (findWorkspaceDocument()) {
        // Dialogs go first, while the workspace they may refer to still exists.
        DlgBase::removeDialogs();
        CAppDoc::OnFileClose();
        updateTitle();
    }
    return 0;
}

int CAppApp::saveWorkspace()
{
    // Without a main frame the document is not even looked up, and the caller gets the same code
    // as for no workspace.
    CAppDoc *doc = mainFrame() ? findWorkspaceDocument() : nullptr;
    if (!doc)
        return RC_MISSING_ARGUMENT;
    doc->saveWorkspace();
    return 0;
}

// The busy check comes first, so under a nested lock the answer is RC_BUSY even when no workspace
// is open. `a` and `b` are flags, where any value but 0 counts as true; `c` is passed on as it is.
int CAppApp::exportScanData(String &path, int *result, int a, int b, int c)
{
    if (isNestedLock())
        return RC_BUSY;
    CAppDoc *doc = findWorkspaceDocument();
    if (!doc)
        return RC_MISSING_ARGUMENT;
    return doc->promptScanPointExport(&path, result, a != 0, b != 0, c);
}

int CAppApp::exportScanpointsOfMarkers(String &path, int *result)
{
    if (isNestedLock())
        return RC_BUSY;
    CAppDoc *doc = findWorkspaceDocument();
    // Shares promptObjectExport with exportObjects; the last argument, false here and true there,
    // tells the two exports apart.
    return doc ? doc->promptObjectExport(&path, result, false) : RC_MISSING_ARGUMENT;
}

int CAppApp::exportObjects(String &path, int *result)
{
    if (isNestedLock())
        return RC_BUSY;
    CAppDoc *doc = findWorkspaceDocument();
    return doc ? doc->promptObjectExport(&path, result, true) : RC_MISSING_ARGUMENT;
}

const String &CAppApp::getWorkspaceExportPath()
{
    CAppDoc *doc = findWorkspaceDocument();
    return doc ? doc->getExportPath() : String::NIL;
}

void CAppApp::setWorkspaceExportPath(const String &path)
{
    // Without an open workspace the path is dropped silently, and getWorkspaceExportPath goes on
    // answering String::NIL.
    if (CAppDoc *doc = findWorkspaceDocument())
        doc->setExportPath(path);
}

// Asks the user where a scan project's folder is now. `path` is written only when the result is
// true; a nested lock, a null project or a cancelled prompt leaves it untouched.
bool CAppApp::locateScanProject(Object *project, String &path)
{
    if (isNestedLock() || !project)
        return false;
    String title;
    String start;
    {
        // The lock covers only the reading of the stored path. The block ends before the prompt
        // opens, so the lock is not held while the user chooses.
        AllocMain lock(true, Models::instance()->context());
        // Attribute 2 supplies the stored path; when it is absent an empty string takes its place
        // and the title may fall back to "<Unknown>".
        const auto *stored = project->attr<StringAttr>(2);
        SmartPtr<Directory> dir = Directory::fromString(stored ? stored->getValue() : String());
        String name = dir ? dir->getName() : String();
        if (name.isEmpty())
            name = String(u"<Unknown>");
        title = String::format(String(u"The scan project '%s' could not be found. Please select its path:"), name);
        // The nearest folder that still exists.
        for (SmartPtr<Directory> d = dir; d; d = d->getParent()) {
            // Set before the test, so `start` ends as the last path tried even if none exists.
            // With "/data/jobs/site" stored and only "/data" left, it takes "/data/jobs/site",
            // "/data/jobs" and then "/data", where the walk stops.
            start = d->getPath();
            if (d->isDirectory())
                break;
        }
    }
    PromptFilename prompt(title, String(), PromptFilename::Folder, getMainWnd());
    prompt.setFolderMode(true);
    if (!start.isEmpty())
        prompt.setPresetPath(start);
    // Only 1 means that a folder was chosen.
    if (prompt.prompt() != 1)
        return false;
    path = prompt.getFileName();
    return true;
}

// ---- open-or-import and the recovery copy

CAppApp::FileAction CAppApp::formatAction(int format, bool workspaceOpen)
{
    // A scan can be opened on its own, while the group from Vrml to ScanFolder needs a workspace
    // to be imported into and is refused without one. Workspaces open in either case, and so does
    // a format not listed, which leaves the decision to OpenDocumentFile.
    switch (format) {
    case ModelFormat::Scan: return workspaceOpen ? FileAction::Import : FileAction::Open;
    case ModelFormat::Workspace:
    case ModelFormat::OldWorkspace: return FileAction::Open;
    case ModelFormat::Vrml:
    case ModelFormat::Image:
    case ModelFormat::SurveyedPoints:
    case ModelFormat::Zyc:
    case ModelFormat::Ptx:
    case ModelFormat::Ptz:
    case ModelFormat::Xyz:
    case ModelFormat::Pts:
    case ModelFormat::ScanFolder: return workspaceOpen ? FileAction::Import : FileAction::Refuse;
    default: return FileAction::Open;
    }
}

void CAppApp::openOrImportFile(const String &path)
{
    CAppDoc *target = nullptr;
    {
        // Held only while the target is looked for; importing or opening starts after it is
        // released.
        AllocMain lock(true, Models::instance()->context());
        const int id = Models::instance()->theID();
        // An id of -1 stands for no current model. A document counts as the import target only if
        // it has the current id and that id has a root, so a document without a model is treated
        // like no workspace.
        if (id != -1 && !m_templates.empty())
            for (const auto &doc : m_templates.front()->documents())
                if (doc->contextId() == id && Models::instance()->theRoot(id)) {
                    target = doc.get();
                    break;
                }
    }
    switch (formatAction(lookupModelFormat(path), target != nullptr)) {
    case FileAction::Import:
        target->importFile(path);
        break;
    case FileAction::Open:
        OpenDocumentFile(path);
        break;
    case FileAction::Refuse: {
        // The exception object is only a carrier for the report to the user; it is not thrown, and
        // the method goes on to the title.
        SmartPtr<FileReadException> e(new FileReadException(32, path));
        e->setInfo(path);
        e->report();
        break;
    }
    }
    // Runs after all three actions, a refusal included.
    if (CMainFrame *frame = mainFrame())
        frame->OnUpdateFrameTitle();
}

namespace {

// "<base>.recover.<ext>" (getRecoverName's), then "<base>.recover-<n>.<ext>".
QString numberedRecoverName(const QString &first, int n)
{
    // Number 1 is the plain name without a number, so the first copy keeps the name getRecoverName
    // gave it.
    if (n <= 1)
        return first;
    // The 8 is the length of ".recover". For "/a/site.recover.ext" and n = 2 the parts are
    // "/a/site", ".recover-2" and ".ext". The search runs from the end, so an earlier ".recover"
    // in a folder name is left alone.
    const qsizetype dot = first.lastIndexOf(QStringLiteral(".recover"));
    return first.left(dot) + QStringLiteral(".recover-%1").arg(n) + first.mid(dot + 8);
}

// The name a copy of the workspace file at `path` takes in the recovery
// folder: workspaces of the same name in other folders keep apart.
QString privateRecoverName(const QFileInfo &workspace)
{
    // The tag is the first 8 hexadecimal digits of a hash over the folder's path. "site.ext"
    // becomes "site-<tag>.ext" before getRecoverName adds its part, and the same folder yields the
    // same tag in a later run, which is how recoveryCopiesOf finds the copy again.
    const QByteArray folder = QFile::encodeName(workspace.absolutePath());
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(8));
    return getRecoverName(String(workspace.completeBaseName() + QLatin1Char('-') + tag + QLatin1Char('.')
                                 + workspace.suffix()))
        .toQString();
}

bool newerThan(const QFileInfo &copy, const QFileInfo &workspace)
{
    // With no workspace file, a copy counts as newer, since it may be all that is left. Equal
    // times do not count as newer.
    return !workspace.exists() || copy.lastModified() > workspace.lastModified();
}

} // namespace

String CAppApp::recoveryFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset or relative XDG_CACHE_HOME is ignored in favour of ".cache" in the home folder.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString program = cache + QStringLiteral("/zyplova");
    // An empty result means that there is no private folder; callers then do without that place.
    if (!QDir().mkpath(program))
        return String();
    return String(ZyPlatform::ensurePrivateFolder(program + QStringLiteral("/recovery")));
}

// Gives at most two file names in order of preference: beside the workspace file, if that exists,
// then in the private folder. It only chooses names; saveRecoverCopy writes to them.
std::vector<String> CAppApp::recoveryTargetsFor(const String &path) const
{
    const QFileInfo workspace(path.toQString());
    std::vector<QString> firsts;
    if (!path.isEmpty() && workspace.exists())
        firsts.push_back(getRecoverName(String(workspace.absoluteFilePath())).toQString());
    // Never the shared temporary folder: others could read the copy or
    // plant a file under its predictable name.
    if (const String folder = recoveryFolder(); !folder.isEmpty()) {
        QString name;
        // An existing workspace gets the name with the folder tag. One that was never saved, or
        // whose file is gone, gets its plain file name or "Untitled." with the default extension.
        if (workspace.exists())
            name = privateRecoverName(workspace);
        else {
            String file = getFileName(path);
            if (file.isEmpty())
                file = String(u"Untitled.") + Models::defModelExtension();
            name = getRecoverName(file).toQString();
        }
        firsts.push_back(folder.toQString() + QLatin1Char('/') + name);
    }
    std::vector<String> targets;
    // Takes the first usable number for each place. If an earlier run left a newer
    // "site.recover.ext", the candidate "site.recover-2.ext" is tried next. When numbers up to 999
    // are all taken, that place gives no target.
    for (const QString &first : firsts)
        for (int n = 1; n < 1000; ++n) {
            const QString candidate = numberedRecoverName(first, n);
            const QFileInfo copy(candidate);
            // A copy made by this run may be written over although it is newer than the workspace;
            // otherwise each further save would move on to a new number.
            const bool own = std::find(m_ownRecoveryCopies.begin(), m_ownRecoveryCopies.end(), String(candidate))
                != m_ownRecoveryCopies.end();
            // A copy an earlier run left with work the workspace lacks stays.
            if (own || !copy.exists() || !newerThan(copy, workspace)) {
                targets.emplace_back(candidate);
                break;
            }
        }
    return targets;
}

// Lists the copies newer than the workspace file, first those beside it and then those in the
// private folder. Without a workspace file there is nothing to compare with, and the list is
// empty.
QStringList CAppApp::recoveryCopiesOf(const String &path)
{
    const QFileInfo workspace(path.toQString());
    QStringList copies;
    if (!workspace.exists())
        return copies;
    const auto look = [&](const QString &folder, const QString &first) {
        const QString name = QFileInfo(first).fileName();
        const qsizetype dot = name.lastIndexOf(QStringLiteral(".recover"));
        // Matches both forms that numberedRecoverName makes, for example "site.recover.ext" and
        // "site.recover-*.ext".
        const QStringList patterns{name, name.left(dot) + QStringLiteral(".recover-*") + name.mid(dot + 8)};
        // QDir::Time puts the newest first, so reversing it lists the oldest first and the newest
        // copy last within a folder.
        const QFileInfoList found = QDir(folder).entryInfoList(patterns, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QFileInfo &copy : found)
            if (newerThan(copy, workspace))
                copies << copy.absoluteFilePath();
    };
    look(workspace.absolutePath(), getRecoverName(String(workspace.fileName())).toQString());
    if (const String folder = recoveryFolder(); !folder.isEmpty())
        look(folder.toQString(), privateRecoverName(workspace));
    return copies;
}

void CAppApp::tellOfRecoveryCopies(const String &path)
{
    // A recovery copy opened itself has none to tell of.
    if (QFileInfo(path.toQString()).completeBaseName().contains(QStringLiteral(".recover")))
        return;
    const QStringList copies = recoveryCopiesOf(path);
    if (copies.isEmpty())
        return;
    // Both values go in with one arg call, so a "%2" inside the workspace's path is not mistaken
    // for the second placeholder.
    const QString text =
        (copies.size() == 1
             ? QStringLiteral("A recovery copy of %1 holds work newer than the workspace file: %2")
             : QStringLiteral("Recovery copies of %1 hold work newer than the workspace file: %2"))
            .arg(path.toQString(), copies.join(QStringLiteral(", ")))
        + QStringLiteral("\nOpen it with File > Open to take that work back.");
    Log::write(Log::Warning, "App", __LINE__, text);
    postMessageBoxNotice(String(text), MB_OK | MB_ICONWARNING);
}

void CAppApp::dropOwnRecoveryCopies()
{
    // The list is emptied as the loop takes it over, so a second call finds nothing to do. Only a
    // file that was really removed is logged.
    for (const String &copy : std::exchange(m_ownRecoveryCopies, {}))
        if (QFile::remove(copy.toQString()))
            Log::write(Log::Info, "App", __LINE__,
                       QStringLiteral("Recovery copy %1 removed: its work was saved or given up").arg(copy.toQString()));
    m_lastRecoveryCopy = String();
}

// Tries the targets in turn and stops at the first that can be written. Having no workspace counts
// as success with nothing to do. The result is the unfiltered code, so callers pass it through
// filterErrorCode, as keepWorkOnUnaskedEnd does.
int CAppApp::saveRecoverCopy()
{
    CAppDoc *doc = findWorkspaceDocument();
    if (!doc)
        return 0;
    const std::vector<String> targets = recoveryTargetsFor(doc->GetPathName());
    // Declared outside the loop because the error report at the end reads its path and texts, even
    // when there was no target at all.
    ModelSaveRequest request(targets.empty() ? String() : targets.front(), String::EMPTY);
    int rc = 0;
    if (targets.empty()) {
        rc = RC_WRITE_FAILED;
        request.info2 = String(u"No private folder for recovery copies could be made.");
    }
    for (const String &target : targets) {
        // A fresh request for each target keeps the texts of a failed attempt out of the next one.
        request = ModelSaveRequest(target, String::EMPTY);
        if (RootObject *root = Models::instance()->theRoot()) {
            AllocMain lock(true, Models::instance()->context());
            rc = root->save(request);
        } else {
            rc = RC_MISSING_ARGUMENT;
        }
        if (filterErrorCode(rc) == 0) {
            // recoveryTargetsFor looks this name up in the list to reuse it at the next save, and
            // dropOwnRecoveryCopies removes what is listed. The check before adding keeps a
            // rewritten copy from being listed twice.
            m_lastRecoveryCopy = target;
            if (std::find(m_ownRecoveryCopies.begin(), m_ownRecoveryCopies.end(), target) == m_ownRecoveryCopies.end())
                m_ownRecoveryCopies.push_back(target);
            break;
        }
        // Where the workspace's folder cannot take it (full, read-only), the
        // private folder may.
        Log::write(Log::Warning, "App", __LINE__,
                   QStringLiteral("The recovery copy could not be written to %1: %2")
                       .arg(target.toQString(), request.info2.isEmpty() ? Exception::getCodeText(rc).toQString()
                                                                         : request.info2.toQString()));
    }
    // Reached with an error only if no target could be written. The user then sees the last
    // failure; the earlier ones are in the log.
    if (filterErrorCode(rc) != 0) {
        SmartPtr<FileWriteException> e(new FileWriteException(rc, request.targetPath));
        e->setInfo(request.info);
        e->setInfo2(request.info2);
        e->report();
    }
    return rc;
}

// Saves a recovery copy when the program ends without the user being asked, and tells where it
// went. An unmodified workspace needs none.
void CAppApp::keepWorkOnUnaskedEnd()
{
    CAppDoc *doc = findWorkspaceDocument();
    if (!doc || !doc->IsModified())
        return;
    // Worked out separately because saveRecoverCopy does not return its targets; the failure text
    // names the last of them, the final place tried.
    const std::vector<String> targets = recoveryTargetsFor(doc->GetPathName());
    const int rc = filterErrorCode(saveRecoverCopy());
    // Whoever sent the signal reads stderr, whatever the log's level.
    const QString text = rc == 0
        ? QStringLiteral("The workspace was modified: its recovery copy is %1").arg(m_lastRecoveryCopy.toQString())
        : QStringLiteral("The workspace was modified and its recovery copy could not be written to %1: %2")
              .arg(targets.empty() ? QString() : targets.back().toQString(),
                   Exception::getCodeText(rc).isEmpty() ? QStringLiteral("error %1").arg(rc)
                                                        : Exception::getCodeText(rc).toQString());
    Log::write(rc == 0 ? Log::Info : Log::Error, "App", __LINE__, text);
    // The text goes through "%s" because a path in it may contain percent signs, which would
    // otherwise be read as format directives.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
