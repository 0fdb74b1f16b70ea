/*
 * Edits the raster size, the hit limits and the height flag as texts and a check value, and turns
 * them into numbers only in getSettings. Typing, ticking and the up-down arrows each update the
 * members immediately. The raster text is in the display length unit and passes through the length
 * converter both ways.
 */
#include "DlgTomographPage.h"

#include "ExportSpinSteps.h"

#include <zylib/ui/SpinButton.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgTomographPage, PropBase, u"DlgTomographPage")

namespace {
enum : int {
    IdRaster = 8275, IdRasterSpin = 8276, IdMinHits = 8219, IdMinHitsSpin = 8236, IdMaxHits = 8222,
    IdMaxHitsSpin = 8237, IdHeight = 8274, IdUnit = 8316
};
enum Kind { Raster, MinHits, MaxHits };

} // namespace

DlgTomographPage::DlgTomographPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgTomographPage::setSettings(const ExportSettings &s)
{
    m_exportHeight = s.tomographExportHeight ? 1 : 0;
    m_rasterText = getLengthConverter().convertText(s.tomographRasterSize);
    m_minHitsText = String::number(s.tomographMinHits);
    m_maxHitsText = String::number(s.tomographMaxHits);
}

void DlgTomographPage::getSettings(ExportSettings &s) const
{
    s.tomographExportHeight = m_exportHeight != 0;
    s.tomographRasterSize = getLengthConverter().revert(m_rasterText);
    s.tomographMinHits = m_minHitsText.toLeadingInt();
    s.tomographMaxHits = m_maxHitsText.toLeadingInt();
}

bool DlgTomographPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // Each row ties an up-down to its edit and its range. The maximum starts at -1 instead of 0,
    // because -1 is a value it may hold, as its initial text shows.
    const struct { int spin, edit, low, high, kind; } spins[] = {
        {IdRasterSpin, IdRaster, 0, 32767, Raster},
        {IdMinHitsSpin, IdMinHits, 0, 32767, MinHits},
        {IdMaxHitsSpin, IdMaxHits, -1, 32766, MaxHits}};
    for (const auto &s : spins) {
        if (auto *spin = item<SpinButton>(s.spin)) {
            spin->setBuddy(item<QLineEdit>(s.edit));
            spin->setRange(s.low, s.high);
        }
        // Points into the page itself, so the handler below writes straight to the member that
        // belongs to its row.
        String *member = s.kind == Raster ? &m_rasterText : s.kind == MinHits ? &m_minHitsText : &m_maxHitsText;
        const int edit = s.edit, kind = s.kind;
        on<SpinButton>(s.spin, &SpinButton::deltaPos, [this, edit, member, kind](int delta, bool *handled) {
            spin(edit, *member, delta, kind);
            *handled = true;
        });
        // textEdited fires for typing but not for setText, so texts written by UpdateData(false)
        // do not start a save.
        on<QLineEdit>(s.edit, &QLineEdit::textEdited, [this] { UpdateData(true); });
    }
    on<QCheckBox>(IdHeight, &QCheckBox::toggled, [this] { UpdateData(true); });
    UpdateData(false);
    return true;
}

void DlgTomographPage::DoDataExchange(DataExchange &dx)
{
    dx.text(IdRaster, m_rasterText);
    dx.text(IdMinHits, m_minHitsText);
    dx.text(IdMaxHits, m_maxHitsText);
    dx.check(IdHeight, m_exportHeight);
}

void DlgTomographPage::spin(int editId, String &member, int delta, int kind)
{
    // The step starts from the text now in the edit; without an edit it starts from the member.
    if (auto *edit = item<QLineEdit>(editId))
        member = String(edit->text());
    if (kind == Raster) {
        const bool mm = getLengthConverter().getUnit() == LengthConverterOnUsage::Millimetre;
        member = LengthConverterOnUsage::numberText(ExportSpinSteps::distanceStep(member.toDouble(), delta, mm));
    } else {
        // The last argument matches the lower end of the range set in OnInitDialog: 0 for the
        // minimum, -1 for the maximum.
        member = String::number(ExportSpinSteps::hitsStep(member.toLeadingInt(), delta, kind == MinHits ? 0 : -1));
    }
    UpdateData(false);
}

void DlgTomographPage::onShow()
{
    for (int id : {IdHeight, IdRaster, IdMinHits, IdMaxHits})
        if (QWidget *w = control(id))
            w->setEnabled(true);
    // The abbreviation is fetched at each show, since the display unit can be changed on another
    // page.
    if (auto *l = item<QLabel>(IdUnit))
        l->setText(getLengthConverter().getUnitAbbrev(true));
    UpdateData(false);
}
