/*
 * Holds the View and Navigation pages, which edit copies of their records and give them back on
 * storing. Lengths and speeds are converted to texts in the display unit on loading and reverted
 * on storing. Two helpers wire the controls of both pages: one for number fields with an up-down,
 * one for check boxes that flip their member on a click.
 */
#include "DlgViewPropPage.h"

#include "ExportSpinSteps.h"

#include <zylib/ui/SpinButton.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgViewPropPage, PropBase, u"DlgViewPropPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgNavPropPage, PropBase, u"DlgNavPropPage")

namespace {

// One number field of a page: its edit, its up-down and the member text.
struct NumberField
{
    int edit;
    int spin;
    // Points to a member of the page, so the page must outlive the connections made with this
    // field.
    String *text;
    // Added to the number as shown, in the display unit, without conversion.
    double step;
};

// Up-down range 0..high (the up arrow raises the value by one step), the
// step and the correction of a field left with a negative or no number.
void wireNumberField(PropBase &page, const NumberField &f, int high)
{
    // The field is captured by value and the page by reference. The page's window is the context
    // object, so Qt drops the connections when that window is destroyed.
    if (auto *spin = page.item<SpinButton>(f.spin)) {
        spin->setBuddy(page.item<QLineEdit>(f.edit));
        spin->setRange(0, high);
        QObject::connect(spin, &SpinButton::deltaPos, page.window(), [&page, f](int delta, bool *handled) {
            // Takes over what the user has typed, so that the step starts from the visible text.
            // For 0.5, a delta of -1 and a step of 0.01, the step function receives 0.5, 1 and
            // 0.01.
            page.UpdateData(true);
            // The control proposes -1 for its up arrow; these pages' ranges
            // rise upwards, so up is +1 here.
            *f.text = LengthConverterOnUsage::numberText(OptionSteps::step(f.text->toDouble(), -delta, f.step));
            page.UpdateData(false);
            *handled = true;
        });
    }
    if (auto *edit = page.item<QLineEdit>(f.edit))
        QObject::connect(edit, &QLineEdit::editingFinished, page.window(), [&page, f] {
            // Runs when the edit is left or Enter is pressed, not at each key, so a half-typed
            // number is not replaced.
            page.UpdateData(true);
            if (OptionSteps::needsZero(*f.text)) {
                *f.text = String(u"0");
                page.UpdateData(false);
            }
        });
}

// A check box whose integer is inverted at once on each click.
void wireInvert(PropBase &page, int id, int &value)
{
    // Any nonzero value becomes 0, and 0 becomes 1. clicked is not raised by setChecked, so
    // showing a loaded value does not flip it.
    if (auto *box = page.item<QCheckBox>(id))
        QObject::connect(box, &QCheckBox::clicked, page.window(), [&value] { value = value ? 0 : 1; });
}

} // namespace

DlgViewPropPage::DlgViewPropPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgViewPropPage::loadSettings(const ViewPropSettings &s)
{
    // The full record is kept for two reasons: fields without a control return unchanged, and its
    // lengths are the fallback when a text cannot be read.
    m_settings = s;
    m_markAtStart = s.markDistanceAtStart;
    m_markInvalid = s.markInvalidPoints;
    m_colorCoded = s.colorCodedDistances;
    m_considerReflection = s.considerReflection;
    const LengthConverterOnUsage &c = getLengthConverter();
    m_minText = LengthConverterOnUsage::numberText(c.convert(s.minDistance, 6));
    m_maxText = LengthConverterOnUsage::numberText(c.convert(s.maxDistance, 6));
    m_planeText = LengthConverterOnUsage::numberText(c.convert(s.planeDistanceRange, 6));
    // Before the page has a window only the members are set; OnInitDialog shows them later.
    if (hasWindow())
        UpdateData(false);
}

ViewPropSettings DlgViewPropPage::storeSettings()
{
    m_settings.markDistanceAtStart = m_markAtStart != 0;
    m_settings.markInvalidPoints = m_markInvalid != 0;
    m_settings.colorCodedDistances = m_colorCoded != 0;
    m_settings.considerReflection = m_considerReflection != 0;
    const LengthConverterOnUsage &c = getLengthConverter();
    // The second argument is the value kept when the text is no number. As the result goes back
    // into m_settings, the next store falls back on the last value accepted, not on the one first
    // loaded.
    m_settings.minDistance = c.revert(m_minText, m_settings.minDistance);
    m_settings.maxDistance = c.revert(m_maxText, m_settings.maxDistance);
    m_settings.planeDistanceRange = c.revert(m_planeText, m_settings.planeDistanceRange);
    return m_settings;
}

bool DlgViewPropPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    wireNumberField(*this, {IdMin, IdMinSpin, &m_minText, 0.01}, 200);
    wireNumberField(*this, {IdMax, IdMaxSpin, &m_maxText, 0.01}, 200);
    // The plane distance moves in steps of 0.005, half those of the two distance limits.
    wireNumberField(*this, {IdPlane, IdPlaneSpin, &m_planeText, 0.005}, 200);
    // Just these two boxes flip their members on a click; the other two are read from their
    // controls in DoDataExchange.
    wireInvert(*this, IdMarkAtStart, m_markAtStart);
    wireInvert(*this, IdConsiderReflection, m_considerReflection);
    UpdateData(false);
    return true;
}

void DlgViewPropPage::onShow()
{
    // Fetched at each show, so the three labels follow a display unit changed in the meantime.
    const QString unit = getLengthConverter().getUnitAbbrev(true).toQString();
    for (int id : {IdUnit1, IdUnit2, IdUnit3})
        if (auto *label = item<QLabel>(id))
            label->setText(unit);
    UpdateData(false);
}

void DlgViewPropPage::DoDataExchange(DataExchange &dx)
{
    dx.text(IdPlane, m_planeText);
    dx.text(IdMin, m_minText);
    dx.text(IdMax, m_maxText);
    // Active-at-start and consider-reflection follow their clicks; a save
    // leaves them as the clicks made them.
    if (!dx.isSave()) {
        dx.check(IdMarkAtStart, m_markAtStart);
        dx.check(IdConsiderReflection, m_considerReflection);
    }
    // These two have no click handler, so they are exchanged in both directions; a save is what
    // brings their state into the members.
    dx.check(IdColorCoded, m_colorCoded);
    dx.check(IdMarkInvalid, m_markInvalid);
}

DlgNavPropPage::DlgNavPropPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgNavPropPage::loadSettings(const AppServices::NavPropSettings &s)
{
    // Kept whole, as on the View page, to supply the fallback speeds in storeSettings.
    m_settings = s;
    m_snap = s.snapToZAxis;
    m_invertWheel = s.invertMouseWheel;
    const LengthConverterOnUsage &c = getLengthConverter();
    m_defaultText = LengthConverterOnUsage::numberText(c.convert(s.defaultSpeed, 6));
    m_accText = LengthConverterOnUsage::numberText(c.convert(s.acceleratedSpeed, 6));
    if (hasWindow())
        UpdateData(false);
}

AppServices::NavPropSettings DlgNavPropPage::storeSettings()
{
    m_settings.snapToZAxis = m_snap != 0;
    m_settings.invertMouseWheel = m_invertWheel != 0;
    const LengthConverterOnUsage &c = getLengthConverter();
    // An unreadable speed text leaves the speed from m_settings in place.
    m_settings.defaultSpeed = c.revert(m_defaultText, m_settings.defaultSpeed);
    m_settings.acceleratedSpeed = c.revert(m_accText, m_settings.acceleratedSpeed);
    return m_settings;
}

bool DlgNavPropPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    wireNumberField(*this, {IdDefaultSpeed, IdDefaultSpeedSpin, &m_defaultText, 0.01}, 100);
    wireNumberField(*this, {IdAccSpeed, IdAccSpeedSpin, &m_accText, 0.01}, 100);
    // Snapping flips with its click, which is why DoDataExchange leaves it out of a save. The
    // wheel box has no such handler and is read there.
    wireInvert(*this, IdSnap, m_snap);
    UpdateData(false);
    return true;
}

void DlgNavPropPage::DoDataExchange(DataExchange &dx)
{
    dx.text(IdDefaultSpeed, m_defaultText);
    dx.text(IdAccSpeed, m_accText);
    if (!dx.isSave())
        dx.check(IdSnap, m_snap);
    dx.check(IdInvertWheel, m_invertWheel);
}
