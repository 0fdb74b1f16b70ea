// The options dialog: its command and page set, the round trip of every field
// of the View, Navigation, Scan Data and Import pages through the real
// settings files, the steps and corrections of the number fields, the scan
// size rules, the mirrored import length unit and the Matching page's
// dialogs.
#include <app/App.h>
#include <dialogs/DlgSettings.h>
#include <dialogs/ExportSpinSteps.h>

#include "OptionsFixture.h"

#include <zybase/RegKeys.h>
#include <zylib/algo/EdgeDetector.h>
#include <zylib/algo/PlaneFit.h>
#include <zylib/algo/RegistrationSettings.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/Models.h>
#include <zylib/ui/DlgPipeFitProperties.h>
#include <zylib/ui/DlgRegistrationSettings.h>
#include <zylib/ui/KeyState.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/SpinButton.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Zy;


// "SettingsManager:Create" is enabled with an application; each run opens a
// further modeless Options dialog whose tabs follow Shift (asked of the key
// state) and, only with Shift, the machine's AdminModeAllowed.
TEST_F(Options, CommandOpensTheTabsOfShiftAndAdminModeAllowed)
{
    Command *command = UIDispatcher::the().getCommand(String(u"SettingsManager:Create"));
    ASSERT_NE(command, nullptr);
    SmartPtr<StateContext> state(new StateContext);
    EXPECT_EQ(command->evaluated(state.get()).accessibility, Enabled);

    const struct {
        bool shift, adminAllowed;
        QStringList extra;
    } cases[] = {
        {false, false, {}},
        {false, true, {}},
        {true, false, {"Special", "Internals"}},
        {true, true, {"Special", "Internals", "Adminstration Mode"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " admin allowed " << c.adminAllowed);
        app->getDefaultFolderSettings().adminModeAllowed = c.adminAllowed;
        KeyStateScope keys([&](int key) { return key == KeyState::Shift && c.shift; });
        const size_t before = DlgBase::instances().size();
        ASSERT_TRUE(command->evaluateAndExecute(state.get()));
        ASSERT_EQ(DlgBase::instances().size(), before + 1);
        auto *dlg = dynamic_cast<DlgSettings *>(DlgBase::instances().back());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Options"));
        EXPECT_EQ(tabTexts(*dlg), kAlwaysShown + c.extra);
        QStringList buttons;
        for (const int id : {1, 2, 4098})
            buttons << dlg->item<QPushButton>(id)->text();
        EXPECT_EQ(buttons, QStringList({"OK", "Cancel", "Apply"}));
        // Only the first page is made at once.
        EXPECT_TRUE(dlg->sheet().areaPage().hasWindow());
        EXPECT_FALSE(dlg->sheet().viewPage().hasWindow());
    }
    EXPECT_EQ(DlgBase::instances().size(), 4u);

    Models::instance()->setAppInterface(nullptr);
    EXPECT_EQ(command->evaluated(state.get()).accessibility, NotAvailable);
    Models::instance()->setAppInterface(app.get());
}

// Every field of the View, Navigation, Scan Data and Import pages changed
// through its control, applied, and read back by a new application object
// from the files the first one wrote.
TEST_F(Options, EveryFieldSurvivesApplyAndARestart)
{
    DlgSettings *dlg = open();
    DlgSettingsPropertySheet &sheet = dlg->sheet();

    DlgViewPropPage &view = show(*dlg, sheet.viewPage());
    type(view, DlgViewPropPage::IdMin, "1.5");
    type(view, DlgViewPropPage::IdMax, "20");
    type(view, DlgViewPropPage::IdPlane, "0.1");
    for (int id : {DlgViewPropPage::IdMarkAtStart, DlgViewPropPage::IdMarkInvalid, DlgViewPropPage::IdColorCoded})
        click(view, id);

    DlgNavPropPage &nav = show(*dlg, sheet.navPage());
    type(nav, DlgNavPropPage::IdDefaultSpeed, "0.5");
    type(nav, DlgNavPropPage::IdAccSpeed, "2");
    click(nav, DlgNavPropPage::IdSnap);
    click(nav, DlgNavPropPage::IdInvertWheel);

    DlgScanDataPage &scan = show(*dlg, sheet.scanDataPage());
    click(scan, DlgScanDataPage::IdUnlimited); // stored 0: shows 1 million
    EXPECT_EQ(text(scan, DlgScanDataPage::IdSize), QStringLiteral("1"));
    type(scan, DlgScanDataPage::IdSize, "12");
    for (int id : {DlgScanDataPage::IdGrey, DlgScanDataPage::IdSaveModified, DlgScanDataPage::IdFullColor,
                   DlgScanDataPage::IdProjectSelector})
        click(scan, id);

    DlgImportPropPage &import = show(*dlg, sheet.importPage());
    click(import, DlgImportPropPage::IdExplicit);
    type(import, DlgImportPropPage::IdRows, "12abc");
    type(import, DlgImportPropPage::IdColumns, "");
    type(import, DlgImportPropPage::IdMaxReflection, "300");
    click(import, DlgImportPropPage::IdHomogenize);
    import.item<QComboBox>(DlgImportPropPage::IdLengthUnit)->setCurrentIndex(2);

    apply(*dlg);
    EXPECT_EQ(stored(u"MaxScanSize"), QStringLiteral("12000000"));
    restart();

    const ViewPropSettings &v = app->getViewPropSettings();
    EXPECT_DOUBLE_EQ(v.minDistance, 1.5);
    EXPECT_DOUBLE_EQ(v.maxDistance, 20);
    EXPECT_DOUBLE_EQ(v.planeDistanceRange, 0.1);
    EXPECT_TRUE(v.markDistanceAtStart);
    EXPECT_TRUE(v.markInvalidPoints);
    EXPECT_FALSE(v.colorCodedDistances);
    EXPECT_TRUE(v.considerReflection); // the hidden box, carried through
    EXPECT_TRUE(v.showOverlappingAreas);
    const CAppApp::NavPropSettings &n = app->getNavigationSettings();
    EXPECT_DOUBLE_EQ(n.defaultSpeed, 0.5);
    EXPECT_DOUBLE_EQ(n.acceleratedSpeed, 2);
    EXPECT_FALSE(n.snapToZAxis);
    EXPECT_TRUE(n.invertMouseWheel);
    EXPECT_EQ(app->intAttr(AppInterface::AttrMaxScanSize), 12'000'000);
    EXPECT_EQ(app->intAttr(AppInterface::AttrLoadScanColor), 0);
    EXPECT_EQ(app->intAttr(AppInterface::AttrSaveModifiedScanPoints), 1);
    EXPECT_EQ(app->intAttr(AppInterface::AttrColorizeAllScanPoints), 1);
    EXPECT_EQ(app->intAttr(AppInterface::AttrUseProjectSelector), 1);
    EXPECT_EQ(app->intAttr(AppInterface::AttrAutoSDTransfer), 0);
    const ImportSettings &i = app->getImportSettings();
    EXPECT_TRUE(i.explicitLimits);
    EXPECT_EQ(i.rows, 12);
    EXPECT_EQ(i.columns, 0);
    EXPECT_EQ(i.maxReflection, 300);
    EXPECT_TRUE(i.homogenize);
    // The Import page's unit is stored by the Units page, never opened.
    EXPECT_EQ(app->intAttr(AppInterface::Attr116), 2);

    // The next dialog shows what was stored.
    DlgSettings *again = open();
    DlgViewPropPage &view2 = show(*again, again->sheet().viewPage());
    EXPECT_EQ(text(view2, DlgViewPropPage::IdMin), QStringLiteral("1.5"));
    DlgScanDataPage &scan2 = show(*again, again->sheet().scanDataPage());
    EXPECT_EQ(text(scan2, DlgScanDataPage::IdSize), QStringLiteral("12"));
    EXPECT_FALSE(scan2.item<QCheckBox>(DlgScanDataPage::IdUnlimited)->isChecked());
    EXPECT_TRUE(scan2.item<QRadioButton>(DlgScanDataPage::IdGrey)->isChecked());
    DlgImportPropPage &import2 = show(*again, again->sheet().importPage());
    EXPECT_EQ(text(import2, DlgImportPropPage::IdRows), QStringLiteral("12"));
    EXPECT_EQ(import2.item<QComboBox>(DlgImportPropPage::IdLengthUnit)->currentIndex(), 2);
}

// Apply writes every time (a value changed in the file between two Applies
// is written over), and an untouched dialog writes back what it loaded,
// changed only by the pages' rounding: 2,499,999 points become 2 million.
TEST_F(Options, ApplyWritesEachTimeAndRoundsTheScanSize)
{
    app->setAttrValue(AppInterface::AttrMaxScanSize, 2'499'999);
    restart();
    ASSERT_EQ(stored(u"MaxScanSize"), QStringLiteral("2499999"));
    DlgSettings *dlg = open();
    apply(*dlg);
    EXPECT_EQ(stored(u"MaxScanSize"), QStringLiteral("2000000"));
    EXPECT_EQ(stored(u"ExamineValueA"), QStringLiteral("0.1"));

    ASSERT_TRUE(userKey().setKey(String(u"ImportRows"), String(u"77")));
    apply(*dlg);
    EXPECT_EQ(stored(u"ImportRows"), QStringLiteral("0"));
    EXPECT_EQ(stored(u"MaxScanSize"), QStringLiteral("2000000"));
}

// Two open dialogs hold their own copies; the one applied last wins.
TEST_F(Options, OfTwoOpenDialogsTheLastAppliedWins)
{
    DlgSettings *first = open();
    DlgSettings *second = open();
    type(show(*first, first->sheet().navPage()), DlgNavPropPage::IdDefaultSpeed, "0.7");
    type(show(*second, second->sheet().navPage()), DlgNavPropPage::IdDefaultSpeed, "0.9");
    apply(*second);
    apply(*first);
    EXPECT_DOUBLE_EQ(app->getNavigationSettings().defaultSpeed, 0.7);
    apply(*second);
    EXPECT_DOUBLE_EQ(app->getNavigationSettings().defaultSpeed, 0.9);
    restart();
    EXPECT_DOUBLE_EQ(app->getNavigationSettings().defaultSpeed, 0.9);
}

// The steps of the View and Navigation fields: value plus delta times the
// step (the up arrow is +1 on these pages), results at or below 0 give 0.
TEST(OptionSteps, Table)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        int delta;
        double step, expected;
    } cases[] = {
        {0, 1, 0.01, 0.01},     {0, 1, 0.005, 0.005}, {0.005, -1, 0.01, 0},  {0.01, -1, 0.01, 0},
        {1.5, 1, 0.01, 1.51},   {1.5, -1, 0.005, 1.495}, {0, -1, 0.01, 0},   {nan, 1, 0.01, 0},
        {0.3, 1, 0.01, 0.31},   {-2, 1, 0.01, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(OptionSteps::step(c.value, c.delta, c.step), c.expected)
            << c.value << " " << c.delta << " " << c.step;
    const struct {
        const char16_t *text;
        bool zero;
    } typed[] = {{u"-3", true}, {u"abc", true}, {u"nan", true}, {u"", true}, {u"0", false}, {u"2.5", false},
                 {u" 4 ", false}};
    for (const auto &t : typed)
        EXPECT_EQ(OptionSteps::needsZero(String(t.text)), t.zero) << String(t.text).toQString().toStdString();
}

// The same through the controls: arrows, a negative number left behind, a
// text that is no number at Apply, the boxes inverted at once.
TEST_F(Options, ViewAndNavigationFieldsStepCorrectAndKeep)
{
    DlgSettings *dlg = open();
    DlgViewPropPage &view = show(*dlg, dlg->sheet().viewPage());
    auto arrow = [&](PropBase &page, int spin, bool up) {
        auto *s = page.item<SpinButton>(spin);
        ASSERT_NE(s, nullptr);
        QTest::mouseClick(up ? static_cast<QWidget *>(s->upButton()) : s->downButton(), Qt::LeftButton);
    };
    type(view, DlgViewPropPage::IdMin, "0");
    arrow(view, DlgViewPropPage::IdMinSpin, true);
    EXPECT_EQ(text(view, DlgViewPropPage::IdMin), QStringLiteral("0.01"));
    type(view, DlgViewPropPage::IdPlane, "0");
    arrow(view, DlgViewPropPage::IdPlaneSpin, true);
    EXPECT_EQ(text(view, DlgViewPropPage::IdPlane), QStringLiteral("0.005"));
    type(view, DlgViewPropPage::IdMax, "0.005");
    arrow(view, DlgViewPropPage::IdMaxSpin, false);
    EXPECT_EQ(text(view, DlgViewPropPage::IdMax), QStringLiteral("0"));
    type(view, DlgViewPropPage::IdMin, "-3");
    EXPECT_EQ(text(view, DlgViewPropPage::IdMin), QStringLiteral("0"));

    DlgNavPropPage &nav = show(*dlg, dlg->sheet().navPage());
    type(nav, DlgNavPropPage::IdAccSpeed, "fast");
    EXPECT_EQ(text(nav, DlgNavPropPage::IdAccSpeed), QStringLiteral("0")); // corrected on leaving
    // Typed without leaving the field: Apply keeps the previous value.
    auto *edit = nav.item<QLineEdit>(DlgNavPropPage::IdDefaultSpeed);
    edit->setText(QStringLiteral("fast"));
    view.item<QLineEdit>(DlgViewPropPage::IdPlane)->setText(QStringLiteral("wide"));
    apply(*dlg);
    EXPECT_DOUBLE_EQ(app->getNavigationSettings().defaultSpeed, 0.1);
    EXPECT_DOUBLE_EQ(app->getViewPropSettings().planeDistanceRange, 0.05);
    EXPECT_DOUBLE_EQ(app->getViewPropSettings().minDistance, 0);
    EXPECT_DOUBLE_EQ(app->getViewPropSettings().maxDistance, 0);
}

// Attribute 24 in millions and back.
TEST(ScanDataPage, MillionsTable)
{
    const struct {
        int points, millions;
    } shown[] = {{0, 0}, {2'499'999, 2}, {2'500'000, 3}, {499'999, 0}, {1'000'000, 1}, {2'147'483'647, 2147}};
    for (const auto &c : shown)
        EXPECT_EQ(DlgScanDataPage::millionsOf(c.points), c.millions) << c.points;
    const struct {
        int millions, points;
    } stored[] = {{0, 0}, {12, 12'000'000}, {1000, 1'000'000'000}, {3000, 1'000'000'000}, {-5, 0}};
    for (const auto &c : stored)
        EXPECT_EQ(DlgScanDataPage::pointsOf(c.millions), c.points) << c.millions;
}

// The size field: unlimited for 0 (edit disabled), stepping down from 1, a
// typed size beyond what the attribute holds, "Auto adjustment".
TEST_F(Options, ScanSizeFieldRules)
{
    DlgSettings *dlg = open();
    DlgScanDataPage &scan = show(*dlg, dlg->sheet().scanDataPage());
    auto *size = scan.item<QLineEdit>(DlgScanDataPage::IdSize);
    auto *unlimited = scan.item<QCheckBox>(DlgScanDataPage::IdUnlimited);
    auto *autoSize = scan.item<QCheckBox>(DlgScanDataPage::IdAutoSize);
    ASSERT_TRUE(size && unlimited && autoSize);
    EXPECT_EQ(size->text(), QStringLiteral("0"));
    EXPECT_TRUE(unlimited->isChecked());
    EXPECT_FALSE(size->isEnabled());

    click(scan, DlgScanDataPage::IdAutoSize);
    const int suggested = DlgScanDataPage::millionsOf(app->evaluateMaxScanSizeSuggestion());
    EXPECT_GE(suggested, 1);
    EXPECT_EQ(size->text(), QString::number(suggested));
    EXPECT_TRUE(autoSize->isChecked());
    EXPECT_FALSE(unlimited->isChecked());
    EXPECT_TRUE(size->isEnabled());

    type(scan, DlgScanDataPage::IdSize, "1");
    QTest::mouseClick(scan.item<SpinButton>(DlgScanDataPage::IdSizeSpin)->downButton(), Qt::LeftButton);
    EXPECT_EQ(size->text(), QStringLiteral("0"));
    EXPECT_TRUE(unlimited->isChecked());
    EXPECT_FALSE(autoSize->isChecked());
    EXPECT_FALSE(size->isEnabled());

    // Typed beyond the up-down's range: the field shows and stores its top.
    click(scan, DlgScanDataPage::IdUnlimited);
    type(scan, DlgScanDataPage::IdSize, "3000");
    EXPECT_EQ(size->text(), QStringLiteral("1000"));
    apply(*dlg);
    EXPECT_EQ(app->intAttr(AppInterface::AttrMaxScanSize), 1'000'000'000);
    // Not a number the field takes: the user is told, nothing is stored.
    QStringList told;
    const MessageBoxResponder before = setMessageBoxResponder([&](const String &t, const String &, unsigned) {
        told << t.toQString();
        return 1;
    });
    app->setAttrValue(AppInterface::AttrUseProjectSelector, 1);
    type(scan, DlgScanDataPage::IdSize, "99999999999");
    apply(*dlg);
    setMessageBoxResponder(before);
    EXPECT_GE(told.size(), 1);
    EXPECT_EQ(app->intAttr(AppInterface::AttrMaxScanSize), 1'000'000'000);
    EXPECT_EQ(app->intAttr(AppInterface::AttrUseProjectSelector), 1);
}

// The import length unit is one choice shown on two pages.
TEST_F(Options, ImportLengthUnitIsMirroredBothWays)
{
    DlgSettings *dlg = open();
    DlgUnitsPage &units = show(*dlg, dlg->sheet().unitsPage());
    DlgImportPropPage &import = show(*dlg, dlg->sheet().importPage());
    auto *unitsBox = units.item<QComboBox>(DlgUnitsPage::IdImportLength);
    auto *importBox = import.item<QComboBox>(DlgImportPropPage::IdLengthUnit);
    ASSERT_TRUE(unitsBox && importBox);
    for (auto [from, to] : {std::pair{importBox, unitsBox}, {unitsBox, importBox}}) {
        for (int index : {4, 1}) {
            from->setCurrentIndex(index);
            EXPECT_EQ(to->currentIndex(), index);
            EXPECT_EQ(units.importLengthUnit(), index);
            EXPECT_EQ(import.lengthUnit(), index);
        }
    }
}

// Each button, and command 4111, opens a further settings dialog, also while
// one is open; the dialogs show and write the records the fits read.
TEST_F(Options, MatchingButtonsOpenTheSettingsDialogs)
{
    DlgSettings *dlg = open();
    DlgMatchingPropPage &matching = show(*dlg, dlg->sheet().matchingPage());
    auto count = [](const char16_t *name) {
        int n = 0;
        for (DlgBase *d : DlgBase::instances())
            n += d->getClassType()->getName() == String(name);
        return n;
    };
    const struct {
        int id;
        const char16_t *dialog;
    } buttons[] = {{DlgMatchingPropPage::IdPlaceScan, u"DlgPlaceScanSettings"},
                   {DlgMatchingPropPage::IdExpandPlane, u"DlgExpandPlaneSettings"},
                   {DlgMatchingPropPage::IdMatchSphere, u"DlgMatchSphereSettings"},
                   {DlgMatchingPropPage::IdColorize, u"DlgColorizeSettings"}};
    for (const auto &b : buttons) {
        click(matching, b.id);
        click(matching, b.id);
        EXPECT_EQ(count(b.dialog), 2) << String(b.dialog).toQString().toStdString();
        EXPECT_TRUE(DlgBase::instances().back()->formError().isEmpty());
    }
    ASSERT_NE(matching.openSettings(DlgMatchingPropPage::IdEdgeDetector), nullptr);
    EXPECT_EQ(count(u"DlgEdgeDetectorSettings"), 1);

    // The edge detector's threshold is a double spin box of its form.
    auto *edge = dynamic_cast<DlgEdgeDetectorSettings *>(DlgBase::instances().back());
    ASSERT_NE(edge, nullptr);
    auto *threshold = edge->item<QDoubleSpinBox>(DlgEdgeDetectorSettings::IdThreshold);
    ASSERT_NE(threshold, nullptr) << edge->formError().toStdString();
    EXPECT_DOUBLE_EQ(threshold->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(threshold->maximum(), 255.0);
    const double oldThreshold = EdgeDetector::settings().threshold;
    threshold->setValue(77.5);
    QTest::mouseClick(edge->item<QPushButton>(1), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(EdgeDetector::settings().threshold, 77.5);
    EdgeDetector::settings().threshold = oldThreshold;

    // OK writes the record; a text that is no number changes nothing.
    const PlaceScanSettings oldPlace = PlaceScanSettings::the();
    auto *place = dynamic_cast<DlgPlaceScanSettings *>(matching.openSettings(DlgMatchingPropPage::IdPlaceScan));
    ASSERT_NE(place, nullptr);
    auto *radius = place->item<QLineEdit>(DlgPlaceScanSettings::IdSearchRadius);
    ASSERT_NE(radius, nullptr);
    radius->setText(QStringLiteral("0.25"));
    QTest::mouseClick(place->item<QPushButton>(1), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(PlaceScanSettings::the().searchRadius, 0.25);
    PlaceScanSettings::the() = oldPlace;

    const int oldGrow = PlaneFit::settings().maxGrow;
    auto *expand = matching.openSettings(DlgMatchingPropPage::IdExpandPlane);
    ASSERT_NE(expand, nullptr);
    expand->item<QLineEdit>(DlgExpandPlaneSettings::IdMaxGrow)->setText(QStringLiteral("12"));
    QTest::mouseClick(expand->item<QPushButton>(1), Qt::LeftButton);
    EXPECT_EQ(PlaneFit::settings().maxGrow, 12);
    PlaneFit::settings().maxGrow = oldGrow;
}
