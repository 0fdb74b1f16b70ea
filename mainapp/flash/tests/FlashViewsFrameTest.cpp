// The Flash views inside the real main window, opened through the
// application's factories: what the focus does in each view's order, the
// cursor over a view, and a click that activates a view and its frame.
#include <ScriptedMovie.h>
#include <core/App.h>
#include <flash/FlashControl.h>
#include <flash/views/AppFlashViews.h>
#include <frame/MainFrm.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include <gtest/gtest.h>
#include <zytest/EventLoopWait.h>

#include <functional>
#include <memory>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::BaseViewer;
using Zy::String;

namespace {

bool waitFor(const std::function<bool()> &cond)
{
    return zytest::waitFor(cond, 30000, [] { Zy::getDelayedOperations().processQueue(); });
}

// An input mode that records what the views tell it.
struct Probe : Zy::EventHandler {
    explicit Probe(CMainFrame *frame) : Zy::EventHandler(900), frame(frame) {}
    bool handleEvent(Zy::EventTarget &, const Zy::InputEvent &) override { return false; }
    bool isViewerSupported(const Zy::EventTarget &) const override { return supports; }
    bool OnActiveViewChanged() override
    {
        ++activeNotices;
        kindAtActiveNotice = frame->m_currentViewerKind;
        activeAtNotice = BaseViewer::getActiveViewer();
        return false;
    }
    bool OnInputViewChanged() override
    {
        ++inputNotices;
        return false;
    }
    bool OnSetCursor(QWidget *window, int hitTest, int message) override
    {
        cursorAsked = {window, hitTest, message};
        return claimsCursor;
    }
    CMainFrame *frame;
    bool supports = true;
    bool claimsCursor = false;
    int activeNotices = 0, inputNotices = 0;
    int kindAtActiveNotice = -2;
    BaseViewer *activeAtNotice = nullptr;
    struct Asked {
        QWidget *window = nullptr;
        int hitTest = 0, message = 0;
    } cursorAsked;
};

class FlashViewsInFrame : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_app = std::make_unique<CAppApp>();
        ASSERT_TRUE(theApp().AppObject::InitInstance());
        theApp().createDocTemplates();
    }
    static void TearDownTestSuite()
    {
        s_app->closeDocuments();
        s_app.reset();
    }
    void SetUp() override
    {
        theApp().OnFileNew();
        frame = new CMainFrame;
        ASSERT_TRUE(frame->LoadFrame());
        theApp().setMainWnd(frame);
        frame->show();
        ASSERT_TRUE(waitFor([&] { return frame->isVisible(); }));
        stack = Zy::Models::instance()->context(-1)->getEventHandlerStack();
        ASSERT_TRUE(stack);
        while (!stack->empty())
            stack->pop();
    }
    void TearDown() override
    {
        setFlashControlFactory({});
        BaseViewer::setLayoutChanging(false);
        if (stack)
            while (!stack->empty())
                stack->pop();
        theApp().setMainWnd(nullptr);
        delete frame;
        QCoreApplication::processEvents();
    }
    ViewFlex *openWeb() { return dynamic_cast<ViewFlex *>(theApp().createViewWeb(nullptr, nullptr, String::NIL)); }
    ViewFlex *openSiteSelection() { return dynamic_cast<ViewFlex *>(theApp().createViewSiteSelection(nullptr, nullptr)); }
    ViewFlex *openScannerGui() { return dynamic_cast<ViewFlex *>(theApp().createViewScannerGui(nullptr, nullptr)); }

    // Takes the focus away from the view and gives it back: one focus-in.
    void focus(ViewFlex *view)
    {
        frame->activateWindow();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == frame; }));
        view->getWindow()->clearFocus();
        view->getWindow()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return view->getWindow()->hasFocus(); }));
    }

    CMainFrame *frame = nullptr;
    std::shared_ptr<Zy::EventHandlerStack> stack;
    static inline std::unique_ptr<CAppApp> s_app;
};

} // namespace

// Each view switches the main window to its viewer kind and makes itself the
// active viewer, in its own order: the scanner user interface and the web
// view switch first (and not while the panes are re-arranged), the project
// selection takes its input mode first and always switches.
TEST_F(FlashViewsInFrame, FocusSwitchesTheKindInEachViewsOrder)
{
    struct Case {
        const char *name;
        std::function<ViewFlex *()> open;
        bool layoutChanging;
        int kindAfter;         // the main window's kind after the focus
        int kindAtNotice;      // its kind when the input modes heard of the new active view
    };
    const int before = BaseViewer::Role2dScan;
    const Case cases[] = {
        {"web", [&] { return openWeb(); }, false, BaseViewer::RoleWebPublishing, BaseViewer::RoleWebPublishing},
        {"web, panes re-arranged", [&] { return openWeb(); }, true, before, before},
        {"scanner", [&] { return openScannerGui(); }, false, BaseViewer::RoleScannerUI, BaseViewer::RoleScannerUI},
        {"scanner, panes re-arranged", [&] { return openScannerGui(); }, true, before, before},
        {"project selection", [&] { return openSiteSelection(); }, false, BaseViewer::RoleSiteSelection, before},
        {"project selection, panes re-arranged", [&] { return openSiteSelection(); }, true,
         BaseViewer::RoleSiteSelection, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFlex *view = c.open();
        ASSERT_NE(view, nullptr);
        auto probe = std::make_shared<Probe>(frame);
        stack->push(probe);
        frame->switchViewerKind(before, frame->m_currentViewerKind);
        frame->m_currentViewerKind = before;
        BaseViewer::setLayoutChanging(c.layoutChanging);
        focus(view);
        BaseViewer::setLayoutChanging(false);
        EXPECT_EQ(frame->m_currentViewerKind, c.kindAfter);
        ASSERT_GE(probe->activeNotices, 1);
        EXPECT_EQ(probe->kindAtActiveNotice, c.kindAtNotice);
        EXPECT_EQ(probe->activeAtNotice, view);
        EXPECT_EQ(BaseViewer::getActiveViewer(), view);
        stack->pop();
    }
}

// A top input mode that cannot serve the view gives way to the view's
// default handler when that one can; otherwise it stays.
TEST_F(FlashViewsInFrame, FocusFallsBackToTheDefaultInputMode)
{
    for (bool defaultServes : {true, false}) {
        SCOPED_TRACE(defaultServes ? "default serves" : "default does not serve");
        ViewFlex *view = openWeb();
        ASSERT_NE(view, nullptr);
        auto tool = std::make_shared<Probe>(frame);
        tool->supports = false;
        auto fallback = std::make_shared<Probe>(frame);
        fallback->supports = defaultServes;
        view->setDefaultHandler(fallback);
        stack->push(tool);
        focus(view);
        EXPECT_EQ(stack->top(), defaultServes ? std::shared_ptr<Zy::EventHandler>(fallback)
                                              : std::shared_ptr<Zy::EventHandler>(tool));
        EXPECT_EQ(BaseViewer::getActiveViewer(), view);
        while (!stack->empty())
            stack->pop();
    }
}

// The pointer over a view makes it the input viewer; the view shows its
// cursor over its own window unless the top input mode sets one, and leaves
// the placeholder (a window inside it) its own.
TEST_F(FlashViewsInFrame, TheCursorOverAView)
{
    struct Case {
        const char *name;
        bool player;
        bool modeClaims;
        QEvent::Type event;
        bool viewCursorShown;
    };
    const Case cases[] = {
        {"placeholder under the pointer", false, false, QEvent::Enter, false},
        {"the view's own window", true, false, QEvent::Enter, true},
        {"moving over the view's own window", true, false, QEvent::MouseMove, true},
        {"the input mode sets the cursor", true, true, QEvent::MouseMove, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setFlashControlFactory(c.player ? FlashControlFactory([](QObject *parent) {
            return std::make_unique<ScriptedMovie>(parent);
        })
                                        : FlashControlFactory());
        ViewFlex *view = openWeb();
        ASSERT_NE(view, nullptr);
        QWidget *w = view->getWindow();
        ASSERT_EQ(view->placeholder() != nullptr, !c.player);
        const QPoint middle = w->rect().center();
        if (view->placeholder())
            ASSERT_TRUE(waitFor([&] { return view->placeholder()->geometry().contains(middle); }));
        auto probe = std::make_shared<Probe>(frame);
        probe->claimsCursor = c.modeClaims;
        stack->push(probe);
        view->pushCursor(Zy::CursorShape(Zy::CursorShape::IdHand));
        w->unsetCursor();
        if (c.event == QEvent::Enter) {
            QEnterEvent enter(QPointF(middle), QPointF(middle), QPointF(w->mapToGlobal(middle)));
            QCoreApplication::sendEvent(w, &enter);
        } else {
            QMouseEvent move(QEvent::MouseMove, QPointF(middle), QPointF(w->mapToGlobal(middle)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &move);
        }
        EXPECT_EQ(BaseViewer::getInputViewer(), view);
        EXPECT_GE(probe->inputNotices, 1);
        EXPECT_EQ(probe->cursorAsked.window, c.player ? w : view->placeholder());
        EXPECT_EQ(probe->cursorAsked.hitTest, ViewFlex::HitClient);
        EXPECT_EQ(probe->cursorAsked.message, ViewFlex::MsgMouseMove);
        EXPECT_EQ(w->testAttribute(Qt::WA_SetCursor), c.viewCursorShown);
        if (c.viewCursorShown) {
            EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
        }
        stack->pop();
    }
}

// A click in a view makes it the active view of its frame, the frame the
// active window of the work area, and gives the view the focus; a click
// whose top-level window is not the view's, or takes no activation, changes
// nothing.
TEST_F(FlashViewsInFrame, AClickActivatesTheViewAndItsFrame)
{
    ViewFlex *a = openWeb();
    ViewFlex *b = openSiteSelection();
    ASSERT_TRUE(a && b);
    auto frameOf = [](ViewFlex *v) { return qobject_cast<QMdiSubWindow *>(v->parentChildFrame()); };
    ASSERT_TRUE(frameOf(a) && frameOf(b));
    ASSERT_NE(frameOf(a), frameOf(b));
    focus(a);
    QMdiArea *area = frameOf(a)->mdiArea();
    ASSERT_NE(area, nullptr);

    // Through the view's window, as a click arrives.
    QWidget *bw = b->getWindow();
    const QPoint middle = bw->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(middle), QPointF(bw->mapToGlobal(middle)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bw, &press);
    EXPECT_TRUE(waitFor([&] { return bw->hasFocus(); }));
    EXPECT_EQ(area->activeSubWindow(), frameOf(b));

    // Straight to the view: back to the first, then the refused ones.
    EXPECT_EQ(a->onMouseActivate(frame, ViewFlex::HitClient, ViewFlex::MsgLeftButtonDown), ViewFlex::MouseActivate);
    EXPECT_TRUE(waitFor([&] { return a->getWindow()->hasFocus(); }));
    EXPECT_EQ(area->activeSubWindow(), frameOf(a));

    QWidget foreign;
    QWidget noFocus(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    struct Refused {
        const char *name;
        QWidget *topLevel;
        int answer;
    } refused[] = {
        {"another top-level window", &foreign, ViewFlex::MouseActivate},
        {"a window that takes no activation", &noFocus, ViewFlex::MouseNoActivate},
        {"no window", nullptr, ViewFlex::MouseActivate},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(b->onMouseActivate(r.topLevel, ViewFlex::HitClient, ViewFlex::MsgLeftButtonDown), r.answer);
        QCoreApplication::processEvents();
        EXPECT_TRUE(a->getWindow()->hasFocus());
        EXPECT_EQ(area->activeSubWindow(), frameOf(a));
    }
}

// Closing the active view: the input modes hear that the active viewer went,
// and commands no longer reach the view.
TEST_F(FlashViewsInFrame, ClosingTheActiveViewGivesUpItsRole)
{
    Zy::SmartPtr<ViewFlex> view(openSiteSelection());
    ASSERT_TRUE(view);
    focus(view.get());
    ASSERT_EQ(BaseViewer::getActiveViewer(), view.get());
    auto probe = std::make_shared<Probe>(frame);
    stack->push(probe);
    EXPECT_EQ(view->destroyWindowFrame(), 0);
    ASSERT_TRUE(waitFor([&] { return !view->getWindow(); }));
    EXPECT_GE(probe->activeNotices, 1);
    EXPECT_NE(BaseViewer::getActiveViewer(), view.get());
    EXPECT_FALSE(view->isCreated());
    EXPECT_FALSE(view->onCommand(ViewFlex::IdFilePrint));
}
