#pragma once
// Export page "Area": full scan or selection, subsampling of rows and
// columns, and the distance range of the exported points. Distances are kept
// as the texts the user sees, in the display length unit.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

class DlgAreaPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgAreaPage)
public:
    DlgAreaPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setSettings(const Zy::ExportSettings &s);
    void getSettings(Zy::ExportSettings &s) const;

    // Locked: the area choice is "Full scan" and cannot be changed (one file
    // per scan). Area choice disabled: the radios are shown but inactive.
    void setLocked(bool locked) { m_locked = locked; }
    void setAreaChoiceEnabled(bool enabled) { m_areaChoiceEnabled = enabled; }
    bool isSelection() const { return m_selection; }
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void onShow() override;

private:
    void checkRadios();
    void countEdited(int id, int &member);
    void countSpin(int editId, int &member, int delta);
    void distanceSpin(int editId, Zy::String &member, int delta);

    bool m_selection = true;
    bool m_locked = false;
    Zy::String m_minText{u"0"};
    Zy::String m_maxText{u"200"};
    int m_columns = 1;
    int m_rows = 1;
    bool m_areaChoiceEnabled = true;
};
