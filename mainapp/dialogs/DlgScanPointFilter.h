#pragma once
// The parameters of one scan-point filter ("Stray...", "Distance Based...",
// "Dark Scan Points...", "Smooth..."), each on its own form. The dialog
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
        IdDarkPercent = 8415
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
