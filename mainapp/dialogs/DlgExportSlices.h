#pragma once
// Export page "Slices": one slab across a direction (XY, YZ, ZX or a custom
// plane) between a bottom and a top value, or slices along the model's
// planes with a thickness and a radius. Values in the display length unit.
// Collecting "slices by planes" fills the record's slice list from the
// current model's planes; "Custom" is offered when the model has a plane (or
// the record names one) and shows the plane's name.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

#include <QPixmap>

class DlgExportSlices : public Zy::PropBase
{
    ZYLIB_CLASS(DlgExportSlices)
public:
    // The picture of direction 0..2 (XY, YZ, ZX) from the module's
    // EXPORT_REFPLANE strip; null when the module has none.
    static QPixmap directionIcon(const Zy::Module *module, int index);

    DlgExportSlices(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setSettings(const Zy::ExportSettings &s);
    void getSettings(Zy::ExportSettings &s) const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void onShow() override;

private:
    void updateControls();
    static bool modelHasPlane();
    // XY, YZ or ZX (0..2): "Custom" asks for the plane (DlgPlanes); without
    // one the direction goes back to XY.
    void onDirection(int id);
    // The custom button's text: the chosen plane's name, else its own text.
    Zy::String customCaption() const;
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
