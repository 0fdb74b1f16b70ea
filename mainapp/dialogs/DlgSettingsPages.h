#pragma once
// Options page "Units": the length units for display, small sizes, import
// and export and the angle unit (application attributes 113 to 117; the
// length and angle converters read them at every call). The import unit is
// shown on the Import page too; the sheet keeps the two equal. Also brings
// the other options pages' headers together for the sheet.
#include "DlgDefaultFilterPage.h"
#include "DlgDirectoriesPage.h"
#include "DlgHiddenOptionsPage.h"
#include "DlgLanguagePage.h"

#include <zylib/ui/PropBase.h>

#include <functional>

class DlgUnitsPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgUnitsPage)
public:
    enum : int {
        IdDisplayLength = 8307, IdSmallSizes = 8310, IdAngle = 8311, IdImportLength = 8312, IdExportLength = 8313
    };
    DlgUnitsPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    // The five indices from application attributes 113 to 117.
    void loadSettings();
    // The five indices into attributes 113 to 117.
    void storeSettings();

    int displayLengthUnit() const { return m_displayLength; }
    int smallSizesUnit() const { return m_smallSizes; }
    int angleUnit() const { return m_angle; }
    int exportLengthUnit() const { return m_exportLength; }
    void setExportLengthUnit(int index);
    int importLengthUnit() const { return m_importLength; }
    // Sets the index and, with a window, the combo box (no notice).
    void setImportLengthUnit(int index);
    // Told when the user picks an import unit here.
    void setImportLengthUnitChanged(std::function<void(int)> changed) { m_importChanged = std::move(changed); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    struct Field
    {
        int id;
        int DlgUnitsPage::*index;
        int attribute;
    };
    static const Field kFields[5];

    int m_displayLength = 0;
    int m_smallSizes = 0;
    int m_angle = 0;
    int m_importLength = 0;
    int m_exportLength = 0;
    std::function<void(int)> m_importChanged;
};
