// "Load Scans": the edit, its up-down buttons and the "unlimited" box keep
// their rules, driven through the controls as a user does; "Yes" and "No"
// answer 1 and 2.
#include <dialogs/DlgLoadScansCorrView.h>

#include <zybase/Module.h>
#include <zylib/ui/SpinButton.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Zy;

namespace {

// Both value and remembered are set before ensureWindowCreated, so the controls start out showing
// them; the first table step, which does nothing, relies on this by expecting "4".
SmartPtr<DlgLoadScansCorrView> makeDialog(int value)
{
    SmartPtr<DlgLoadScansCorrView> dlg(new DlgLoadScansCorrView(
        nullptr, DlgTemplate{DlgLoadScansCorrView::Class()->getName(), 0}, getResourceModule()));
    dlg->value = dlg->remembered = value;
    dlg->ensureWindowCreated();
    return dlg;
}

// There is no field for the up-down buttons, because they are expected to be enabled exactly when
// the edit is.
struct State {
    const char *text;
    bool checked, editEnabled;
};

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, not the
// calling test. The step number is printed with a mismatch to identify the row.
void expectState(DlgLoadScansCorrView &dlg, const State &s, int step)
{
    auto *edit = dlg.item<QLineEdit>(DlgLoadScansCorrView::IdEdit);
    auto *check = dlg.item<QCheckBox>(DlgLoadScansCorrView::IdUnlimited);
    ASSERT_TRUE(edit && check && dlg.item<SpinButton>(DlgLoadScansCorrView::IdSpin));
    EXPECT_EQ(edit->text(), QString::fromLatin1(s.text)) << step;
    EXPECT_EQ(check->isChecked(), s.checked) << step;
    EXPECT_EQ(edit->isEnabled(), s.editEnabled) << step;
    EXPECT_EQ(dlg.item<SpinButton>(DlgLoadScansCorrView::IdSpin)->isEnabled(), s.editEnabled) << step;
}

} // namespace

TEST(DlgLoadScansCorrView, FormAndRulesOfTheControls)
{
    auto dlg = makeDialog(4);
    ASSERT_TRUE(dlg->formError().isEmpty()) << dlg->formError().toStdString();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Load Scans"));
    EXPECT_EQ(dlg->item<QPushButton>(6)->text(), QStringLiteral("Yes"));
    EXPECT_EQ(dlg->item<QPushButton>(7)->text(), QStringLiteral("No"));
    auto *edit = dlg->item<QLineEdit>(DlgLoadScansCorrView::IdEdit);
    auto *check = dlg->item<QCheckBox>(DlgLoadScansCorrView::IdUnlimited);
    auto *spin = dlg->item<SpinButton>(DlgLoadScansCorrView::IdSpin);
    // setText moves no focus, so the kill-focus handler is called by hand to have the typed text
    // taken over.
    auto typeAndLeave = [&](const char *text) {
        edit->setText(QString::fromLatin1(text));
        dlg->OnKillFocusEdit(); // what leaving the edit sends
    };
    // Each step, then what the controls show.
    struct Step {
        // Steps are cumulative: each starts from the state the previous one left, so reordering
        // rows changes the expected results. For example, the 4 that returns after the typed 0
        // dates from the first click on the box, not from the 5 or 1 shown in between.
        std::function<void()> act;
        State after;
    } steps[] = {
        {[] {}, {"4", false, true}},
        {[&] { check->click(); }, {"0", true, false}},
        {[&] { check->click(); }, {"4", false, true}},
        {[&] { spin->step(-1); }, {"5", false, true}},           // up: one more
        {[&] { typeAndLeave("1"); }, {"1", false, true}},
        {[&] { spin->step(+1); }, {"1", false, true}},           // down from 1 stays 1
        {[&] { typeAndLeave("0"); }, {"0", true, false}},        // a typed 0 is "unlimited"
        {[&] { check->click(); }, {"4", false, true}}, // the value remembered when it was checked
        {[&] { typeAndLeave("5000"); }, {"2147", false, true}}, // the most a point count holds
        {[&] { spin->step(-1); }, {"2147", false, true}},
        {[&] { typeAndLeave("12"); }, {"12", false, true}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        expectState(*dlg, steps[i].after, int(i));
    }
    // The dialog was never closed with a button, so value must follow the controls as they change.
    EXPECT_EQ(dlg->value, 12);
}

TEST(DlgLoadScansCorrView, OpensCheckedWithoutALimitAndUncheckingARememberedZeroChecksAgain)
{
    auto dlg = makeDialog(0);
    expectState(*dlg, {"0", true, false}, 0);
    // Unchecking brings back the remembered 0, which itself means no limit, so the box ends up
    // checked again.
    dlg->item<QCheckBox>(DlgLoadScansCorrView::IdUnlimited)->click();
    expectState(*dlg, {"0", true, false}, 1);
    EXPECT_EQ(dlg->value, 0);
}

TEST(DlgLoadScansCorrView, YesAndNoAnswerOkAndCancel)
{
    for (int button : {6, 7}) {
        auto dlg = makeDialog(3);
        // Queued before DoModal, which blocks; the click is delivered once the modal event loop
        // runs.
        QTimer::singleShot(0, dlg.get(), [&] { QTest::mouseClick(dlg->item<QPushButton>(button), Qt::LeftButton); });
        EXPECT_EQ(dlg->DoModal(), button == 6 ? 1 : 2);
        EXPECT_EQ(dlg->value, 3);
    }
}
