// The correspondence view's connection lines between corresponding targets,
// rebuilt once per burst of requests on the execution thread, and the
// background loading of the folder's scans that are not in memory.
#include "registration/AppCorrespondenceView.h"

#include <document/AppServices.h>
#include <dialogs/DlgLoadScansCorrView.h>

#include <zy3d/OglViewer.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/ConnectionLines.h>
#include <zy3d/adapters/Create3dVisitors.h>
#include <zylib/app/AppInterface.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/DlgBaseBlock.h>

#include <chrono>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// A deferred connection-line rebuild; reaches the view through its link.
class UpdateConnectionLinesFunctor : public Zy::GenericFunctor {
public:
    explicit UpdateConnectionLinesFunctor(CorrespondenceViewLinkPtr link) : GenericFunctor(false), m_link(std::move(link)) {}
    void work() override
    {
        // The notices of one model change (several attributes, several
        // systems) come within this time: one rebuild serves them all.
        std::this_thread::sleep_for(std::chrono::milliseconds(CAppCorrespondenceView::kConnectionLineDelayMs));
        if (SmartPtr<CAppCorrespondenceView> view = m_link->lock())
            view->updateConntectionLines(true);
    }

private:
    CorrespondenceViewLinkPtr m_link;
};

SmartPtr<Zy::ModelContext> currentContext()
{
    Zy::Models *models = Zy::Models::instance();
    return models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
}

} // namespace

void CAppCorrespondenceView::updateConntectionLines(bool now)
{
    if (!now) {
        std::lock_guard<std::mutex> g(m_lineThreadMutex);
        m_lineThread = std::this_thread::get_id();
        ++m_lineRequests;
    }
    {
        Zy::AllocMain lock(true);
        if (m_connectionLinesPending && !now)
            return; // served by the rebuild queued or running
        m_connectionLinesPending = true;
        if (!now) {
            SmartPtr<Zy::ModelContext> ctx = currentContext();
            Zy::FunctorThread *exec = ctx ? ctx->getExecutionThread() : nullptr;
            SmartPtr<Zy::GenericFunctor> f(new UpdateConnectionLinesFunctor(m_link));
            if (exec && exec->addFunctorToQueue(f.get())) {
                CorrespondenceViewObservers::traceFunctor("Adding Functor %llx to thread queue.", f.get(), kSource,
                                                          __LINE__);
                return;
            }
            // Nothing queued: a later request must be able to try again.
            m_connectionLinesPending = false;
            return;
        }
    }
    // The rebuild takes the locks it needs in their order (rebuild, render,
    // model): none of the caller's may be held meanwhile.
    Zy::ReleaseAllocMain released;
    std::lock_guard<std::mutex> rebuilding(m_lineRebuildMutex);
    Z3::OglViewer *ogl = m_link->isLinked() ? getOglViewer() : nullptr;
    SmartPtr<Zy::Object> folder = getRegistrationFolder().getFolder();
    if (!ogl || !ogl->getRoot() || !folder) {
        Zy::AllocMain lock(true);
        m_connectionLinesPending = false;
        return;
    }
    ++m_lineUpdates;
    std::shared_ptr<Z3::_3Transform> node = Z3::_3Transform::create();
    const QString name = Zy::ObjNames::key(28).toQString();
    node->setName(name);
    Z3::CreateConnectionLinesVisitor lines(node);
    {
        // The correspondences are read under the model lock, the graph is
        // changed under the render lock: never both at once.
        Zy::AllocMain lock(true);
        folder->structureVisitor(lines);
    }
    {
        Z3::AllocPlova plova(ogl, Z3::AllocPlova::WriteContext);
        auto root = ogl->getRoot();
        for (const auto &c : std::vector<std::shared_ptr<Z3::_3Object>>(root->children()))
            if (c->getName() == name && std::dynamic_pointer_cast<Z3::_3Transform>(c))
                root->rmChild(c.get());
        root->addChild(node);
        lines.build();
        root->changed();
    }
    {
        Zy::AllocMain lock(true);
        m_connectionLinesPending = false;
    }
    ogl->update(true);
}

bool CAppCorrespondenceView::connectionLinesPending() const
{
    Zy::AllocMain lock(true);
    return m_connectionLinesPending;
}

std::thread::id CAppCorrespondenceView::lastConnectionLineRequestThread() const
{
    std::lock_guard<std::mutex> g(m_lineThreadMutex);
    return m_lineThread;
}

void CAppCorrespondenceView::loadUnloadedScans(const SmartPtr<Zy::Object> &folder)
{
    if (!folder)
        return;
    Zy::AllocMain lock(true);
    std::vector<SmartPtr<Zy::PtSetObject>> unloaded;
    {
        Z3::CollectOctreeScans collect(0, -1);
        folder->structureVisitor(collect);
        for (const auto &scan : collect.getScans())
            if (!scan->isLoaded())
                unloaded.push_back(scan);
    }
    if (unloaded.empty())
        return;
    Zy::Models *models = Zy::Models::instance();
    Zy::AppInterface *app = models ? models->getAppInterface() : nullptr;
    const int budget = app ? app->evaluateMaxScanSizeSuggestion() : 0;
    if (Zy::DlgBaseBlock::isBlocked())
        return;
    SmartPtr<DlgLoadScansCorrView> dlg(new DlgLoadScansCorrView(
        appServices().getMainWnd(), Zy::DlgTemplate{DlgLoadScansCorrView::Class()->getName(), 0}, Zy::getResourceModule()));
    dlg->value = dlg->remembered = Zy::LoadScansBackgroundManager::proposalInMillions(budget, int(unloaded.size()));
    int answer = 0;
    {
        // Background work may take the model lock while the user decides.
        Zy::ReleaseAllocMain released(lock);
        answer = dlg->DoModal();
    }
    const int limit = Zy::LoadScansBackgroundManager::pointsFromMillions(dlg->value);
    dlg = nullptr;
    if (answer != 1)
        return;
    if (!m_scanLoader) {
        SmartPtr<Zy::ModelContext> ctx = currentContext();
        m_scanLoader = std::make_unique<Zy::LoadScansBackgroundManager>(0, ctx ? ctx->getPointLoadHandler() : nullptr);
    }
    m_scanLoader->setMaxLoadPoints(limit);
    for (const auto &scan : unloaded)
        m_scanLoader->addScan(scan);
}
