/*
 * Shows the bits of one application attribute as a list of tickable rows. OnInitDialog builds the
 * rows and stores each one's bit in its user data, then getValues reads the attribute, and
 * DoDataExchange translates between m_switches and the ticks. setValues reads the ticks and writes
 * the attribute back.
 */
#include "DlgLanguageAdvancedOptions.h"

#include <document/AppDoc.h>
#include <document/ModelDataTranslation.h>

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>

#include <QListWidget>
#include <QPushButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgLanguageAdvancedOptions, DlgBase, u"DlgLanguageAdvancedOptions")

DlgLanguageAdvancedOptions::DlgLanguageAdvancedOptions(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                                       int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

bool DlgLanguageAdvancedOptions::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (auto *list = item<QListWidget>(IdSwitches)) {
        list->setSelectionMode(QAbstractItemView::NoSelection);
        const QStringList names = programString(StrSwitches, u"Apply Model Data Translation")
                                      .toQString()
                                      .split(u'\n', Qt::SkipEmptyParts);
        for (int i = 0; i < names.size(); ++i) {
            auto *row = new QListWidgetItem(names[i], list);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            row->setCheckState(Qt::Unchecked);
            // Row 0 owns bit value 1 and row 3 owns 8; row 32 would share bit 0 with row 0.
            row->setData(Qt::UserRole, quint32(1u << (i % 32)));
        }
    }
    if (auto *button = item<QPushButton>(IdDefaults))
        connect(button, &QPushButton::clicked, this, [this] { defaults(); });
    // Must come after the rows exist, as the exchange can tick only rows already in the list.
    getValues();
    return true;
}

void DlgLanguageAdvancedOptions::defaults()
{
    if (!AppInterface::the())
        return;
    // -1 has all 32 bits set, which ticks every row.
    m_switches = -1;
    UpdateData(false);
}

void DlgLanguageAdvancedOptions::getValues()
{
    if (AppInterface *app = AppInterface::the()) {
        AllocMain lock(true);
        m_switches = app->intAttr(AppInterface::AttrTranslationSwitches);
    }
    UpdateData(false);
}

void DlgLanguageAdvancedOptions::DoDataExchange(DataExchange &dx)
{
    auto *list = item<QListWidget>(IdSwitches);
    if (!list)
        return;
    // Starting from the current value keeps bits that have no row: with one row, -1 and the tick
    // removed, the result is -2, so only bit 0 is cleared.
    auto bits = quint32(m_switches);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *row = list->item(i);
        const quint32 data = row->data(Qt::UserRole).toUInt();
        if (dx.isSave())
            bits = row->checkState() == Qt::Checked ? bits | data : bits & ~data;
        else
            row->setCheckState((bits & data) == data ? Qt::Checked : Qt::Unchecked);
    }
    if (dx.isSave())
        m_switches = std::int32_t(bits);
}

void DlgLanguageAdvancedOptions::setValues()
{
    UpdateData(true);
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    AllocMain lock(true);
    if (app->intAttr(AppInterface::AttrTranslationSwitches) == m_switches)
        return; // unchanged: nothing is written
    {
        AllocMainAll all(true);
        app->setAttrValue(AppInterface::AttrTranslationSwitches, int(m_switches));
    }
    // Reads the attribute back, so the settings file is written and the translation applied only
    // if the new value was really taken.
    if (app->intAttr(AppInterface::AttrTranslationSwitches) == m_switches) {
        app->writeSettings();
        ModelDataTranslation::applyFromSettings();
    }
}
