/*
 * Holds the state a command runs against. A viewer's call goes through prepareObjectsCall, which
 * clears the previous call's state and then fills in viewer, context objects, drop target and call
 * context. Root and point selection are looked up at each request, not stored. Viewers, target and
 * settings are held by counted references, so they live on while named here; the model is a plain
 * pointer.
 */
#include <zylib/command/StateContext.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/Models.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PtSelection.h>
#include <utility>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(StateContext, BaseNode, u"StateContext")

StateContext::StateContext() = default;

StateContext::StateContext(ModelContext *model) : m_model(model) {}

// BaseNode's copy starts without references.
StateContext::StateContext(const StateContext &) = default;
StateContext &StateContext::operator=(const StateContext &) = default;

StateContext::~StateContext() = default;

// m_settings is left alone like the model, so settings given once outlast the single calls.
void StateContext::resetState()
{
    m_selected.clear();
    m_context.clear();
    m_dropTarget = nullptr;
    m_activeViewer = nullptr;
    m_inputViewer = nullptr;
    m_call = CallNone;
    m_pointsLocked = false;
}

RootObject *StateContext::getRoot() const
{
    return m_model ? m_model->getRoot() : nullptr;
}

SmartPtr<PtSelectionFormula> StateContext::getSelectionFormula() const
{
    SmartPtr<PtSelectionBase> current = AppInterface::currentPointSelection(m_model);
    if (!current)
        return nullptr;
    SmartPtr<PtSelectionFormula> formula(new PtSelectionFormula);
    formula->addTerm(current, 0);
    return formula;
}

void StateContext::setDropTarget(Object *obj)
{
    m_dropTarget = obj;
}

Object *StateContext::getDropTarget() const
{
    // The downcast holds because non-null targets come in through setDropTarget, which takes an
    // Object.
    return static_cast<Object *>(m_dropTarget.get());
}

void StateContext::prepareObjectsCall(BaseNode *viewer, const std::vector<SmartPtr<Object>> &objects, int callContext)
{
    // Has to come first, as it would wipe what the setters below store. With an empty list the
    // target stays null from this reset.
    resetState();
    setViewers(viewer);
    setContextObjects(objects);
    if (!objects.empty())
        setDropTarget(objects.front().get());
    setCallContext(callContext);
}

void StateContext::setViewers(BaseNode *active, BaseNode *input)
{
    m_activeViewer = active;
    m_inputViewer = input;
}

std::vector<SmartPtr<BaseNode>> StateContext::forgetViewer(const BaseNode *viewer)
{
    std::vector<SmartPtr<BaseNode>> released;
    // A viewer that is both active and input is returned twice, one reference for each name. The
    // exchange moves the reference out, so no viewer is deleted inside this loop.
    for (SmartPtr<BaseNode> *named : {&m_activeViewer, &m_inputViewer})
        if (viewer && named->get() == viewer)
            released.push_back(std::exchange(*named, nullptr));
    return released;
}

void StateContext::setApplicationSettings(AttrContainer *settings)
{
    m_settings = settings;
}

AttrContainer *StateContext::getApplicationSettings() const
{
    if (m_settings)
        return static_cast<AttrContainer *>(m_settings.get());
    // Without settings of its own a state works with the process's
    // application (null while there is none).
    return Models::instance()->getAppInterface();
}

void StateContext::updatePointLockingState()
{
    // Point data locks are held by scan loading; a state context without a
    // model has none.
    if (!m_model)
        m_pointsLocked = false;
}

} // namespace Zyv4m8p0i23502t0
