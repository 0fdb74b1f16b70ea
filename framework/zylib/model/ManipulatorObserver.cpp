/*
 * Turns published drag steps into placements of an object and keeps undo and redo stacks of
 * earlier placements. beginDrag raises the drag number and dragStep publishes a motion;
 * changedNotify combines it with the current placement and passes the result to place, which undo,
 * redo and undoAll use as well. The stacks change under the model lock, which is given up before
 * place runs a mover. A registry with its own mutex lists the observers that commands may act on.
 */
#include <zylib/model/ManipulatorObserver.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>

#include <algorithm>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ManipulatorData, AttrContainer, u"ManipulatorData")
ZY_IMPLEMENT_CLASS(ManipulatorObserver, Observer, u"ManipulatorObserver")

ManipulatorData::ManipulatorData()
{
    define<Mat4Attr>(AttrStep, u"step", NotifyContainer | NotPersistent);
    define<IntAttr>(AttrDrag, u"drag", NotifyContainer | NotPersistent);
    stepAttr()->setValue(Mat4d<double>::identity());
}

void ManipulatorData::beginDrag()
{
    dragAttr()->setValue(dragAttr()->getValue() + 1);
}

void ManipulatorData::dragStep(const Mat4d<double> &step)
{
    // The same step again is still a step: the observers hear it.
    if (stepAttr()->getValue() == step)
        stepAttr()->touch(nullptr);
    else
        stepAttr()->setValue(step);
}

namespace {

// The observers the commands may act on, most recent last.
std::mutex s_registryMutex;
std::vector<SmartPtr<ManipulatorObserver>> s_registry;

} // namespace

ManipulatorObserver::ManipulatorObserver(Object *object, ManipulatorData *manipulator, int, const ManipulatorObserver *)
    : m_object(object), m_data(manipulator)
{
    AllocMain lock(true);
    // Starts from the current number, so only a later beginDrag counts as new. Created at drag 3,
    // the observer records no history until the number differs from 3.
    if (m_data)
        m_lastDrag = m_data->dragAttr()->getValue();
}

ManipulatorObserver::~ManipulatorObserver()
{
    stopObserving();
}

void ManipulatorObserver::makeActive(const SmartPtr<ManipulatorObserver> &obs)
{
    if (!obs)
        return;
    std::lock_guard<std::mutex> g(s_registryMutex);
    // Erasing first keeps one entry per observer: with A, B listed, making A active gives B, A.
    std::erase(s_registry, obs);
    s_registry.push_back(obs);
}

void ManipulatorObserver::retire(const ManipulatorObserver *obs)
{
    // Declared before the guard and so destroyed after it; the observer's destructor may run here.
    SmartPtr<ManipulatorObserver> last; // dropped outside the lock
    std::lock_guard<std::mutex> g(s_registryMutex);
    auto it = std::find_if(s_registry.begin(), s_registry.end(), [&](const auto &p) { return p.get() == obs; });
    if (it == s_registry.end())
        return;
    last = *it;
    s_registry.erase(it);
}

SmartPtr<ManipulatorObserver> ManipulatorObserver::active()
{
    std::lock_guard<std::mutex> g(s_registryMutex);
    return s_registry.empty() ? SmartPtr<ManipulatorObserver>() : s_registry.back();
}

void ManipulatorObserver::setMover(Mover mover)
{
    AllocMain lock(true);
    m_mover = std::move(mover);
}

void ManipulatorObserver::place(const Mat4d<double> &m)
{
    Mover mover;
    SmartPtr<Object> object;
    {
        // Mover and object are copied under the lock, so a setMover from another thread cannot
        // replace the function while it runs.
        AllocMain lock(true);
        mover = m_mover;
        object = m_object;
    }
    if (!object)
        return;
    // Gives up any hold the caller still has; the default path below takes the lock again for its
    // own changes.
    ReleaseAllocMain released;
    if (mover) {
        mover(*object, m);
        return;
    }
    AllocMain lock(true);
    object->setLocalTrafo(m);
    object->noteModelChange();
    object->postNotice(AttrStrings::TrafoChanged);
}

int ManipulatorObserver::changedNotify(Observer *changed, Observer *source)
{
    AllocMain lock(true);
    if (m_data && m_object && changed == m_data->stepAttr()) {
        Mat4d<double> before;
        m_object->getLocalTrafo(before);
        const int drag = m_data->dragAttr()->getValue();
        // Twenty steps of one drag leave a single entry, because the number changes only with
        // beginDrag.
        if (drag != m_lastDrag) {
            // The first step of a drag: where it started is one step back.
            m_undo.push_back(before);
            m_redo.clear();
            m_lastDrag = drag;
        }
        Mat4d<double> to;
        // With row vectors the step applies first, then the placement, so a step along x follows
        // the object's own x axis even when it is rotated.
        Mat4d<double>::multiply(to, m_data->stepAttr()->getValue(), before);
        lock.release();
        place(to);
        return Done;
    }
    lock.release();
    return Observer::changedNotify(changed, source);
}

bool ManipulatorObserver::canUndo() const
{
    AllocMain lock(true);
    return m_object && !m_undo.empty();
}

bool ManipulatorObserver::canRedo() const
{
    AllocMain lock(true);
    return m_object && !m_redo.empty();
}

size_t ManipulatorObserver::historySize() const
{
    AllocMain lock(true);
    return m_undo.size();
}

bool ManipulatorObserver::step(std::vector<Mat4d<double>> &from, std::vector<Mat4d<double>> &to)
{
    Mat4d<double> target;
    {
        AllocMain lock(true);
        if (!m_object || from.empty())
            return false;
        Mat4d<double> now;
        m_object->getLocalTrafo(now);
        // With undo A, B and the object at C, undo places B and leaves undo A, redo C. Redo runs
        // the same code with the stacks swapped.
        to.push_back(now);
        target = from.back();
        from.pop_back();
    }
    place(target);
    return true;
}

bool ManipulatorObserver::undo()
{
    return step(m_undo, m_redo);
}

bool ManipulatorObserver::redo()
{
    return step(m_redo, m_undo);
}

bool ManipulatorObserver::undoAll()
{
    Mat4d<double> to;
    {
        AllocMain lock(true);
        if (!m_object || m_undo.empty())
            return false;
        Mat4d<double> now;
        m_object->getLocalTrafo(now);
        // The front is the oldest entry: with undo A, B and the object at C, this places A and
        // leaves only C to redo.
        to = m_undo.front();
        m_undo.clear();
        m_redo.clear();
        // The state before it can be brought back with redo.
        m_redo.push_back(now);
    }
    place(to);
    return true;
}

} // namespace Zyv4m8p0i23502t0
