/*
 * Lets the user choose between the system's language and one from a fixed table. The first data
 * exchange fills the list and derives m_mode from the stored code; later exchanges only move
 * m_mode between the member and the radio buttons. storeSettings combines m_mode, as last
 * exchanged, with the row selected in the list at that moment, so UpdateData(true) must run before
 * it.
 */
#include "DlgLanguagePage.h"

#include "DlgLanguageAdvancedOptions.h"

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgLanguagePage, PropBase, u"DlgLanguagePage")

DlgLanguagePage::DlgLanguagePage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

const std::vector<DlgLanguagePage::Language> &DlgLanguagePage::languages()
{
    // The identifiers, names and codes the desktop's locale data gives for
    // these languages (codes: three letters, e.g. "DEU" for German).
    static const std::vector<Language> table = {
        {0x0009, u"English", u"English", u"ENU"},
        {0x0007, u"Deutsch", u"German", u"DEU"},
        {0x000C, u"français", u"French", u"FRA"},
        {0x000A, u"español", u"Spanish", u"ESP"},
        {0x0010, u"italiano", u"Italian", u"ITA"},
        {0x0016, u"português", u"Portuguese", u"PTB"},
        {0x0804, u"中文(简体)", u"Chinese", u"CHS"},
        {0x0011, u"日本語", u"Japanese", u"JPN"},
    };
    return table;
}

String DlgLanguagePage::itemText(const Language &language)
{
    String text(language.native);
    text << u" (" << language.english << u")";
    return text;
}

// Looks up a code in the table: "DEU" gives 7, and a code that is not in the table gives
// NoLanguage, just as an empty one does.
int DlgLanguagePage::findLanguage(const String &code)
{
    if (code.isEmpty())
        return NoLanguage;
    for (const Language &l : languages())
        if (code == String(l.code))
            return l.id;
    return NoLanguage;
}

String DlgLanguagePage::languageCode(int id)
{
    for (const Language &l : languages())
        if (l.id == id)
            return String(l.code);
    return String();
}

void DlgLanguagePage::fillList()
{
    auto *list = item<QListWidget>(IdList);
    if (!list)
        return;
    for (const Language &l : languages()) {
        auto *row = new QListWidgetItem(itemText(l).toQString(), list);
        // The row carries the identifier, because its position in the list need not match the
        // table's order.
        row->setData(Qt::UserRole, l.id);
    }
    int stored = NoLanguage;
    if (AppInterface *app = AppInterface::the()) {
        AllocMain lock(true);
        stored = findLanguage(app->textAttr(AppInterface::AttrLanguage));
    }
    // An empty or unknown stored code selects automatic; a known one selects manual.
    m_mode = stored != NoLanguage ? 1 : 0;
    // The list sorts by text: the stored language is found by its data.
    for (int i = 0; stored != NoLanguage && i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == stored) {
            list->setCurrentRow(i);
            break;
        }
}

// Disabling the list leaves its selection alone; storeSettings goes by m_mode and not by whether
// the list is enabled.
void DlgLanguagePage::enableList(bool on)
{
    if (QWidget *list = control(IdList))
        list->setEnabled(on);
}

bool DlgLanguagePage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // The radio clicks only switch the list on or off; m_mode follows at the next save exchange.
    on<QRadioButton>(IdAutomatic, &QRadioButton::clicked, [this] { enableList(false); });
    on<QRadioButton>(IdManual, &QRadioButton::clicked, [this] { enableList(true); });
    on<QPushButton>(IdAdvanced, &QPushButton::clicked, [this] { openAdvancedOptions(); });
    UpdateData(false);
    return true;
}

void DlgLanguagePage::DoDataExchange(DataExchange &dx)
{
    // Has to come first, since fillList sets the m_mode that the radio buttons then show. The test
    // for an empty list keeps later exchanges from adding the rows again and resetting the mode.
    if (auto *list = item<QListWidget>(IdList); list && list->count() == 0)
        fillList();
    auto *automatic = item<QRadioButton>(IdAutomatic);
    auto *manual = item<QRadioButton>(IdManual);
    if (dx.isSave()) {
        if (manual)
            m_mode = manual->isChecked() ? 1 : 0;
        return;
    }
    if (automatic && manual)
        (m_mode ? manual : automatic)->setChecked(true);
    enableList(m_mode == 1);
}

void DlgLanguagePage::storeSettings()
{
    if (!hasWindow())
        return;
    int language = NoLanguage;
    // Automatic mode, and manual mode with no row selected, both leave NoLanguage, which is stored
    // below as the empty code.
    if (auto *list = item<QListWidget>(IdList); m_mode == 1 && list && list->currentItem()
                                                 && list->currentItem()->isSelected())
        language = list->currentItem()->data(Qt::UserRole).toInt();
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    AllocMainAll lock(true);
    if (language == NoLanguage)
        app->setAttrValue(AppInterface::AttrLanguage, String::EMPTY);
    else if (const String code = languageCode(language); !code.isEmpty())
        app->setAttrValue(AppInterface::AttrLanguage, code);
}

DlgLanguageAdvancedOptions *DlgLanguagePage::openAdvancedOptions()
{
    // While dialogs are blocked none is created, and the caller gets null.
    if (DlgBaseBlock::isBlocked())
        return nullptr;
    auto *dlg = new DlgLanguageAdvancedOptions(window(), DlgTemplate{DlgLanguageAdvancedOptions::Class()->getName(), 0},
                                               getModule(), 100);
    // Holds a reference while the dialog is being shown. It ends on return, so the caller gets a
    // plain pointer without a reference of its own, or null if the window was not shown.
    SmartPtr<DlgLanguageAdvancedOptions> keep(dlg);
    return dlg->showWindow(DlgBase::SW_SHOW) ? dlg : nullptr;
}
