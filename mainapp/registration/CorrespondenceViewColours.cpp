// The correspondence view's registration systems: one colour observer per
// shown system (its place in the list is its colour index), the systems'
// colours from the 3-D colour table and their labels.
#include "registration/AppCorrespondenceView.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zylib/model/AllocMain.h>

#include <algorithm>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

std::shared_ptr<Z3::_3Transform> CAppCorrespondenceView::displayNodeOf(const Zy::Object *system)
{
    Z3::OglViewer *ogl = getOglViewer();
    if (!ogl || !system)
        return {};
    Z3::AllocPlova plova(ogl, Z3::AllocPlova::ReadContext);
    return std::dynamic_pointer_cast<Z3::_3Transform>(lookupDisplayObject(system));
}

void CAppCorrespondenceView::colorByRegistrationSystem()
{
    Zy::ReleaseAllocMain releasedByCaller;
    std::lock_guard<std::recursive_mutex> recolouring(m_recolourMutex);
    if (!m_link->isLinked())
        return; // the window has ended
    Z3::OglViewer *ogl = getOglViewer();
    Z3::_3ModelContext *ctx3 = Z3::_3Models::theContext();
    if (!ogl || !ogl->getRoot() || !ctx3)
        return; // the observers of the last run stay
    Zy::AllocMain lock(true);
    std::vector<SmartPtr<Zy::Object>> remaining = m_registrationFolder.collectSystems();
    auto colors = ctx3->getScanPointColors();
    if (colors.empty()) {
        ctx3->generateColorTable(16);
        colors = ctx3->getScanPointColors();
    }
    const size_t n = colors.size();
    size_t k = 0;
    // Only systems that got a colour advance the table.
    auto nextColour = [&](TrafoChangeObserver &obs) {
        QColor colour(Qt::white);
        if (n > 0) {
            const auto &c = colors[k++ % n];
            colour = QColor(c[0], c[1], c[2]);
            obs.setDrawColor(colour);
        }
        return colour;
    };
    // Systems that stay keep their observer and order (and their points
    // keep an applied colour until the next reset); the others go.
    for (auto it = m_systemObservers.begin(); it != m_systemObservers.end();) {
        SmartPtr<TrafoChangeObserver> obs = *it;
        auto found = std::find_if(remaining.begin(), remaining.end(),
                                  [&](const SmartPtr<Zy::Object> &s) { return s.get() == obs->getSystem(); });
        if (!obs->getTransform() || found == remaining.end()) {
            it = m_systemObservers.erase(it);
            Zy::ReleaseAllocMain released(lock);
            obs = nullptr; // its end turns the system white
            continue;
        }
        remaining.erase(found);
        const QColor colour = nextColour(*obs);
        {
            Zy::ReleaseAllocMain released(lock);
            createScanLabel(obs->getTransform(), colour);
        }
        ++it;
    }
    // New systems, in the folder's order: coloured at once.
    for (const auto &system : remaining) {
        std::shared_ptr<Z3::_3Transform> node;
        SmartPtr<TrafoChangeObserver> obs;
        {
            Zy::ReleaseAllocMain released(lock);
            node = displayNodeOf(system.get());
            if (!node)
                continue;
            obs = new TrafoChangeObserver(system, node, sharedOglViewer());
        }
        m_systemObservers.push_back(obs);
        const QColor colour = nextColour(*obs);
        Zy::ReleaseAllocMain released(lock);
        if (n > 0)
            obs->applyColor();
        createScanLabel(node, colour);
    }
    SmartPtr<UpdateConnectionLinesObserver> oldLines = m_connectionLinesObserver;
    {
        // The line observer reads the folder through the view (model lock).
        Zy::ReleaseAllocMain released(lock);
        m_connectionLinesObserver = new UpdateConnectionLinesObserver(m_link);
        // The tree observer watches the systems as they are now.
        m_treeObserver = new ModifyTreeObserver(m_link);
    }
    m_lastIncluded = nullptr;
    lock.release();
    // The old observer leaves its attribute outside the model lock.
    oldLines = nullptr;
}

void CAppCorrespondenceView::createScanLabel(const std::shared_ptr<Z3::_3Transform> &node, const QColor &colour)
{
    Z3::OglViewer *ogl = getOglViewer();
    if (!ogl || !node)
        return;
    {
        Z3::AllocPlova plova(ogl, Z3::AllocPlova::WriteContext);
        if (!ogl->getRoot())
            return;
        const QString name = node->getName();
        // A label whose name differs (a renamed system) stays.
        std::vector<std::shared_ptr<Z3::_3Object>> old;
        for (const auto &c : node->children())
            if (std::dynamic_pointer_cast<Z3::_3ScanLabel>(c) && c->getName() == name)
                old.push_back(c);
        for (const auto &c : old)
            node->rmChild(c.get());
        // At the system's own origin, where its scanner stood.
        auto label = Z3::_3ScanLabel::create(name, Z3::Vec3d::Zero());
        label->setName(name);
        label->setVisible(true);
        label->setBgColor(colour);
        label->setCorrespondingZYObject(node->getCorrespondingZYObject());
        node->addChild(label);
        node->changed();
    }
    ogl->update(false);
}

SmartPtr<TrafoChangeObserver> CAppCorrespondenceView::findOrCreateTrafoObserver(const SmartPtr<Zy::Object> &system)
{
    return findOrCreateTrafoObserver(displayNodeOf(system.get()));
}

SmartPtr<TrafoChangeObserver> CAppCorrespondenceView::findOrCreateTrafoObserver(const std::shared_ptr<Z3::_3Transform> &node)
{
    if (!node)
        return {};
    Zy::AllocMain lock(true);
    for (const auto &obs : m_systemObservers)
        if (obs->getTransform() == node)
            return obs;
    auto *system = static_cast<Zy::Object *>(const_cast<void *>(node->getCorrespondingZYObject()));
    SmartPtr<TrafoChangeObserver> obs;
    {
        Zy::ReleaseAllocMain released(lock);
        obs = new TrafoChangeObserver(SmartPtr<Zy::Object>(system), node, sharedOglViewer());
    }
    m_systemObservers.push_back(obs);
    return obs;
}

void CAppCorrespondenceView::resetSystemColors(bool resetColor, bool clearTransformChanged,
                                               const std::vector<SmartPtr<Zy::Object>> *systems)
{
    std::vector<SmartPtr<TrafoChangeObserver>> chosen;
    {
        Zy::AllocMain lock(true);
        for (const auto &obs : m_systemObservers)
            if (!systems || std::any_of(systems->begin(), systems->end(),
                                        [&](const SmartPtr<Zy::Object> &s) { return s.get() == obs->getSystem(); }))
                chosen.push_back(obs);
    }
    // reset takes the render lock and the model lock itself.
    for (const auto &obs : chosen)
        obs->reset(resetColor, clearTransformChanged);
}
