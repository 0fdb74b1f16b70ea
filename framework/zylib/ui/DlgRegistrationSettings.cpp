/*
 * Moves settings between shared records and four small dialogs. In each, getValues() copies the
 * record into members and pushes them to the controls, and setValues() pulls the controls into the
 * members and then writes the record. DoDataExchange() serves both directions, so a field is bound
 * to its control in one place.
 */
#include "DlgRegistrationSettings.h"

#include <zylib/algo/PlaneFit.h>
#include <zylib/algo/RegistrationSettings.h>
#include <zylib/algo/SphereFit.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgPlaceScanSettings, DlgBase, u"DlgPlaceScanSettings")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgExpandPlaneSettings, DlgBase, u"DlgExpandPlaneSettings")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgMatchSphereSettings, DlgBase, u"DlgMatchSphereSettings")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgColorizeSettings, DlgBase, u"DlgColorizeSettings")

DlgPlaceScanSettings::DlgPlaceScanSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                           int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
    // A virtual call in a constructor runs this class's own version. The members already have
    // their defaults here, because initialisers run before the body.
    getValues();
}

void DlgPlaceScanSettings::DoDataExchange(DataExchange &dx)
{
    dx.number(IdSearchRadius, m_radius);
    dx.check(IdClusterInternal, m_internal);
    dx.check(IdClusterToOutside, m_outside);
}

void DlgPlaceScanSettings::getValues()
{
    const PlaceScanSettings &s = PlaceScanSettings::the();
    m_radius = s.searchRadius;
    m_internal = s.placeClusterInternal;
    m_outside = s.placeClusterToOutside;
    UpdateData(false);
}

void DlgPlaceScanSettings::setValues()
{
    // Leaving before the first assignment keeps the record from being half changed when the
    // controls can't be read.
    if (!UpdateData(true))
        return;
    PlaceScanSettings &s = PlaceScanSettings::the();
    // A zero or negative radius is dropped and the earlier one stays, while the two switches below
    // are still stored.
    if (m_radius > 0)
        s.searchRadius = m_radius;
    s.placeClusterInternal = m_internal != 0;
    s.placeClusterToOutside = m_outside != 0;
}

DlgExpandPlaneSettings::DlgExpandPlaneSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                               int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
    getValues();
}

void DlgExpandPlaneSettings::DoDataExchange(DataExchange &dx) { dx.integer(IdMaxGrow, m_maxGrow); }

void DlgExpandPlaneSettings::getValues()
{
    m_maxGrow = PlaneFit::settings().maxGrow;
    UpdateData(false);
}

void DlgExpandPlaneSettings::setValues()
{
    // Out-of-range input is pulled to the nearest limit without a message: 0 is stored as 1, and
    // 100 as 64.
    if (UpdateData(true))
        PlaneFit::settings().maxGrow = std::clamp(m_maxGrow, 1, 64);
}

DlgMatchSphereSettings::DlgMatchSphereSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                               int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
    getValues();
}

void DlgMatchSphereSettings::DoDataExchange(DataExchange &dx) { dx.number(IdOutlierFactor, m_factor); }

void DlgMatchSphereSettings::getValues()
{
    m_factor = SphereFit::settings().outlierFactor;
    UpdateData(false);
}

void DlgMatchSphereSettings::setValues()
{
    // An entry of 0.5 is stored as 1.0, and 12 as 10.0.
    if (UpdateData(true))
        SphereFit::settings().outlierFactor = std::clamp(m_factor, 1.0, 10.0);
}

DlgColorizeSettings::DlgColorizeSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                         int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
    getValues();
}

void DlgColorizeSettings::DoDataExchange(DataExchange &dx) { dx.number(IdMaxDistance, m_maxDistance); }

void DlgColorizeSettings::getValues()
{
    m_maxDistance = ColorizeSettings::the().maxDistance;
    UpdateData(false);
}

void DlgColorizeSettings::setValues()
{
    // A negative distance is stored as 0. Unlike the search radius of the scan placement, zero is
    // accepted here.
    if (UpdateData(true))
        ColorizeSettings::the().maxDistance = std::max(0.0, m_maxDistance);
}

} // namespace Zyv4m8p0i23502t0
