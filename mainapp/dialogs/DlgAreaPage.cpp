/*
 * Carries the area choice, the subsampling counts and the distance range between an ExportSettings
 * record and the page's controls. setSettings turns the distances into texts in the display unit,
 * and getSettings turns them back. In between, the members hold the current state: clicks, typing
 * and spin steps update them at once, and UpdateData(false) shows them again. getSettings
 * therefore reads members only and works without a window.
 */
#include "DlgAreaPage.h"

#include "ExportSpinSteps.h"

#include <zylib/ui/SpinButton.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgAreaPage, PropBase, u"DlgAreaPage")

namespace {
enum : int {
    IdFull = 8225, IdSelection = 8226, IdRows = 8214, IdRowsSpin = 8227, IdColumns = 8217, IdColumnsSpin = 8231,
    IdMin = 8264, IdMinSpin = 8229, IdMax = 8265, IdMaxSpin = 8238, IdUnit1 = 8316, IdUnit2 = 8317
};
} // namespace

DlgAreaPage::DlgAreaPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgAreaPage::setSettings(const ExportSettings &s)
{
    const LengthConverterOnUsage &c = getLengthConverter();
    m_selection = s.useSelection;
    m_rows = s.subsampleRows;
    m_columns = s.subsampleColumns;
    m_minText = c.convertText(s.minDistance);
    m_maxText = c.convertText(s.maxDistance);
    // Only the radios are refreshed here; counts and distances reach their fields with the next
    // UpdateData(false), such as the one in onShow. Without a window, OnInitDialog checks the
    // radios later.
    if (hasWindow())
        checkRadios();
}

void DlgAreaPage::getSettings(ExportSettings &s) const
{
    const LengthConverterOnUsage &c = getLengthConverter();
    s.useSelection = m_selection;
    s.subsampleRows = m_rows;
    s.subsampleColumns = m_columns;
    s.minDistance = c.revert(m_minText);
    s.maxDistance = c.revert(m_maxText);
}

void DlgAreaPage::checkRadios()
{
    // A locked page shows the full scan whatever m_selection holds; the member itself is not
    // changed.
    const bool selection = m_selection && !m_locked;
    if (auto *r = item<QRadioButton>(selection ? IdSelection : IdFull))
        r->setChecked(true);
}

bool DlgAreaPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // The radios are enabled or disabled only here, so setLocked and setAreaChoiceEnabled must be
    // called before the window is created.
    const bool choice = !m_locked && m_areaChoiceEnabled;
    for (int id : {IdFull, IdSelection})
        if (QWidget *w = control(id))
            w->setEnabled(choice);
    checkRadios();
    // clicked comes from the user and not from setChecked, so checkRadios does not run these
    // handlers.
    on<QRadioButton>(IdFull, &QRadioButton::clicked, [this] { m_selection = false; });
    on<QRadioButton>(IdSelection, &QRadioButton::clicked, [this] { m_selection = true; });

    const struct { int spin, edit, low; } spins[] = {
        {IdRowsSpin, IdRows, 1}, {IdColumnsSpin, IdColumns, 1}, {IdMinSpin, IdMin, 0}, {IdMaxSpin, IdMax, 0}};
    for (const auto &s : spins)
        if (auto *spin = item<SpinButton>(s.spin)) {
            spin->setBuddy(item<QLineEdit>(s.edit));
            spin->setRange(s.low, 32767);
        }
    // textEdited reports typing only; the setText calls of countEdited and of the exchange do not
    // come back here.
    on<QLineEdit>(IdRows, &QLineEdit::textEdited, [this] { countEdited(IdRows, m_rows); });
    on<QLineEdit>(IdColumns, &QLineEdit::textEdited, [this] { countEdited(IdColumns, m_columns); });
    on<QLineEdit>(IdMin, &QLineEdit::textEdited, [this](const QString &t) { m_minText = String(t); });
    on<QLineEdit>(IdMax, &QLineEdit::textEdited, [this](const QString &t) { m_maxText = String(t); });
    auto spinHandler = [this](int id, auto fn) {
        on<SpinButton>(id, &SpinButton::deltaPos, [fn](int delta, bool *handled) {
            fn(delta);
            *handled = true;
        });
    };
    spinHandler(IdRowsSpin, [this](int d) { countSpin(IdRows, m_rows, d); });
    spinHandler(IdColumnsSpin, [this](int d) { countSpin(IdColumns, m_columns, d); });
    spinHandler(IdMinSpin, [this](int d) { distanceSpin(IdMin, m_minText, d); });
    spinHandler(IdMaxSpin, [this](int d) { distanceSpin(IdMax, m_maxText, d); });
    UpdateData(false);
    return true;
}

void DlgAreaPage::DoDataExchange(DataExchange &dx)
{
    dx.integer(IdRows, m_rows);
    dx.integer(IdColumns, m_columns);
    dx.text(IdMax, m_maxText);
    dx.text(IdMin, m_minText);
}

// Typing: a count of 0 or less shows 1. A text that is not a number yet
// (the user is typing) waits for the final exchange, which reports it.
void DlgAreaPage::countEdited(int id, int &member)
{
    auto *edit = item<QLineEdit>(id);
    bool ok = false;
    const int v = edit ? edit->text().trimmed().toInt(&ok) : 0;
    if (!ok)
        return;
    // "12" stores 12, while "0" or "-4" stores 1 and rewrites the field. An empty text has already
    // returned above and keeps the last count.
    member = v <= 0 ? 1 : v;
    if (v <= 0)
        edit->setText(QStringLiteral("1"));
}

void DlgAreaPage::countSpin(int editId, int &member, int delta)
{
    // Steps from the number in the field; if the text is no number, from the last good count. The
    // exchange below then replaces the unfinished text.
    if (auto *edit = item<QLineEdit>(editId)) {
        bool ok = false;
        const int v = edit->text().trimmed().toInt(&ok);
        if (ok)
            member = v;
    }
    member = ExportSpinSteps::countStep(member, delta);
    UpdateData(false);
}

void DlgAreaPage::distanceSpin(int editId, String &member, int delta)
{
    if (auto *edit = item<QLineEdit>(editId))
        member = String(edit->text());
    // The step is applied to the displayed number, not to metres, so the step function must know
    // whether that number is in millimetres.
    const bool mm = getLengthConverter().getUnit() == LengthConverterOnUsage::Millimetre;
    member = LengthConverterOnUsage::numberText(ExportSpinSteps::distanceStep(member.toDouble(), delta, mm));
    UpdateData(false);
}

void DlgAreaPage::onShow()
{
    // Fetched on show rather than in OnInitDialog, so the labels follow the converter's unit at
    // that moment.
    const String unit = getLengthConverter().getUnitAbbrev(true);
    for (int id : {IdUnit1, IdUnit2})
        if (auto *l = item<QLabel>(id))
            l->setText(unit);
    UpdateData(false);
}
