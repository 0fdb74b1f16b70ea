#pragma once
// The options dialog ("Options", modeless; OK, Cancel, Apply) and its sheet.
// The sheet reads every setting it shows into working copies when the
// dialog opens; Apply and OK write all of them back and have the
// application write its settings. Twelve pages always; "Special" and
// "Internals" when Shift was held as the command ran, and "Adminstration
// Mode" besides when this machine allows it. The IGES page is built but
// never shown: its values go back unchanged.
#include "DlgAreaPage.h"
#include "DlgIGESProp.h"
#include "DlgImportPropPage.h"
#include "DlgMatchingPropPage.h"
#include "DlgScanDataPage.h"
#include "DlgSettingsPages.h"
#include "DlgTomographPage.h"
#include "DlgVRMLProp.h"
#include "DlgViewPropPage.h"

#include <zylib/app/AppInterface.h>
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/PropBase.h>

class DlgSettingsPropertySheet : public Zy::PropertySheet
{
public:
    DlgSettingsPropertySheet(bool withHiddenPages, bool withAdminPage, QWidget *parent, const Zy::Module *module);

    void loadSettings();
    void storeSettings();
    // Every page with a window exchanges its data (save: controls to
    // members); false when a save met a bad text.
    bool updatePages(bool saveAndValidate);
    // Keeps the Units and Import pages' import length unit equal.
    void setImportLengthUnit(int index);

    DlgAreaPage &areaPage() { return m_area; }
    DlgUnitsPage &unitsPage() { return m_units; }
    DlgViewPropPage &viewPage() { return m_view; }
    DlgNavPropPage &navPage() { return m_nav; }
    DlgScanDataPage &scanDataPage() { return m_scanData; }
    DlgImportPropPage &importPage() { return m_import; }
    DlgMatchingPropPage &matchingPage() { return m_matching; }
    DlgLanguagePage &languagePage() { return m_language; }
    DlgDefaultFilterPage &defaultFilterPage() { return m_defaultFilter; }
    DlgDirectoriesPage &directoriesPage() { return m_directories; }
    DlgHiddenOptionsPage &hiddenPage() { return m_hidden; }
    DlgInternalsPage &internalsPage() { return m_internals; }
    DlgAdminModePage &adminPage() { return m_admin; }

protected:
    void OnInitDialog() override;

private:
    Zy::ExportSettings m_exportSettings;
    Zy::ImportSettings m_importSettings;
    Zy::ViewPropSettings m_viewSettings;
    AppServices::NavPropSettings m_navSettings;

    DlgAreaPage m_area;
    DlgUnitsPage m_units;
    DlgTomographPage m_tomograph;
    DlgVRMLProp m_vrml;
    DlgIGESProp m_iges;
    DlgViewPropPage m_view;
    DlgNavPropPage m_nav;
    DlgScanDataPage m_scanData;
    DlgMatchingPropPage m_matching;
    DlgLanguagePage m_language;
    DlgDefaultFilterPage m_defaultFilter;
    DlgHiddenOptionsPage m_hidden;
    DlgAdminModePage m_admin;
    DlgImportPropPage m_import;
    DlgInternalsPage m_internals;
    DlgDirectoriesPage m_directories;
};

class DlgSettings : public Zy::DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgSettings)
public:
    enum : int { IdSheetArea = 8224, IdApply = 4098 };
    DlgSettings(bool withHiddenPages, bool withAdminPage, QWidget *parent, const Zy::DlgTemplate &tmpl,
                const Zy::Module *module, int sizePercent = 100);

    DlgSettingsPropertySheet &sheet() { return m_sheet; }
    // Apply, as the button does.
    void apply() { setValues(); }

protected:
    bool OnInitDialog() override;
    void getValues() override;
    void setValues() override;

private:
    DlgSettingsPropertySheet m_sheet;
};
