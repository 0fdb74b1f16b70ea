#pragma once
// Export page "XYZ": row and column and raw reflections in the text.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

class DlgXYZProp : public Zy::PropBase
{
    ZYLIB_CLASS(DlgXYZProp)
public:
    DlgXYZProp(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setSettings(const Zy::ExportSettings &s);
    void getSettings(Zy::ExportSettings &s) const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    int m_includeRowCol = 0;
    int m_rawReflections = 0;
};
