/*
 * Stores what one view shows, in two places: the general switches and distances are attributes,
 * while the per-layer choices sit in a plain map. The map has entries only for layers that were
 * set, and a missing entry means shown. The questions about an object first find its layer and
 * then ask the map.
 */
#include "VisibilityManager.h"

#include "LayerManager.h"

#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(VisibilityManager, AttrContainer, u"VisibilityManager")

VisibilityManager::VisibilityManager()
{
    init(0, nullptr);
}

void VisibilityManager::initAttributes()
{
    define<BoolAttr>(AttrCamerasVisible, String(u"Cameras"))->storeValue(true);
    define<BoolAttr>(AttrScanPointsVisible, String(u"ScanPoints"))->storeValue(true);
    define<BoolAttr>(AttrGeometryVisible, String(u"Geometry"))->storeValue(true);
    define<BoolAttr>(AttrModelsVisible, String(u"Models"))->storeValue(true);
    define<BoolAttr>(AttrReferencesVisible, String(u"References"))->storeValue(true);
    // The distances get no value of their own here, unlike the switches above.
    define<DoubleAttr>(AttrMinDist, String(u"MinDist"));
    define<DoubleAttr>(AttrMaxDist, String(u"MaxDist"));
    define<DoubleAttr>(AttrDocObjectMaxDist, String(u"DocObjectMaxDist"));
}

bool VisibilityManager::flag(int n) const
{
    const auto *a = attr<BoolAttr>(n);
    // A missing attribute reads as switched off.
    return a && a->getValue();
}

void VisibilityManager::setFlag(int n, bool on)
{
    if (auto *a = attr<BoolAttr>(n))
        a->setValue(on);
}

double VisibilityManager::number(int n) const
{
    const auto *a = attr<DoubleAttr>(n);
    return a ? a->getValue() : 0.0;
}

bool VisibilityManager::setDistRange(double minDist, double maxDist)
{
    // The negated comparisons also refuse NaN, which fails every comparison. A range of 5 to 0
    // passes, since 0 means no limit, while 5 to 3 is refused. Both values are checked before
    // either is stored.
    if (!(minDist >= 0) || !(maxDist >= 0) || (maxDist > 0 && minDist > maxDist))
        return false;
    attr<DoubleAttr>(AttrMinDist)->setValue(minDist);
    attr<DoubleAttr>(AttrMaxDist)->setValue(maxDist);
    return true;
}

bool VisibilityManager::setDocObjectMaxDist(double d)
{
    if (!(d >= 0))
        return false;
    attr<DoubleAttr>(AttrDocObjectMaxDist)->setValue(d);
    return true;
}

void VisibilityManager::setLayerVisible(int layer, bool on)
{
    // Layer 0 never gets an entry, which keeps it visible. A new entry starts with both flags
    // true, so hiding the objects leaves the names shown.
    if (layer > 0)
        m_layers[layer].objects = on;
}

bool VisibilityManager::isLayerVisible(int layer) const
{
    const auto it = m_layers.find(layer);
    return it == m_layers.end() || it->second.objects;
}

void VisibilityManager::setLayerNamesVisible(int layer, bool on)
{
    if (layer > 0)
        m_layers[layer].names = on;
}

bool VisibilityManager::areLayerNamesVisible(int layer) const
{
    const auto it = m_layers.find(layer);
    return it == m_layers.end() || it->second.names;
}

int VisibilityManager::layerOf(const Object *obj) const
{
    // With no layer ever set the answer would be "shown" anyway, so the manager lookup is saved.
    if (m_layers.empty() || !obj)
        return 0;
    const LayerManager *layers = LayerManager::getLayerManager(Models::instance()->theContext(obj).get(), false);
    return layers ? layers->layerOf(obj) : 0;
}

bool VisibilityManager::isObjectLayerVisible(const Object *obj) const
{
    return isLayerVisible(layerOf(obj));
}

bool VisibilityManager::areObjectLayerNamesVisible(const Object *obj) const
{
    return areLayerNamesVisible(layerOf(obj));
}

} // namespace Zyv4m8p0i23502t0
