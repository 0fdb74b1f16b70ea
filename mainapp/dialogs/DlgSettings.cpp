/*
 * Builds the options sheet and its dialog, moves the settings between the application and the
 * pages, and registers the command that opens it. When the dialog opens, getValues has the sheet
 * load working copies and push them into the pages, and updatePages(false) shows them. On the way
 * back, setValues first takes the controls' contents with updatePages(true), and storeSettings
 * runs only if no page refused. The sheet's records live as long as the dialog, so a second Apply
 * starts from what the first one stored.
 */
#include "DlgSettings.h"

#include <document/AppServices.h>
#include <document/AppDoc.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/KeyState.h>

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgSettings, DlgBase, u"DlgSettings")

namespace {

template <typename Page>
DlgTemplate pageTemplate()
{
    // The template is looked up by the page's class name, so a renamed page class needs its
    // template renamed with it.
    return DlgTemplate{Page::Class()->getName(), 0};
}

} // namespace

DlgSettingsPropertySheet::DlgSettingsPropertySheet(bool withHiddenPages, bool withAdminPage, QWidget *parent,
                                                   const Module *module)
    : PropertySheet(String(u"DlgSettingsPropertySheet"), parent, 0),
      m_area(this, pageTemplate<DlgAreaPage>(), module), m_units(this, pageTemplate<DlgUnitsPage>(), module),
      m_tomograph(this, pageTemplate<DlgTomographPage>(), module), m_vrml(this, pageTemplate<DlgVRMLProp>(), module),
      m_iges(this, pageTemplate<DlgIGESProp>(), module), m_view(this, pageTemplate<DlgViewPropPage>(), module),
      m_nav(this, pageTemplate<DlgNavPropPage>(), module), m_scanData(this, pageTemplate<DlgScanDataPage>(), module),
      m_matching(this, pageTemplate<DlgMatchingPropPage>(), module),
      m_language(this, pageTemplate<DlgLanguagePage>(), module),
      m_defaultFilter(this, pageTemplate<DlgDefaultFilterPage>(), module),
      m_hidden(this, pageTemplate<DlgHiddenOptionsPage>(), module),
      m_admin(this, pageTemplate<DlgAdminModePage>(), module),
      m_import(this, pageTemplate<DlgImportPropPage>(), module),
      m_internals(this, pageTemplate<DlgInternalsPage>(), module),
      m_directories(this, pageTemplate<DlgDirectoriesPage>(), module)
{
    // Both pages report to the same sheet method, which sets both again. The Units page blocks its
    // combo box's signals while it is set, so a change arriving from the Import page is not
    // reported back.
    m_units.setImportLengthUnitChanged([this](int index) { setImportLengthUnit(index); });
    m_import.setLengthUnitChanged([this](int index) { setImportLengthUnit(index); });
    // The order here is the order in which the pages are added. m_iges is left out on purpose of
    // this list, yet it still takes part in loading and storing.
    for (PropBase *page : std::initializer_list<PropBase *>{&m_area, &m_units, &m_tomograph, &m_vrml, &m_import,
                                                            &m_scanData, &m_view, &m_nav, &m_matching, &m_language,
                                                            &m_defaultFilter, &m_directories})
        AddPage(page);
    // The administration page is nested in this test: withAdminPage has no effect when
    // withHiddenPages is false.
    if (withHiddenPages) {
        AddPage(&m_hidden);
        AddPage(&m_internals);
        if (withAdminPage)
            AddPage(&m_admin);
    }
}

void DlgSettingsPropertySheet::OnInitDialog()
{
    QTabWidget *tabs = tabWidget();
    // Only the exact texts "Area" and "Mode" are replaced. A null tab widget ends the loop before
    // its count is asked for, and a renamed tab no longer matches.
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        const QString text = tabs->tabText(i);
        if (text == u"Area")
            tabs->setTabText(i, QStringLiteral("Export Area"));
        else if (text == u"Mode")
            tabs->setTabText(i, QStringLiteral("Export Mode"));
    }
}

void DlgSettingsPropertySheet::loadSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    AllocMain lock(true);
    // The whole record is copied, and each export page takes its own part from it. Fields that no
    // page writes therefore go back as they were read here.
    m_exportSettings = app->getExportSettings();
    m_area.setSettings(m_exportSettings);
    m_tomograph.setSettings(m_exportSettings);
    m_iges.setSettings(m_exportSettings);
    m_vrml.setSettings(m_exportSettings);
    m_scanData.loadSettings();
    m_units.loadSettings();
    // Must follow the Units page's load, which reads the index from the attributes; this hands the
    // same index to the Import page.
    setImportLengthUnit(m_units.importLengthUnit());
    // The Units page has just read its export unit from attribute 117, and the export record's
    // value now replaces it. With 2 in the attribute and 0 in the record the page holds 0, and a
    // later store writes 0 to both.
    m_units.setExportLengthUnit(m_exportSettings.exportLengthUnit);
    m_directories.loadSettings();

    m_importSettings = app->getImportSettings();
    m_import.loadSettings(m_importSettings);

    m_viewSettings = app->getViewPropSettings();
    m_view.loadSettings(m_viewSettings);
    // Navigation settings belong to AppServices, not to AppInterface. If the cast fails,
    // m_navSettings keeps what it held and the page is loaded with that.
    if (auto *cApp = dynamic_cast<AppServices *>(app))
        m_navSettings = cApp->getNavigationSettings();
    m_nav.loadSettings(m_navSettings);

    m_defaultFilter.loadSettings();
    m_internals.loadSettings();
    m_hidden.loadSettings();
}

void DlgSettingsPropertySheet::storeSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    {
        // The lock covers just the gathering of the export fields. It ends with this block, before
        // the Units page takes its own AllocMainAll lock.
        AllocMain lock(true);
        m_area.getSettings(m_exportSettings);
        m_tomograph.getSettings(m_exportSettings);
        m_iges.getSettings(m_exportSettings);
        // Only the VRML page's bits; the others are written 0.
        m_exportSettings.vrmlMode = m_vrml.getVrmlMode();
    }
    m_scanData.storeSettings();
    m_units.storeSettings();
    // Has to come before setExportSettings, or the record would be handed over with the old unit
    // while attribute 117 already has the new one.
    m_exportSettings.exportLengthUnit = m_units.exportLengthUnit();
    m_directories.storeSettings();
    app->setExportSettings(m_exportSettings);

    m_importSettings = m_import.storeSettings();
    app->setImportSettings(m_importSettings);

    m_viewSettings = m_view.storeSettings();
    app->setViewPropSettings(m_viewSettings);
    m_navSettings = m_nav.storeSettings();
    if (auto *cApp = dynamic_cast<AppServices *>(app))
        cApp->getNavigationSettings() = m_navSettings;

    m_language.storeSettings();
    m_defaultFilter.storeSettings();
    m_internals.storeSettings();
    // After the View record: its overlap flag is the Special page's.
    m_hidden.storeSettings();

    // Comes last, so that what the pages have just handed to the application is included in what
    // it writes.
    app->writeSettings();
}

bool DlgSettingsPropertySheet::updatePages(bool saveAndValidate)
{
    bool ok = true;
    // A failing page does not end the loop: the remaining pages still exchange their data. Pages
    // without a window are skipped and keep the values they were loaded with.
    for (PropBase *page : pages())
        if (page->hasWindow() && !page->UpdateData(saveAndValidate))
            ok = false;
    return ok;
}

void DlgSettingsPropertySheet::setImportLengthUnit(int index)
{
    m_units.setImportLengthUnit(index);
    m_import.setLengthUnit(index);
}

DlgSettings::DlgSettings(bool withHiddenPages, bool withAdminPage, QWidget *parent, const DlgTemplate &tmpl,
                         const Module *module, int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent), m_sheet(withHiddenPages, withAdminPage, this, module)
{
}

bool DlgSettings::OnInitDialog()
{
    DlgBase::OnInitDialog();
    setWindowTitle(programString(6498, u"Options").toQString());
    if (m_sheet.Create(this)) {
        QTabWidget *tabs = m_sheet.tabWidget();
        // The template's placeholder control gives the tabs their position and size; without it
        // they keep their own geometry.
        if (QWidget *place = control(IdSheetArea))
            tabs->setGeometry(place->geometry());
        tabs->setFocusPolicy(Qt::TabFocus);
        tabs->show();
        // The tabs take the keyboard first: the arrows go from page to page.
        tabs->tabBar()->setFocus();
        // Connected after Create, so tab changes during the building of the sheet are not logged.
        // The logged number counts from 1.
        connect(tabs, &QTabWidget::currentChanged, this, [tabs](int index) {
            Log::write(Log::Info, "DlgSettings", __LINE__,
                       QStringLiteral("Options tab shown: %1 (%2)").arg(index + 1).arg(tabs->tabText(index)));
        });
    }
    QStringList tabs;
    for (int i = 0; m_sheet.tabWidget() && i < m_sheet.tabWidget()->count(); ++i)
        tabs << m_sheet.tabWidget()->tabText(i);
    Log::write(Log::Info, "DlgSettings", __LINE__,
               QStringLiteral("Options: %1 tabs (%2)").arg(tabs.size()).arg(tabs.join(QStringLiteral(", "))));
    if (auto *apply = item<QPushButton>(IdApply))
        connect(apply, &QPushButton::clicked, this, [this] { setValues(); });
    // Runs after the sheet's creation, so that the pages with a window can show the loaded values
    // at once.
    getValues();
    return true;
}

void DlgSettings::getValues()
{
    m_sheet.loadSettings();
    if (m_sheet.isCreated())
        m_sheet.updatePages(false);
    UpdateData(false);
}

void DlgSettings::setValues()
{
    // The controls are read before anything is stored, so one bad text on one page holds back the
    // settings of all pages.
    if (m_sheet.isCreated() && !m_sheet.updatePages(true)) {
        // A text the user must correct: nothing is stored, the dialog stays.
        markExchangeFailed();
        return;
    }
    UpdateData(true);
    m_sheet.storeSettings();
}

namespace {

// "SettingsManager:Create": a further Options dialog per run, with the
// hidden pages when Shift is held and the administration page when this
// machine allows it besides.
class CreateCommand_SettingsManager : public Command
{
public:
    CreateCommand_SettingsManager(const String &name, Module *module) : Command(name, module)
    {
        m_input.addInputKind(47);
    }

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        AllocMain lock(true);
        switchability = 0;
        // The command needs a state whose application settings are an AppInterface; a null state
        // gives NotAvailable.
        accessibility = state && classCast<AppInterface>(state->getApplicationSettings()) ? Enabled : NotAvailable;
    }

    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        AllocMain lock(true);
        // Read as the command runs, so each new dialog decides afresh. The machine setting is
        // asked for only when Shift is down; otherwise adminAllowed stays false.
        const bool shift = KeyState::isDown(KeyState::Shift);
        bool adminAllowed = false;
        if (shift)
            if (auto *app = classCast<AppInterface>(state ? state->getApplicationSettings() : nullptr))
                adminAllowed = app->getMachineSettings().adminModeAllowed != 0;
        auto *dlg = new DlgSettings(shift, adminAllowed, frameworkMainWindow(),
                                    DlgTemplate{DlgSettings::Class()->getName(), 0}, getResourceModule());
        SmartPtr<DlgSettings> keep(dlg);
        // The lock is given up before the dialog is shown, since showing it runs code that takes
        // AllocMain itself.
        lock.release();
        dlg->showWindow(DlgBase::SW_SHOW);
        return nullptr;
    }
};

// One instance serves the whole program; it keeps no dialog, as each execute builds a new one.
CreateCommand_SettingsManager s_settingsManager(String(u"SettingsManager:Create"), getResourceModule());

} // namespace
