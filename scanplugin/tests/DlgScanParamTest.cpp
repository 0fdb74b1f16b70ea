// The scanner-parameter dialog against the scanner peer over loopback: Get,
// edits sent with OK, the wait for the scanner's answers, a set the scanner
// sends while the user edits, and the free-space warnings.
#include "ConnectedInterface.h"

#include <FakeScanner.h>

#include <dialogs/DlgScanParam.h>
#include <plugin/PlugAppInterf.h>

#include <zybase/Module.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/scan/ScannerParam.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace scantest;
namespace Zy = Zyv4m8p0i23502t0;

namespace {

// Each test gets its own peer, connection and message box responder. Boxes are answered with
// `answer` and their texts collect in `asked`, so a test can steer a question and afterwards count
// how often it was put.
class ScanParamDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scanner.listen(0));
        // Set before the connection is made, because its start already asks for the parameters.
        scanner.setParameters(parameters());
        connected = std::make_unique<ConnectedInterfaceT<Zy::PlugAppInterf>>(scanner);
        ASSERT_TRUE(connected->waitUntilIdle(scanner));
        // The connection's start asks for the parameters: they are here.
        ASSERT_TRUE(waitFor([&] {
            // The app's parameters are read under the connection's lock. The pointer is
            // null-checked because the wait may poll before a set exists; a value in field 3
            // counts as its arrival.
            return connected->locked([&] {
                Zy::ScannerParam *p = app().getScannerParam();
                return p && p->values().get(0, 3);
            });
        }));
        // The responder captures this fixture, so it has to be taken out again in TearDown before
        // the fixture is destroyed.
        oldBox = Zy::setMessageBoxResponder([this](const Zy::String &text, const Zy::String &, unsigned) {
            asked.push_back(text.toUtf8());
            return answer;
        });
        sentUpToProbe(scanner, true);
    }
    void TearDown() override
    {
        Zy::setMessageBoxResponder(oldBox);
        // Dialogs go first, while the app they were opened from still exists. The wait lets their
        // removal finish before the connection, which holds the app, is reset.
        Zy::DlgBase::removeDialogs();
        waitFor([] { return Zy::DlgBase::instances().empty(); });
        connected.reset();
    }
    Zy::PlugAppInterf &app() { return connected->app; }
    // The scanner's set, its scan folder one that exists (sending never asks
    // for one).
    Zy::ScannerParamText parameters() const
    {
        Zy::ScannerParamText p = fake_scanner::defaultParameters();
        p.set(0, 22, scans.path().toStdString());
        return p;
    }
    // Opens the dialog the way the app does and then looks it up among the open instances. Returns
    // null if none came up, so callers assert the result before using it.
    DlgScanParam *open()
    {
        app().doParameters();
        for (Zy::DlgBase *d : Zy::DlgBase::instances())
            if (auto *p = dynamic_cast<DlgScanParam *>(d))
                return p;
        return nullptr;
    }
    static QLineEdit *edit(Zy::PropBase &page, int id) { return page.item<QLineEdit>(id); }
    static void click(Zy::DlgBase *d, int id) { d->item<QAbstractButton>(id)->click(); }
    // Compares addresses only and never dereferences `d`, so it may be asked about a dialog that
    // has already closed and been deleted.
    bool isOpen(DlgScanParam *d)
    {
        const auto open = Zy::DlgBase::instances();
        return std::find(open.begin(), open.end(), d) != open.end();
    }
    // Shows the storage page (pages get their windows when first shown).
    static Zy::PropBase &storage(DlgScanParam *d)
    {
        // The page must be activated before its items are looked up, so tests reach the edits
        // through this helper and not through storagePage() directly.
        d->sheet().SetActivePage(1);
        return d->storagePage();
    }

    QTemporaryDir scans;
    fake_scanner::FakeScanner scanner;
    // Declared after `scanner`, hence destroyed before it should it still be set.
    std::unique_ptr<ConnectedInterfaceT<Zy::PlugAppInterf>> connected;
    Zy::MessageBoxResponder oldBox;
    // Read when a box comes up, not when the responder is installed, so a test may change it
    // between two clicks.
    int answer = Zy::IDYES;
    std::vector<std::string> asked;
};

} // namespace

TEST_F(ScanParamDialog, GetFillsThePagesAndOkSendsTheEditsThenClosesOnTheAcknowledgement)
{
    DlgScanParam *dlg = open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Scanner Parameter"));
    EXPECT_EQ(dlg->sheet().tabWidget()->count(), 7) << "without operator rights";
    EXPECT_FALSE(dlg->hardwarePage().fieldsEnabled());
    EXPECT_FALSE(dlg->isWaiting());

    // Get: the wait cursor until the scanner's set arrives.
    scanner.setParamReplyDelay(std::chrono::milliseconds(-1));
    // Starts from parameters() so that the scan folder stays the existing one; only the base name
    // (24) and the scan number (41 in field 25) differ.
    scanner.setParameters([this] {
        Zy::ScannerParamText p = parameters();
        p.set(0, 24, "Hall");
        p.set(0, 25, 41);
        return p;
    }());
    click(dlg, Zy::DlgBase::IdGet);
    EXPECT_TRUE(scanner.waitForCommand("RequestParam"));
    EXPECT_TRUE(dlg->isWaiting());
    // The reply is still held, so the page must show the old name; this proves that the later
    // "Hall" comes from the reply.
    EXPECT_NE(edit(storage(dlg), Zy::DlgScanStoragePage::IdBaseName)->text(), QStringLiteral("Hall"));
    scanner.releaseHeldReplies();
    ASSERT_TRUE(waitFor([&] { return !dlg->isWaiting(); }));
    EXPECT_EQ(edit(storage(dlg), Zy::DlgScanStoragePage::IdBaseName)->text(), QStringLiteral("Hall"));
    EXPECT_EQ(edit(storage(dlg), Zy::DlgScanStoragePage::IdScanNumber)->text(), QStringLiteral("41"));

    // OK: the edits reach the scanner as record text; open until it answers.
    edit(storage(dlg), Zy::DlgScanStoragePage::IdBaseName)->setText(QStringLiteral("Nave"));
    dlg->operatorPage(); // filled though not shown
    // Forgets the commands of the Get, so the "Parameter" found below can only stem from this
    // click.
    scanner.clearReceived();
    click(dlg, 1);
    ASSERT_TRUE(scanner.waitForCommand("Parameter"));
    const auto received = scanner.received();
    // Dereferenced below without a check against end(); the wait above has made sure that the
    // command is in the list.
    const auto sent = std::find_if(received.begin(), received.end(), [](const auto &r) { return r.name == "Parameter"; });
    const std::string payload(sent->payload.begin(), sent->payload.end());
    EXPECT_NE(payload.find("24=\"Nave\""), std::string::npos) << payload;
    EXPECT_NE(payload.find("3=\"FakeScanner\""), std::string::npos) << "the rest of the set goes along";
    EXPECT_TRUE(dlg->isWaiting());
    EXPECT_TRUE(isOpen(dlg));
    // The reply delay of -1 is still in force, so the answer to OK was held as well. That is what
    // makes the checks for the waiting, open dialog independent of timing.
    scanner.releaseHeldReplies();
    EXPECT_TRUE(waitFor([&] { return !isOpen(dlg); })) << "closed on the acknowledgement";
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(connected->locked([&] { return app().getScannerParam()->getStorage().baseName.toUtf8(); }), "Nave");
}

TEST_F(ScanParamDialog, ASetTheScannerSendsWhileTheUserEditsIsAskedAboutOnOk)
{
    DlgScanParam *dlg = open();
    ASSERT_TRUE(dlg);
    edit(storage(dlg), Zy::DlgScanStoragePage::IdBaseName)->setText(QStringLiteral("Mine"));
    scanner.setParameters([this] {
        Zy::ScannerParamText p = parameters();
        p.set(0, 24, "Theirs");
        return p;
    }());
    ASSERT_TRUE(scanner.sendParameters());
    // The text is checked only after the dialog has noticed the new set; earlier, "Mine" would
    // prove nothing.
    ASSERT_TRUE(waitFor([&] { return dlg->isRemoteChangePending(); }));
    EXPECT_EQ(edit(storage(dlg), Zy::DlgScanStoragePage::IdBaseName)->text(), QStringLiteral("Mine")) << "no refill";

    // No: the edits stay, nothing is sent, the dialog stays.
    answer = Zy::IDNO;
    scanner.clearReceived();
    click(dlg, 1);
    // Fatal on a mismatch, since asked[0] is read next.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Zy::String::fromResource(16429, Zy::getResourceModule()).toUtf8());
    EXPECT_EQ(sentUpToProbe(scanner), std::vector<std::string> {});
    EXPECT_EQ(edit(storage(dlg), Zy::DlgScanStoragePage::IdBaseName)->text(), QStringLiteral("Mine"));
    EXPECT_TRUE(isOpen(dlg));
    // Yes (asked by Set as well): the scanner's set replaces the edits.
    answer = Zy::IDYES;
    // A second question shows that the No above left the remote change pending. Yes then takes
    // over the scanner's set, clears the pending state and keeps the dialog open.
    click(dlg, Zy::DlgBase::IdSet);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(edit(storage(dlg), Zy::DlgScanStoragePage::IdBaseName)->text(), QStringLiteral("Theirs"));
    EXPECT_FALSE(dlg->isRemoteChangePending());
    EXPECT_TRUE(isOpen(dlg));
}

TEST_F(ScanParamDialog, OperatorRightsAddTheInternalsPageAndOpenTheLockedFields)
{
    // Set before the dialog opens; the sheet then has eight pages where it has seven without the
    // rights.
    app().setOperatorMode(true);
    DlgScanParam *dlg = open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->sheet().tabWidget()->count(), 8);
    EXPECT_TRUE(dlg->hardwarePage().fieldsEnabled());
    EXPECT_TRUE(dlg->hardwarePage().restrictedFieldsEnabled());
    EXPECT_TRUE(dlg->hardwareInternalsPage().fieldsEnabled());
    app().setOperatorMode(false);
}

// Needs neither fixture nor connection, as spaceWarnings() is called on the class with plain
// numbers.
TEST(ScanParamSpace, WarningsOfAScanThatMayNotFitNeverStopTheSending)
{
    // Target 1 checks the scanner, 2 the computer and 0 both. Each expected entry holds the
    // warning's code, then the size and the free space as text with two decimals.
    struct Row {
        const char *name;
        int target;
        double scannerFree, scannerSize, computerFree, computerSize;
        int oversample;
        std::vector<std::tuple<int, std::string, std::string>> expected;
    };
    // A warning is due when twice the size exceeds the free space: 2 x 1.0 = 2.0 is more than 1.5,
    // whereas 2.0 against 2.0 passes. With oversampling 2 a computer size of 8.0 counts as 8.0 / 4
    // = 2.0, so 4.0 is needed: 3.0 free warns and 5.0 does not. A free space of 0 means unknown
    // and gives no warning.
    const Row rows[] = {
        {"scanner only, too small", 1, 1.5, 1.0, 0.1, 5.0, 1, {{156, "1.00", "1.50"}}},
        {"computer only", 2, 1.5, 1.0, 3.0, 2.0, 1, {{157, "2.00", "3.00"}}},
        {"both", 0, 1.5, 1.0, 3.0, 2.0, 1, {{156, "1.00", "1.50"}, {157, "2.00", "3.00"}}},
        {"oversampling 2 divides by 4", 2, 0, 0, 3.0, 8.0, 2, {{157, "2.00", "3.00"}}},
        {"oversampling 2, fits", 2, 0, 0, 5.0, 8.0, 2, {}},
        {"equality: twice the size is the space", 0, 2.0, 1.0, 4.0, 2.0, 1, {}},
        {"unknown space", 0, 0, 1.0, 0, 2.0, 1, {}},
        {"other target checks nothing", 3, 1.5, 1.0, 0.1, 5.0, 1, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto warnings = DlgScanParam::spaceWarnings(row.target, row.scannerFree, row.scannerSize,
                                                          row.computerFree, row.computerSize, row.oversample);
        // Fatal on a mismatch, because the loop indexes both lists by the same `i`. The order
        // counts too: the scanner's warning comes before the computer's.
        ASSERT_EQ(warnings.size(), row.expected.size());
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i]->getCode(), std::get<0>(row.expected[i]));
            EXPECT_EQ(warnings[i]->getInfo().toUtf8(), std::get<1>(row.expected[i]));
            EXPECT_EQ(warnings[i]->getInfo2().toUtf8(), std::get<2>(row.expected[i]));
        }
    }
}
