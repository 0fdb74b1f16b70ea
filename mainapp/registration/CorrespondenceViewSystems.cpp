// Excluding registration systems from the correspondence view and
// including them again; following systems that were grouped or ungrouped.
#include "registration/AppCorrespondenceView.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>

#include <algorithm>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// Whether `folder` is `object` or one of its ancestors.
bool hasAncestor(const Zy::Object *object, const Zy::Object *folder)
{
    return object && folder && (object == folder || object->isDescendandOf(folder));
}

void invalidateTreeViews()
{
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::TypeTree,
                                                             Zy::BaseWindowDef::RoleWorkspaceTree))
        v->invalidateView();
}

// Looks the node up with the viewer locked before the model, and gives both locks back on return.
// Callers then open their own WriteContext to change the node; the shared pointer keeps it alive
// in between.
std::shared_ptr<Z3::_3Object> displayNode(CAppCorrespondenceView &view, Z3::OglViewer &ogl, const Zy::Object *system)
{
    Z3::AllocPlova plova(&ogl, Z3::AllocPlova::ReadContext);
    Zy::AllocMain lock(true);
    return view.lookupDisplayObject(system);
}

// Tells observers of the action attribute, such as ModifyTreeObserver, about a key. The callers
// hold the model lock.
void writeKey(Zy::Object *object, int key)
{
    if (Zy::StringAttr *action = object->actionAttr())
        action->setValue(Zy::AttrStrings::key(key));
}

} // namespace

// A null system asks whether anything at all is excluded, which is how includeAll knows when to
// stop.
bool CAppCorrespondenceView::isExcluded(const SmartPtr<Zy::Object> &system)
{
    Zy::AllocMain lock(true);
    if (!system)
        return !m_excludedSystems.empty();
    return std::find(m_excludedSystems.begin(), m_excludedSystems.end(), system) != m_excludedSystems.end();
}

std::vector<SmartPtr<Zy::Object>> CAppCorrespondenceView::excludedSystems() const
{
    Zy::AllocMain lock(true);
    return m_excludedSystems;
}

SmartPtr<Zy::Object> CAppCorrespondenceView::lastIncluded() const
{
    Zy::AllocMain lock(true);
    return m_lastIncluded;
}

// The registration folder itself passes too, since hasAncestor counts an object as its own
// ancestor.
bool CAppCorrespondenceView::liesInFolder(const SmartPtr<Zy::Object> &object)
{
    Zy::AllocMain lock(true);
    if (!object || !(Zy::classCast<Zy::PtSetObject>(object.get()) || Zy::classCast<Zy::PtSetFolder>(object.get())))
        return false;
    return hasAncestor(object.get(), m_registrationFolder.getFolder().get());
}

// Hides the system's node, resets its observer, puts it at the end of the excluded list and writes
// key 34. A system without a display node is still listed, so it counts as excluded though there
// was nothing to hide.
void CAppCorrespondenceView::excludeSystem(const SmartPtr<Zy::Object> &system)
{
    Z3::OglViewer *ogl = getOglViewer();
    if (!ogl || !liesInFolder(system))
        return;
    std::shared_ptr<Z3::_3Object> node = displayNode(*this, *ogl, system.get());
    if (node) {
        Z3::AllocPlova plova(ogl, Z3::AllocPlova::WriteContext);
        node->setVisibilityFlag(false);
        Z3::Visible3dVisitor hide(false, false, 1, 0xFFFFFFFF);
        node->traverseVisitor(hide, 2);
        // The first scan label stays: it is shown with the nodes that lead
        // to it, which draw nothing of their own.
        struct FirstLabel : Z3::_3Visitor {
            Z3::_3ScanLabel *found = nullptr;
            bool enter(Z3::_3Object &n, const Z3::Mat4d &) override
            {
                if (!found)
                    found = dynamic_cast<Z3::_3ScanLabel *>(&n);
                return !found;
            }
        } first;
        node->traverseVisitor(first, 2);
        if (first.found) {
            first.found->setVisible(true);
            // Climbs from the label to the system's own node, that one included, and stops there
            // so that the nodes above it keep their state.
            for (Z3::_3Object *p = first.found->parent(); p; p = p->parent()) {
                p->setVisibilityFlag(false);
                p->setVisible(true);
                if (p == node.get())
                    break;
            }
        }
    }
    // The system counts as unmoved from now on; its colour stays.
    for (const auto &obs : systemObservers())
        if (obs->getSystem() == system.get())
            obs->reset(false, false);
    {
        Zy::AllocMain lock(true);
        // No system may be listed twice: includeSystem without a system takes off just the front
        // entry, so a second one would leave the system shown but still excluded.
        if (std::find(m_excludedSystems.begin(), m_excludedSystems.end(), system) == m_excludedSystems.end())
            m_excludedSystems.push_back(system);
        writeKey(system.get(), 34);
    }
    invalidateTreeViews();
    ogl->update(true);
}

// Brings back the given system, or with null the one excluded longest that is still in the folder.
// Unless keepPrevious is set, the system included before may go out in exchange.
void CAppCorrespondenceView::includeSystem(bool keepPrevious, bool notify, const SmartPtr<Zy::Object> &system)
{
    if (!isExcluded(system))
        return;
    SmartPtr<Zy::Object> chosen, previous;
    {
        Zy::AllocMain lock(true);
        if (system) {
            std::erase(m_excludedSystems, system);
            chosen = system;
        } else {
            const Zy::Object *folder = m_registrationFolder.getFolder().get();
            // With {X, B, C} where X has left the folder, X is dropped, B is chosen and C stays
            // listed. If none is left in the folder, the list ends up empty and nothing is
            // included.
            while (!m_excludedSystems.empty() && !chosen) {
                SmartPtr<Zy::Object> front = m_excludedSystems.front();
                m_excludedSystems.erase(m_excludedSystems.begin());
                // One that has left the folder is forgotten.
                if (hasAncestor(front.get(), folder))
                    chosen = front;
            }
            if (!chosen)
                return;
        }
        previous = m_lastIncluded;
    }
    // The previous system goes out only if its observer saw no change since the reset and it is
    // still selected; with no observer it remains shown. It joins the end of the list, so stepping
    // on from A with {B, C} excluded shows B and leaves {C, A}.
    if (!keepPrevious && previous) {
        bool unmoved = false, selected = false;
        for (const auto &obs : systemObservers())
            if (obs->getSystem() == previous.get())
                unmoved = !obs->isChangedSinceReset();
        {
            Zy::AllocMain lock(true);
            Zy::Models *models = Zy::Models::instance();
            if (Zy::RootObject *root = models ? models->theRoot(-1) : nullptr)
                selected = root->getCurrentSelection().containsObject(previous.get());
        }
        if (unmoved && selected)
            excludeSystem(previous);
    }
    {
        Zy::AllocMain lock(true);
        m_lastIncluded = chosen;
    }
    Z3::OglViewer *ogl = getOglViewer();
    bool shown = false;
    if (ogl) {
        std::shared_ptr<Z3::_3Object> node = displayNode(*this, *ogl, chosen.get());
        if (node) {
            Z3::AllocPlova plova(ogl, Z3::AllocPlova::WriteContext);
            Z3::Visible3dVisitor show(true, true, 1, 0xFFFFFFFF);
            node->traverseVisitor(show, 2);
            shown = true;
        }
    }
    // By now the system is off the list and is the last included one; without a viewer or node
    // just the keys and the redraw are left out.
    if (!shown)
        return;
    if (notify) {
        Zy::AllocMain lock(true);
        if (system)
            writeKey(system.get(), 34);
        writeKey(chosen.get(), 33);
    }
    invalidateTreeViews();
    ogl->update(true);
}

void CAppCorrespondenceView::includeAll()
{
    // Each pass takes at least one entry off the list, so the loop ends. keepPrevious must be
    // true: otherwise an unmoved, selected system would go back on the list and the loop might
    // never end.
    while (isExcluded(nullptr))
        includeSystem(true, false, nullptr);
    if (Z3::OglViewer *ogl = getOglViewer())
        ogl->update(true);
}

// Call it before regrouping: followSystemChanges needs the old pairs to find the nodes whose
// systems are gone.
CAppCorrespondenceView::ShownSystems CAppCorrespondenceView::shownSystems() const
{
    ShownSystems shown;
    Zy::AllocMain lock(true);
    for (const auto &obs : m_systemObservers)
        if (obs->getSystem() && obs->getTransform())
            shown.emplace_back(SmartPtr<Zy::Object>(obs->getSystem()), obs->getTransform());
    return shown;
}

// Example: A and B of {A, B, C} are grouped into G. The systems are now C and G, so the nodes of A
// and B leave the scene before showRegistrationSystems runs again for the folder.
void CAppCorrespondenceView::followSystemChanges(const ShownSystems &before)
{
    Z3::OglViewer *ogl = getOglViewer();
    SmartPtr<Zy::Object> folder = getRegistrationFolder().getFolder();
    if (!ogl || !folder)
        return;
    if (m_handleObserver)
        m_handleObserver->removeHandles();
    std::vector<std::shared_ptr<Z3::_3Transform>> stale;
    {
        Zy::AllocMain lock(true);
        const std::vector<SmartPtr<Zy::Object>> systems = m_registrationFolder.collectSystems();
        auto isSystem = [&](const SmartPtr<Zy::Object> &o) {
            return std::find(systems.begin(), systems.end(), o) != systems.end();
        };
        for (const auto &[system, node] : before)
            if (!isSystem(system))
                stale.push_back(node);
        // Grouped scans still lie below the folder, so includeSystem's own check would not drop
        // them; they have to leave the list here.
        std::erase_if(m_excludedSystems, [&](const SmartPtr<Zy::Object> &o) { return !isSystem(o); });
    }
    {
        Z3::AllocPlova plova(ogl, Z3::AllocPlova::WriteContext);
        for (const auto &node : stale)
            if (Z3::_3Object *parent = node->parent())
                parent->rmChild(node.get());
        if (auto root = ogl->getRoot())
            root->touch();
    }
    showRegistrationSystems(folder);
    colorByRegistrationSystem();
    updateConntectionLines(false);
    invalidateTreeViews();
    ogl->update(true);
}
