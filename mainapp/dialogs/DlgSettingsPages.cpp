/*
 * Runs the Units page from one table, kFields, that ties each combo box to a member index and an
 * application attribute. Loading, storing, wiring and showing all loop over that table, so a
 * further unit needs a row there. A user's choice goes into its member at once, and an import unit
 * is also passed to the callback set by the sheet.
 */
#include "DlgSettingsPages.h"

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>

#include <QComboBox>
#include <QSignalBlocker>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgUnitsPage, PropBase, u"DlgUnitsPage")

const DlgUnitsPage::Field DlgUnitsPage::kFields[5] = {
    {IdDisplayLength, &DlgUnitsPage::m_displayLength, AppInterface::AttrDisplayLengthUnit},
    {IdSmallSizes, &DlgUnitsPage::m_smallSizes, AppInterface::AttrSmallSizesUnit},
    {IdAngle, &DlgUnitsPage::m_angle, AppInterface::AttrAngleUnit},
    {IdImportLength, &DlgUnitsPage::m_importLength, AppInterface::Attr116},
    {IdExportLength, &DlgUnitsPage::m_exportLength, AppInterface::AttrExport117},
};

DlgUnitsPage::DlgUnitsPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgUnitsPage::loadSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    AllocMain lock(true);
    for (const Field &f : kFields)
        this->*f.index = app->intAttr(f.attribute);
    setImportLengthUnit(m_importLength);
    UpdateData(false);
}

void DlgUnitsPage::storeSettings()
{
    if (AppInterface *app = AppInterface::the()) {
        // Held over the whole loop, so the five attributes are written under one lock.
        AllocMainAll lock(true);
        for (const Field &f : kFields)
            app->setAttrValue(f.attribute, this->*f.index);
    }
}

void DlgUnitsPage::setExportLengthUnit(int index)
{
    m_exportLength = index;
    if (auto *combo = item<QComboBox>(IdExportLength)) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

void DlgUnitsPage::setImportLengthUnit(int index)
{
    m_importLength = index;
    if (auto *combo = item<QComboBox>(IdImportLength)) {
        // Without the blocker, setting the index would raise currentIndexChanged, and the handler
        // would report a change the user did not make.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

bool DlgUnitsPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // The row is captured by value; the handler keeps its own copy of the id and the member
    // pointer. Picking index 1 for import sets m_importLength to 1 and calls m_importChanged(1).
    for (const Field &f : kFields)
        on<QComboBox>(f.id, &QComboBox::currentIndexChanged, [this, f](int index) {
            this->*f.index = index;
            if (f.id == IdImportLength && m_importChanged)
                m_importChanged(index);
        });
    UpdateData(false);
    return true;
}

void DlgUnitsPage::DoDataExchange(DataExchange &dx)
{
    if (dx.isSave())
        return; // the combo boxes report their changes as they happen
    for (const Field &f : kFields)
        if (auto *combo = item<QComboBox>(f.id)) {
            const QSignalBlocker quiet(combo);
            dx.comboIndex(f.id, this->*f.index);
        }
}
