#pragma once
// The options pages whose content comes later (units, language, default
// filter, folders, special, internals, administration mode): each exists
// with its tab. The Units page already carries the export and import length
// units, which the sheet and the Import page rely on.
#include <zylib/ui/PropBase.h>

#include <functional>

class DlgUnitsPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgUnitsPage)
public:
    enum : int { IdExportLength = 8313, IdImportLength = 8312 };
    DlgUnitsPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    // The import length unit from application attribute 116.
    void loadSettings();
    // The import length unit into application attribute 116.
    void storeSettings();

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
    int m_exportLength = 0;
    int m_importLength = 0;
    std::function<void(int)> m_importChanged;
};

#define ZY_OPTIONS_PAGE(Name)                                                                                          \
    class Name : public Zy::PropBase                                                                                   \
    {                                                                                                                  \
        ZYLIB_CLASS(Name)                                                                                              \
    public:                                                                                                            \
        Name(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module)                          \
            : PropBase(sheet, tmpl, module)                                                                            \
        {                                                                                                              \
        }                                                                                                              \
    };

ZY_OPTIONS_PAGE(DlgLanguagePage)
ZY_OPTIONS_PAGE(DlgDefaultFilterPage)
ZY_OPTIONS_PAGE(DlgDirectoriesPage)
ZY_OPTIONS_PAGE(DlgHiddenOptionsPage)
ZY_OPTIONS_PAGE(DlgInternalsPage)
ZY_OPTIONS_PAGE(DlgAdminModePage)

#undef ZY_OPTIONS_PAGE
