#pragma once
// The parameters of one scan-point filter ("Stray...", "Distance Based...",
// "Dark Scan Points...", "Smooth...", "Outlier...", "Fast Stray...",
// "Sky...", "White Noise...", "Streak...", "Distance Grey Distortion..."),
// each on its own form (the Lambda filters have none). The dialog
// opens with the values last confirmed (the defaults the first time);
// after DoModal answered 1 (OK) params() holds the values, brought into
// their ranges, and they are remembered in the user's settings.
#include <zylib/algo/ScanPointFilter.h>
#include <zylib/ui/DlgBase.h>

class DlgScanPointFilter : public Zy::DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgScanPointFilter)
public:
    using Kind = Zy::ScanPointFilter::Kind;
    using Params = Zy::ScanPointFilter::Params;
    enum : int {
        IdGridSize = 8410,
        IdRangeDifference = 8411,
        IdAgreeingShare = 8412,
        IdMinDistance = 8413,
        IdMaxDistance = 8414,
        IdDarkPercent = 8415,
        IdOutlierFactor = 8416,
        IdSkyElevation = 8417,
        IdSkyDistance = 8418,
        IdMaxNeighbours = 8419,
        IdMinJump = 8420
    };

    DlgScanPointFilter(Kind kind, QWidget *parent, const Zy::Module *module);

    Kind kind() const { return m_kind; }
    const Params &params() const { return m_params; }
    // The form of a kind ("DlgFilterStray", ...).
    static Zy::DlgTemplate templateOf(Kind kind);
    // The values last confirmed for the kind (each missing one its default),
    // and keeping them: the user's settings, key "ScanPointFilters".
    static Params remembered(Kind kind);
    static void remember(Kind kind, const Params &params);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    Kind m_kind;
    Params m_params;
};
