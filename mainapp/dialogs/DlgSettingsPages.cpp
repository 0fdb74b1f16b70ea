#include "DlgSettingsPages.h"

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>

#include <QComboBox>
#include <QSignalBlocker>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgUnitsPage, PropBase, u"DlgUnitsPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgLanguagePage, PropBase, u"DlgLanguagePage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgDefaultFilterPage, PropBase, u"DlgDefaultFilterPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgDirectoriesPage, PropBase, u"DlgDirectoriesPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgHiddenOptionsPage, PropBase, u"DlgHiddenOptionsPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgInternalsPage, PropBase, u"DlgInternalsPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgAdminModePage, PropBase, u"DlgAdminModePage")

DlgUnitsPage::DlgUnitsPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgUnitsPage::loadSettings()
{
    if (AppInterface *app = AppInterface::the())
        setImportLengthUnit(app->intAttr(AppInterface::Attr116));
}

void DlgUnitsPage::storeSettings()
{
    if (AppInterface *app = AppInterface::the()) {
        AllocMainAll lock(true);
        app->setAttrValue(AppInterface::Attr116, m_importLength);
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
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

bool DlgUnitsPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    on<QComboBox>(IdExportLength, &QComboBox::currentIndexChanged, [this](int index) { m_exportLength = index; });
    on<QComboBox>(IdImportLength, &QComboBox::currentIndexChanged, [this](int index) {
        m_importLength = index;
        if (m_importChanged)
            m_importChanged(index);
    });
    UpdateData(false);
    return true;
}

void DlgUnitsPage::DoDataExchange(DataExchange &dx)
{
    if (dx.isSave())
        return; // the combo boxes report their changes as they happen
    for (auto [id, value] : {std::pair{int(IdExportLength), &m_exportLength}, {int(IdImportLength), &m_importLength}})
        if (auto *combo = item<QComboBox>(id)) {
            const QSignalBlocker quiet(combo);
            dx.comboIndex(id, *value);
        }
}
