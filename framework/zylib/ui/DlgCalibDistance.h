#pragma once
// The distances of selected scan points from the scanner: how many, their
// mean, spread, nearest and farthest, and the mean's offset from a
// reference distance the user types (a target at a surveyed distance tells
// how far the scanner's distances are off). Modeless; it keeps its
// selection and reads the points once, when the selection is set.
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/DlgBase.h>

namespace Zyv4m8p0i23502t0 {


class DlgCalibDistance : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgCalibDistance)
public:
    enum : int { IdCount = 1001, IdMean, IdSigma, IdMin, IdMax, IdReference, IdOffset };
    DlgCalibDistance(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

    struct Statistics {
        long long count = 0;
        double mean = 0, sigma = 0, min = 0, max = 0; // metres
        // The points stayed busy (a writer held them longer than the wait).
        bool busy = false;
    };
    // The distances of the selection's points (none without a loaded scan).
    static Statistics statistics(PtSelectionBase *selection, double lockTimeout = 5.0);

    // Reads the selection's points (null: none).
    void setSelection(PtSelectionBase *selection);
    const Statistics &getStatistics() const { return m_stats; }
    // The text of a row.
    QString text(int id) const;

protected:
    bool OnInitDialog() override;

private:
    void showValues();
    SmartPtr<PtSelectionBase> m_selection;
    Statistics m_stats;
    double m_reference = 0;
};

} // namespace Zyv4m8p0i23502t0
