/*
 * Drives the settings dialog against a real ScanAppInterf whose channels record their calls and
 * whose settings live in a private store. Each test builds a Fixture, opens the dialog, edits
 * controls through the small accessors and presses buttons by id. Results are checked in the
 * settings in memory and mostly also in the stored keys, since either could change without the
 * other.
 */
#include "EventLoopWait.h"
#include "ScanTestSupport.h"

#include <dialogs/DlgSettings.h>
#include <dialogs/ScannerDialogs.h>

#include <zybase/Module.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

using namespace scantest;
using Zy::AppSettings;
using Zy::ScanAppInterf;

namespace {
struct Fixture {
    // Declared first, so it outlives the interface: members are destroyed in reverse order. The
    // channels likewise come before app, whose initialiser uses them.
    PrivateSettings dir;
    std::shared_ptr<RecordingChannels::Shared> channels = std::make_shared<RecordingChannels::Shared>();
    ScanAppInterf app {std::make_unique<RecordingChannels>(channels)};
    Fixture() { app.init(true); }
    ~Fixture()
    {
        Zy::DlgBase::removeDialogs();
        // Runs the event loop until no dialog is left, so none is still registered when the
        // interface exits.
        waitFor([] { return Zy::DlgBase::instances().empty(); });
        app.exit();
    }
    AppSettings &settings() { return *app.getSettings(); }
    // Opened the way "Scan:Settings" opens it.
    DlgSettings *open()
    {
        if (!app.dialogs().openSettings(nullptr))
            return nullptr;
        // Takes the newest instance to be the one just opened; any other dialog type there gives
        // null, which the callers assert on.
        return dynamic_cast<DlgSettings *>(Zy::DlgBase::instances().back());
    }
    std::string stored(const char16_t *name) { return dir.key().queryKey(Zy::String(name)).toUtf8(); }
};

QLineEdit *maxScans(DlgSettings *d) { return d->sheet().scanModePage().item<QLineEdit>(DlgScanModePage::IdMaxScans); }
QCheckBox *viewBox(DlgSettings *d) { return d->sheet().scanModePage().item<QCheckBox>(DlgScanModePage::IdScanView); }
QCheckBox *adjustBox(DlgSettings *d) { return d->sheet().scanModePage().item<QCheckBox>(DlgScanModePage::IdScanView2); }
void click(Zy::DlgBase *d, int id)
{
    QAbstractButton *b = d->item<QAbstractButton>(id);
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(b) << id;
    b->click();
}
} // namespace

TEST(DlgSettings, ShowsOneScanModeTabFilledFromTheRegistry)
{
    Fixture f;
    f.dir.key().setDword(Zy::String(u"MaxScans"), 5); // behind the settings' back: the dialog re-reads
    DlgSettings *dlg = f.open();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->formError().isEmpty()) << dlg->formError().toStdString();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Settings"));
    QTabWidget *tabs = dlg->sheet().tabWidget();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Scan Mode"));
    EXPECT_FALSE(dlg->sheet().connectionPage().hasWindow()) << "built, not shown";
    ASSERT_TRUE(maxScans(dlg) && viewBox(dlg) && adjustBox(dlg));
    EXPECT_EQ(maxScans(dlg)->text(), QStringLiteral("5"));
    EXPECT_TRUE(viewBox(dlg)->isChecked()) << "ScanMode 6";
    EXPECT_TRUE(adjustBox(dlg)->isChecked());
}

TEST(DlgSettings, ApplyAndOkWriteTheScanModeKeepOtherBitsAndNeverRewriteTheConnection)
{
    // View is bit 2 and adjust is bit 4; other bits must survive. In the third row 23 loses 2 and
    // keeps 4, which gives 21, and "2x" is stored as its leading number, 2.
    const struct {
        int scanMode;
        bool view, adjust;
        const char *maxScans;
        int storedMode, storedMax;
    } rows[] = {
        {6, true, false, "3", 2, 3},      // clearing "Adjust point of view" stores 2
        {7, true, true, "4", 7, 4},       // bit 0 survives filling and writing
        {7 | 16, false, true, "2x", 5 | 16, 2},
        {6, true, true, "many", 6, 0},    // not a number: 0
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.scanMode);
        Fixture f;
        f.settings().setInt(AppSettings::TokScanMode, row.scanMode);
        // Opening re-reads the store, so a mode set only in memory would not reach the dialog.
        f.app.writeSettings();
        DlgSettings *dlg = f.open();
        ASSERT_TRUE(dlg);
        // Drops the calls made up to opening, so the check below sees only what Apply and OK
        // cause.
        f.channels->calls.clear();
        maxScans(dlg)->setText(QString::fromLatin1(row.maxScans));
        viewBox(dlg)->setChecked(row.view);
        adjustBox(dlg)->setChecked(row.adjust);
        click(dlg, DlgSettings::IdApplyNow);
        EXPECT_EQ(f.settings().intValue(AppSettings::TokScanMode), row.storedMode);
        EXPECT_EQ(f.settings().intValue(AppSettings::TokMaxScans), row.storedMax);
        EXPECT_EQ(f.stored(u"ScanMode"), std::to_string(row.storedMode));
        EXPECT_EQ(f.stored(u"MaxScans"), std::to_string(row.storedMax));
        EXPECT_TRUE(Zy::DlgBase::instances().size() == 1) << "Apply stays open";
        // Apply again, then OK: the same values, and no reconnection.
        click(dlg, DlgSettings::IdApplyNow);
        click(dlg, 1);
        EXPECT_EQ(f.settings().intValue(AppSettings::TokScanMode), row.storedMode);
        EXPECT_TRUE(f.channels->calls.empty()) << "host and port were not rewritten";
        EXPECT_EQ(f.stored(u"RemoteHost"), "localhost");
        EXPECT_EQ(f.stored(u"RemotePort"), "8765");
        EXPECT_TRUE(waitFor([] { return Zy::DlgBase::instances().empty(); })) << "OK closes";
    }
}

TEST(DlgSettings, CancelWritesNothing)
{
    Fixture f;
    DlgSettings *dlg = f.open();
    ASSERT_TRUE(dlg);
    // Differs from the fixture's initial 2, so an unwanted write would show.
    maxScans(dlg)->setText(QStringLiteral("9"));
    click(dlg, 2);
    EXPECT_EQ(f.settings().intValue(AppSettings::TokMaxScans), 2);
    EXPECT_EQ(f.stored(u"MaxScans"), "2");
}

TEST(DlgSettings, OpeningWithAutomaticConnectionOffLeavesThePluginDeactivated)
{
    Fixture f;
    f.dir.key().setDword(Zy::String(u"OperationMode"), 0);
    // Changing the key alone has no effect yet; the state changes only once opening the dialog
    // re-reads it.
    EXPECT_NE(f.app.getOperationState(), ScanAppInterf::StateDeactivated);
    ASSERT_TRUE(f.open());
    EXPECT_EQ(f.app.getOperationState(), ScanAppInterf::StateDeactivated);
    EXPECT_EQ(f.settings().intValue(AppSettings::TokOperationMode), 0);
}
