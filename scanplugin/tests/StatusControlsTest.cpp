// The status-bar lamps and connection button as the user sees them: pixels
// per state, the tool-tip table, hit rectangles, notices from the channel
// thread, and the double click through the real command.
#include "ScanTestSupport.h"
#include "TestPluginHost.h"

#include <Common/ScannerModuleStatus.h>
#include <dialogs/ModuleStatusCtrl.h>
#include <dialogs/StatButtonCtrl.h>
#include <plugin/ScanPlugin.h>
#include <plugin/ScanPluginRegistration.h>

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>

#include <QImage>
#include <QMouseEvent>

#include <thread>

using namespace scantest;
using Zy::ScanAppInterf;

namespace {

Zy::SmartPtr<Zy::ScannerModuleStatus> record()
{
    Zy::SmartPtr<Zy::ScannerModuleStatus> s(new Zy::ScannerModuleStatus());
    s->init(0, nullptr);
    return s;
}

// Lists left out are stored as empty and so clear what an earlier call set. The states are stored
// last, so whoever reacts to them finds the matching parameters and revisions in place.
void setStates(Zy::ScannerModuleStatus *s, Zy::IntList states, Zy::IntList parameters = {},
               Zy::TextList revisions = {})
{
    s->attr<Zy::TextListAttr>(Zy::ScannerModuleStatus::TokRevision)->storeValue(revisions);
    s->attr<Zy::IntListAttr>(Zy::ScannerModuleStatus::TokParameterStatus)->storeValue(parameters);
    s->attr<Zy::IntListAttr>(Zy::ScannerModuleStatus::TokStatus)->storeValue(states);
}

// The control's own painting, over a transparent image (no window background).
QColor pixel(QWidget &w, QPoint at)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; filled like this, alpha 0 reliably means that the
    // control painted nothing there.
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(at);
}

} // namespace

TEST(StatusControls, LampColoursAndToolTipsFollowTheModuleStates)
{
    auto status = record();
    ModuleStatusCtrl lamps;
    lamps.setStatusRecord(status.get());
    EXPECT_EQ(lamps.size(), QSize(45, 10));

    const QColor green(0, 255, 0), red(255, 0, 0), yellow(255, 255, 0), blue(0, 0, 255), orange(255, 125, 0),
        grey(120, 120, 120);
    // Module 0 in each state, its three parameter slots and revision.
    const struct Row {
        int state;
        // As the rows show, 1 gives r, 4 gives w, 2 gives re and 8 gives we, each after its slot
        // number: {1, 0, 4} reads "0:r 2:w". An error bit outweighs a ready state, so state 1 with
        // {0, 8, 0} is red. In state 9 the value 5, which is 1 and 4 together, names only the w.
        Zy::IntList bits;
        const char *revision;
        QColor colour;
        // Compared to the last space: "Parameter Error " keeps its trailing blank when no slot
        // follows, and has two blanks before a slot.
        const char *tip;
    } rows[] = {
        {1, {1, 0, 4}, "2.1", green, "Basis: Ready 0:r 2:w (Revision 2.1)"},
        {1, {0, 8, 0}, "2.1", red, "Basis: Parameter Error  1:we (Revision 2.1)"},
        {2, {0, 8, 0}, "", red, "Basis: Parameter Error  1:we"},
        {2, {0, 0, 0}, "", green, "Basis: Ready"},
        {3, {2, 0, 0}, "", yellow, "Basis: Switched Off"},
        {4, {1, 0, 0}, "", yellow, "Basis: Switched Off"},
        {5, {1, 0, 0}, "", blue, "Basis: Processing"},
        {6, {1, 0, 0}, "", blue, "Basis: Processing 0:r"},
        {8, {0, 2, 0}, "", blue, "Basis: Parameter Error  1:re"},
        {7, {0, 0, 0}, "", red, "Basis: Parameter Error "},
        {9, {5, 0, 0}, "", red, "Basis: Parameter Error  0:w"},
        {10, {1, 0, 0}, "", orange, "Basis: Data Version Mismatch"},
        {14, {0, 0, 1}, "", red, "Basis: Error 2:r"},
        {0, {1, 0, 0}, "3.0", grey, "Basis: Unknown (Revision 3.0)"},
        {15, {1, 0, 0}, "", grey, "Basis: Unknown"},
    };
    const QPoint centre0 = ModuleStatusCtrl::lampRect(0).center();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tip);
        // Everything past the first three slots stays 0, so no other module gets a parameter error
        // and module 1 remains green in each row.
        Zy::IntList parameters(25, 0);
        for (size_t j = 0; j < 3; ++j)
            parameters[j] = r.bits[j];
        // Only module 0 varies. Modules 1 and 2 keep the states 1 and 0, so a row that spilled
        // over to a neighbouring lamp would show as a wrong green or grey.
        setStates(status.get(), {r.state, 1, 0, 0, 0}, parameters, {Zy::String(r.revision)});
        EXPECT_EQ(lamps.getToolTipText(centre0).toStdString(), r.tip);
        EXPECT_EQ(pixel(lamps, centre0), r.colour);
        EXPECT_EQ(pixel(lamps, ModuleStatusCtrl::lampRect(1).center()), green) << "module 1 is ready";
        EXPECT_EQ(pixel(lamps, ModuleStatusCtrl::lampRect(2).center()), grey);
        // No outline, no background: between the lamps nothing is painted.
        EXPECT_EQ(pixel(lamps, QPoint(9, 5)).alpha(), 0);
    }

    // Where the mouse is: lamp rectangles (right and bottom edges outside),
    // the title between and around them.
    setStates(status.get(), {1, 2, 3, 4, 5});
    // The points pin down the edges: lamp 0 covers x 1 to 8 and y 2 to 9, so (8, 9) still hits
    // while (9, 5) and (5, 10) do not. Lamp 1 begins at x 10, which makes a step of nine pixels.
    const struct {
        QPoint at;
        const char *text;
    } hits[] = {
        {{1, 2}, "Basis: Ready"}, {{8, 9}, "Basis: Ready"}, {{9, 5}, "Scanner Module Status"},
        {{10, 2}, "Sensor: Ready"}, {{20, 5}, "Mirror: Switched Off"}, {{30, 5}, "PC: Switched Off"},
        {{40, 5}, "Inclinometer: Processing"}, {{5, 1}, "Scanner Module Status"}, {{5, 10}, "Scanner Module Status"},
        {{0, 5}, "Scanner Module Status"},
    };
    for (const auto &h : hits)
        EXPECT_EQ(lamps.getToolTipText(h.at).toStdString(), h.text) << h.at.x() << "," << h.at.y();

    // Without a record nothing is painted.
    lamps.setStatusRecord(nullptr);
    // Alpha is compared and not colour, because a lamp in an unknown state is grey and opaque,
    // which differs from no lamp at all.
    EXPECT_EQ(pixel(lamps, centre0).alpha(), 0);
}

TEST(StatusControls, ANoticeFromTheChannelThreadIsShownOnTheUserInterfaceThread)
{
    auto status = record();
    ModuleStatusCtrl lamps;
    lamps.setStatusRecord(status.get());
    // Joined before anything is read, so the record already holds 14 and the two threads never use
    // it at the same time.
    std::thread([&] { setStates(status.get(), {14, 0, 0, 0, 0}); }).join();
    // Queued: not shown before the user-interface thread gets to it.
    EXPECT_EQ(lamps.shownStatus(0), 0);
    ASSERT_TRUE(waitFor([&] { return lamps.shownStatus(0) == 14; }));
    EXPECT_EQ(lamps.getToolTipText(ModuleStatusCtrl::lampRect(0).center()), QStringLiteral("Basis: Error"));
    EXPECT_EQ(pixel(lamps, ModuleStatusCtrl::lampRect(0).center()), QColor(255, 0, 0));
}

TEST(StatusControls, TheButtonShowsItsStateAndADoubleClickSwitchesAutomaticConnection)
{
    PrivateSettings settings;
    // Needed before the command is looked up by name further down, and undone at the end of the
    // test.
    Zy::ScanPluginRegistration::registerAll();
    ScanAppInterf app {std::make_unique<RecordingChannels>(std::make_shared<RecordingChannels::Shared>())};
    app.init(false);
    auto status = record();
    setStates(status.get(), {1, 2, 0, 0, 0});

    StatButtonCtrl button;
    EXPECT_EQ(button.size(), QSize(28, 14));
    const struct {
        StatButtonCtrl::Shown state;
        const char *tip;
        QPoint at;
        QColor colour;
    } rows[] = {
        {StatButtonCtrl::ShownConnected, "Scanner connected: Dbl click to deactivate", {13, 11}, QColor(0, 160, 0)},
        {StatButtonCtrl::ShownDisconnected, "Scanner disconnected: Dbl click to deactivate", {22, 9}, QColor(220, 0, 0)},
        {StatButtonCtrl::ShownDeactivated, "Scanner deactivated: Dbl click to activate", {11, 11}, QColor(220, 0, 0)},
    };
    // The connected row has to come first: showConnected gets no record and restores no states,
    // while the other two calls set them to 0. Module 0 therefore still has the 1 from setStates
    // in the first row only.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.tip);
        if (r.state == StatButtonCtrl::ShownConnected)
            button.showConnected();
        else if (r.state == StatButtonCtrl::ShownDisconnected)
            button.showDisconnected(status.get());
        else
            button.showDeactivated(status.get());
        EXPECT_EQ(button.shown(), r.state);
        EXPECT_EQ(button.toolTip().toStdString(), r.tip);
        EXPECT_EQ(pixel(button, r.at), r.colour);
        EXPECT_EQ(status->getStatus(0), r.state == StatButtonCtrl::ShownConnected ? 1 : 0)
            << "disconnected and deactivated turn the lamps grey";
    }

    // Automatic connection is on: opening shows nothing deactivated.
    StatButtonCtrl opened;
    // The picture is taken from the command's present state, so nothing is shown while automatic
    // connection is on.
    opened.initFromCommand(status.get());
    EXPECT_EQ(opened.shown(), StatButtonCtrl::ShownNothing);
    auto *mode = app.getSettings()->attr<Zy::IntAttr>(Zy::AppSettings::TokOperationMode);
    const int first = mode->getValue();
    // Bit 0 is the automatic connection. The test needs it set at the start, or the first double
    // click would switch it on and the expectations below would be reversed.
    ASSERT_EQ(first & 1, 1);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and the mode can be read directly after the call. The lambda clicks on opened, also when it
    // is used again after reopened exists.
    const auto doubleClick = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(&opened, &press);
        QCoreApplication::sendEvent(&opened, &dbl);
    };
    doubleClick();
    // The exclusive or flips bit 0 and leaves the other bits alone: a mode of 1 becomes 0, and 3
    // becomes 2.
    EXPECT_EQ(mode->getValue(), first ^ 1);
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
    // Evaluated against a fresh StateContext, so the command has to derive its check mark from the
    // changed setting.
    EXPECT_EQ(Zy::UIDispatcher::the().getCommand(Zy::String(u"Scan:ConnectionStatus"))->evaluated(state.get()).switchability,
              Zy::CheckOff);
    // Opened now, the button shows the deactivated picture.
    StatButtonCtrl reopened;
    // A second button is used because initFromCommand settles the picture when a button is opened.
    reopened.initFromCommand(status.get());
    EXPECT_EQ(reopened.shown(), StatButtonCtrl::ShownDeactivated);
    doubleClick();
    // Two double clicks cancel out, so the whole value is back and not just its lowest bit.
    EXPECT_EQ(mode->getValue(), first);
    // Taken down in the reverse order of the setup: the application ends while its registrations
    // are still there. mode points into the application's settings and is not used after this.
    app.exit();
    Zy::ScanPluginRegistration::unregisterAll();
}
