#include "AppDoc.h"
#include "WebViewLoad.h"

#include <utility>

#include <document/AppServices.h>
#include <document/WorkspaceProgress.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/Version.h>
#include <zybase/ZyClass.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/TerminationSignals.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/ViewParam.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/storage/ModelStorage.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <functional>

using namespace Zy;

CAppDoc::CAppDoc() = default;

CAppDoc::~CAppDoc()
{
    // A closed workspace is no longer reachable through its entry.
    if (!m_path.isEmpty())
        if (AppServices *app = AppServices::instance())
            app->registerDocumentMoniker(QString());
    if (m_contextId < 0)
        return;
    const int id = m_contextId;
    // A delayed operation running further up may still work in the context:
    // it goes once the queue gets to it.
    DelayedAppInterfaceOperations &queue = getDelayedOperations();
    if (MainThreadIdContainer::isMainThread() && queue.getRecursionCounter() > 0) {
        queue.delayOperation(makeFunctor([id] { Models::instance()->rmContext(id); }), false, "AppDoc", __LINE__);
        return;
    }
    Models::instance()->rmContext(id);
}

CAppDoc *CAppDoc::s_loading = nullptr;

CAppDoc::Guard CAppDoc::guard() const
{
    Guard g;
    g.m_doc = const_cast<CAppDoc *>(this);
    g.m_alive = m_alive;
    return g;
}

bool CAppDoc::OnNewDocument()
{
    if (m_contextId >= 0)
        Models::instance()->rmContext(m_contextId);
    m_contextId = Models::instance()->newContext(String(u"Workspace"), true, true);
    SetPathName(String(), false);
    if (SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr) {
        AllocMain lock(true, ctx);
        ctx->setMinimizedMemory(appServices().isMinimizedMemoryDemand());
    }
    return m_contextId >= 0;
}

void CAppDoc::SetPathName(const String &path, bool addToRecent)
{
    m_path = path;
    if (SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr) {
        AllocMain lock(true, ctx);
        ctx->setFilePath(path);
    }
    if (addToRecent && !path.isEmpty())
        appServices().AddToRecentFileList(path);
    // The automation server's workspace entry follows the path.
    if (AppServices *app = AppServices::instance())
        app->registerDocumentMoniker(GetPathName().toQString());
}

WorkspaceProgress::WorkspaceProgress(unsigned captionId, const char16_t *fallback, bool cancellable)
    : m_caption(programString(captionId, fallback)), m_bar(m_caption, appServices().getMainWnd(), 0, 100, cancellable),
      m_cancellable(cancellable)
{
    m_bar.keepRepainting();
}

WorkspaceProgress::~WorkspaceProgress()
{
    if (m_stopped)
        Log::write(Log::Info, "AppDoc", __LINE__,
                   QStringLiteral("Progress \"%1\" stopped at %2.%3%")
                       .arg(m_caption.toQString())
                       .arg(m_most / 10)
                       .arg(m_most % 10));
}

ProgressFn WorkspaceProgress::fn()
{
    // Every report reaches the bar, the first ones with nothing counted
    // yet too: each lets the windows paint.
    return [this](std::uint64_t done, std::uint64_t total) {
        const double part = total > 0 ? double(std::min(done, total)) / double(total) : 0.0;
        m_bar.progress(100.0 * part);
        for (int most = m_most, now = int(1000.0 * part); now > most && !m_most.compare_exchange_weak(most, now);) {
        }
        // A program ending on a signal stops what it can stop: its close
        // waits for the work to unwind.
        const bool ending = m_cancellable && TerminationSignals::requested();
        // A signal that came after the bar let the loop run is closed on
        // here, before the work stops: a close taken only once the work has
        // unwound would keep the workspace in no recovery copy meanwhile.
        if (ending && MainThreadIdContainer::isMainThread() && !ProgressBar::EatMessages::active())
            TerminationSignals::handlePending();
        const bool go = !m_cancellable || (!m_bar.isOperationSkipped() && !ending);
        if (!go)
            m_stopped = true;
        return go;
    };
}

SmartPtr<RootObject> CAppDoc::readFile(ModelStorage &storage, const String &path, int *result, String *error)
{
    Log::write(Log::Info, "AppDoc", __LINE__, QStringLiteral("Reading %1").arg(path.toQString()));
    WaitCursor wait;
    SmartPtr<RootObject> root;
    // The caller says why in its own words: one report, not two.
    storage.setReportErrors(false);
    {
        WorkspaceProgress progress(6528, u"Load Workspace:", true);
        storage.setProgress(progress.fn());
        root = storage.loadModel(path);
        storage.setProgress({});
    }
    const int rc = root ? 0 : storage.getResult() != 0 ? storage.getResult() : 23;
    if (result)
        *result = rc;
    if (error && !root)
        *error = storage.getErrorText();
    return root;
}

int CAppDoc::OnOpenDocument(const String &path, String *error)
{
    ModelStorage storage(true);
    int rc = 0;
    String why;
    SmartPtr<RootObject> root = readFile(storage, path, &rc, &why);
    if (!root) {
        if (error)
            *error = why;
        else if (filterErrorCode(rc) != 0) {
            // Nobody else tells the user.
            SmartPtr<FileReadException> e(new FileReadException(rc, path));
            e->setInfo(path);
            e->setInfo2(why);
            e->report();
        }
        // A document is never left without a workspace.
        if (m_contextId < 0)
            OnNewDocument();
        return rc;
    }
    return OnOpenDocument(path, storage, root);
}

int CAppDoc::OnOpenDocument(const String &path, ModelStorage &storage, const SmartPtr<RootObject> &root)
{
    if (!root)
        return 26;
    if (!OnNewDocument())
        return 26;
    // The views the file lists are reopened once its scans are the
    // workspace's, not when a progress bar lets the queue run.
    ViewParam::OpeningWorkspace opening;
    if (takeWebViewLoadMark())
        if (SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId)) {
            AllocMain lock(true, ctx);
            ctx->setWebView(true);
        }
    {
        // The program's entries are read into this document, which the
        // template lists only once it is open.
        CAppDoc *outer = std::exchange(s_loading, this);
        storage.readProgramEntries(*root);
        s_loading = outer;
    }
    SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId);
    if (!ctx)
        return 26;
    ctx->setRoot(root.get());
    {
        // Every workspace has its pictures folder, one written without it
        // too; made on loading, it leaves the workspace unmodified.
        AllocMain lock(true, ctx);
        const String pictures = ObjNames::key(ObjNames::Pictures);
        if (root->isNameUnique(pictures)) {
            SmartPtr<Transform> folder(new Transform);
            folder->init();
            folder->setName(pictures);
            root->addChild(folder.get(), Object::MakeNameUnique | Object::NotifyParent);
        }
    }
    ctx->setModified(false);
    SetPathName(path);
    // A workspace loaded for web publishing goes on to the web view once
    // the document is open (queueWebProjectHandOver): the view is placed in
    // its workspace, and the hand-over names the path the context now has.
    {
        AllocMain lock(true, ctx);
        m_webProjectPath = ctx->isWebView() ? path : String();
    }
    return 0;
}

void CAppDoc::queueWebProjectHandOver()
{
    // Queued only now: the queue may run as soon as anything lets events
    // through, and before the template lists this document the view would
    // find no workspace to be placed in.
    const String path = std::exchange(m_webProjectPath, String());
    if (!path.isEmpty())
        getDelayedOperations().delayOperation(makeFunctor([path] { openWebProject(path); }), true, "AppDoc",
                                              __LINE__);
}

String programString(unsigned id, const char16_t *fallback)
{
    if (Module *m = getResourceModule())
        if (std::optional<QString> s = m->loadString(id); s && !s->isEmpty())
            return String(*s);
    return String(fallback);
}

int showMessageFromResource(unsigned id)
{
    const String text = id == 61700 ? programString(id, u"A new workspace could not be created.")
                                    : programString(id, u"");
    return SyncMessageBoxUserInform(text, 0, 0);
}

bool CAppDoc::IsModified() const
{
    SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr;
    return ctx && ctx->isModified();
}

void CAppDoc::SetModifiedFlag(bool modified)
{
    if (SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr)
        ctx->setModified(modified);
}

bool CAppDoc::SaveModified()
{
    {
        SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr;
        if (!ctx)
            return true;
        AllocMain lock(true, ctx);
        if (ctx->isTerminating() || !ctx->isModified())
            return true;
    }
    // Automation and batch runs: nobody to ask, nothing saved.
    if (DlgBaseBlock::isBlocked())
        return true;
    const int answer = SyncMessageBoxUserDecide(
        programString(6470, u"The workspace was modified. Do you want to save it?"), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return false;
    if (answer == IDNO)
        return true;
    // The work may only go when it was written.
    return saveToCurrentPath();
}

bool CAppDoc::confirmTestBuildSave()
{
    const bool testBuild = readVersionLocked(&Version::record()).isTestBuild();
    if (!testBuild)
        return true;
    const String question = programString(
        6473, u"This is a test version with an incompatible model structure.\nIt's not possible to load a test "
              u"model into the current release.\n\nDo you still want to save data?");
    return SyncMessageBoxUserDecide(question, MB_YESNO | MB_ICONQUESTION) != IDNO;
}

bool CAppDoc::saveWorkspace()
{
    if (!confirmTestBuildSave())
        return false;
    return saveToCurrentPath();
}

bool CAppDoc::saveToCurrentPath()
{
    // A missing or read-only file, or one of another type, is never written
    // in place: the user picks the target.
    const QFileInfo info(m_path.toQString());
    // The owner's write bit counts even where access checks would pass (root).
    if (m_path.isEmpty() || !info.exists() || !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)
        || info.suffix().compare(Models::defModelExtension().toQString(), Qt::CaseInsensitive) != 0)
        return saveWorkspaceAs();
    return storeWorkspace(m_path);
}

bool CAppDoc::saveWorkspaceAs()
{
    if (!confirmTestBuildSave())
        return false;
    String suggested;
    if (!m_path.isEmpty()) {
        const QFileInfo info(m_path.toQString());
        suggested = String(info.dir().filePath(info.completeBaseName()));
    }
    PromptFilename prompt(String(u"Save Workspace As"), suggested, PromptFilename::Save, appServices().getMainWnd());
    prompt.setFilter(programString(6490, u"Dorv Workspaces (*.kvw)\n*.kvw;*.Zywsp;*.Zymod"));
    prompt.setDefaultExtension(Models::defModelExtension());
    if (prompt.prompt() != IDOK)
        return false;
    const String path = prompt.getFileName();
    if (!storeWorkspace(path))
        return false;
    // The document takes the new name only once it is stored there.
    SetPathName(path);
    return true;
}

bool CAppDoc::storeWorkspace(const String &path)
{
    SmartPtr<ModelContext> ctx = m_contextId >= 0 ? Models::instance()->context(m_contextId) : nullptr;
    int rc = 0;
    String error;
    {
        if (!ctx)
            return false;
        WaitCursor wait;
        WorkspaceProgress progress(6530, u"Save Model:");
        AllocMain lock(true, ctx);
        ModelStorage storage(true);
        storage.setProgress(progress.fn());
        // A failure is told once, below, with the file's name.
        storage.setReportErrors(false);
        rc = filterErrorCode(storage.saveModel(path, ctx->getRoot(), false));
        error = storage.getErrorText();
        if (rc == 0) {
            ctx->setModified(false);
            ctx->setFilePath(path);
        }
    }
    if (rc == 0)
        Log::write(Log::Info, "App", __LINE__, QStringLiteral("Workspace saved to %1").arg(path.toQString()));
    if (rc != 0) {
        Log::write(Log::Error, "App", __LINE__,
                   QStringLiteral("Saving %1 failed: %2").arg(path.toQString(), error.toQString()));
        SyncMessageBox(String::format(String(u"The workspace %s could not be saved:\n%s"), path,
                                      error.isEmpty() ? Exception::getCodeText(rc) : error),
                       String(appServices().getAppName()), MB_ICONERROR | MB_OK, appServices().getMainWnd());
    }
    return rc == 0;
}

CAppDocTemplate::CAppDocTemplate(QString docString) : m_docString(std::move(docString)) {}

CAppDocTemplate::~CAppDocTemplate() = default;

QString CAppDocTemplate::GetDocString(int index) const
{
    return m_docString.split(QLatin1Char('\n')).value(index);
}

CAppDoc *CAppDocTemplate::OpenDocumentFile(const String &path, int *result, String *error, bool askToSave)
{
    if (result)
        *result = 0;
    // The file is read before the open workspace is given up for it (or
    // the user asked to save it): one that cannot be read, or whose reading
    // is cancelled, leaves everything as it is.
    ModelStorage storage(true);
    SmartPtr<RootObject> root;
    if (!path.isEmpty()) {
        int rc = 0;
        root = CAppDoc::readFile(storage, path, &rc, error);
        if (!root) {
            if (result)
                *result = rc;
            return nullptr;
        }
    }
    // Cancelling the question keeps the open workspace as it is.
    if (askToSave && !SaveAllModified())
        return nullptr;
    CloseAllDocuments();
    // The file's views go into the document listed here (new panes need it).
    ViewParam::OpeningWorkspace opening;
    auto doc = std::make_unique<CAppDoc>();
    const int rc = path.isEmpty() ? (doc->OnNewDocument() ? 0 : 26) : doc->OnOpenDocument(path, storage, root);
    if (result)
        *result = rc;
    if (path.isEmpty() && rc != 0) {
        showMessageFromResource(61700);
        return nullptr;
    }
    // With the project selector on, the start's first workspace gets no tree:
    // the selector is shown in its place.
    const bool tree = m_firstOpenDone || !appServices().useProjectSelector();
    m_firstOpenDone = true;
    m_docs.push_back(std::move(doc));
    if (tree)
        m_docs.back()->updateTreeView();
    m_docs.back()->queueWebProjectHandOver();
    // What the load noted on the workspace (a part of the file left out) is
    // told now that the open is through, not with some later failure.
    if (SmartPtr<ModelContext> ctx = Models::instance()->context(m_docs.back()->contextId()))
        if (RootObject *root = ctx->getRoot(); root && root->getNumExceptions() > 0)
            root->reportExceptions();
    // Work an earlier run kept in a recovery copy is not left unseen.
    if (!path.isEmpty() && rc == 0)
        appServices().tellOfRecoveryCopies(path);
    return m_docs.back().get();
}

void CAppDoc::closeTreeView()
{
    // Every workspace tree: none may outlive the workspace it shows.
    for (BaseViewer *tree : BaseViewer::getViewerList(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree))
        if (tree->getWindow() && !appServices().closeViewer(tree))
            return;
}

void CAppDoc::updateTreeView()
{
    bool defer = !MainThreadIdContainer::isMainThread();
    if (!defer) {
        AllocMain probe(false);
        defer = probe.isNested();
    }
    if (defer) {
        // A document closed by the time the queue gets to it is never touched.
        auto f = makeFunctor([g = guard()] {
            if (CAppDoc *doc = g.get())
                doc->updateTreeView();
        });
        getDelayedOperations().delayOperation(f, true, "AppDoc", 1);
        return;
    }
    if (!appServices().getMainWnd())
        return;
    closeTreeView();
    SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId);
    appServices().createWorkspaceTree(ctx ? ctx->getRoot() : nullptr,
                                      m_path.isEmpty() ? QStringLiteral("a new workspace") : m_path.toQString());
}

bool CAppDocTemplate::SaveAllModified()
{
    for (const auto &doc : m_docs)
        if (!doc->SaveModified())
            return false;
    return true;
}

void CAppDocTemplate::CloseAllDocuments()
{
    // No view may outlive the workspace it shows: its trees, planar and
    // picture views and the scanner views go before it. The 3-D views (the
    // registration views among them) go through the user-interface queue:
    // their renderer and point loading may still be at work in this call.
    if (!m_docs.empty())
        if (AppServices *app = AppServices::instance(); app && app->getMainWnd()) {
            std::vector<SmartPtr<BaseViewer>> going;
            for (BaseViewer *v : BaseViewer::getViewerList())
                going.emplace_back(v);
            // Each is held while the others close: a closing pane may take others with it.
            for (const SmartPtr<BaseViewer> &v : going) {
                if (!v->getWindow())
                    continue;
                if (v->getViewerType() != BaseWindowDef::Type3d) {
                    app->closeViewer(v.get());
                    continue;
                }
                QPointer<QWidget> alive(app->getMainWnd());
                getDelayedOperations().delayOperation(makeFunctor([alive, v] {
                    if (alive && v->getWindow())
                        if (AppServices *services = AppServices::instance())
                            services->closeViewer(v.get());
                }),
                                                      false, "AppDoc", __LINE__);
            }
        }
    m_docs.clear();
}

// ---- the views

namespace {

// The registered viewers, each kept alive for the loop.
std::vector<SmartPtr<BaseViewer>> viewers()
{
    std::vector<SmartPtr<BaseViewer>> out;
    for (BaseViewer *v : BaseViewer::getViewerList())
        out.emplace_back(v);
    return out;
}

bool isNullName(const String &name)
{
    return name.isNull() || name.isNil();
}

// The program's view classes are told apart by their run-time class, known
// here by name only: the document includes no view.
bool isOfClass(const BaseViewer *v, const char16_t *name)
{
    const ZyClass *cls = ZyClass::lookup(String(name));
    return v && cls && v->getClassType()->isDerivedFrom(cls);
}

// A 2-D view of the program ("CApp2dView": scan and picture views), or null.
Base2dViewer *programView2d(BaseViewer *v)
{
    return isOfClass(v, u"CApp2dView") ? dynamic_cast<Base2dViewer *>(v) : nullptr;
}

} // namespace

Base2dViewer *CAppDoc::findInputView2d()
{
    BaseViewer *input = BaseViewer::getInputViewer();
    for (const SmartPtr<BaseViewer> &v : viewers())
        if (Base2dViewer *view = programView2d(v.get()); view && view == input)
            return view;
    return nullptr;
}

void CAppDoc::popEventHandler()
{
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    if (!ctx)
        return;
    AllocMain lock(true, ctx);
    std::shared_ptr<EventHandlerStack> stack = ctx->getEventHandlerStack();
    if (!stack || stack->empty())
        return;
    // Held while it leaves the stack; dropped after.
    std::shared_ptr<EventHandler> top = stack->top();
    stack->pop();
}

void CAppDoc::adoptViewerCursor(BaseViewer *viewer)
{
    if (!viewer)
        return;
    const ZyClass *cls = viewer->getClassType();
    for (const SmartPtr<BaseViewer> &v : viewers()) {
        // A viewer whose window has gone is no longer shown: its cursor is stale.
        if (v.get() != viewer && v->getWindow() && v->getClassType()->isDerivedFrom(cls)) {
            viewer->setCursor(v->getCursor());
            return;
        }
    }
}

void CAppDoc::selectInViewers(SelectionList *selection)
{
    if (!selection)
        return;
    SmartPtr<SelectionList> keep(selection);
    for (const SmartPtr<BaseViewer> &v : viewers())
        v->select(selection);
}

void CAppDoc::deselectInViewers(SelectionList *selection)
{
    if (!selection)
        return;
    SmartPtr<SelectionList> keep(selection);
    for (const SmartPtr<BaseViewer> &v : viewers())
        v->deselect();
}

void CAppDoc::clearSelection()
{
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    if (!ctx)
        return;
    {
        AllocMain lock(true, ctx);
        ctx->setSelectionMode(0);
        if (RootObject *root = ctx->getRoot())
            root->getCurrentSelection().removeAll();
    }
    // The point selection names grid cells: once the grid under it turns it
    // would stand over other points (and Delete would take those).
    AppInterface::clearPointSelection();
    AllocMain lock(true, ctx);
    ctx->setSelectionMode(-1);
}

void CAppDoc::setCursorOfViews2d(const CursorShape &cursor)
{
    for (const SmartPtr<BaseViewer> &v : viewers())
        if (v->getViewerType() == BaseViewer::Type2d)
            v->setCursor(cursor);
}

int CAppDoc::countViews2dOfScan(const String &name)
{
    int count = 0;
    for (const SmartPtr<BaseViewer> &v : viewers()) {
        auto *view = isOfClass(v.get(), u"CAppView") ? dynamic_cast<Base2dViewer *>(v.get()) : nullptr;
        if (!view)
            continue;
        PointSet *points = view->getPointSet();
        if (isNullName(name)) {
            count += points == nullptr;
            continue;
        }
        const PtSetObject *scan = points ? points->getContainer() : nullptr;
        const String shown = scan ? scan->getName() : String();
        if (!shown.isEmpty() && shown.toQString().compare(name.toQString(), Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

int CAppDoc::countViews3dNamed(const String &name)
{
    int count = 0;
    for (const SmartPtr<BaseViewer> &v : viewers()) {
        if (!isOfClass(v.get(), u"CApp3dView"))
            continue;
        const String viewerName = v->getViewerName();
        if (isNullName(name))
            count += isNullName(viewerName);
        else if (!viewerName.isEmpty() &&
                 viewerName.toQString().compare(name.toQString(), Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

int CAppDoc::invalidateViews2dOfSameScan(Base2dViewer *view)
{
    if (!view)
        return 0;
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    int count = 0;
    for (const SmartPtr<BaseViewer> &v : viewers()) {
        Base2dViewer *other = programView2d(v.get());
        if (!other || other == view)
            continue;
        AllocMain lock(true, ctx);
        if (other->getPointSet() && other->getPointSet() == view->getPointSet()) {
            other->invalidateView();
            ++count;
        }
    }
    return count;
}

void CAppDoc::mirrorScan(Base2dViewer *view, bool mirrorInX)
{
    if (!view)
        return;
    SmartPtr<BaseViewer> keep(view);
    clearSelection();
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    AllocMain lock(true, ctx);
    PointSet *points = view->getPointSet();
    if (!points)
        return;
    // Nobody reads the grid while it turns (a 3-D view may be drawing it).
    if (!points->tryLockTimeout(PtDataAccess::Write, 5.0)) {
        if (RootObject *root = ctx ? ctx->getRoot() : nullptr)
            root->addException(new Exception(RC_POINT_LOCK_FAILED));
        return;
    }
    // The scan's measure objects stay: they keep their 3-D points and are
    // drawn through the grid's mirrored direction-to-cell mapping.
    if (mirrorInX)
        points->mirrorX();
    else
        points->mirrorY();
    points->unlock(PtDataAccess::Write);
    std::vector<SmartPtr<BaseViewer>> scanViews;
    for (const SmartPtr<BaseViewer> &v : viewers())
        if (isOfClass(v.get(), u"CAppView"))
            scanViews.push_back(v);
    for (const SmartPtr<BaseViewer> &v : scanViews) {
        auto *other = dynamic_cast<Base2dViewer *>(v.get());
        if (other && other->getPointSet() == points)
            appServices().mirrorViewImage(other, mirrorInX); // repaints
    }
}
