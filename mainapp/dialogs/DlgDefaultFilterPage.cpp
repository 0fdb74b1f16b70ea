/*
 * Edits the application's default filter record through page values in display form. loadSettings
 * converts the record into members, DoDataExchange moves them to and from the controls, and
 * storeSettings passes them through toSettings, which converts back and applies the limits.
 * Loading and storing touch members only, so the controls must be shown after a load and saved
 * before a store. toSettings uses no page state and can be called without a page.
 */
#include "DlgDefaultFilterPage.h"

#include <zylib/model/AllocMain.h>

#include <QLabel>

#include <cmath>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgDefaultFilterPage, PropBase, u"DlgDefaultFilterPage")

DlgDefaultFilterPage::DlgDefaultFilterPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

DefaultFilterSettings DlgDefaultFilterPage::toSettings(int on, int reflectance, const String &distance,
                                                       double allocationPercent, int gridSize,
                                                       const LengthConverterOnUsage &converter)
{
    DefaultFilterSettings s;
    s.applyOnFirstLoad = on != 0;
    s.reflectanceThreshold = reflectance < 0 ? 0 : reflectance;
    const double metres = converter.revert(distance, 0.02);
    // NaN is tested by itself because it compares false with everything and would pass the "< 0"
    // test.
    s.distanceThreshold = std::isnan(metres) || metres < 0 ? 0.0 : metres;
    const double fraction = allocationPercent * 0.01;
    // Per cent to fraction, then limited: 50 gives 0.5, 150 gives 1.0 and -5 gives 0.
    s.allocationThreshold = std::isnan(fraction) || fraction < 0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
    s.gridSize = gridSize < 1 ? 1 : gridSize;
    return s;
}

void DlgDefaultFilterPage::loadSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    // Taken before the record is fetched and held until the last member is copied from it.
    AllocMain lock(true);
    const DefaultFilterSettings &s = app->getDefaultFilterSettings();
    m_on = s.applyOnFirstLoad ? 1 : 0;
    m_reflectance = s.reflectanceThreshold;
    m_gridSize = s.gridSize;
    m_distance = getLengthConverter().convertText(s.distanceThreshold, 6);
    // The reverse of the factor in toSettings: a stored 0.5 is shown as 50.
    m_allocation = s.allocationThreshold * 100.0;
}

void DlgDefaultFilterPage::storeSettings()
{
    if (AppInterface *app = AppInterface::the())
        app->setDefaultFilterSettings(
            toSettings(m_on, m_reflectance, m_distance, m_allocation, m_gridSize, getLengthConverter()));
}

bool DlgDefaultFilterPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    if (QWidget *box = control(IdOn))
        box->setLayoutDirection(Qt::RightToLeft); // the text on the left
    UpdateData(false);
    return true;
}

void DlgDefaultFilterPage::onShow()
{
    if (auto *label = item<QLabel>(IdDistanceUnit))
        label->setText(getLengthConverter().getUnitAbbrev(true).toQString());
    UpdateData(false);
}

void DlgDefaultFilterPage::DoDataExchange(DataExchange &dx)
{
    // Taken together, so a refused text leaves every member as it was.
    int on = m_on, reflectance = m_reflectance, gridSize = m_gridSize;
    String distance = m_distance;
    double allocation = m_allocation;
    dx.check(IdOn, on);
    dx.integer(IdReflectance, reflectance);
    dx.text(IdDistance, distance);
    dx.number(IdAllocation, allocation);
    dx.integer(IdGridSize, gridSize);
    // Showing has nothing to copy back, and a failed save drops the values read so far.
    if (dx.failed() || !dx.isSave())
        return;
    m_on = on;
    m_reflectance = reflectance;
    m_distance = distance;
    m_allocation = allocation;
    m_gridSize = gridSize;
}
