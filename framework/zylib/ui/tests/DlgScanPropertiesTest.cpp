// The scanner-parameter pages: records shown in the controls and written
// back, the degrees of the view page, locked fields, and the forms of every
// page loading.
#include <zylib/ui/DlgScanProperties.h>
#include <zylib/ui/MessageBox.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

// The framework's dialog with every page shown.
class AllPages : public Zy::DlgScanProperties {
public:
    // Names the framework's own class and module, so the real form is loaded and not one looked up
    // for this subclass.
    AllPages() : DlgScanProperties(nullptr, Zy::DlgTemplate {Zy::DlgScanProperties::Class()->getName(), 0},
                                   Zy::DlgScanProperties::Class()->getModule())
    {
    }
    using DlgScanProperties::getValues;
    using DlgScanProperties::setValues;

protected:
    // The pages are added before the base builds the sheet, so that all eleven of them get a tab.
    bool createPropertySheet() override
    {
        for (Zy::DlgScanPropPage *p : allPages())
            sheet().AddPage(p);
        return DlgScanProperties::createPropertySheet();
    }
};

QLineEdit *edit(Zy::PropBase &page, int id) { return page.item<QLineEdit>(id); }

} // namespace

TEST(DlgScanProperties, EveryPageLoadsItsFormAndShowsAndWritesBackItsRecords)
{
    // The pages are given shared pointers to these records, so what a page writes back can be read
    // here directly. Several pages share one record: hw goes to the view and the hardware page.
    auto hw = std::make_shared<Zy::ScannerHW>();
    hw->model = u"S-7";
    hw->triggerSubsample = 2;
    hw->oversample = 1;
    auto view = std::make_shared<Zy::ScanViewDef>();
    view->columns = 100;
    view->rows = 50;
    view->horizontalStart = std::numbers::pi / 2;
    auto storage = std::make_shared<Zy::ScanStorage>();
    storage->baseName = u"Hall";
    storage->target = Zy::ScanStorage::OnComputer;
    auto status = std::make_shared<Zy::ScannerStatus>();
    auto op = std::make_shared<Zy::ScanOperator>();
    auto scratch = std::make_shared<Zy::ScannerParamText>();
    // The camera page keeps its values as numbered entries: 4, 23 is the exposure shown below, and
    // 4, 25 receives the camera's serial number.
    scratch->set(4, 23, 12);

    Zy::SmartPtr<AllPages> dlg(new AllPages);
    EXPECT_TRUE(dlg->formError().isEmpty()) << dlg->formError().toStdString();
    dlg->viewPage().setParam(view, hw, storage, status);
    dlg->storagePage().setParam(storage, hw);
    dlg->operatorPage().setParam(op);
    dlg->hardwarePage().setParam(hw, storage);
    dlg->cameraPage().setParam(scratch);
    dlg->ensureWindowCreated();
    QTabWidget *tabs = dlg->sheet().tabWidget();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 11);
    for (int i = 0; i < tabs->count(); ++i) {
        // Activating a page makes its window. Each page is visited so that its form is really
        // loaded and its controls take part in the exchange that follows.
        dlg->sheet().SetActivePage(i);
        Zy::PropBase *page = dlg->sheet().GetPage(i);
        EXPECT_TRUE(page->hasWindow() && page->formError().isEmpty()) << page->getCaption().toUtf8();
    }
    // The names are seen from the scanner's side: getValues fills the controls from the records,
    // setValues writes the controls back.
    dlg->getValues();
    EXPECT_EQ(edit(dlg->viewPage(), Zy::DlgScanViewPage::IdHStart)->text(), QStringLiteral("90"));
    EXPECT_EQ(edit(dlg->storagePage(), Zy::DlgScanStoragePage::IdBaseName)->text(), QStringLiteral("Hall"));
    // The list position stands for the target: index 2 is OnComputer, and index 1, chosen further
    // down, is OnScanner.
    EXPECT_EQ(dlg->storagePage().item<QComboBox>(Zy::DlgScanStoragePage::IdTarget)->currentIndex(), 2);
    EXPECT_EQ(edit(dlg->hardwarePage(), Zy::DlgHardwarePage::IdModel)->text(), QStringLiteral("S-7"));
    EXPECT_EQ(edit(dlg->cameraPage(), Zy::DlgCameraPage::IdExposure)->text(), QStringLiteral("12"));
    EXPECT_FALSE(edit(dlg->hardwarePage(), Zy::DlgHardwarePage::IdOversample)->isEnabled()) << "the operator's";

    edit(dlg->viewPage(), Zy::DlgScanViewPage::IdHStart)->setText(QStringLiteral("-45"));
    edit(dlg->storagePage(), Zy::DlgScanStoragePage::IdBaseName)->setText(QStringLiteral("Nave"));
    dlg->storagePage().item<QComboBox>(Zy::DlgScanStoragePage::IdTarget)->setCurrentIndex(1);
    edit(dlg->operatorPage(), Zy::DlgScanOperatorPage::IdAddress)->setText(QStringLiteral("Office / Street 2"));
    // This is 2 to the power of 33, too large for 32 bits, so it shows that the serial number
    // passes through as a 64-bit value.
    edit(dlg->cameraPage(), Zy::DlgCameraPage::IdCameraSerial)->setText(QStringLiteral("8589934592"));
    // Locked: the text is not taken.
    edit(dlg->hardwarePage(), Zy::DlgHardwarePage::IdOversample)->setText(QStringLiteral("4"));
    dlg->setValues();
    EXPECT_NEAR(view->horizontalStart, -std::numbers::pi / 4, 1e-12);
    EXPECT_EQ(storage->baseName, Zy::String(u"Nave"));
    EXPECT_EQ(storage->target, Zy::ScanStorage::OnScanner);
    // The address is edited on one line: " / " in the control becomes a line break in the record.
    EXPECT_EQ(op->address, Zy::String(u"Office\nStreet 2"));
    ASSERT_TRUE(scratch->get(4, 25));
    EXPECT_EQ(scratch->get(4, 25)->toInt(), 8589934592LL);
    EXPECT_EQ(hw->oversample, 1);

    // Opened for the operator: the field counts.
    dlg->hardwarePage().enableRestrictedFields(true);
    EXPECT_TRUE(edit(dlg->hardwarePage(), Zy::DlgHardwarePage::IdOversample)->isEnabled());
    dlg->setValues();
    EXPECT_EQ(hw->oversample, 4);
}

TEST(DlgScanProperties, ATextThatIsNoNumberIsRefusedAndWritesNothing)
{
    auto view = std::make_shared<Zy::ScanViewDef>();
    view->columns = 100;
    Zy::SmartPtr<AllPages> dlg(new AllPages);
    // The view page also works with the view record alone; the other three may be null.
    dlg->viewPage().setParam(view, nullptr, nullptr, nullptr);
    dlg->ensureWindowCreated();
    dlg->getValues();
    edit(dlg->viewPage(), Zy::DlgScanViewPage::IdColumns)->setText(QStringLiteral("many"));
    // Refusing the text raises a message box. The responder answers it at once so the test does
    // not wait for a user, and the empty responder set afterwards takes it out again.
    Zy::setMessageBoxResponder([](const Zy::String &, const Zy::String &, unsigned) { return Zy::IDOK; });
    EXPECT_FALSE(dlg->viewPage().store());
    Zy::setMessageBoxResponder({});
    // The refused "many" leaves the record at 100 and does not turn it into zero.
    EXPECT_EQ(view->columns, 100);
}

// Angles read in degrees to a ten-thousandth; a field left as shown keeps the
// exact angle, an edited one takes the text.
TEST(DlgScanProperties, AnglesShowRoundedAndKeepTheirValueUnlessEdited)
{
    // Chosen so that the degrees do not end after four decimals. Reading the shown "20.0535" back
    // would give about 0.3499996 radians instead of 0.35, an error the exact comparison below
    // would catch.
    auto view = std::make_shared<Zy::ScanViewDef>();
    view->rowStartAngle = 0.35;   // 20.05352282957881 degrees
    view->rowEndAngle = 1.2;      // 68.75493541569878 degrees
    view->horizontalStart = 0.0;
    view->horizontalEnd = -std::numbers::pi / 2;
    Zy::SmartPtr<AllPages> dlg(new AllPages);
    dlg->viewPage().setParam(view, nullptr, nullptr, nullptr);
    dlg->ensureWindowCreated();
    dlg->getValues();
    // Trailing zeros are dropped, so whole degrees read "0" and "-90" and not "-90.0000".
    const struct {
        int id;
        const char *shown;
    } cases[] = {{Zy::DlgScanViewPage::IdVStart, "20.0535"},
                 {Zy::DlgScanViewPage::IdVEnd, "68.7549"},
                 {Zy::DlgScanViewPage::IdHStart, "0"},
                 {Zy::DlgScanViewPage::IdHEnd, "-90"}};
    for (const auto &c : cases)
        EXPECT_EQ(edit(dlg->viewPage(), c.id)->text(), QString::fromLatin1(c.shown)) << c.shown;
    // Only this field is edited. On store it becomes 70 degrees, about 1.2217 radians, while the
    // untouched fields keep the exact angles they had before rounding.
    edit(dlg->viewPage(), Zy::DlgScanViewPage::IdVEnd)->setText(QStringLiteral("70"));
    ASSERT_TRUE(dlg->viewPage().store());
    EXPECT_DOUBLE_EQ(view->rowStartAngle, 0.35);
    EXPECT_NEAR(view->rowEndAngle, 70 * std::numbers::pi / 180, 1e-12);
    EXPECT_DOUBLE_EQ(view->horizontalEnd, -std::numbers::pi / 2);
}
