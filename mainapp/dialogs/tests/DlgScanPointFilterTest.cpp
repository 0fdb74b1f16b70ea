// The scan-point filters' dialogs, run for real: each shows its form with the
// values last kept, answered by a click on its buttons.
#include <dialogs/DlgScanPointFilter.h>

#include <zybase/Module.h>
#include <zylib/ui/MessageBox.h>
#include <zytest/Files.h>
#include <zytest/ModalDialog.h>

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Zy;

namespace {

using Kind = ScanPointFilter::Kind;
using Params = ScanPointFilter::Params;

// Runs the dialog modally; `answer` gets it shown and clicks a button.
int run(DlgScanPointFilter &dlg, const std::function<void(DlgScanPointFilter &)> &answer)
{
    // The callback is set up before DoModal, because DoModal does not return until the dialog is
    // answered. It works on the dialog passed to run, not on the widget handed to it. `answer` has
    // to end with a click on a button, as that click is what lets DoModal return its result.
    zytest::whenModal([&](QWidget *) { answer(dlg); });
    return dlg.DoModal();
}

bool same(const Params &a, const Params &b)
{
    // Exact comparison is enough here, since both sides are read back through remembered(). A
    // field added to Params has to be added here too, or a Cancel that changes it goes unnoticed.
    return a.gridSize == b.gridSize && a.maxRangeDifference == b.maxRangeDifference &&
           a.minAgreeingShare == b.minAgreeingShare && a.minDistance == b.minDistance &&
           a.maxDistance == b.maxDistance && a.darkPercent == b.darkPercent && a.outlierFactor == b.outlierFactor &&
           a.skyElevation == b.skyElevation && a.skyDistance == b.skyDistance &&
           a.maxNeighbours == b.maxNeighbours && a.minJump == b.minJump;
}

void click(DlgScanPointFilter &dlg, int id) { QTest::mouseClick(dlg.item<QPushButton>(id), Qt::LeftButton); }

} // namespace

// Each filter's form shows the values kept for it; Cancel keeps them,
// whatever was changed; OK keeps the shown values brought into their range
// (an even neighbourhood becomes odd, swapped distances are put in order).
// The values are kept in settings of the test's own, out of reach of the
// run's other tests.
TEST(DlgScanPointFilter, ShowsTheKeptValuesAndKeepsThemOnOkOnly)
{
    // Has to stand before the first remember(), and lives to the end of the test, so that each
    // value written below lands in these settings.
    zytest::PrivateUserSettings own;
    ASSERT_TRUE(own.isValid());
    Params kept;
    // Differs from the 3 that comes back for a kind whose form has no grid size, so the check
    // after Cancel can tell the two apart.
    kept.gridSize = 7;
    kept.maxRangeDifference = 0.03;
    kept.minAgreeingShare = 60;
    kept.minDistance = 2;
    kept.maxDistance = 50;
    kept.darkPercent = 8;
    kept.outlierFactor = 3;
    kept.skyElevation = 25;
    kept.skyDistance = 80;
    kept.maxNeighbours = 2;
    kept.minJump = 0.4;
    const struct {
        Kind kind;
        const char *title;
        // A form with a grid size lists it first: the check after Cancel looks only at the front
        // entry to decide which grid size to expect.
        std::vector<std::pair<int, double>> shown; // control, value kept
        int changed;                               // control set before OK
        double typed;
        // Holds the corrected value where the typed one is out of order: a grid size of 4 comes
        // back as 5 and 6 as 7, and a minimum distance of 60 against a maximum of 50 comes back as
        // 50 and 60.
        std::function<bool(const Params &)> after; // the values kept after OK
    } cases[] = {
        {ScanPointFilter::Stray, "Stray Scan Points",
         {{DlgScanPointFilter::IdGridSize, 7}, {DlgScanPointFilter::IdRangeDifference, 0.03},
          {DlgScanPointFilter::IdAgreeingShare, 60}},
         DlgScanPointFilter::IdGridSize, 4, [](const Params &p) { return p.gridSize == 5; }},
        {ScanPointFilter::DistanceZone, "Distance Based Filter",
         {{DlgScanPointFilter::IdMinDistance, 2}, {DlgScanPointFilter::IdMaxDistance, 50}},
         DlgScanPointFilter::IdMinDistance, 60, [](const Params &p) { return p.minDistance == 50 && p.maxDistance == 60; }},
        {ScanPointFilter::Dark, "Dark Scan Points", {{DlgScanPointFilter::IdDarkPercent, 8}},
         DlgScanPointFilter::IdDarkPercent, 12.5, [](const Params &p) { return p.darkPercent == 12.5; }},
        {ScanPointFilter::Smooth, "Smooth Scan Points",
         {{DlgScanPointFilter::IdGridSize, 7}, {DlgScanPointFilter::IdRangeDifference, 0.03}},
         DlgScanPointFilter::IdGridSize, 9, [](const Params &p) { return p.gridSize == 9; }},
        {ScanPointFilter::Outlier, "Outlier Scan Points",
         {{DlgScanPointFilter::IdGridSize, 7}, {DlgScanPointFilter::IdOutlierFactor, 3}},
         DlgScanPointFilter::IdOutlierFactor, 2.5, [](const Params &p) { return p.outlierFactor == 2.5; }},
        {ScanPointFilter::FastStray, "Fast Stray Scan Points",
         {{DlgScanPointFilter::IdRangeDifference, 0.03}, {DlgScanPointFilter::IdAgreeingShare, 60}},
         DlgScanPointFilter::IdAgreeingShare, 40, [](const Params &p) { return p.minAgreeingShare == 40; }},
        {ScanPointFilter::Sky, "Sky Points",
         {{DlgScanPointFilter::IdSkyElevation, 25}, {DlgScanPointFilter::IdSkyDistance, 80}},
         DlgScanPointFilter::IdSkyElevation, -10, [](const Params &p) { return p.skyElevation == -10; }},
        {ScanPointFilter::WhiteNoise, "White Noise",
         {{DlgScanPointFilter::IdGridSize, 7}, {DlgScanPointFilter::IdMaxNeighbours, 2}},
         DlgScanPointFilter::IdMaxNeighbours, 5, [](const Params &p) { return p.maxNeighbours == 5; }},
        {ScanPointFilter::Streak, "Streak Points",
         {{DlgScanPointFilter::IdMinJump, 0.4}, {DlgScanPointFilter::IdRangeDifference, 0.03}},
         DlgScanPointFilter::IdMinJump, 0.25, [](const Params &p) { return p.minJump == 0.25; }},
        {ScanPointFilter::GreyDistortion, "Distance Grey Distortion",
         {{DlgScanPointFilter::IdGridSize, 7}, {DlgScanPointFilter::IdDarkPercent, 8},
          {DlgScanPointFilter::IdRangeDifference, 0.03}},
         DlgScanPointFilter::IdGridSize, 6, [](const Params &p) { return p.gridSize == 7; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        DlgScanPointFilter::remember(c.kind, kept);
        // Read back instead of using `kept`, because a kind stores only the values of its own
        // form: for Sky the grid size here is 3, not 7.
        const Params before = DlgScanPointFilter::remembered(c.kind);
        // Cancel goes first, so the OK pass still finds the kept values. The other way round, the
        // Stray form would open with 5 instead of 7 in the second pass.
        for (bool ok : {false, true}) {
            SmartPtr<DlgScanPointFilter> dlg(new DlgScanPointFilter(c.kind, nullptr, getResourceModule()));
            QString seen;
            const int answer = run(*dlg, [&](DlgScanPointFilter &d) {
                // EXPECT and not ASSERT inside the callback: an ASSERT would return before the
                // click that answers the dialog.
                EXPECT_TRUE(d.formError().isEmpty()) << d.formError().toStdString();
                EXPECT_EQ(d.windowTitle(), QString::fromLatin1(c.title));
                for (const auto &[id, value] : c.shown) {
                    auto *spin = d.item<QDoubleSpinBox>(id);
                    if (!spin) {
                        // A missing control is noted by its id and skipped, so the remaining ones
                        // are still checked and the dialog still gets its click.
                        seen += QStringLiteral(" no %1").arg(id);
                        continue;
                    }
                    EXPECT_DOUBLE_EQ(spin->value(), value) << id;
                }
                // Set in both passes, so that Cancel has a change to discard.
                if (auto *spin = d.item<QDoubleSpinBox>(c.changed))
                    spin->setValue(c.typed);
                click(d, ok ? IDOK : IDCANCEL);
            });
            EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
            EXPECT_EQ(answer, ok ? 1 : 2);
            const Params now = DlgScanPointFilter::remembered(c.kind);
            if (!ok) {
                EXPECT_TRUE(same(now, before));
                // Only the form's own values are kept for a kind.
                EXPECT_EQ(now.gridSize, c.shown.front().first == DlgScanPointFilter::IdGridSize ? 7 : 3);
            } else {
                // The correction has to reach both places: the stored values, which the next
                // dialog shows, and the params() of the dialog just closed.
                EXPECT_TRUE(c.after(now));
                EXPECT_TRUE(c.after(dlg->params()));
            }
        }
    }
}
