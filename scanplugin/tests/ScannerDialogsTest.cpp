// The scanner dialogs against the scanner peer over loopback, opened by their
// real openers and driven through their controls: the port-control terminal
// (typed exchanges, both result formats, polling stopped by the first dialog
// and resumed by the last), the GPS list, the angles on two scanners and the
// busy refusal, the About texts in a real modal run, the camera dialog's
// check tables and actions, and the wireless profiles' Get, Set and question.
#include "ConnectedInterface.h"
#include "DialogTestSupport.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <Common/NetworkProfiles.h>
#include <Common/PTPDeviceStatus.h>
#include <Common/ScanAppChannelHost.h>
#include <dialogs/DlgDigitalCameraStatus.h>
#include <dialogs/DlgNetwork.h>
#include <dialogs/DlgPortCtrl.h>
#include <dialogs/DlgSmallScanner.h>
#include <dialogs/ScannerDialogs.h>

#include <zylib/channel/ChannelServer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Exception.h>
#include <zylib/ui/MessageBox.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>

#include <atomic>
#include <optional>

using namespace scantest;

namespace {

// Puts the keyboard focus on `w` as a click would.
void focus(QWidget *w)
{
    // A widget has the keyboard focus only while its window is the active one, so the window is
    // activated before setFocus. Where the platform does not do that, hasFocus stays false and the
    // branch below takes over.
    QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::OtherFocusReason);
    if (!w->hasFocus()) { // a platform without window activation
        // The event is handed straight to the widget, so its own focus-in handling runs although
        // the application still counts no focused widget. A dialog that notes the last focused
        // control in that handler sees the same as after a click.
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &in);
    }
}

// Only the key press is delivered, with no release and no text. sendEvent goes to the widget
// itself wherever the focus is, which is why callers use focus() first when the dialog's choice
// depends on it. The handler has run when this returns, so local changes can be checked at once,
// while a scanner's answer must be waited for.
void pressEnter(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Returning a whole list lets one comparison cover the text, the number and the order of the
// terminal's lines.
QStringList expectedLines(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *l : lines)
        out << QString::fromUtf8(l);
    return out;
}

} // namespace

TEST(DlgPortCtrl, ATypedExchangeShowsTheRepliesAndTwoDialogsStopPollingOnce)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    // Four bytes, two printable and two not, so that both result formats can be told apart: as
    // text they show as AB[0x0D][0x0A], in hexadecimal as 41 42 0D 0A.
    scanner.setPortResponse("AB\r\n");
    ConnectedInterface c(scanner);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    // The result is dropped on purpose: this takes away what the connection's start sent, so the
    // exact lists compared further down hold just what the dialogs caused.
    sentUpToProbe(scanner, true);

    ScannerDialogs dialogs;
    ASSERT_TRUE(dialogs.openPortControl(nullptr));
    ASSERT_TRUE(dialogs.openPortControl(nullptr));
    const auto open = openDialogs<Zy::DlgPortCtrl>();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(Zy::DlgPortCtrl::openCount(), 2);
    // Both dialogs are already open when the list is taken. A single entry therefore shows that
    // the second one did not stop the polling again.
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"StopStatusParamsPolling ()"});
    Zy::DlgPortCtrl *dlg = open[0];
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Port Control"));
    EXPECT_EQ(dlg->terminalLines(), expectedLines({">"}));

    // Enter in the command box only writes the command line
    focus(dlg->commandBox()->lineEdit());
    pressEnter(dlg->commandBox()->lineEdit());
    // The test never sets the text of the command box, so findHome is what the box offers from the
    // start. It is written behind the prompt that was there, and the line count stays at one.
    EXPECT_EQ(dlg->terminalLines(), expectedLines({">findHome"}));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
    // a second Enter, in the terminal, sends it; the reply follows
    focus(dlg->terminal());
    pressEnter(dlg->terminal());
    // One exchange adds two lines, the reply and a fresh prompt, so the count goes from 1 to 3
    // here and from 3 to 5 after the next command. Waiting for the count means the new prompt is
    // in place before the lines are compared.
    ASSERT_TRUE(waitFor([&] { return dlg->terminalLines().size() == 3; })) << dlg->terminalLines().join('|').toStdString();
    EXPECT_EQ(dlg->terminalLines(), expectedLines({">findHome", "<AB[0x0D][0x0A]", ">"}));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"ComCtrl (1;\"findHome\";)"});

    // port 2, hexadecimal answers, a typed command
    dlg->findChild<QComboBox *>(QStringLiteral("36888"))->setCurrentIndex(1);
    // The format applies to replies that come in from now on. The expected list below still has
    // the first reply as AB[0x0D][0x0A] and only the second in hexadecimal.
    dlg->findChild<QComboBox *>(QStringLiteral("37008"))->setCurrentIndex(1);
    // The text has to land behind the last prompt, since the line holding the cursor is the one
    // Enter sends. Typed there, v1 turns the line ">" into ">v1".
    dlg->terminal()->moveCursor(QTextCursor::End);
    dlg->terminal()->insertPlainText(QStringLiteral("v1"));
    pressEnter(dlg->terminal());
    ASSERT_TRUE(waitFor([&] { return dlg->terminalLines().size() == 5; })) << dlg->terminalLines().join('|').toStdString();
    EXPECT_EQ(dlg->terminalLines(),
              expectedLines({">findHome", "<AB[0x0D][0x0A]", ">v1", "<41 42 0D 0A", ">"}));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"ComCtrl (2;\"v1\";)"});

    screenshot(dlg, "scanplugin-port-control.png");
    // sending from an earlier line: the line after it becomes the command
    // line the reply replaces
    {
        QTextCursor cur = dlg->terminal()->textCursor();
        // Three characters into the first block is in the middle of ">findHome". The command that
        // goes out is still the whole findHome, so the line counts and not the cursor's place in
        // it.
        cur.setPosition(dlg->terminal()->document()->findBlockByNumber(0).position() + 3);
        dlg->terminal()->setTextCursor(cur);
    }
    pressEnter(dlg->terminal());
    ASSERT_TRUE(waitFor([&] { return dlg->terminalLines().value(1) == QStringLiteral("<41 42 0D 0A"); }));
    EXPECT_EQ(dlg->terminalLines().value(2), QStringLiteral(">"));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"ComCtrl (2;\"findHome\";)"});

    // a command that would end its quotes is refused with a message
    {
        Boxes boxes(Zy::IDOK);
        dlg->terminal()->moveCursor(QTextCursor::End);
        // The command travels between quotes, as in ComCtrl (2;"v1";). With a"b in that place the
        // quoted part would end after the a.
        dlg->terminal()->insertPlainText(QStringLiteral("a\"b"));
        pressEnter(dlg->terminal());
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
    }

    // resizing below the minimum snaps back
    dlg->resize(100, 50);
    EXPECT_GE(dlg->width(), Zy::DlgPortCtrl::MinWidth);
    EXPECT_GE(dlg->height(), Zy::DlgPortCtrl::MinHeight);

    // the last dialog to close resumes the polling
    open[1]->closeDialog();
    ASSERT_TRUE(waitFor([] { return Zy::DlgPortCtrl::openCount() == 1; }));
    // The first close must send nothing, because the remaining dialog still needs the polling
    // stopped. Waiting for the count to reach 1 beforehand makes sure the close has taken effect
    // when the probe is sent.
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
    dlg->closeDialog();
    ASSERT_TRUE(waitFor([] { return Zy::DlgPortCtrl::openCount() == 0; }));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"ResumeStatusParamsPolling ()"});
}

TEST(DlgGPS, UpdateAsksTheSensorAndTheReadingFillsTheList)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    sentUpToProbe(scanner, true);
    ScannerDialogs dialogs;
    ASSERT_TRUE(dialogs.openGPS(nullptr));
    const auto open = openDialogs<Zy::DlgGPS>();
    ASSERT_EQ(open.size(), 1u);
    Zy::DlgGPS *dlg = open[0];
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("GPS Sensor"));
    EXPECT_EQ(dlg->lines(), expectedLines({"Press 'Update' to perform sensor reading."}));

    ASSERT_TRUE(dlg->requestReading());
    // The list already holds the hint line, so waiting for it to be non-empty would succeed at
    // once; the start of the sentence is awaited instead. The comparison of all lines that follows
    // then shows that the reading replaced the hint and was not added below it.
    ASSERT_TRUE(waitFor([&] { return dlg->lines().value(0).startsWith(QStringLiteral("$GPGGA")); }))
        << dlg->lines().join('|').toStdString();
    EXPECT_EQ(dlg->lines(),
              expectedLines({"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"}));
    // the bare word goes out
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"GPSMeasure"});
    screenshot(dlg, "scanplugin-gps.png");
    dlg->closeDialog();
}

TEST(DlgSetAngles, TheAnglesGoToEveryScannerAndABusyScannerRefuses)
{
    TwoScannersOnServer two;
    ASSERT_TRUE(two.ready);
    ScanAppInterf &app = two.app;
    fake_scanner::FakeScanner &first = two.first, &second = two.second;

    ScannerDialogs dialogs;
    ASSERT_TRUE(dialogs.openSetAngles(nullptr));
    const auto open = openDialogs<Zy::DlgSetAngles>();
    ASSERT_EQ(open.size(), 1u);
    Zy::DlgSetAngles *dlg = open[0];
    auto *horizontal = dlg->findChild<QLineEdit *>(QStringLiteral("37011"));
    auto *vertical = dlg->findChild<QLineEdit *>(QStringLiteral("37012"));
    ASSERT_TRUE(horizontal && vertical);
    EXPECT_EQ(horizontal->text(), QStringLiteral("0"));

    // Each row gives the two texts typed and the command they must become. Numbers go out as
    // typed, 12.5 and -3, while an empty field and one with just a blank both count as 0.
    const struct Case {
        const char *h, *v, *sent;
    } cases[] = {{"12.5", "-3", "SetAngles (12.5;-3;1;true;true;)"}, {"", " ", "SetAngles (0;0;1;true;true;)"}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.sent);
        horizontal->setText(QString::fromUtf8(t.h));
        vertical->setText(QString::fromUtf8(t.v));
        dlg->OnSet(); // Apply
        for (auto *s : {&first, &second}) {
            ASSERT_TRUE(s->waitForCommand("SetAngles"));
            ASSERT_EQ(s->received().size(), 1u);
            EXPECT_EQ(s->received()[0].text, t.sent);
            // Without this the next round's waitForCommand would be satisfied by the command of
            // the round before, and the count of one would no longer hold.
            s->clearReceived();
        }
    }

    // no number, and a busy scanner: nothing goes out
    {
        Boxes boxes(Zy::IDOK);
        horizontal->setText(QStringLiteral("north"));
        dlg->OnSet();
        EXPECT_EQ(boxes.texts.size(), 1);
    }
    horizontal->setText(QStringLiteral("1"));
    // The interface is put into its testing state by the event alone; neither scanner runs a test.
    // That is enough for the refusal, which shows that the dialog's request is judged by the
    // interface's own state.
    app.updateOperationState(ScanAppInterf::EvTestStarted);
    {
        Reported reported;
        dlg->OnSet();
        // There is no wait here: the refusal has to be reported before OnSet returns. The field
        // holds a valid number by now, so the refusal cannot be the one for unreadable input.
        ASSERT_EQ(reported.codes.size(), 1u);
        EXPECT_EQ(reported.codes[0].first, 115);
        EXPECT_EQ(reported.codes[0].second,
                  QStringLiteral("Scanner rejected command because previous operation\nisn't yet finished."));
    }
    // idle again: the next Apply is the first thing each scanner gets
    app.updateOperationState(ScanAppInterf::EvTestEnded);
    horizontal->setText(QStringLiteral("2"));
    vertical->setText(QStringLiteral("3"));
    dlg->OnSet();
    for (auto *s : {&first, &second}) {
        ASSERT_TRUE(s->waitForCommand("SetAngles"));
        // This count also covers the two refused attempts above. The received lists were not
        // cleared since, so had "north" or the busy attempt sent anything, there would be a second
        // entry and the first would not be (2;3;...).
        ASSERT_EQ(s->received().size(), 1u);
        EXPECT_EQ(s->received()[0].text, "SetAngles (2;3;1;true;true;)");
    }
    dlg->closeDialog();
}

TEST(DlgAboutBox, ShowsTheVersionsInARealModalRun)
{
    const struct Case {
        const char *interfaceInfo; // empty: no scanner
        const char *remote, *remoteChannel;
    } cases[] = {
        {"(1.6.2;3.1.0;)", "Remote: Kelvor Version 3.1.0.0", "[ Channel Version 1.6.2.0 ]"},
        {"(1.6.2;)", "Remote Version: Not available", "[ Channel Version 1.6.2.0 ]"},
        {"", "Remote Version: Unconnected", ""},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.remote);
        fake_scanner::FakeScanner scanner;
        ASSERT_TRUE(scanner.listen(0));
        const bool connect = *t.interfaceInfo != 0;
        // This has to be set before the interface connects, because the versions come with the
        // greeting at the start of the connection.
        scanner.setInterfaceInfo(t.interfaceInfo);
        if (!connect)
            scanner.stop();
        ConnectedInterface c(scanner);
        if (connect) {
            ASSERT_TRUE(c.waitUntilIdle(scanner));
            sentUpToProbe(scanner); // the greeting was handled
        }
        QStringList texts;
        // runAbout does not return until the dialog is closed, so the reading and closing must be
        // queued before it. The timer fires inside the modal event loop, and the locals it
        // captures by reference are still alive then.
        QTimer::singleShot(0, [&] {
            auto *about = dynamic_cast<Zy::DlgAboutBox *>(QApplication::activeModalWidget());
            if (!about)
                return;
            // The labels are read in a fixed order: own version, own channel, remote version,
            // remote channel. The checks below index the texts by that order, and a missing label
            // shows up as a count other than four.
            for (int id : {36878, 36879, 36880, 36881})
                if (auto *label = about->findChild<QLabel *>(QString::number(id)))
                    texts << label->text();
            // Only the first row's text begins with "Remote: ", as the others begin with "Remote
            // Version", so the picture is taken once, of the row with both versions.
            if (texts.value(2).startsWith(QStringLiteral("Remote: ")))
                screenshot(about, "scanplugin-about.png");
            about->closeDialog(true);
        });
        ScannerDialogs dialogs;
        ASSERT_TRUE(dialogs.runAbout(nullptr));
        ASSERT_EQ(texts.size(), 4);
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Dorv ScanPlugin Version "))) << texts[0].toStdString();
        EXPECT_EQ(texts[1], QStringLiteral("[ Channel Version 1.6.2.0 ]"));
        EXPECT_EQ(texts[2], QString::fromUtf8(t.remote));
        EXPECT_EQ(texts[3], QString::fromUtf8(t.remoteChannel));
    }
}

TEST(DlgDigitalCameraStatus, CheckTablesOfBothModels)
{
    using Dlg = Zy::DlgDigitalCameraStatus;
    // Builds a camera in layers: the default status, the two values a D200 needs to match its own
    // table, the row's changes, then the removals. The changes come after the model's values so
    // that a row can spoil one of them, as the D200 row does by putting 3008x2000 over 3872x2592.
    auto camera = [](const char *model, std::map<int, std::string> changes, std::vector<int> missing = {}) {
        Zy::PTPDeviceStatusText c = fake_scanner::defaultCameraStatus();
        c.model = model;
        if (std::string(model) == "D200") {
            c.values[0x5003] = "3872x2592";
            c.values[0x5004] = "3";
        }
        for (const auto &[code, value] : changes)
            c.values[code] = value;
        // A removed value is a different case from a wrong one. The row without 0x5005 gets code
        // 155 with "Check all settings", while its wrong 0x500E gets code 152 with a text of its
        // own.
        for (int code : missing)
            c.values.erase(code);
        return c;
    };
    using Found = std::vector<std::pair<int, QString>>;
    auto check = [](const Zy::PTPDeviceStatusText &c) {
        Found out;
        for (const auto &[code, text] : Dlg::checkCamera(c))
            out.emplace_back(code, text.toQString());
        return out;
    };
    const struct Case {
        const char *what;
        Zy::PTPDeviceStatusText camera;
        Found found;
    } cases[] = {
        {"D70 as recommended", camera("D70", {}), {}},
        {"D200 as recommended", camera("D200", {}), {}},
        {"D70 low battery", camera("D70", {{0x5001, "15"}}), {{155, "Battery is low"}}},
        {"D200 with the D70's image size and auto focus", camera("D200", {{0x5003, "3008x2000"}, {0x500A, "2"}}),
         {{152, "Image size should be larger"}, {152, "Use Manual Focus"}}},
        {"D70 without white balance and exposure",
         camera("D70", {{0x500E, "2"}}, {0x5005}),
         {{155, "Check all settings"}, {152, "Exposure mode should be \"manual\""}}},
        {"unknown model", camera("D1", {}), {{152, "Model is not supported"}}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(check(t.camera), t.found);
    }
    // the tables are the same one object from any thread
    const auto *table = &Dlg::recommendations();
    // Comparing addresses tells one shared table from equal copies per thread. The join right
    // after keeps the captured local valid for as long as the thread uses it.
    std::thread other([&] { EXPECT_EQ(&Dlg::recommendations(), table); });
    other.join();
    EXPECT_EQ(Dlg::messageId(0x500C), 16492u);
    EXPECT_EQ(Dlg::messageId(0x1234), 16487u);
}

TEST(DlgDigitalCameraStatus, ShowsTheCameraAndItsWhiteBalanceAndActsOnIt)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    auto d200 = fake_scanner::defaultCameraStatus();
    d200.model = "D200";
    d200.supported.push_back(0xD01E);
    // Property values are kept as decimal text, so 0x8012 is stored as "32786". With this white
    // balance the dialog also shows the temperature list, whose selection comes from 0xD01E: "12"
    // picks item 12, which reads 3600.
    d200.values[0x5005] = std::to_string(0x8012);
    d200.values[0xD01E] = "12";
    scanner.setCameraStatus(d200);
    ConnectedInterface c(scanner, true);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    sentUpToProbe(scanner, true);

    ScannerDialogs dialogs;
    ASSERT_TRUE(dialogs.openDigitalCameraStatus(nullptr));
    const auto open = openDialogs<Zy::DlgDigitalCameraStatus>();
    ASSERT_EQ(open.size(), 1u);
    Zy::DlgDigitalCameraStatus *dlg = open[0];
    // opening asks for the status; the reply fills the dialog
    ASSERT_TRUE(waitFor([&] { return dlg->model() == Zy::String(u"D200"); }));
    EXPECT_EQ(dlg->manufacturer(), Zy::String(u"Nikon Corporation"));
    ASSERT_EQ(dlg->propertyList()->count(), int(d200.supported.size()));
    EXPECT_EQ(dlg->propertyList()->itemText(0), QStringLiteral("0x5001"));
    // 0xD01E was appended to the supported codes above, so finding it last shows that the list
    // keeps the camera's order.
    EXPECT_EQ(dlg->propertyList()->itemText(int(d200.supported.size()) - 1), QStringLiteral("0xD01E"));
    EXPECT_EQ(dlg->propertyValue(), Zy::String(u"20"));
    // isHidden tells whether the widget itself was hidden, whatever the state of its window. The
    // check therefore does not depend on the dialog being visible on the platform running the
    // test.
    EXPECT_FALSE(dlg->whiteBalanceList()->isHidden());
    EXPECT_EQ(dlg->whiteBalanceList()->currentText(), QStringLiteral("Temperature"));
    EXPECT_FALSE(dlg->temperatureList()->isHidden());
    EXPECT_EQ(dlg->temperatureList()->currentText(), QStringLiteral("3600")); // item 12
    screenshot(dlg, "scanplugin-digital-camera.png");

    // another manufacturer, and a white balance the list does not name
    const struct Case {
        const char *manufacturer;
        int whiteBalance;
    } hidden[] = {{"Canon Inc.", 2}, {"Nikon Corporation", 1}, {"Nikon Corporation", 3}};
    for (const Case &t : hidden) {
        SCOPED_TRACE(std::string(t.manufacturer) + " " + std::to_string(t.whiteBalance));
        auto other = d200;
        other.manufacturer = t.manufacturer;
        other.values[0x5005] = std::to_string(t.whiteBalance);
        scanner.setCameraStatus(other);
        ASSERT_TRUE(c.app.requestDigitalCameraStatus());
        // Both values are awaited because the last two rows have the same manufacturer. Waiting
        // for that alone would pass at once on the last row, with the status of the row before
        // still in the dialog.
        ASSERT_TRUE(waitFor([&] { return dlg->manufacturer() == Zy::String(t.manufacturer) &&
                                         dlg->status()->getPropertyValue(0x5005) == std::to_string(t.whiteBalance); }));
        // Lets events that are already queued run, so that the lists' visibility is read after the
        // dialog has dealt with the new status.
        QApplication::processEvents();
        EXPECT_TRUE(dlg->whiteBalanceList()->isHidden());
        EXPECT_TRUE(dlg->temperatureList()->isHidden());
    }
    sentUpToProbe(scanner, true);

    // Send writes the comment only when the user agrees
    {
        Boxes no(Zy::IDNO);
        EXPECT_FALSE(dlg->sendComment());
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
    }
    {
        Boxes yes(Zy::IDYES);
        EXPECT_TRUE(dlg->sendComment());
        ASSERT_TRUE(waitFor([&] {
            // One copy of the values serves both the look-up and the read. The count comes first
            // because at() throws while the comment has not arrived.
            const auto values = scanner.cameraStatus().values;
            return values.count(0xD090) && values.at(0xD090) == "Dies ist ein Kommentar";
        }));
    }
    // Take Picture: the picture lands in the workspace
    dlg->takePicture();
    ASSERT_TRUE(waitFor([&] {
        return c.locked([&] { return c.app.getModelRoot()->findChild(Zy::String(u"Pictures")) != nullptr; });
    }));
    // Check: a camera of another maker is no supported model
    {
        // Copied from the D200, so the model name is still a supported one. The refusal below can
        // then only come from the manufacturer.
        auto canon = d200;
        canon.manufacturer = "Canon Inc.";
        scanner.setCameraStatus(canon);
        ASSERT_TRUE(c.app.requestDigitalCameraStatus());
        ASSERT_TRUE(waitFor([&] { return dlg->manufacturer() == Zy::String(u"Canon Inc."); }));
        Reported reported;
        dlg->check();
        ASSERT_EQ(reported.codes.size(), 1u);
        EXPECT_EQ(reported.codes[0].first, 152);
        EXPECT_EQ(reported.codes[0].second, QStringLiteral("Model is not supported"));
    }
    dlg->closeDialog();
}

TEST(DlgNetwork, GetOnOpeningSetSendsAndAnUnaskedReplyAsksFirst)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    Zy::NetworkProfilesText profiles;
    profiles.hostName = "scanner-%d-7";
    profiles.profiles = {{"WLANPrimaryProfile", "static", "10.0.0.2", "255.0.0.0", "10.0.0.1"},
                         {"WLANSecondaryProfile", "dhcp", "", "", ""}};
    profiles.active = {1};
    scanner.setNetworkProfiles(profiles);
    ConnectedInterface c(scanner);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    ASSERT_TRUE(waitFor([&] { return c.app.getNetworkProfiles() == profiles; }));
    // Takes away the requests of the connection's start, among them those for the profiles, so
    // that the single request found after opening is the dialog's own.
    sentUpToProbe(scanner, true);

    ScannerDialogs dialogs;
    ASSERT_TRUE(dialogs.openNetwork(nullptr));
    const auto open = openDialogs<Zy::DlgNetwork>();
    ASSERT_EQ(open.size(), 1u);
    Zy::DlgNetwork *dlg = open[0];
    // the caption names the host; its "%d" is no format
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Wireless Configuration of scanner-%d-7"));
    EXPECT_EQ(Zy::DlgNetwork::captionFor(QStringLiteral("Wireless Configuration of %s"), QString()),
              QStringLiteral("Wireless Configuration of "));
    // opening fetches the profiles: the wait cursor stays until they are stored
    EXPECT_TRUE(dlg->hasWaitCursor());
    ASSERT_TRUE(waitFor([&] { return !dlg->hasWaitCursor(); }));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"RequestNetworkProfiles ()"});
    QTabWidget *tabs = dlg->sheet().tabWidget();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Primary Profile"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Secondary Profile"));
    auto *address = dlg->sheet().primary.item<QLineEdit>(Zy::DlgPageWLANProfile::IdAddress);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text(), QStringLiteral("10.0.0.2"));
    screenshot(dlg, "scanplugin-network.png");

    // Set sends the edited profiles
    address->setText(QStringLiteral("10.0.0.9"));
    dlg->OnSet();
    // What is awaited is the interface's own record, which changes when the scanner's echo is
    // stored and not when the dialog sends.
    ASSERT_TRUE(waitFor([&] { return c.app.getNetworkProfiles()->profiles[0].address == "10.0.0.9"; }));
    auto expected = profiles;
    expected.profiles[0].address = "10.0.0.9";
    EXPECT_EQ(*c.app.getNetworkProfiles(), expected); // the scanner's echo of what was sent
    sentUpToProbe(scanner, true);
    // The echo of the dialog's own Set must not count as a change from elsewhere, or each Set
    // would make the next one ask. The probe before this line gives the echo time to be handled.
    EXPECT_FALSE(dlg->profilesReplaced());

    // a bad address is refused before anything goes out
    {
        Boxes boxes(Zy::IDOK);
        address->setText(QStringLiteral("10.0.0"));
        dlg->OnSet();
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
        address->setText(QStringLiteral("10.0.0.9"));
    }

    // the scanner's profiles change without a Get of this dialog
    auto changed = expected;
    changed.profiles[0].gateway = "10.0.0.254";
    // The number in the command is the length in bytes of the profile text that follows it, so
    // both are taken from the same changed profiles.
    ASSERT_TRUE(scanner.sendCommand("NetworkProfiles (" + std::to_string(changed.write().size()) + ";)",
                                    std::string_view(changed.write())));
    ASSERT_TRUE(waitFor([&] { return dlg->profilesReplaced(); }));
    auto *gateway = dlg->sheet().primary.item<QLineEdit>(Zy::DlgPageWLANProfile::IdGateway);
    address->setText(QStringLiteral("10.0.0.77"));
    {
        Boxes no(Zy::IDNO); // keep the edits, send nothing, ask again next time
        dlg->OnSet();
        // The second call shows that answering No leaves the dialog's mark in place: it asks
        // again, which makes two boxes, and still sends nothing.
        dlg->OnSet();
        EXPECT_EQ(no.texts.size(), 2);
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
        EXPECT_EQ(address->text(), QStringLiteral("10.0.0.77"));
    }
    {
        Boxes yes(Zy::IDYES); // show the scanner's profiles, send nothing
        dlg->OnSet();
        EXPECT_EQ(yes.texts.size(), 1);
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
        EXPECT_EQ(address->text(), QStringLiteral("10.0.0.9"));
        EXPECT_EQ(gateway->text(), QStringLiteral("10.0.0.254"));
        EXPECT_FALSE(dlg->profilesReplaced());
    }
    dlg->closeDialog();
}

// The scanner's profiles for the host already held are merged and the open
// dialog hears of them; another host's replace them without a notice. What
// reaches the scanner follows: the dialog never sends the profiles it shows
// to another scanner before the user has seen that scanner's own.
TEST(DlgNetwork, AnotherScannersProfilesAreShownBeforeAnythingIsSentToIt)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    Zy::NetworkProfilesText first;
    first.hostName = "scanner-a";
    first.profiles = {{"WLANPrimaryProfile", "static", "10.0.0.2", "255.0.0.0", "10.0.0.1"},
                      {"WLANSecondaryProfile", "dhcp", "", "", ""}};
    first.active = {0};
    scanner.setNetworkProfiles(first);
    ConnectedInterface c(scanner);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    ASSERT_TRUE(waitFor([&] { return c.app.getNetworkProfiles() == first; }));

    struct Notices : Zy::Observer {
        // Atomic because the notice can arrive on the channel's thread while the test reads the
        // count on its own.
        std::atomic<int> count {0};
        int changedNotify(Zy::Observer *, Zy::Observer *) override
        {
            ++count;
            return Done;
        }
    } notices;
    Zy::StringAttr *notice = c.app.getNetworkProfilesRecord()->noticeAttr();
    notice->addObserver(&notices, 60);
    // Takes the observer off the attribute when the test ends, also when a failed ASSERT leaves it
    // early. It is declared after both the observer and the connection, so it is destroyed before
    // either of them.
    struct Remove {
        Zy::StringAttr *attr;
        Zy::Observer *obs;
        ~Remove() { attr->rmObserver(obs); }
    } remove {notice, &notices};

    ScannerDialogs dialogs;
    ASSERT_TRUE(dialogs.openNetwork(nullptr));
    const auto open = openDialogs<Zy::DlgNetwork>();
    ASSERT_EQ(open.size(), 1u);
    Zy::DlgNetwork *dlg = open[0];
    ASSERT_TRUE(waitFor([&] { return !dlg->hasWaitCursor(); }));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Wireless Configuration of scanner-a"));
    sentUpToProbe(scanner, true);
    auto *address = dlg->sheet().primary.item<QLineEdit>(Zy::DlgPageWLANProfile::IdAddress);
    ASSERT_TRUE(address);

    // An unasked reply from a host: held and told under the model lock, so
    // once the new profiles are seen under it the notice has gone or never will.
    const auto arrive = [&](const Zy::NetworkProfilesText &n) {
        // The notices are counted as a difference, so those raised by opening the dialog or by
        // earlier arrivals do not matter. The checks in this lambda are EXPECTs because an ASSERT
        // cannot be used in a function that returns a value.
        const int before = notices.count;
        const std::string text = n.write();
        EXPECT_TRUE(scanner.sendCommand("NetworkProfiles (" + std::to_string(text.size()) + ";)", std::string_view(text)));
        EXPECT_TRUE(waitFor([&] { return c.locked([&] { return c.app.getNetworkProfiles() == n; }); }));
        return notices.count - before;
    };

    // the same host: merged, the dialog is told and asks before it sends
    auto changed = first;
    changed.profiles[0].gateway = "10.0.0.254";
    EXPECT_EQ(arrive(changed), 1);
    ASSERT_TRUE(waitFor([&] { return dlg->profilesReplaced(); }));
    {
        Boxes yes(Zy::IDYES);
        dlg->OnSet();
        EXPECT_EQ(yes.texts.size(), 1);
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
    }

    // another host: replaced without a notice; Set asks all the same
    Zy::NetworkProfilesText second;
    second.hostName = "scanner-b";
    // This host has one profile where the first had two. The comparison at the end would therefore
    // also notice scanner-a's secondary profile being sent along.
    second.profiles = {{"WLANPrimaryProfile", "static", "192.168.7.20", "255.255.255.0", "192.168.7.1"}};
    second.active = {0};
    EXPECT_EQ(arrive(second), 0);
    address->setText(QStringLiteral("10.0.0.9"));
    {
        Boxes no(Zy::IDNO); // the edits stay, nothing goes to scanner-b
        dlg->OnSet();
        // No notice was given for scanner-b, so the question cannot depend on one: the dialog has
        // to find out when Set is pressed that the profiles held are not those it shows.
        EXPECT_EQ(no.texts.size(), 1);
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
        EXPECT_EQ(address->text(), QStringLiteral("10.0.0.9"));
    }
    {
        Boxes yes(Zy::IDYES); // scanner-b's profiles shown, nothing sent
        dlg->OnSet();
        EXPECT_EQ(yes.texts.size(), 1);
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
        EXPECT_EQ(address->text(), QStringLiteral("192.168.7.20"));
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Wireless Configuration of scanner-b"));
    }
    // now Set sends scanner-b's profiles with the user's edit
    address->setText(QStringLiteral("192.168.7.21"));
    {
        // After the Yes above the dialog shows the profiles of the host it sends to, so Set has
        // nothing left to ask and must not open a box.
        Boxes none;
        dlg->OnSet();
        EXPECT_TRUE(none.texts.isEmpty());
    }
    ASSERT_TRUE(scanner.waitForCommand("NetworkProfiles"));
    std::optional<Zy::NetworkProfilesText> got;
    // If there are several such commands the last one is kept, and if there is none the optional
    // stays empty and the ASSERT below stops the test.
    for (const auto &r : scanner.received())
        if (r.name == "NetworkProfiles")
            got = Zy::NetworkProfilesText::parse(std::string(r.payload.begin(), r.payload.end()));
    ASSERT_TRUE(got);
    auto expected = second;
    expected.profiles[0].address = "192.168.7.21";
    EXPECT_EQ(*got, expected);
    dlg->closeDialog();
}
