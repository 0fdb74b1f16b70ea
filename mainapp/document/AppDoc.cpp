#include "AppDoc.h"
#include "WebViewLoad.h"

#include <utility>

#include <automation/AppModule.h>
#include <app/App.h>
#include <document/WorkspaceProgress.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view3d/App3dView.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/Version.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/algo/MeasureObject.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/ViewerKeeper.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/ModelStorage.h>

#include <QAbstractItemModel>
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
        CAppModule::the().registerDocumentMoniker(QString());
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
        ctx->setMinimizedMemory(theApp().isMinimizedMemoryDemand());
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
        theApp().AddToRecentFileList(path);
    // The automation server's workspace entry follows the path.
    CAppModule::the().registerDocumentMoniker(*this);
}

WorkspaceProgress::WorkspaceProgress(unsigned captionId, const char16_t *fallback, bool cancellable)
    : m_bar(programString(captionId, fallback), theApp().getMainWnd(), 0, 100, cancellable),
      m_cancellable(cancellable)
{
    m_bar.keepRepainting();
}

ProgressFn WorkspaceProgress::fn()
{
    // Every report reaches the bar, the first ones with nothing counted
    // yet too: each lets the windows paint.
    return [this](std::uint64_t done, std::uint64_t total) {
        m_bar.progress(total > 0 ? 100.0 * double(std::min(done, total)) / double(total) : 0.0);
        return !m_cancellable || !m_bar.isOperationSkipped();
    };
}

int CAppDoc::OnOpenDocument(const String &path, String *error)
{
    if (!OnNewDocument())
        return 26;
    WaitCursor wait;
    WorkspaceProgress progress(6528, u"Load Workspace:");
    ModelStorage storage(true);
    storage.setProgress(progress.fn());
    SmartPtr<RootObject> root;
    if (takeWebViewLoadMark())
        if (SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId)) {
            AllocMain lock(true, ctx);
            ctx->setWebView(true);
        }
    {
        // The load reads the program's entries into this document, which the
        // template lists only once it is open.
        CAppDoc *outer = std::exchange(s_loading, this);
        root = storage.load(path);
        s_loading = outer;
    }
    if (!root) {
        if (error)
            *error = storage.getErrorText();
        return storage.getResult() != 0 ? storage.getResult() : 23;
    }
    SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId);
    if (!ctx)
        return 26;
    ctx->setRoot(root.get());
    ctx->setModified(false);
    SetPathName(path);
    // A workspace loaded for web publishing goes on to the web view, once
    // the document is open: the view is placed in its workspace, and the
    // hand-over names the path the context now has.
    bool webView = false;
    {
        AllocMain lock(true, ctx);
        webView = ctx->isWebView();
    }
    if (webView)
        getDelayedOperations().delayOperation(makeFunctor([path] { openWebProject(path); }), true, "AppDoc",
                                              __LINE__);
    return 0;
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
        programString(6470, u"Document was modified. Do you want to save?"), MB_YESNOCANCEL | MB_ICONQUESTION);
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
    PromptFilename prompt(String(u"Save Workspace As"), suggested, PromptFilename::Save, theApp().getMainWnd());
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
                       String(theApp().getAppName()), MB_ICONERROR | MB_OK, theApp().getMainWnd());
    }
    return rc == 0;
}

CAppDocTemplate::CAppDocTemplate(QString docString) : m_docString(std::move(docString)) {}

CAppDocTemplate::~CAppDocTemplate() = default;

QString CAppDocTemplate::GetDocString(int index) const
{
    return m_docString.split(QLatin1Char('\n')).value(index);
}

CAppDoc *CAppDocTemplate::OpenDocumentFile(const String &path, int *result, String *error)
{
    if (result)
        *result = 0;
    // Cancelling the question keeps the open workspace as it is.
    if (!SaveAllModified())
        return nullptr;
    CloseAllDocuments();
    auto doc = std::make_unique<CAppDoc>();
    const int rc = path.isEmpty() ? (doc->OnNewDocument() ? 0 : 26) : doc->OnOpenDocument(path, error);
    if (result)
        *result = rc;
    if (path.isEmpty() && rc != 0) {
        showMessageFromResource(61700);
        return nullptr;
    }
    // With the project selector on, the start's first workspace gets no tree:
    // the selector is shown in its place.
    const bool tree = m_firstOpenDone || !theApp().useProjectSelector();
    m_firstOpenDone = true;
    m_docs.push_back(std::move(doc));
    if (tree)
        m_docs.back()->updateTreeView();
    return m_docs.back().get();
}

void CAppDoc::closeTreeView()
{
    CMainFrame *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd());
    if (!frame)
        return;
    // Every workspace tree: none may outlive the workspace it shows.
    for (BaseViewer *tree : BaseViewer::getViewerList(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree))
        if (tree->getWindow())
            frame->closeViewer(tree);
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
    CMainFrame *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd());
    if (!frame)
        return;
    closeTreeView();
    SmartPtr<CAppTreeView> tree(new CAppTreeView);
    tree->setViewerRole(BaseWindowDef::RoleWorkspaceTree);
    if (!frame->createViewerPane(QString(programString(6515, u"Initializing View...")), tree.get()))
        return;
    new ViewerKeeper(tree.get(), tree->getWindow());
    SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId);
    if (RootObject *root = ctx ? ctx->getRoot() : nullptr)
        tree->initTree(root, nullptr, true);
    // What the tree shows, for support: its first two levels.
    if (const QAbstractItemModel *model = tree->treeCtrl() ? tree->treeCtrl()->model() : nullptr) {
        std::function<QString(const QModelIndex &, int)> outline = [&](const QModelIndex &parent, int depth) {
            QStringList items;
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                QString item = index.data().toString();
                if (depth < 2 && model->rowCount(index) > 0)
                    item += QLatin1Char('(') + outline(index, depth + 1) + QLatin1Char(')');
                items << item;
            }
            return items.join(QLatin1Char(','));
        };
        Log::write(Log::Info, "AppDoc", __LINE__,
                   QStringLiteral("Workspace tree of %1: %2")
                       .arg(m_path.isEmpty() ? QStringLiteral("a new workspace") : m_path.toQString(),
                            outline(QModelIndex(), 1)));
    }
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
        if (CMainFrame *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd())) {
            std::vector<SmartPtr<BaseViewer>> going;
            for (BaseViewer *v : BaseViewer::getViewerList())
                going.emplace_back(v);
            // Each is held while the others close: a closing pane may take others with it.
            for (const SmartPtr<BaseViewer> &v : going) {
                if (!v->getWindow())
                    continue;
                if (v->getViewerType() != BaseWindowDef::Type3d) {
                    frame->closeViewer(v.get());
                    continue;
                }
                QPointer<CMainFrame> alive(frame);
                getDelayedOperations().delayOperation(makeFunctor([alive, v] {
                    if (alive && v->getWindow())
                        alive->closeViewer(v.get());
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

} // namespace

CApp2dView *CAppDoc::findInputView2d()
{
    BaseViewer *input = BaseViewer::getInputViewer();
    for (const SmartPtr<BaseViewer> &v : viewers())
        if (auto *view = dynamic_cast<CApp2dView *>(v.get()); view && view == input)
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
    AllocMain lock(true, ctx);
    ctx->setSelectionMode(0);
    if (RootObject *root = ctx->getRoot())
        root->getCurrentSelection().removeAll();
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
        auto *view = dynamic_cast<CAppView *>(v.get());
        if (!view)
            continue;
        PointSet *points = view->shownPointSet();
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
        if (!dynamic_cast<CApp3dView *>(v.get()))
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

int CAppDoc::invalidateViews2dOfSameScan(CApp2dView *view)
{
    if (!view)
        return 0;
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    int count = 0;
    for (const SmartPtr<BaseViewer> &v : viewers()) {
        auto *other = dynamic_cast<CApp2dView *>(v.get());
        if (!other || other == view)
            continue;
        AllocMain lock(true, ctx);
        if (other->shownPointSet() && other->shownPointSet() == view->shownPointSet()) {
            other->invalidateView();
            ++count;
        }
    }
    return count;
}

void CAppDoc::mirrorScan(CApp2dView *view, bool mirrorInX)
{
    if (!view)
        return;
    SmartPtr<BaseViewer> keep(view);
    clearSelection();
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    AllocMain lock(true, ctx);
    PointSet *points = view->shownPointSet();
    if (!points)
        return;
    // Nobody reads the grid while it turns (a 3-D view may be drawing it).
    if (!points->tryLockTimeout(PtDataAccess::Write, 5.0)) {
        if (RootObject *root = ctx ? ctx->getRoot() : nullptr)
            root->addException(new Exception(RC_POINT_LOCK_FAILED));
        return;
    }
    // The measurements were taken on the grid as it was.
    deleteMeasureObjects(points->getContainer());
    if (mirrorInX)
        points->mirrorX();
    else
        points->mirrorY();
    points->unlock(PtDataAccess::Write);
    std::vector<SmartPtr<BaseViewer>> scanViews;
    for (const SmartPtr<BaseViewer> &v : viewers())
        if (v->getClassType()->isDerivedFrom(CAppView::Class()))
            scanViews.push_back(v);
    for (const SmartPtr<BaseViewer> &v : scanViews) {
        auto *other = static_cast<CApp2dView *>(v.get());
        if (other->shownPointSet() == points)
            other->mirrorImage(mirrorInX); // repaints
    }
}
