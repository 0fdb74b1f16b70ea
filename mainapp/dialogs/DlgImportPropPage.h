#pragma once
// Options page "Import": the limits of the XYZ import (the application's
// ImportSettings) and the import length unit, which the Units page stores;
// this page only mirrors it through the sheet.
#include <zylib/app/AppInterface.h>
#include <zylib/ui/PropBase.h>

#include <functional>

class DlgImportPropPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgImportPropPage)
public:
    enum : int {
        IdLengthUnit = 8314, IdExplicit = 8324, IdRows = 8325, IdColumns = 8266, IdMaxReflection = 8268,
        IdFromFile = 8322, IdHomogenize = 8288
    };
    DlgImportPropPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings(const Zy::ImportSettings &s);
    // The page's values over its copy (rows, columns and maximum reflection
    // read as the C library reads a leading integer: "12abc" is 12, "" 0).
    Zy::ImportSettings storeSettings() const;

    int lengthUnit() const { return m_lengthUnit; }
    // Sets the index and, with a window, the combo box (no notice).
    void setLengthUnit(int index);
    // Told when the user picks a unit here.
    void setLengthUnitChanged(std::function<void(int)> changed) { m_unitChanged = std::move(changed); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    Zy::ImportSettings m_settings;
    int m_explicit = 0;
    int m_homogenize = 0;
    Zy::String m_rows, m_columns, m_maxReflection;
    int m_lengthUnit = 0;
    std::function<void(int)> m_unitChanged;
};
