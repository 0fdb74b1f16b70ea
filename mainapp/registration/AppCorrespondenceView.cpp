#include "registration/AppCorrespondenceView.h"

#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/EventHandler.h>

#include <algorithm>
#include <cstdio>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

// The layouter makes the view from its class name.
ZY_IMPLEMENT_CLASS(CAppCorrespondenceView, CApp3dView, u"CAppCorrespondenceView")

namespace {

void trace(const char *format, const void *functor, int line)
{
    CorrespondenceViewObservers::traceFunctor(format, functor, CAppCorrespondenceView::kSource, line);
}

SmartPtr<Zy::ModelContext> currentContext()
{
    Zy::Models *models = Zy::Models::instance();
    return models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
}

// Prepares the manipulator visualizers the view's handles use, on a thread
// of its own, so that the first handles appear without delay.
class InitManipulatorCacheFunctor : public Zy::GenericFunctor {
public:
    InitManipulatorCacheFunctor() : GenericFunctor(false) {}
    void work() override
    {
        Z3::_3ModelContext *ctx = Z3::_3Models::theContext();
        if (!ctx)
            return;
        const QUuid key = ctx->getCacheKey();
        for (auto vis : {Z3::_3ModelContext::VIS_MANIPULATOR_MOVE_XY, Z3::_3ModelContext::VIS_MANIPULATOR_MOVE_YZ,
                         Z3::_3ModelContext::VIS_MANIPULATOR_MOVE_XZ, Z3::_3ModelContext::VIS_MANIPULATOR_ROT_X,
                         Z3::_3ModelContext::VIS_MANIPULATOR_ROT_Y, Z3::_3ModelContext::VIS_MANIPULATOR_ROT_Z})
            ctx->prepareVisualizer(vis, key);
        ctx->completeCache(key);
    }
};

// A deferred connection-line rebuild; reaches the view through its link.
class UpdateConnectionLinesFunctor : public Zy::GenericFunctor {
public:
    explicit UpdateConnectionLinesFunctor(CorrespondenceViewLinkPtr link) : GenericFunctor(false), m_link(std::move(link)) {}
    void work() override
    {
        if (SmartPtr<CAppCorrespondenceView> view = m_link->lock())
            view->updateConntectionLines(true);
    }

private:
    CorrespondenceViewLinkPtr m_link;
};

// The name of the connection-line node below the display root.
const QString kConnectionLines = QStringLiteral("Connection Lines");

} // namespace

CAppCorrespondenceView::CAppCorrespondenceView()
    : CApp3dView(Type3d), m_link(std::make_shared<CorrespondenceViewLink>(this))
{
}

CAppCorrespondenceView::~CAppCorrespondenceView()
{
    m_link->clear();
    dropObservers();
    m_treeObserver = nullptr;
    m_excludedSystems.clear();
    m_lastIncluded = nullptr;
    m_registrationFolder = {};
}

QWidget *CAppCorrespondenceView::createViewerWindow(QWidget *parent)
{
    QWidget *w = CApp3dView::createViewerWindow(parent);
    if (!w)
        return nullptr;
    // Input of its own; the role's camera-translating stack replaces it
    // when the role is applied.
    if (!hasOwnEventHandlerStack()) {
        try {
            setOwnEventHandlerStack(std::make_shared<Zy::EventHandlerStack>());
        } catch (const std::bad_alloc &) {
            resetToContextEventHandlerStack(); // the workspace's shared stack then
        }
    }
    SmartPtr<Zy::GenericFunctor> f(new InitManipulatorCacheFunctor);
    {
        Zy::AllocMain lock(true);
        trace("Spawning Functor %llx to new thread.", f.get(), __LINE__);
        Zy::spawnFunctorThread(f.get(), Zy::String(u"Manipulator cache"));
    }
    return w;
}

Zy::RegistrationFolderInterface CAppCorrespondenceView::getRegistrationFolder() const
{
    Zy::AllocMain lock(true);
    return m_registrationFolder;
}

void CAppCorrespondenceView::addObject(const SmartPtr<Zy::Object> &object)
{
    {
        Zy::AllocMain lock(true);
        if (!object || !Zy::isPlacedObject(object.get()))
            return;
    }
    CApp3dView::addObject(object);
    {
        Zy::AllocMain lock(true);
        m_registrationFolder = Zy::RegistrationFolderInterface::create(object);
        if (!m_registrationFolder)
            return;
    }
    updateConntectionLines(false);
    // Handles for the selected scan or cluster (token 73 of the root).
    m_handleObserver = new CreateManipulatingHandleObserver(m_link);
    colorByRegistrationSystem();
    loadUnloadedScans(object);
    if (Z3::OglViewer *ogl = getOglViewer())
        ogl->setCorrespondenceViewFlg(true);
    SmartPtr<Zy::StateContext> state;
    {
        Zy::AllocMain lock(true);
        SmartPtr<Zy::ModelContext> ctx = currentContext();
        state = ctx ? SmartPtr<Zy::StateContext>(ctx->getStateContext()) : SmartPtr<Zy::StateContext>();
        if (!state)
            state = new Zy::StateContext;
        state->resetState();
        state->setViewers(this);
    }
    if (Zy::Command *viewAll = Zy::UIDispatcher::the().getCommand(Zy::String(u"Camera3d:ViewAll#-Z")))
        SmartPtr<Zy::BaseNode> result = viewAll->execute(state.get());
}

void CAppCorrespondenceView::destroyWindow()
{
    if (m_handleObserver)
        m_handleObserver->removeHandles();
    // Queued and running work stops reaching the view; no render pass or
    // handle drag runs meanwhile.
    if (Z3::OglViewer *ogl = getOglViewer()) {
        Zy::ReleaseAllocMain released;
        Z3::AllocPlova lock(ogl, Z3::AllocPlova::WriteContext);
        m_link->clear();
    } else {
        m_link->clear();
    }
    dropObservers();
    CApp3dView::destroyWindow();
}

void CAppCorrespondenceView::dropObservers()
{
    m_handleObserver = nullptr;
    m_connectionLinesObserver = nullptr;
    // Each system observer's end turns its system white again.
    m_systemObservers.clear();
    // Its end may ask whether to force the current correspondences.
    m_closeObserver = nullptr;
}

void CAppCorrespondenceView::ensureCloseObserver()
{
    SmartPtr<Zy::Object> folder = getRegistrationFolder().getFolder();
    if (!folder || m_closeObserver)
        return;
    m_closeObserver = new CorrespondenceViewCloseObserver(folder);
}

void CAppCorrespondenceView::colorByRegistrationSystem()
{
    Z3::OglViewer *ogl = getOglViewer();
    Z3::_3ModelContext *ctx3 = Z3::_3Models::theContext();
    if (!ogl || !ctx3)
        return;
    std::vector<SmartPtr<Zy::Object>> systems;
    {
        Zy::AllocMain lock(true);
        systems = m_registrationFolder.collectSystems();
    }
    auto colors = ctx3->getScanPointColors();
    if (colors.empty()) {
        ctx3->generateColorTable(16);
        colors = ctx3->getScanPointColors();
    }
    // Systems that stay keep their observer and order; the others go.
    std::erase_if(m_systemObservers, [&](const SmartPtr<TrafoChangeObserver> &o) {
        return !o->getTransform() ||
               std::none_of(systems.begin(), systems.end(), [&](const auto &s) { return s.get() == o->getSystem(); });
    });
    std::vector<SmartPtr<TrafoChangeObserver>> added;
    for (const auto &system : systems) {
        if (std::any_of(m_systemObservers.begin(), m_systemObservers.end(),
                        [&](const auto &o) { return o->getSystem() == system.get(); }))
            continue;
        std::shared_ptr<Z3::_3Transform> node;
        {
            Z3::AllocPlova plova(ogl, Z3::AllocPlova::ReadContext);
            Zy::AllocMain lock(true);
            node = std::dynamic_pointer_cast<Z3::_3Transform>(lookupDisplayObject(system.get()));
        }
        if (!node)
            continue;
        SmartPtr<TrafoChangeObserver> obs(new TrafoChangeObserver(system, node, sharedOglViewer()));
        m_systemObservers.push_back(obs);
        added.push_back(obs);
    }
    size_t k = 0;
    for (const auto &obs : m_systemObservers) {
        if (colors.empty())
            break;
        const auto &c = colors[k++ % colors.size()];
        obs->setDrawColor(QColor(c[0], c[1], c[2]));
    }
    // New systems show their colour at once; the others on their next move.
    for (const auto &obs : added)
        if (!colors.empty())
            obs->applyColor();
    m_connectionLinesObserver = new UpdateConnectionLinesObserver(m_link);
    // The tree observer watches the systems as they are now.
    m_treeObserver = new ModifyTreeObserver(m_link);
    Zy::AllocMain lock(true);
    m_lastIncluded = nullptr;
}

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
            return;
        m_connectionLinesPending = true;
        if (!now) {
            SmartPtr<Zy::ModelContext> ctx = currentContext();
            Zy::FunctorThread *exec = ctx ? ctx->getExecutionThread() : nullptr;
            SmartPtr<Zy::GenericFunctor> f(new UpdateConnectionLinesFunctor(m_link));
            if (exec && exec->addFunctorToQueue(f.get())) {
                trace("Adding Functor %llx to thread queue.", f.get(), __LINE__);
                return;
            }
            // Nothing queued: a later request must be able to try again.
            m_connectionLinesPending = false;
            return;
        }
    }
    ++m_lineUpdates;
    Z3::OglViewer *ogl = getOglViewer();
    SmartPtr<Zy::Object> folder = getRegistrationFolder().getFolder();
    if (ogl && folder) {
        // One node of connection lines below the root, made anew; the lines
        // between corresponding targets are added to it by the line builder.
        Z3::AllocPlova plova(ogl, Z3::AllocPlova::WriteContext);
        auto root = ogl->getRoot();
        for (const auto &c : std::vector<std::shared_ptr<Z3::_3Object>>(root->children()))
            if (c->getName() == kConnectionLines && std::dynamic_pointer_cast<Z3::_3Transform>(c))
                root->rmChild(c.get());
        auto node = Z3::_3Transform::create();
        node->setName(kConnectionLines);
        root->addChild(node);
    }
    {
        Zy::AllocMain lock(true);
        m_connectionLinesPending = false;
    }
    if (ogl)
        ogl->update(true);
}

std::thread::id CAppCorrespondenceView::lastConnectionLineRequestThread() const
{
    std::lock_guard<std::mutex> g(m_lineThreadMutex);
    return m_lineThread;
}

void CAppCorrespondenceView::loadUnloadedScans(const SmartPtr<Zy::Object> &folder)
{
    // Scans of the folder are loaded by the view's point requests; the
    // point budget and background loading come with the loading dialog.
    (void)folder;
}
