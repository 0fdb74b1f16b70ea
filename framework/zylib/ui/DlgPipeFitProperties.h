#pragma once
// The values of a fitted pipe (radius, diameter, length, position, axis)
// and how well it fits its points; modeless, opened after an interactive
// pipe fit on the fit object.
#include <zylib/ui/DlgBase.h>

namespace Zyv4m8p0i23502t0 {

class DlgPipeFitProperties : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgPipeFitProperties)
public:
    enum : int { IdRadius = 1001, IdDiameter, IdLength, IdPosition, IdAxis, IdRms, IdPoints };
    DlgPipeFitProperties(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    // The rows' texts for the dialog's fit (empty without one).
    QString text(int id) const;

protected:
    bool OnInitDialog() override;
};

// The threshold of the edge detection of the polygon-edge tool; modeless.
class DlgEdgeDetectorSettings : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgEdgeDetectorSettings)
public:
    enum : int { IdThreshold = 1001 };
    DlgEdgeDetectorSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

} // namespace Zyv4m8p0i23502t0
