#pragma once
// Export page "Slices": one slab across a direction (XY, YZ, ZX or a custom
// plane) between a bottom and a top value, or slices along the model's
// planes with a thickness and a radius. Values in the display length unit.
// The list of plane slices and the choice of a custom plane come with the
// slicing of the model; until then "Custom" is offered only for a plane
// path the record already names, and the slice list is left empty.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

class DlgExportSlices : public Zy::PropBase
{
    ZYLIB_CLASS(DlgExportSlices)
public:
    DlgExportSlices(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setSettings(const Zy::ExportSettings &s);
    void getSettings(Zy::ExportSettings &s) const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void onShow() override;

private:
    void updateControls();
    void spin(double &member, int delta, double step, bool floorAtZero);

    Zy::String m_customCaption;
    Zy::String m_customPlanePath;
    int m_useTomograph = 0;
    int m_exportSlices = 0;
    double m_maxSliceRadius = 1.0;
    double m_sliceThickness = 0.01;
    int m_mode = 0;
    double m_sliceBottom = -100.0;
    double m_sliceTop = 100.0;
    int m_direction = 0;
};
