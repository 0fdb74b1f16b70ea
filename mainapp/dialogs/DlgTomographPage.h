#pragma once
// Export page "Tomograph": raster size (display length unit), the hit limits
// per cell and whether the height is exported.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

class DlgTomographPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgTomographPage)
public:
    DlgTomographPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setSettings(const Zy::ExportSettings &s);
    void getSettings(Zy::ExportSettings &s) const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void onShow() override;

private:
    void spin(int editId, Zy::String &member, int delta, int kind);

    int m_exportHeight = 0;
    Zy::String m_rasterText{u"0.01"};
    Zy::String m_minHitsText{u"0"};
    Zy::String m_maxHitsText{u"-1"};
};
