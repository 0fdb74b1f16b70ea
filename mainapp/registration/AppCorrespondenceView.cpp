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

} // namespace

CAppCorrespondenceView::CAppCorrespondenceView()
    : CApp3dView(Type3d), m_link(std::make_shared<CorrespondenceViewLink>(this))
{
}

CAppCorrespondenceView::~CAppCorrespondenceView()
{
    m_scanLoader.reset(); // its queued loads go first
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
    // handle drag runs meanwhile. A connection-line rebuild under way ends
    // first: it draws with the viewer that goes below.
    {
        Zy::ReleaseAllocMain released;
        std::lock_guard<std::mutex> rebuilding(m_lineRebuildMutex);
        if (Z3::OglViewer *ogl = getOglViewer()) {
            Z3::AllocPlova lock(ogl, Z3::AllocPlova::WriteContext);
            m_link->clear();
        } else {
            m_link->clear();
        }
    }
    dropObservers();
    CApp3dView::destroyWindow();
}

void CAppCorrespondenceView::dropObservers()
{
    SmartPtr<CreateManipulatingHandleObserver> handles;
    SmartPtr<UpdateConnectionLinesObserver> lines;
    std::vector<SmartPtr<TrafoChangeObserver>> systems;
    {
        // Taken between two recolourings (which walk and replace them; none
        // starts once the link is cleared), the list under the model lock
        // other threads read it with. They end outside both: their ends take
        // the locks they need.
        Zy::ReleaseAllocMain released;
        std::lock_guard<std::recursive_mutex> recolouring(m_recolourMutex);
        Zy::AllocMain lock(true);
        handles = std::move(m_handleObserver);
        lines = std::move(m_connectionLinesObserver);
        systems.swap(m_systemObservers);
    }
    handles = nullptr;
    lines = nullptr;
    // Each system observer's end turns its system white again.
    systems.clear();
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
