// The raw-data viewer against the scanner peer over loopback: what opening,
// the mode commands and closing send, raw lines taken from the stream, two
// viewers on one document; the plots rendered to pictures and checked pixel
// by pixel; printing to PDF read back with pdftoppm.
#include "ConnectedInterface.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <dialogs/ScannerDialogs.h>
#include <plugin/PlugAppInterf.h>
#include <plugin/ScanPluginRegistration.h>
#include <viewer/PlugFrame.h>
#include <viewer/PlugView.h>
#include <viewer/PlugViewWindow.h>

#include <zybase/Log.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AttrContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/scan/ScannerParam.h>

#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

using namespace scantest;
using Zy::CPlugView;
using Zy::ScanAppInterf;

namespace {

using Five = CPlugView::Five;

// The copy takes as many values as the fake scanner's array holds, so that array must not be
// longer than the five places of the result. The result is compared with == later, which works
// because the same doubles are passed through unchanged.
Five frequencies()
{
    Five f;
    std::copy(std::begin(fake_scanner::FakeScanner::RawFrequencies), std::end(fake_scanner::FakeScanner::RawFrequencies),
              f.begin());
    return f;
}

Five factors()
{
    Five f;
    std::copy(std::begin(fake_scanner::FakeScanner::RawFactors), std::end(fake_scanner::FakeScanner::RawFactors),
              f.begin());
    return f;
}

// Ties the plug-in's commands to a scope. The lookups through command() need one of these alive,
// and a test declares it first so that it is destroyed after the state context and everything else
// that uses commands.
struct Registration {
    Registration() { Zy::ScanPluginRegistration::registerAll(); }
    ~Registration() { Zy::ScanPluginRegistration::unregisterAll(); }
};

// Callers dereference the result without a check, so the name must be a registered one and a
// Registration must be in scope.
Zy::Command *command(const char *name)
{
    return Zy::UIDispatcher::the().getCommand(Zy::String::fromUtf8(name));
}

// The log dialogs, until they land, answer through this seam.
struct RecordingDialogs : ScannerDialogs {
    // Holds the log number of each request in the order the requests came: 0 for measurement, 1
    // for scan line, 2 for sample.
    std::vector<int> logs;
    // Answers true without showing anything, so a test that runs a log command does not wait for a
    // user.
    bool openDataViewerLog(int which, QWidget *) override
    {
        logs.push_back(which);
        return true;
    }
};

// Each test gets its own fake scanner and a plug-in interface connected to it. Tests act on the
// interface or its views and then compare the commands that arrived at the scanner.
class DataViewer : public ::testing::Test {
protected:
    // The order matters: the scanner must listen before the interface connects, and the connection
    // must be idle before a test looks at operation states. The last call throws away the commands
    // sent while connecting, so a test's first comparison sees only its own.
    void SetUp() override
    {
        ASSERT_TRUE(scanner.listen(0));
        connected = std::make_unique<ConnectedInterfaceT<Zy::PlugAppInterf>>(scanner);
        ASSERT_TRUE(connected->waitUntilIdle(scanner));
        app().setOperatorMode(true);
        sent();
    }
    // Frames are found through the interface, so they have to be closed while it still exists.
    void TearDown() override
    {
        closeAll();
        connected.reset();
    }
    // Hands over the commands received since the previous call and forgets them. A bare call
    // therefore serves to discard what a preparation sent, and two calls in a row never report the
    // same command twice.
    std::vector<std::string> sent() { return sentUpToProbe(scanner, true); }
    Zy::PlugAppInterf &app() { return connected->app; }
    // Returns a separate list, so closing a frame, which changes the interface's own collection,
    // does not disturb a loop over the result. Frames of other kinds are skipped by the cast.
    std::vector<Zy::CPlugFrame *> viewerFrames()
    {
        std::vector<Zy::CPlugFrame *> out;
        for (Zy::PluginFrame *f : app().frames())
            if (auto *frame = dynamic_cast<Zy::CPlugFrame *>(f))
                out.push_back(frame);
        return out;
    }
    // Closing may delete the frame only later, from the event loop. The QPointer turns null when
    // the object is really destroyed, and waiting for that lets the caller check observers and
    // commands afterwards. The frame pointer passed in must not be used after this returns.
    void closeFrame(Zy::CPlugFrame *frame)
    {
        QPointer<Zy::CPlugFrame> gone(frame);
        frame->close();
        waitFor([&] { return gone.isNull(); });
    }
    void closeAll()
    {
        for (Zy::CPlugFrame *f : viewerFrames())
            closeFrame(f);
    }
    std::shared_ptr<OpChannel> channel() { return ::firstOpChannel(); }

    // Declared before the interface that is built on it, so it is also destroyed after it.
    fake_scanner::FakeScanner scanner;
    std::unique_ptr<ConnectedInterfaceT<Zy::PlugAppInterf>> connected;
};

} // namespace

// Each row opens and closes a viewer and compares the exact order of the commands, not just their
// presence: PrepareDataOn comes first, the modes follow, DataOn comes last.
TEST_F(DataViewer, OpeningSendsTheModesOfItsConnectionModeAndClosingSendsDataOff)
{
    const struct Row {
        const char *name;
        int storedFilter; // set before opening (-1: as made)
        // The argument of doDataView: -1 keeps the modes stored in the document, 0 opens with the
        // motor off, and 3 ends up as motor mode 1.
        int mode;
        std::vector<std::string> expected;
        // What the document holds after opening, which can differ from what was stored before: a
        // filter of 0 is sent and kept as 49.
        int motorAfter, filterAfter;
    } rows[] = {
        {"kept modes, filter 0", 0, -1,
         {"PrepareDataOn ()", "SetLineSyncMode (0;)", "SetReferenceMode (2;)", "SetMotorMode (1;)",
          "SetFilterMode (49;)", "SetFilterMode (49;)", "DataOn ()"},
         1, 49},
        {"kept modes, every filter", -1, -1,
         {"PrepareDataOn ()", "SetLineSyncMode (0;)", "SetReferenceMode (2;)", "SetMotorMode (1;)",
          "SetFilterMode (-1;)", "DataOn ()"},
         1, -1},
        {"motor off", -1, 0,
         {"PrepareDataOn ()", "SetLineSyncMode (2;)", "SetReferenceMode (3;)", "SetReferenceMode (3;)",
          "SetLineSyncMode (2;)", "SetMotorMode (0;)", "DataOn ()"},
         0, -1},
        {"motor 3", -1, 3, {"PrepareDataOn ()", "SetMotorMode (1;)", "DataOn ()"}, 1, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new template with a new document for each row, so that modes stored by one row, such
        // as motor 0, do not leak into the next.
        app().setDocTemplate(std::make_unique<Zy::CPlugDocTemplate>());
        auto doc = app().getDocTemplate()->createNewDocument();
        doc->setFilterMode(row.storedFilter);
        // Drops anything that setting the filter may have sent; only the commands of the opening
        // are compared below.
        sent();
        ASSERT_TRUE(app().checkDataView());
        // The result is a failure that is empty on success, so false is the good answer here and
        // in the other tests.
        EXPECT_FALSE(app().doDataView(row.mode));
        EXPECT_EQ(sent(), row.expected);
        EXPECT_EQ(doc->getMotorMode(), row.motorAfter);
        EXPECT_EQ(doc->getFilterMode(), row.filterAfter);
        EXPECT_EQ(app().getOperationState(), ScanAppInterf::StateTesting);
        EXPECT_FALSE(app().checkDataView()) << "testing";
        ASSERT_EQ(viewerFrames().size(), 1u);
        EXPECT_EQ(app().getActiveDataView(), viewerFrames().front()->getActiveView());
        closeAll();
        EXPECT_EQ(sent(), std::vector<std::string> {"DataOff ()"});
        EXPECT_EQ(app().getOperationState(), ScanAppInterf::StateIdle);
        EXPECT_FALSE(app().getActiveDataView());
    }
    app().setOperatorMode(false);
    EXPECT_FALSE(app().checkDataView()) << "no operator rights";
    // Operator rights are still off at this point, so code 26 is seen with both the rights and the
    // template gone. No frame may be left behind by the failed opening.
    app().setDocTemplate(nullptr);
    const auto failure = app().doDataView(-1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->getCode(), 26);
    EXPECT_TRUE(viewerFrames().empty());
}

// Set Angles moves the scanner's head: offered on the data viewer's terms,
// with operator rights while nothing is under way.
TEST_F(DataViewer, SetAnglesFollowsTheDataViewersRule)
{
    const struct Row {
        const char *what;
        bool operatorMode;
        int state;
        bool offered;
    } rows[] = {
        {"idle with operator rights", true, ScanAppInterf::StateIdle, true},
        {"idle without operator rights", false, ScanAppInterf::StateIdle, false},
        {"scanning", true, ScanAppInterf::StateScanning, false},
        {"testing", true, ScanAppInterf::StateTesting, false},
        {"connecting", true, ScanAppInterf::StateConnecting, false},
    };
    // The state is forced rather than reached by really scanning or connecting. The second
    // comparison ties the two rules together: a change to when the data viewer is offered has to
    // be made for Set Angles as well.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        app().setOperatorMode(row.operatorMode);
        app().forceOperationState(row.state);
        EXPECT_EQ(app().checkSetAngles(), row.offered);
        EXPECT_EQ(app().checkSetAngles(), app().checkDataView());
    }
    app().setOperatorMode(true);
    app().forceOperationState(ScanAppInterf::StateIdle);
}

// Closing does not count the viewers that remain: the first one to close already sends DataOff
// although the second is still open, and the second sends it again.
TEST_F(DataViewer, TwoViewersShareTheDocumentAndEitherClosingSendsDataOff)
{
    ASSERT_FALSE(app().doDataView(-1));
    ASSERT_FALSE(app().doDataView(-1));
    sent();
    const auto frames = viewerFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->getActiveView()->getDocument(), frames[1]->getActiveView()->getDocument());
    // Each open view has one observer on the channel's notice, so the count goes 2, 1, 0 as the
    // frames close. A notifier left behind would still be called for a view that no longer exists.
    Zy::Observer *notice = channel()->getNotices()->noticeAttr();
    EXPECT_EQ(notice->numObservers(), 2);
    closeFrame(frames[0]);
    EXPECT_EQ(sent(), std::vector<std::string> {"DataOff ()"});
    EXPECT_EQ(notice->numObservers(), 1) << "the closed view's notifier left the channel";
    closeFrame(frames[1]);
    EXPECT_EQ(sent(), std::vector<std::string> {"DataOff ()"});
    EXPECT_EQ(notice->numObservers(), 0);
}

// Follows one line from the scanner's stream through the channel into the document, and from there
// to the view's sample, status panes and distances.
TEST_F(DataViewer, StreamedLinesAreTakenIntoTheDocumentAndShown)
{
    scanner.setRawStream(2000, std::chrono::milliseconds(-1)); // each line when the test says
    ASSERT_FALSE(app().doDataView(-1));
    CPlugView *view = app().getActiveDataView();
    ASSERT_TRUE(view);
    // The line is released only after the scanner has seen DataOn, so it cannot be sent before the
    // viewer has asked for data.
    ASSERT_TRUE(scanner.waitForCommand("DataOn"));
    scanner.releaseRawLines(1);
    // The line arrives asynchronously, so the test polls until the view has its scan object and
    // the document holds all 2000 points. Checking only one of the two could let the comparisons
    // below run too early.
    ASSERT_TRUE(waitFor([&] { return view->scanObject() && view->getDocument()->getLine().pointCount() == 2000; }));
    const Zy::RawScanLine expected = fake_scanner::FakeScanner::mirrorTurnLine(0, 2000);
    const Zy::RawScanLine got = view->getDocument()->getLine();
    for (uint32_t i : {0u, 500u, 1999u}) {
        EXPECT_EQ(got.point(i).distance(), expected.point(i).distance()) << i;
        EXPECT_EQ(got.point(i).phase(2), expected.point(i).phase(2)) << i;
    }
    EXPECT_EQ(view->getDocument()->getLineStatus(), 1);
    EXPECT_EQ(view->frequencies1(), frequencies()) << "the range definition came before the line";
    EXPECT_EQ(view->factorsB(), factors());
    // Index 0 counts as not chosen, so the first line moves it to half the point count: 2000 / 2 =
    // 1000. The pane texts below are all about this point.
    EXPECT_EQ(view->getSampleIndex(), 1000) << "the first line puts the sample in the middle";
    EXPECT_EQ(view->getNewestReflection(), expected.point(1000).reflectance());
    const Zy::RawScanLinePt mid = expected.point(1000);
    EXPECT_EQ(view->paneText(4).toStdString(),
              QString::asprintf("Indx=1000: Rf=%d, d=%6.3f", int(mid.reflectance()), mid.distance() * 1e-4).toStdString());
    // Phase words are scaled by 1, 10 and 100 before the common step of 0.1 mm. A second word of
    // 1234, for example, gives 1234 x 10 x 1e-4 = 1.234 m.
    EXPECT_EQ(view->paneText(5).toStdString(),
              QString::asprintf("d1=%6.3f, d2=%6.3f, d3=%6.3f", mid.phase(0) * 1e-4, mid.phase(1) * 10 * 1e-4,
                                mid.phase(2) * 100 * 1e-4)
                  .toStdString());
    EXPECT_EQ(view->getSampleCnt(), 1) << "the accumulation ran on the point at the index";
    EXPECT_NEAR(view->getDistanceAtCurrentIndex(), mid.distance() * 1e-4, 1e-12);
    // Indices outside the line give 0.0 instead of reading beyond it. With 2000 points the last
    // valid index is 1999, so 2000 is the first one too far.
    EXPECT_EQ(view->getDistanceAtIndex(-1), 0.0);
    EXPECT_EQ(view->getDistanceAtIndex(2000), 0.0);

    // A five-phase scanner (parameter 1/28, low four bits 2) shows five phases.
    EXPECT_EQ(view->getPhases(), 3);
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(1, 28, 0x12);
    scanner.setParameters(parameters);
    ASSERT_TRUE(scanner.sendParameters());
    ASSERT_TRUE(waitFor([&] {
        // Read under the connection's lock, and with null checks, because the parameter set or
        // this record may not be there yet while the poll runs.
        return connected->locked([&] {
            const Zy::ScannerParam *p = app().getScannerParam();
            const Zy::RecordValue *v = p ? p->values().get(1, 28) : nullptr;
            return v && v->toInt() == 0x12;
        });
    }));
    // New parameters alone do not change the view's phase count in this test; it is checked after
    // the line is applied again.
    view->applyScanLine();
    EXPECT_EQ(view->getPhases(), 5);
    EXPECT_EQ(view->getSample().phases, 5);
    EXPECT_NE(view->paneText(5).indexOf("d5="), -1) << view->paneText(5).toStdString();

    // The intake takes one line a second on a monotonic clock.
    CPlugView spare(view->document());
    const auto t0 = Zy::LineThrottle::Clock::now();
    // The spare view has taken no line yet, so its first one passes whatever the time. The time is
    // passed in, so the test need not wait: 999 ms later is refused, 1000 ms later is accepted.
    EXPECT_TRUE(spare.onRawScanLine(channel().get(), t0));
    EXPECT_FALSE(spare.onRawScanLine(channel().get(), t0 + std::chrono::milliseconds(999)));
    EXPECT_TRUE(spare.onRawScanLine(channel().get(), t0 + std::chrono::milliseconds(1000)));

    // Once the viewer is gone, lines reach nobody.
    closeAll();
    scanner.setRawStream(0, std::chrono::milliseconds(0));
    // The spare view is still alive here and the count is 0 all the same: constructing a view does
    // not subscribe it to the channel.
    EXPECT_EQ(channel()->getNotices()->noticeAttr()->numObservers(), 0);
}

TEST_F(DataViewer, ModeCommandsGoThroughTheDocumentAndShowItsState)
{
    Registration registration;
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
    // Evaluates a command against the shared state, so the same name can give a different answer
    // once the viewers are set below.
    auto eval = [&](const char *name) { return command(name)->evaluated(state.get()); };
    // Before the viewer was opened there is no document.
    app().setDocTemplate(std::make_unique<Zy::CPlugDocTemplate>());
    for (const char *name : {"DataViewer:Motor#Mirror", "DataViewer:LineSync#Once", "DataViewer:Reference#None",
                             "DataViewer:Filter#Noise", "DataViewer:ViewMode#Distance",
                             "DataViewer:BarDisplay#CurrentValues"})
        EXPECT_EQ(eval(name).accessibility, Zy::Disabled) << name;
    for (const char *name : {"DataViewer:StartSample", "DataViewer:Log#Sample", "ScanPlugin:About"})
        EXPECT_EQ(eval(name).accessibility, Zy::Enabled) << name;
    EXPECT_EQ(eval("DataViewer:StartSample").switchability, Zy::CheckOff);
    EXPECT_FALSE(command("DataViewer:Log#Sample")->execute(state.get())) << "nothing without a view";

    ASSERT_FALSE(app().doDataView(-1));
    CPlugView *view = app().getActiveDataView();
    auto doc = view->document();
    sent();
    // From here on the commands find their view, and through it the document, in this state.
    state->setViewers(view, view);
    const struct Mark {
        const char *name;
        int accessibility, switchability;
    } marks[] = {
        {"DataViewer:Motor#Mirror", Zy::Enabled, Zy::CheckOn},   {"DataViewer:Motor#Turn", Zy::Enabled, Zy::CheckOff},
        {"DataViewer:LineSync#Each", Zy::Enabled, Zy::RadioOn}, {"DataViewer:LineSync#None", Zy::Enabled, Zy::RadioOff},
        {"DataViewer:Reference#Update", Zy::Enabled, Zy::RadioOn}, {"DataViewer:Filter#Wrap96", Zy::Enabled, Zy::CheckOn},
        {"DataViewer:ViewMode#Intersect", Zy::Enabled, Zy::CheckOn}, {"DataViewer:ViewMode#Grey", Zy::Enabled, Zy::CheckOff},
        {"DataViewer:ViewMode#Dist4", Zy::Disabled, Zy::CheckOff}, // three phases
        {"DataViewer:BarDisplay#CurrentValues", Zy::Enabled, Zy::RadioOn},
        {"DataViewer:BarDisplay#SampleValues", Zy::Enabled, Zy::RadioOff},
    };
    for (const Mark &m : marks) {
        const Zy::Evaluation e = eval(m.name);
        EXPECT_EQ(e.accessibility, m.accessibility) << m.name;
        EXPECT_EQ(e.switchability, m.switchability) << m.name;
    }
    // Redefining the ranges with five phases is enough to enable the entries for phases four and
    // five; no new line is needed.
    view->setRangeDefinition(5, frequencies(), frequencies(), factors(), factors());
    EXPECT_EQ(eval("DataViewer:ViewMode#Dist5").accessibility, Zy::Enabled) << "five phases";

    // Executing: the motor off sends reference 3, line sync 2, motor 0.
    const struct Step {
        const char *name;
        std::vector<std::string> expected;
    } steps[] = {
        {"DataViewer:Motor#Mirror", {"SetReferenceMode (3;)", "SetLineSyncMode (2;)", "SetMotorMode (0;)"}},
        {"DataViewer:Reference#None", {}}, // already 3
        {"DataViewer:Motor#Turn", {"SetMotorMode (1;)"}}, // 0 ^ 2 is stored as 1
        {"DataViewer:Motor#Turn", {"SetMotorMode (1;)"}}, // 1 ^ 2 = 3, stored as 1
        {"DataViewer:Filter#Noise", {"SetFilterMode (-17;)"}},
        {"DataViewer:Filter#Noise", {"SetFilterMode (-1;)"}},
        {"DataViewer:LineSync#Once", {"SetLineSyncMode (1;)"}},
        {"DataViewer:Reference#Each", {"SetReferenceMode (0;)"}},
        {"DataViewer:ViewMode#Grey", {}},
        {"DataViewer:BarDisplay#SampleValues", {}},
    };
    // The steps build on each other and must keep their order. Filter modes are toggled bit by
    // bit: from -1, with every bit set, the noise filter clears bit 16 and gives -17, and a second
    // run sets it again and gives -1. Steps that concern only the view, such as Grey, send nothing
    // to the scanner.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        command(s.name)->execute(state.get());
        EXPECT_EQ(sent(), s.expected);
    }
    EXPECT_EQ(doc->getMotorMode(), 1);
    EXPECT_EQ(doc->getLineSyncMode(), 1);
    EXPECT_EQ(doc->getReferenceMode(), 0);
    EXPECT_EQ(view->getBarDisplayMode(), CPlugView::SampleValues);
    EXPECT_EQ(view->getViewMode(), CPlugView::Intersect | CPlugView::Distance | CPlugView::Grey)
        << "the command sets Grey also in the polar plot";
    // This command toggles Grey whichever plot is shown. The view's own ID_VIEW_GREY behaves
    // differently in the polar plot, as the window test checks, so the two must not be taken for
    // the same path.
    command("DataViewer:ViewMode#Grey")->execute(state.get());
    EXPECT_EQ(view->getViewMode() & CPlugView::Grey, 0) << "twice clears it again";
    const QPoint before = view->centre();
    command("DataViewer:ViewMode#Intersect")->execute(state.get());
    EXPECT_FALSE(view->getViewMode() & CPlugView::Intersect);
    EXPECT_NE(view->centre(), before) << "the index plot re-centres";

    // The log commands open their dialogs over the view.
    auto *dialogs = new RecordingDialogs;
    // The interface takes ownership; the raw pointer is kept only to read the recorded calls and
    // stays valid as long as these dialogs are installed.
    app().setDialogs(std::unique_ptr<ScannerDialogs>(dialogs));
    for (const char *name : {"DataViewer:Log#Measurement", "DataViewer:Log#Scanline", "DataViewer:Log#Sample"})
        command(name)->execute(state.get());
    EXPECT_EQ(dialogs->logs, (std::vector<int> {0, 1, 2}));
    // The view's own command ends in the same dialog call as the registered command, with the same
    // log number.
    EXPECT_TRUE(view->onCommand(CPlugView::ID_SCANLINELOG));
    EXPECT_EQ(dialogs->logs.back(), 1);
}

// The handlers are called directly with window coordinates and modifiers, so the results do not
// depend on a real mouse or on event delivery.
TEST_F(DataViewer, WheelClicksAndTheViewsOwnCommandsWorkInTheWindow)
{
    ASSERT_FALSE(app().doDataView(-1));
    CPlugView *view = app().getActiveDataView();
    auto doc = view->document();
    // Puts a line into the document without the stream. The view takes it over only with
    // applyScanLine, which therefore comes after the ranges are set.
    doc->storeLine(fake_scanner::FakeScanner::mirrorTurnLine(0, 2000), nullptr);
    view->setRangeDefinition(3, frequencies(), frequencies(), factors(), factors());
    view->applyScanLine();
    viewerFrames().front()->resize(420, 340);
    QApplication::processEvents();

    // Shift-wheel: the sample width, Ctrl for hundreds, never below 0.
    view->setSampleWidth(10);
    view->wheel(QPoint(5, 5), -120, Qt::ShiftModifier);
    EXPECT_EQ(view->getSampleWidth(), 11);
    view->wheel(QPoint(5, 5), -120, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(view->getSampleWidth(), 111);
    // A delta of 240 still takes off only one hundred, 111 to 11. For the width the direction
    // counts, while for the zoom below the same delta is two steps.
    view->wheel(QPoint(5, 5), 240, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(view->getSampleWidth(), 11);
    EXPECT_DOUBLE_EQ(view->getZoom(), 1.0);
    // The wheel zooms: away from the user out by step^n, towards in.
    view->wheel(QPoint(200, 150), -120, {});
    EXPECT_NEAR(view->getZoom(), 1.26, 1e-9) << "one step in, rounded to a percentage";
    view->wheel(QPoint(200, 150), 240, {});
    // Two steps out multiply by 2^(-2/3), about 0.63, and 1.26 x 0.63 = 0.794 is rounded to whole
    // percent. The rounding happens at each step, so going in and out need not return to the same
    // zoom.
    EXPECT_NEAR(view->getZoom(), 0.79, 1e-9);
    for (int i = 0; i < 20; ++i)
        view->wheel(QPoint(200, 150), 120, {});
    EXPECT_DOUBLE_EQ(view->getZoom(), 0.1) << "never below 10 %";
    view->setZoom(1.0);

    // The index plot: a double click picks the point under the mouse.
    view->onCommand(CPlugView::ID_VIEW_INTERSECT);
    ASSERT_FALSE(view->getViewMode() & CPlugView::Intersect);
    const QPoint scroll = view->window()->GetScrollPosition();
    // Turns a point index into a window position: the plot's x less the scroll offset. At zoom 1
    // index 700 lies at 25 + 70 = 95 in the plot. The offset is read once, so this holds only
    // until the window is scrolled.
    const auto at = [&](long long i) { return QPoint(view->geometry().x(i), 100) - scroll; };
    view->doubleClick(at(700));
    EXPECT_EQ(view->getSampleIndex(), 700);
    // Adding the scroll offset back gives a plot x of -50, left of the margin of 25, so the
    // computed index is negative and is clamped to 0.
    view->doubleClick(QPoint(-scroll.x() - 50, 100));
    EXPECT_EQ(view->getSampleIndex(), 0) << "left of the first point";
    view->doubleClick(at(5000));
    EXPECT_EQ(view->getSampleIndex(), 1999) << "beyond the last point";
    // At zoom 1 a pixel covers ten points, so only indices that are multiples of ten, like 1230,
    // come back exactly.
    view->mouseMove(at(1230), false);
    EXPECT_EQ(view->paneText(3).toStdString(), "Indx: 1230");
    Zy::RawScanLine empty;
    empty.resize(0);
    doc->storeLine(empty, nullptr);
    // The pane follows the document's line at once, without applyScanLine. With no points there is
    // no last index to clamp to, and -1 is shown rather than 0, which would name a point.
    view->mouseMove(at(10), false);
    EXPECT_EQ(view->paneText(3).toStdString(), "Indx: -1") << "an empty line";
    doc->storeLine(fake_scanner::FakeScanner::mirrorTurnLine(0, 2000), nullptr);

    // Dragging pans.
    view->setZoom(3);
    // At zoom 1 the index plot of 2000 points is 250 by 212 pixels and would fit the window. At
    // zoom 3 it is 750 by 636, which leaves room to scroll to 100, 100 and to drag further.
    view->window()->ScrollToPosition(QPoint(100, 100));
    const QPoint start = view->window()->GetScrollPosition();
    ASSERT_EQ(start, QPoint(100, 100));
    EXPECT_EQ(view->getCursor().getId(), 36864) << "the open hand";
    EXPECT_TRUE(view->getCursor().isValid()) << "a cursor resource of the plug-in";
    view->leftButtonDown(QPoint(200, 150));
    EXPECT_EQ(view->getCursor().getId(), 36865) << "the closed hand while dragging";
    EXPECT_TRUE(view->getCursor().isValid());
    // The content follows the hand, so the scroll position moves against the mouse: 20 left and 10
    // up with the mouse adds 20 and 10 to the offset.
    view->mouseMove(QPoint(180, 140), true);
    EXPECT_EQ(view->window()->GetScrollPosition(), start + QPoint(20, 10));
    view->leftButtonUp();
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(view->getCursor().getId(), 36864);

    // The view's own commands.
    EXPECT_EQ(view->commandEnabled(CPlugView::ID_VIEW_DIST4), 0) << "three phases";
    // A disabled command is also refused when it is sent directly, not only greyed out in a menu.
    EXPECT_FALSE(view->onCommand(CPlugView::ID_VIEW_DIST4));
    // The text names the mode the command would switch to, not the one in use, so it changes after
    // the command has run.
    EXPECT_EQ(view->commandText(CPlugView::ID_BAR_DISPLAY_MODE).toStdString(), "Display Sample Values");
    EXPECT_TRUE(view->onCommand(CPlugView::ID_BAR_DISPLAY_MODE));
    EXPECT_EQ(view->commandText(CPlugView::ID_BAR_DISPLAY_MODE).toStdString(), "Display Current Values");
    EXPECT_EQ(view->paneText(3).left(7).toStdString(), "Indx = ");
    EXPECT_TRUE(view->onCommand(CPlugView::ID_VIEW_GREY));
    EXPECT_TRUE(view->commandChecked(CPlugView::ID_VIEW_GREY)) << "index plot: set";
    view->onCommand(CPlugView::ID_VIEW_GREY);
    view->onCommand(CPlugView::ID_VIEW_INTERSECT);
    // The command reports that it was handled although it leaves Grey clear in the polar plot; the
    // return value does not tell whether the mode changed.
    EXPECT_TRUE(view->onCommand(CPlugView::ID_VIEW_GREY));
    EXPECT_FALSE(view->commandChecked(CPlugView::ID_VIEW_GREY)) << "polar plot: Grey is never set";
    // Here -1 is a different answer from the 0 above, which stands for one of the view's commands
    // that is disabled at the moment.
    EXPECT_EQ(view->commandEnabled(57616), -1);
    EXPECT_EQ(viewerFrames().front()->onCmdMsg(Zy::CPlugFrame::FirstRecentFileId, 0, nullptr, nullptr), 0);
    EXPECT_EQ(viewerFrames().front()->onCmdMsg(CPlugView::ID_START_SAMPLE, 0, nullptr, nullptr), 1);
    // Prompts come from the plug-in's strings first.
    EXPECT_EQ(Zy::CPlugFrame::getMessageString(32798).toStdString(), "Start the scanner data viewer\nDataViewer");
    EXPECT_TRUE(Zy::CPlugFrame::getMessageString(9).isEmpty());
}

TEST_F(DataViewer, OpeningFromAnotherThreadWithoutAQueueLogsAWarning)
{
    std::vector<std::string> warnings;
    // The sink refers to the local list of warnings, so it has to be removed before the test ends.
    const int sink = Zy::Log::addSink([&](int level, const QString &, int, const QString &text) {
        if (level == Zy::Log::Warning)
            warnings.push_back(text.toStdString());
    });
    ScanAppInterf::OpResult result;
    // Joined at once, so the result and the warnings are read only after the other thread has
    // finished writing them.
    std::thread([&] { result = app().doDataView(-1); }).join();
    Zy::Log::removeSink(sink);
    // Success here does not mean that a viewer is open: the warning is the only sign that the
    // request was dropped, so callers cannot rely on the result alone.
    EXPECT_FALSE(result) << "the answer stays success";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("not opened"), std::string::npos);
    EXPECT_TRUE(viewerFrames().empty());
}

// ---------------------------------------------------------------- pictures

namespace {

// A view fed the fake scanner's mirror turn without a channel.
struct FedView {
    // The view member is created before this body runs. The line and the ranges have to be in
    // place before applyScanLine, which makes the view use them.
    FedView(int phases = 5)
    {
        view->document()->storeLine(fake_scanner::FakeScanner::mirrorTurnLine(0, 2000), nullptr);
        view->setRangeDefinition(phases, frequencies(), frequencies(), factors(), factors());
        view->applyScanLine();
    }
    // Renders the whole plot with no scroll offset, so a pixel of the picture has the same
    // coordinates as the geometry's x, y and polar results and tests can use those directly.
    QImage picture() const
    {
        const bool polar = view->getViewMode() & CPlugView::Intersect;
        return view->renderImage(view->geometry().scrollSize(polar, 2000), QPoint());
    }
    Zy::SmartPtr<CPlugView> view {new CPlugView()};
    // A separately generated copy of the line the view was fed, from which the tests compute the
    // expected positions.
    Zy::RawScanLine line = fake_scanner::FakeScanner::mirrorTurnLine(0, 2000);
};

QRgb rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

// Writes a picture only when the environment variable names a directory, which must already exist.
// Without it the tests leave no files, and their outcome does not depend on the saving.
void saveShot(const QImage &image, const char *name)
{
    const QByteArray dir = qgetenv("ZY_DATAVIEW_SHOTS");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + "/" + name);
}

} // namespace

TEST(DataViewerPlots, TheIndexPlotPutsCurvesGridAndCursorWhereTheMappingSays)
{
    FedView fed;
    CPlugView &v = *fed.view;
    // With the sample at index 1000, a width of 200 puts the window's edges at 900 and 1100, which
    // are checked at the end.
    v.setSampleWidth(200);
    v.setViewMode(CPlugView::Distance | CPlugView::Dist1);
    v.setZoom(2);
    v.updateScrollSizes();
    saveShot(fed.picture(), "dataviewer-index.png");
    const Zy::PlotGeometry &g = v.geometry();
    ASSERT_EQ(g.indexWidth, 2000);
    const Five a = factors();
    // One curve at a time: the long phases equal the distance in a room.
    const struct {
        int bit, phase;
        QRgb colour;
    } curves[] = {{CPlugView::Distance, -1, qRgb(0, 0, 255)}, {CPlugView::Dist1, 0, qRgb(0, 176, 0)},
                  {CPlugView::Dist2, 1, qRgb(0, 128, 0)},     {CPlugView::Dist3, 2, qRgb(0, 96, 0)},
                  {CPlugView::Dist4, 3, qRgb(255, 0, 0)},     {CPlugView::Dist5, 4, qRgb(88, 88, 88)}};
    // Curves are drawn alone because those that equal the distance lie on top of each other and
    // would hide one another's colour. A phase of -1 selects the distance field; otherwise the
    // value is the word times its factor, in steps of 0.1 mm.
    for (const auto &curve : curves) {
        v.setViewMode(curve.bit);
        const QImage one = fed.picture();
        for (uint32_t i : {100u, 333u, 1500u, 1900u}) {
            const Zy::RawScanLinePt p = fed.line.point(i);
            const double value = curve.phase < 0 ? p.distance() * 1e-4 : p.phase(curve.phase) * a[size_t(curve.phase)] * 1e-4;
            EXPECT_EQ(one.pixel(g.x(i), g.y(value)), curve.colour) << curve.bit << " " << i;
        }
    }
    // The view still has the loop's last mode, phase five alone; cursor, window edges, axis and
    // grid are drawn whichever curve is chosen.
    const QImage image = fed.picture();
    const int between = g.y(79.5); // between two dotted grid lines
    EXPECT_EQ(image.pixel(g.x(1000), between), rgb(160, 160, 0)) << "the cursor at the sample index";
    EXPECT_EQ(image.pixel(g.x(900), between), rgb(64, 64, 0)) << "the window's left edge";
    EXPECT_EQ(image.pixel(g.x(1100), between), rgb(64, 64, 0));
    // At zoom 2 this column is (25 + 1) x 2 + 1 = 53, just right of the axis at 50. It is grey on
    // the base line and white between the grid lines, which shows that the grey belongs to the
    // base line.
    EXPECT_EQ(image.pixel(g.x(10) + 1, g.y(0)), rgb(192, 192, 192)) << "the base line";
    EXPECT_EQ(image.pixel(g.x(0), between), rgb(192, 192, 192)) << "the left axis";
    EXPECT_EQ(image.pixel(g.x(10) + 1, between), rgb(255, 255, 255));
}

TEST(DataViewerPlots, ThePolarPlotDrawsTheTurnAroundTheScanner)
{
    FedView fed;
    CPlugView &v = *fed.view;
    v.setSampleWidth(200);
    // A ray's pixels lie within one of the exact point.
    const auto nearby = [](const QImage &image, QPoint p, QRgb colour) {
        // Looks at the nine pixels around the expected one, since the rounding of a slanted line
        // can put it beside the exact point.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixel(p + QPoint(dx, dy)) == colour)
                    return true;
        return false;
    };
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        v.setZoom(zoom);
        // The short phase is drawn alone: it runs through the scanner's disc.
        v.setViewMode(CPlugView::Intersect | CPlugView::Dist1);
        const QImage phase = fed.picture();
        v.setViewMode(CPlugView::Intersect | CPlugView::Distance);
        const QImage image = fed.picture();
        // Taken after the zoom is set, so the expected positions use the same scale as the two
        // pictures.
        const Zy::PlotGeometry &g = v.geometry();
        const Zy::PlugViewScan *scan = v.scanObject();
        ASSERT_TRUE(scan);
        const int c = g.polarCentre();
        if (zoom == 2.0) // the room around the scanner
            saveShot(image.copy(QRect(c - 260, c - 260, 520, 520)), "dataviewer-polar.png");
        EXPECT_EQ(image.pixel(c + 3, c + 2), rgb(255, 0, 255)) << "the scanner";
        EXPECT_EQ(image.pixel(c - 4, c + 3), rgb(255, 0, 255));
        // The disc has the same radius at both zooms of this loop, which is why the same small
        // offsets from the centre hit it each time.
        EXPECT_EQ(g.discRadius(), 7);
        const Five b = factors();
        for (uint32_t i : {50u, 400u, 700u, 1200u, 1800u}) {
            const Zy::RawScanLinePt p = fed.line.point(i);
            EXPECT_EQ(image.pixel(g.polar(scan->theta(i), p.distance() * 1e-4)), rgb(0, 0, 255)) << i;
            EXPECT_EQ(phase.pixel(g.polar(scan->theta(i), p.phase(0) * b[0] * 1e-4)), rgb(0, 176, 0)) << i;
        }
        // Checked far out, away from the scanner's disc: at 10 pixels a metre, 70.5 m is 705
        // pixels from the centre at zoom 1, still inside the half width of 800.
        EXPECT_TRUE(nearby(image, g.polar(scan->theta(1000), 70.5), rgb(160, 160, 0))) << "the cursor ray";
        EXPECT_TRUE(nearby(image, g.polar(scan->theta(900), 70.5), rgb(64, 64, 0))) << "a window ray";
        EXPECT_TRUE(nearby(image, g.polar(scan->theta(1100), 70.5), rgb(64, 64, 0)));
        EXPECT_EQ(image.pixel(c + 15, c + 23), rgb(255, 255, 255)) << "inside the room, off the grid";
    }
}

TEST(DataViewerPlots, PrintingGivesALandscapePageOfThePlot)
{
    FedView fed;
    CPlugView &v = *fed.view;
    v.setViewMode(CPlugView::Intersect | CPlugView::Distance);
    v.setZoom(0.5); // the whole turn in the printed area
    // Removed with its contents when the test ends, so both the PDF and the converted page have to
    // be read before that.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("view.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(v.print(printer));
    QProcess convert;
    // Needs pdftoppm on the path; if it cannot be started, the wait below returns false and the
    // test fails. With -singlefile the output is page.png, without a page number in its name.
    convert.start("pdftoppm", {"-png", "-r", "100", "-singlefile", pdf, dir.filePath("page")});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height()) << "landscape";
    int blue = 0, magenta = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor col = page.pixelColor(x, y);
            // Colours are tested by range, because converting the page blends thin lines with the
            // white paper. Pure magenta has equal red and blue, so the scanner's disc does not
            // count as part of the blue curve.
            if (col.blue() > 150 && col.blue() - col.red() > 80 && col.blue() - col.green() > 80)
                ++blue;
            if (col.red() > 150 && col.blue() > 150 && col.green() < 100)
                ++magenta;
        }
    EXPECT_GT(blue, 20) << "the distance curve";
    EXPECT_GT(magenta, 0) << "the scanner's disc";
}
