/*
 * Edits a copy of the import settings and mirrors the length unit. loadSettings fills the copy and
 * the members; storeSettings returns the copy with the members laid over it. The check box, radio
 * buttons and combo box update their members as the user acts, whereas the three number texts
 * arrive only through UpdateData(true), which must therefore run before storeSettings.
 */
#include "DlgImportPropPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSignalBlocker>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgImportPropPage, PropBase, u"DlgImportPropPage")

DlgImportPropPage::DlgImportPropPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgImportPropPage::loadSettings(const ImportSettings &s)
{
    // The whole record is kept, so that fields without a control here come back unchanged from
    // storeSettings.
    m_settings = s;
    m_explicit = s.explicitLimits ? 1 : 0;
    m_homogenize = s.homogenize ? 1 : 0;
    m_rows = String::format(String(u"%d"), s.rows);
    m_columns = String::format(String(u"%d"), s.columns);
    m_maxReflection = String::format(String(u"%d"), s.maxReflection);
    if (hasWindow()) {
        if (auto *r = item<QRadioButton>(m_explicit ? IdExplicit : IdFromFile))
            r->setChecked(true);
        UpdateData(false);
    }
}

ImportSettings DlgImportPropPage::storeSettings() const
{
    ImportSettings s = m_settings;
    s.homogenize = m_homogenize != 0;
    s.explicitLimits = m_explicit != 0;
    s.rows = m_rows.toLeadingInt();
    s.columns = m_columns.toLeadingInt();
    s.maxReflection = m_maxReflection.toLeadingInt();
    return s;
}

void DlgImportPropPage::setLengthUnit(int index)
{
    m_lengthUnit = index;
    if (auto *combo = item<QComboBox>(IdLengthUnit)) {
        // Without the blocker setCurrentIndex would emit currentIndexChanged and so call
        // m_unitChanged, as if the user had picked the unit.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

bool DlgImportPropPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    if (auto *r = item<QRadioButton>(m_explicit ? IdExplicit : IdFromFile))
        r->setChecked(true);
    on<QRadioButton>(IdFromFile, &QRadioButton::clicked, [this] { m_explicit = 0; });
    on<QRadioButton>(IdExplicit, &QRadioButton::clicked, [this] { m_explicit = 1; });
    // Flips the member without reading the box, which works as long as both start equal; the
    // UpdateData(false) below sees to that.
    on<QCheckBox>(IdHomogenize, &QCheckBox::clicked, [this] { m_homogenize = m_homogenize ? 0 : 1; });
    on<QComboBox>(IdLengthUnit, &QComboBox::currentIndexChanged, [this](int index) {
        m_lengthUnit = index;
        if (m_unitChanged)
            m_unitChanged(index);
    });
    UpdateData(false);
    return true;
}

void DlgImportPropPage::DoDataExchange(DataExchange &dx)
{
    // Only the load direction is needed for these controls, as their handlers keep the members
    // current.
    if (!dx.isSave()) {
        dx.check(IdHomogenize, m_homogenize);
        dx.check(IdExplicit, m_explicit);
        if (auto *combo = item<QComboBox>(IdLengthUnit)) {
            const QSignalBlocker quiet(combo);
            dx.comboIndex(IdLengthUnit, m_lengthUnit);
        }
    }
    dx.text(IdRows, m_rows);
    dx.text(IdColumns, m_columns);
    dx.text(IdMaxReflection, m_maxReflection);
}
