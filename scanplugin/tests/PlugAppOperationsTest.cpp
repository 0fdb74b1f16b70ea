// The scanner operations of the user-interface layer against the scanner peer
// over loopback: confirmations, file prompts and dialogs, also while dialogs
// are blocked, with scripted answers standing in for the user.
#include "ConnectedInterface.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <dialogs/DlgImportParam.h>
#include <dialogs/DlgShutdown.h>
#include <dialogs/DlgScanServerList.h>
#include <plugin/PlugAppInterf.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelFrame.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/scan/ScannerParam.h>
#include <zytest/ModalDialog.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QListWidget>
#include <QSpinBox>
#include <QLineEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace scantest;
using Zy::ScanAppInterf;

namespace {

// Drives the scanner operations of a plug-in interface that is connected over loopback to a fake
// scanner, and compares both the commands that arrive there and the questions put to the user. The
// fixture brings the connection to idle and drops the start-up traffic, so each test reads just
// the commands it caused. Message boxes and file prompts are answered through replaced responders,
// while the tests of real dialogs click widgets from inside the modal loop. An operation result
// that tests false means no error, also when the user declined, so the tests look at the commands
// sent as well. Reading those commands consumes them, which makes the order of the reads matter.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The user, scripted: answers the boxes and prompts and notes what was asked.
struct ScriptedUser {
    // Both responders capture this object, so it has to stay where it was built until its
    // destructor has put the previous ones back. They read answer and file at the time of each
    // call, so a test can change its mind between two operations.
    ScriptedUser()
    {
        oldBox = Zy::setMessageBoxResponder([this](const Zy::String &text, const Zy::String &, unsigned) {
            asked.push_back(text.toUtf8());
            return answer;
        });
        oldPrompt = Zy::PromptFilename::setPromptResponder([this](Zy::PromptFilename &p) {
            prompts.push_back({p.getTitle().toUtf8(), p.getDefaultName().toUtf8(), p.getMode()});
            // An empty file name is the cancel case: the prompt is noted first, so a cancelled one
            // still counts in prompts.
            if (file.empty())
                return int(Zy::IDCANCEL);
            p.setAnswer({Zy::String::fromUtf8(file)});
            return int(Zy::IDOK);
        });
    }
    // Puts back what the constructor replaced, so a later test without a scripted user meets the
    // real boxes again.
    ~ScriptedUser()
    {
        Zy::setMessageBoxResponder(oldBox);
        Zy::PromptFilename::setPromptResponder(oldPrompt);
    }
    struct Prompt {
        std::string title, defaultName;
        int mode;
    };
    int answer = Zy::IDYES;
    std::string file; // empty: the prompt is cancelled
    std::vector<std::string> asked;
    std::vector<Prompt> prompts;
    Zy::MessageBoxResponder oldBox;
    Zy::PromptFilename::Responder oldPrompt;
};

class PlugAppOperations : public ::testing::Test {
protected:
    // The scanner listens before the interface is built, because the interface is given that
    // scanner to connect to. The last call throws away what was exchanged while connecting;
    // without it the first comparison in a test would also see those commands. A failed ASSERT
    // here skips the test body but still runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(scanner.listen(0));
        connected = std::make_unique<ConnectedInterfaceT<Zy::PlugAppInterf>>(scanner);
        ASSERT_TRUE(connected->waitUntilIdle(scanner));
        sent();
    }
    // The order matters: dialogs are closed first, then the event loop runs until none is
    // registered, and then the interface goes while the scanner member still exists. The server
    // list is closed by its object name, separately from the dialogs that DlgBase keeps.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("DlgScanServerList"))
                w->close();
        // The shutdown wait and other dialogs of ours end before the scanner.
        Zy::DlgBase::removeDialogs();
        waitFor([] { return Zy::DlgBase::instances().empty(); });
        connected.reset();
    }
    // What the scanner got since the last call.
    std::vector<std::string> sent() { return sentUpToProbe(scanner, true); }
    // Expected questions and titles are read from the module's resources by number, so the tests
    // follow the resource text instead of repeating it.
    static std::string text(unsigned id) { return Zy::String::fromResource(id, Zy::getResourceModule()).toUtf8(); }
    // Hidden widgets are passed over, so a dialog that was closed but not yet deleted does not
    // count as shown. Returns null when there is no match.
    static QWidget *topLevel(const char *name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return w;
        return nullptr;
    }
    std::string folder() const { return connected->dir.path().toStdString(); }

    fake_scanner::FakeScanner scanner;
    std::unique_ptr<ConnectedInterfaceT<Zy::PlugAppInterf>> connected;
    // The reference is good only until TearDown resets connected.
    Zy::PlugAppInterf &app() { return connected->app; }
};

} // namespace

TEST_F(PlugAppOperations, DestructiveCommandsAskFirstUnlessDialogsAreBlocked)
{
    using Op = ScanAppInterf::OpResult (Zy::PlugAppInterf::*)();
    // Each row is traced the same way: blocked run, then no, then yes. For the factory settings
    // asked holds 0 entries after the blocked run, 1 after the no and 2 after the yes, and is
    // cleared before the next row.
    const struct Row {
        const char *name;
        Op op;
        unsigned question;
    } rows[] = {
        {"factory settings", &Zy::PlugAppInterf::doFactorySettings, 16441},
        {"inclinometer reset", &Zy::PlugAppInterf::doInclinometerCalibration, 16443},
        {"shutdown", &Zy::PlugAppInterf::doShutdown, 16431}, // last: the scanner goes
    };
    ScriptedUser user;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Blocked: nothing is asked, the command goes out. What it sends is
        // what a yes sends.
        std::vector<std::string> unasked;
        // Shutdown has no blocked run, since that would end the scanner before the no and yes
        // cases. Its unasked list stays empty, and this selects the other check after the yes.
        if (std::string(row.name) != "shutdown") {
            // The block lasts to the end of this scope, so the calls after it ask again.
            Zy::DlgBaseBlock block;
            EXPECT_FALSE((app().*row.op)());
            unasked = sent();
            EXPECT_FALSE(unasked.empty());
            EXPECT_TRUE(user.asked.empty());
        }
        user.answer = Zy::IDNO;
        EXPECT_FALSE((app().*row.op)());
        EXPECT_EQ(sent(), std::vector<std::string> {}) << "no: nothing sent";
        ASSERT_EQ(user.asked.size(), 1u);
        EXPECT_EQ(user.asked[0], text(row.question));
        user.answer = Zy::IDYES;
        EXPECT_FALSE((app().*row.op)());
        // With a blocked run on record the yes must send the very same commands; for shutdown it
        // is enough that the command arrives.
        if (!unasked.empty())
            EXPECT_EQ(sent(), unasked);
        else
            EXPECT_TRUE(scanner.waitForCommand("Shutdown"));
        user.asked.clear();
    }

    // The scanner is gone for good: a shutdown reaches no scanner, so it
    // fails (66) and opens no wait for the scanner's end.
    scanner.setRefuseConnections(true);
    // Both ends are waited for: the scanner's side has dropped the connection, and the connector
    // has noticed it too. Refusing connections beforehand keeps a reconnect from undoing this.
    ASSERT_TRUE(scanner.waitForDisconnect());
    ASSERT_TRUE(waitFor([] { return !Zy::ChannelConnector::the().isConnected(); }));
    // Counts the open shutdown waits by their dynamic type among all registered dialogs.
    const auto waits = [] {
        const std::vector<Zy::DlgBase *> open = Zy::DlgBase::instances();
        return std::count_if(open.begin(), open.end(), [](Zy::DlgBase *d) { return dynamic_cast<DlgShutdown *>(d); });
    };
    // The confirmed shutdown in the loop may have left a wait open, so the count is compared with
    // this one and not with zero.
    const auto before = waits();
    // The scripted answer is still yes, so the question is passed and the failure comes from the
    // lost connection.
    const ScanAppInterf::OpResult e = app().doShutdown();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getCode(), ScanAppInterf::NotTaken);
    EXPECT_EQ(waits(), before);
}

TEST_F(PlugAppOperations, CompensationIsLoadedFromTheChosenFileOrNotAtAll)
{
    ScriptedUser user;
    const std::string source = (std::filesystem::path(folder()) / "site.kvc").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the operation reads it.
    std::ofstream(source) << "ZyCompensation 1\nname=Site B\npoints=2\n1 0.001\n20 -0.002\n";

    // Cancelled: nothing loaded or sent; a given path is where it starts.
    EXPECT_FALSE(app().doLoadCalib(Zy::String(u"/given/start.kvc")));
    ASSERT_EQ(user.prompts.size(), 1u);
    EXPECT_EQ(user.prompts[0].title, text(16471));
    EXPECT_EQ(user.prompts[0].defaultName, "/given/start.kvc");
    EXPECT_EQ(user.prompts[0].mode, Zy::PromptFilename::Open);
    EXPECT_EQ(sent(), std::vector<std::string> {});
    // There may be no compensation data at all; only data with the name from the file would show
    // that it was loaded.
    EXPECT_FALSE(app().getCompensationData() && app().getCompensationData()->getName() == Zy::String(u"Site B"));

    // Chosen: the file reaches the scanner.
    user.file = source;
    EXPECT_FALSE(app().doLoadCalib());
    const auto texts = sent();
    ASSERT_EQ(texts.size(), 1u);
    // The number in the command is the file's size in bytes. The five lines written above take 17,
    // 12, 9, 8 and 10 bytes, so the expected text is CalibData (56;).
    EXPECT_EQ(texts[0], "CalibData (" + std::to_string(readAll(source).size()) + ";)");

    // Blocked: no prompt, the given (empty) path fails with the import's code.
    user.prompts.clear();
    Zy::DlgBaseBlock block;
    // The scripted user would still hand over a valid file here, so an error also shows that the
    // path did not come from a prompt.
    ScanAppInterf::OpResult e = app().doLoadCalib();
    EXPECT_TRUE(e);
    EXPECT_TRUE(user.prompts.empty());
}

TEST_F(PlugAppOperations, ParametersAreExportedToTheChosenFile)
{
    ScriptedUser user;
    const std::string target = (std::filesystem::path(folder()) / "chosen.txt").string();
    user.file = target;
    EXPECT_FALSE(app().doScanExportParam());
    ASSERT_EQ(user.prompts.size(), 1u);
    EXPECT_EQ(user.prompts[0].title, text(16464));
    EXPECT_EQ(user.prompts[0].defaultName, "ScannerParam.txt");
    EXPECT_EQ(user.prompts[0].mode, Zy::PromptFilename::Save);
    // The file must hold exactly the written form of the current parameter set, with nothing
    // before or after it.
    EXPECT_EQ(readAll(target), app().getScannerParam()->values().write());

    // The first export is removed so that a file found at the end could only come from the blocked
    // call.
    std::filesystem::remove(target);
    Zy::DlgBaseBlock block;
    // Blocked, the export reports no error although it writes nothing, whereas the blocked load
    // above fails.
    EXPECT_FALSE(app().doScanExportParam());
    EXPECT_EQ(user.prompts.size(), 1u) << "no prompt while blocked";
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(PlugAppOperations, ChecksFollowTheStateAndTheBlock)
{
    EXPECT_TRUE(app().checkSettings());
    EXPECT_TRUE(app().checkCommunication());
    EXPECT_TRUE(app().checkPortControl());
    EXPECT_FALSE(app().checkScanStop());
    {
        Zy::DlgBaseBlock block;
        EXPECT_FALSE(app().checkSettings());
        EXPECT_FALSE(app().checkScanImportParam());
        EXPECT_FALSE(app().checkCommunication());
        EXPECT_FALSE(app().checkPortControl());
        EXPECT_TRUE(app().checkGPS()) << "not a dialog that blocks";
        // Sets the state directly, without a scan running on the scanner. It shows that the state
        // outweighs the block for port control, and that stopping is offered once scanning.
        app().forceOperationState(ScanAppInterf::StateScanning);
        EXPECT_TRUE(app().checkPortControl()) << "during a scan although blocked";
        EXPECT_TRUE(app().checkScanStop());
        // Back to idle, so the network checks below run in the state the test began with.
        app().forceOperationState(ScanAppInterf::StateIdle);
    }
    // Profiles without the primary one: no network dialog.
    Zy::NetworkProfilesText profiles;
    profiles.profiles.push_back({"Other", "dhcp", "", "", ""});
    app().setNetworkProfiles(profiles);
    EXPECT_FALSE(app().checkNetwork());
    profiles.profiles.push_back({"WLANPrimaryProfile", "dhcp", "", "", ""});
    app().setNetworkProfiles(profiles);
    // The primary profile is second in the list here, so its name counts and not its position.
    EXPECT_TRUE(app().checkNetwork());
}

TEST_F(PlugAppOperations, AScannerHeardOnTheContactChannelIsSelectedAndConnected)
{
    // A second scanner announces itself on a contact channel of our own
    // (port 0: the machine's 8775 may be taken by another run).
    fake_scanner::FakeScanner other;
    ASSERT_TRUE(other.listen(0));
    // Uses the same connector as the plug-in but opens its own contact channel; the port picked
    // for it is read back through contactPort below.
    Zy::ConnectorChannelControl contact(Zy::ChannelConnector::the());
    ASSERT_TRUE(contact.openContactChannel(0, "127.0.0.1"));
    const std::string announcement = "ScannerContact (\"Second\";" + std::to_string(other.port()) + ";\"1.6.2\";)";
    // The datagram is a 12-byte header followed by the text: 4 magic bytes, the text length and a
    // zero word, the numbers in network byte order. With port 40000 the text has 40 characters, so
    // the length bytes are 00 00 00 28 and the whole datagram has 52 bytes. The text goes without
    // a terminating zero.
    std::vector<uint8_t> datagram(Zy::ChannelFrame::Magic, Zy::ChannelFrame::Magic + 4);
    const uint32_t t = htonl(uint32_t(announcement.size())), p = 0;
    datagram.insert(datagram.end(), reinterpret_cast<const uint8_t *>(&t), reinterpret_cast<const uint8_t *>(&t) + 4);
    datagram.insert(datagram.end(), reinterpret_cast<const uint8_t *>(&p), reinterpret_cast<const uint8_t *>(&p) + 4);
    datagram.insert(datagram.end(), announcement.begin(), announcement.end());
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(contact.contactPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
    // The datagram is taken in by the receiving side in its own time, so the list is polled
    // instead of read at once.
    ASSERT_TRUE(waitFor([&] { return !contact.heardScanners().empty(); }));

    // The real opener shows the selection; the heard scanner is chosen.
    {
        Zy::DlgBaseBlock block;
        EXPECT_FALSE(app().doCommunication());
        EXPECT_EQ(topLevel("DlgScanServerList"), nullptr) << "nothing while blocked";
    }
    // This call returns while the dialog is still open, so the test can find it among the
    // top-level widgets and work it directly. A missing dialog gives null, which the cast passes
    // on to the assertion.
    EXPECT_FALSE(app().doCommunication());
    auto *dlg = dynamic_cast<DlgScanServerList *>(topLevel("DlgScanServerList"));
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->hostEdit()->text(), QStringLiteral("127.0.0.1")) << "the settings' host";
    // The dialog is given what this test's own channel heard, so the selection does not depend on
    // other announcements.
    dlg->setScanners(contact.heardScanners());
    ASSERT_EQ(dlg->scannerList()->count(), 1);
    EXPECT_TRUE(dlg->scannerList()->item(0)->text().startsWith(QStringLiteral("Second")));
    dlg->scannerList()->setCurrentRow(0);
    // Selecting the row is enough to fill in the port; accepting then stores it in the settings
    // and connects.
    EXPECT_EQ(dlg->portEdit()->value(), other.port());
    dlg->accept();
    EXPECT_TRUE(other.waitForConnections(1)) << "connected to the chosen scanner";
    EXPECT_EQ(app().getSettings()->getAttribute(Zy::AppSettings::TokRemotePort)->getValueString().toUtf8(),
              std::to_string(other.port()));
    contact.closeContactChannel();
}

TEST_F(PlugAppOperations, TheRealQuestionBoxDecides)
{
    // No scripted user: the program's own box, answered by clicking it.
    std::string shownText;
    // The operation does not return until the box is answered, so the click has to come from a
    // timer started beforehand and run by the box's own event loop. If no box came up, shownText
    // would stay empty and the comparison with the resource text would fail.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownText = box->text().toStdString();
            // Stopped before the click, so the timer cannot fire again on a box that is already
            // closing.
            clicker.stop();
            box->button(QMessageBox::No)->click();
        }
    });
    clicker.start(10);
    EXPECT_FALSE(app().doClearCalib());
    EXPECT_EQ(shownText, text(16434));
    EXPECT_EQ(sent(), std::vector<std::string> {}) << "answered no";
}

TEST_F(PlugAppOperations, ScanStartInTheActiveRawDataViewerSwitchesTheDataStreamOn)
{
    // The smallest frame the interface accepts: the test sets active by hand to play the viewer in
    // front or behind.
    struct ViewerFrame : Zy::PluginFrame {
        bool active = false;
        int onCmdMsg(unsigned, int, void *, void *) override { return 0; }
        void destroyWindow() override {}
        bool isActiveChild() const override { return active; }
    } frame;
    ASSERT_TRUE(app().registerFrame(&frame));
    EXPECT_FALSE(app().doScanStart());
    const auto plain = sent();
    ASSERT_FALSE(plain.empty());
    // Only the first command is compared, as the start may be followed by others.
    EXPECT_EQ(plain.front(), "ScanStart ()") << "an inactive viewer changes nothing";

    app().forceOperationState(ScanAppInterf::StateIdle);
    frame.active = true;
    app().forceOperationState(ScanAppInterf::StateScanning); // not idle: still switched on
    EXPECT_FALSE(app().doScanStart());
    // The whole list is compared, so an additional ScanStart would fail the test.
    EXPECT_EQ(sent(), std::vector<std::string> {"DataOn ()"});
    EXPECT_EQ(app().getOperationState(), ScanAppInterf::StateTesting);
    EXPECT_TRUE(app().checkScanStop());
    // The frame is a local object, so the interface has to let go of its address before the test
    // returns.
    app().unregisterFrame(&frame);
    app().forceOperationState(ScanAppInterf::StateIdle);
}

namespace {
// What a raiser attached to the import action, in its order.
struct ActionInfos : Zy::Observer {
    std::vector<std::pair<std::string, std::string>> entries;
    // The observed attribute can carry other actions and changes without a string map; those are
    // passed over. Entries are appended on every matching raise, so a test clears them between two
    // dialogs.
    int changedNotify(Zy::Observer *changed, Zy::Observer *) override
    {
        auto *a = Zy::classCast<Zy::Attribute>(changed);
        auto *map = a ? a->lookupNotifyInfo<Zy::InfoStringMap>() : nullptr;
        if (map && a->getValueString() == Zy::AttrStrings::key(Zy::AttrStrings::ScanPluginImportScannerParam))
            for (const Zy::String &key : map->keysInOrder())
                entries.emplace_back(key.toUtf8(), map->getInfo(key).toUtf8());
        return Done;
    }
};

// Runs the import dialog for real (its own modal loop); `answer` fills it.
void runImportDialog(Zy::PlugAppInterf &app, const std::function<void(DlgImportParam *)> &answer)
{
    bool answered = false;
    zytest::whenModal([&](QWidget *w) {
        answered = true;
        auto *dlg = qobject_cast<DlgImportParam *>(w);
        ASSERT_TRUE(dlg) << w->objectName().toStdString();
        answer(dlg);
    });
    EXPECT_FALSE(app.doScanImportParam(Zy::String()));
    EXPECT_TRUE(answered);
}
} // namespace

TEST_F(PlugAppOperations, TheImportDialogHandsTheChoiceInOrderToTheControllerWhichSendsIt)
{
    ScriptedUser user;
    const std::string file = (std::filesystem::path(folder()) / "site.txt").string();
    std::ofstream(file) << "ScannerParam 1\n27=11\n";
    app().getControlObserver()->setImportSettleTime(std::chrono::milliseconds(0));
    Zy::SmartPtr<ActionInfos> infos(new ActionInfos);
    Zy::SmartPtr<Zy::ScannerParam> param(app().getScannerParam());
    // The parameter set is changed and the observer attached under the lock of the connected
    // interface. The set is read, altered in one entry and written back whole, so its other values
    // stay. The lambda returns a value just to suit the helper.
    connected->locked([&] {
        // A scan folder that exists: sending the imported set asks for none.
        Zy::ScannerParamText values = param->values();
        values.set(0, 22, folder());
        param->setValues(values);
        param->actionAttr()->addObserver(infos.get(), 10);
        return 0;
    });

    // Without operator rights and without an earlier import: the defaults,
    // the advanced boxes hidden.
    runImportDialog(app(), [&](DlgImportParam *dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Import Parameter"));
        EXPECT_TRUE(dlg->item<QWidget>(DlgImportParam::IdMainBlock)->isHidden());
        EXPECT_TRUE(dlg->item<QWidget>(DlgImportParam::IdStatusBlocks)->isHidden());
        EXPECT_TRUE(dlg->item<QCheckBox>(DlgImportParam::IdSensor)->isChecked());
        // "..." with the prompt cancelled keeps the name typed.
        dlg->item<QLineEdit>(DlgImportParam::IdFileName)->setText(QStringLiteral("typed.txt"));
        // The scripted file is still empty, so this prompt is cancelled; the second click below
        // gets the real name. Together they make the two prompts counted afterwards.
        dlg->item<QAbstractButton>(DlgImportParam::IdBrowse)->click();
        EXPECT_EQ(dlg->item<QLineEdit>(DlgImportParam::IdFileName)->text(), QStringLiteral("typed.txt"));
        // Chosen: the file name.
        user.file = file;
        dlg->item<QAbstractButton>(DlgImportParam::IdBrowse)->click();
        EXPECT_EQ(dlg->item<QLineEdit>(DlgImportParam::IdFileName)->text().toStdString(), file);
        dlg->item<QCheckBox>(DlgImportParam::IdMirror)->setChecked(false);
        dlg->item<QAbstractButton>(1)->click();
    });
    ASSERT_EQ(user.prompts.size(), 2u);
    EXPECT_EQ(user.prompts[0].title, text(16465));
    EXPECT_EQ(user.prompts[0].mode, Zy::PromptFilename::Open);
    // The order is part of the check: the file name comes first, and Status Blocks is at index 5,
    // which the second import relies on. Mirror is 0 because it was unticked above.
    const std::vector<std::pair<std::string, std::string>> expected {
        {"filename", file},      {"useSensorField", "1"},  {"usePcField", "1"},  {"useBasisField", "1"},
        {"useMirrorField", "0"}, {"useStatusBlocks", "0"}, {"useMainField", "1"}, // hidden, still sent
    };
    EXPECT_EQ(infos->entries, expected);
    // The controller runs the import on the user-interface queue: the file's
    // set reaches the scanner.
    std::vector<std::string> texts;
    // Each poll collects what arrived since the last one, because reading consumes it; a command
    // seen in an earlier round would otherwise be lost. The function in the last argument works
    // off the delayed operations while waiting, without which the import would not run. The search
    // accepts a text that begins with the command name.
    EXPECT_TRUE(waitFor([&] {
        for (const std::string &t : sent())
            texts.push_back(t);
        return std::any_of(texts.begin(), texts.end(), [](const std::string &t) { return t.rfind("Parameter (", 0) == 0; });
    }, 10000, [] { Zy::getDelayedOperations().processQueue(); })) << ::testing::PrintToString(texts);
    // The import made a new current set: the next raise goes there.
    param->actionAttr()->rmObserver(infos.get());
    param = app().getScannerParam();
    // The observer has moved from the old set to the new one, as a raise on the new set would not
    // reach it on the old.
    param->actionAttr()->addObserver(infos.get(), 10);

    // Opened again with operator rights: the last import's choice, Status
    // Blocks off again.
    app().setOperatorMode(true);
    infos->entries.clear();
    runImportDialog(app(), [&](DlgImportParam *dlg) {
        EXPECT_FALSE(dlg->item<QWidget>(DlgImportParam::IdMainBlock)->isHidden());
        EXPECT_EQ(dlg->item<QLineEdit>(DlgImportParam::IdFileName)->text().toStdString(), file);
        EXPECT_FALSE(dlg->item<QCheckBox>(DlgImportParam::IdMirror)->isChecked());
        dlg->item<QCheckBox>(DlgImportParam::IdStatusBlocks)->setChecked(true);
        dlg->item<QAbstractButton>(1)->click();
    });
    ASSERT_EQ(infos->entries.size(), 7u);
    EXPECT_EQ(infos->entries[5], (std::pair<std::string, std::string> {"useStatusBlocks", "1"}));
    // The second import is worked off before the dialog opens again, so its queued work does not
    // run into the third dialog.
    waitFor([&] { return Zy::getDelayedOperations().pendingCount() == 0; }, 10000,
            [] { Zy::getDelayedOperations().processQueue(); });
    runImportDialog(app(), [&](DlgImportParam *dlg) {
        // The import before this one had the box ticked, so an unticked box shows that this
        // choice, unlike Mirror, is not carried over.
        EXPECT_FALSE(dlg->item<QCheckBox>(DlgImportParam::IdStatusBlocks)->isChecked()) << "always off at first";
        dlg->item<QAbstractButton>(2)->click();
    });
    // The second import may have made yet another current set, but param still holds the one the
    // observer was added to, so it is removed from the right place.
    param->actionAttr()->rmObserver(infos.get());
    app().setOperatorMode(false);
}
