#pragma once
// The host view of a Flash movie: a framework viewer whose window holds one
// FlashControl, loads the view's movie into it and connects the movie to the
// bridge. The Flash views (scanner user interface, project selection, web
// publishing) derive from ViewFlex and fill in FlexBridgeDlgOrView: which
// control, which movie, and what to do once the movie's bridge is ready.
//
// Pairing: a view's work item waits for the bridge announced by the view's
// own control (its control index in the window table), so two views whose
// movies announce in any order each get their own bridge. A view closed
// before its movie announced runs nothing: the work item's link to the view
// is cleared when the view's window goes.
//
// Without a Flash player the control shows nothing; the view then shows a
// placeholder saying so, and every call into the movie answers empty.
//
// User-interface thread only.
#include <flash/FlashControl.h>
#include <flash/bridge/BridgeRegistry.h>

#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/ViewerPrintInterf.h>

#include <QPointer>

class UIFlex_ASWork;
namespace Zyv4m8p0i23502t0 {
class BaseFrame;
}

// What a Flash-hosting view tells its host.
class FlexBridgeDlgOrView
{
public:
    virtual ~FlexBridgeDlgOrView() = default;
    // The id of the control in the view's form; -1 for none.
    virtual int getFlashControlId() const { return -1; }
    // The movie's path or URL; empty: nothing is loaded.
    virtual Zyv4m8p0i23502t0::String getMovieToLoad() const { return {}; }
    // The work item that waits for the movie's bridge.
    virtual CASWork *createASWork();
    // Hands the new work item what the view has pending (nothing here).
    virtual void prepareASWork(UIFlex_ASWork &work) { (void)work; }
    // The movie's bridge answers: `work.bridge` is the view's bridge.
    virtual void onBridgeReady(UIFlex_ASWork &work) { (void)work; }
    // The view's window is going (its movie and bridge go with it).
    virtual void onViewWindowGone() {}
};

// The link from work items to their view; cleared when the view goes.
class UIFlexLink : public Zyv4m8p0i23502t0::BaseNode
{
    ZYLIB_CLASS(UIFlexLink)
public:
    UIFlexLink() = default;
    explicit UIFlexLink(FlexBridgeDlgOrView *view) : m_view(view) {}
    FlexBridgeDlgOrView *view() const { return m_view; }
    void clear() { m_view = nullptr; }

private:
    FlexBridgeDlgOrView *m_view = nullptr;
};

// Tells a view when its movie's bridge answers.
class UIFlex_ASWork : public CASWork
{
public:
    // Asks the bridge for the movie's root; when that is an ActionScript
    // object and the view is still there, the view's onBridgeReady runs. A
    // bridge error (also from the root call) is logged and ends the item.
    void run() override;
    // Copies pendingCall and link; no bridge, waiting for any bridge.
    CASWork *clone() const override;

    std::string pendingCall;
    Zyv4m8p0i23502t0::SmartPtr<UIFlexLink> link;
};

class ViewFlex : public Zyv4m8p0i23502t0::BaseViewer,
                 public FlexBridgeDlgOrView,
                 public Zyv4m8p0i23502t0::ViewerPrintInterf,
                 public Zyv4m8p0i23502t0::EventTarget
{
    ZYLIB_CLASS(ViewFlex)
public:
    // The control id of the Flash views' form.
    static constexpr int FlashControlId = 8403;
    // Commands the views print with, and their private window messages:
    // the status texts are refreshed (0x40A answers at once, 0x40B goes on).
    enum : int { IdFilePrint = 57607, IdFilePrintDirect = 57608, IdFilePrintPreview = 57609 };
    enum : int { MsgUpdateStateOnly = 0x40A, MsgUpdateState = 0x40B };
    // What the pointer did, as cursor and activation requests carry it:
    // the hit-test code (the view's client area) and the mouse message.
    enum : int { HitClient = 1 };
    enum : int { MsgMouseMove = 0x200, MsgLeftButtonDown = 0x201, MsgRightButtonDown = 0x204,
                 MsgMiddleButtonDown = 0x207 };
    // Answers of a mouse activation.
    enum : int { MouseActivate = 1, MouseActivateAndEat = 2, MouseNoActivate = 3, MouseNoActivateAndEat = 4 };

    ViewFlex(int type, int role);
    ~ViewFlex() override;

    // Makes the window and runs the initial update (below).
    bool create(const QRect &rect, QWidget *parent, int id,
                const Zyv4m8p0i23502t0::CreateContext *context = nullptr) override;

    // The control of the view's window (it goes with the window); null
    // without a window.
    FlashControl *flashControl() const { return m_control.data(); }
    // Its position in the window table, -1 without one.
    int controlIndex() const { return m_controlIndex; }
    // The path or URL last loaded (empty before).
    const Zyv4m8p0i23502t0::String &getLoadedMovie() const { return m_loadedMovie; }
    // A movie without "http" in its path was loaded (it got the local FlashVars).
    bool isLocalMovie() const { return m_localMovie; }
    // The placeholder shown where the player cannot show the movie, or null.
    QWidget *placeholder() const { return m_placeholder.data(); }
    const Zyv4m8p0i23502t0::SmartPtr<UIFlexLink> &getLink() const { return m_link; }
    // The frame the view sits in, when it is a child frame (else null).
    QWidget *parentChildFrame() const;
    // The framework part of that child frame, or null.
    Zyv4m8p0i23502t0::BaseFrame *getViewFrame() const;
    // Closing the view asks the main window (it closes an emptied pane too).
    int destroyWindowFrame() override;
    // Binds the current model context's input-mode stack to the view and
    // answers it (null without a context).
    std::shared_ptr<Zyv4m8p0i23502t0::EventHandlerStack> getContextEventHandlerStack();
    // The bridge of the view's movie (null until it announced itself).
    CFlexBridge *getBridge() const { return m_bridge; }
    int getFlashControlId() const override { return FlashControlId; }

    // The pointer is over the view's window, `under` being the window right
    // under it (the view's own or one inside it): the view becomes the
    // input viewer and tells the input modes; the top input mode may set
    // the cursor itself, else the viewer's cursor shows over the view's own
    // window, while windows inside it keep theirs. True when the cursor was
    // set here.
    bool onSetCursor(QWidget *under, int hitTest, int message);
    // A mouse button went down in the view while `topLevel` was the pointer's
    // top-level window: the view becomes its frame's active view and takes
    // the focus (unless that window takes no activation, or is not the
    // view's own). Answers how the click activates.
    int onMouseActivate(QWidget *topLevel, int hitTest, int message);
    // Made on first call; the scanner user interface and the web view ask
    // the trees to follow them (attribute 5 is 3).
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseViewParam> getBaseViewParam() override;

    // Printing: one page showing what the view shows.
    bool onCommand(int id) override;
    bool preparePrinting(Zyv4m8p0i23502t0::PrintInfo &info) override;
    void beginPrinting(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void endPrinting(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void print(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void endPrintPreview(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info, QPoint point, QWidget *previewView) override;
    void prepareDC(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;

    // Flash views initialised so far in this process.
    static int viewCounter();
    // The placeholder's text.
    static QString placeholderText();

protected:
    QWidget *createViewerWindow(QWidget *parent) override;
    // Sets `title` on the view's window and the windows up to its frame
    // and as the viewer name; nothing when the frame shows it already.
    void pushTitle(const QString &title);
    void setBridge(CFlexBridge *bridge) { m_bridge = bridge; }
    static void notePagePrinted();
    // The program's folder (movies lie below it).
    static QString programFolder();
    // The viewer kind the main window switches to when the view gets the focus.
    virtual int viewerKind() const { return getViewerRole(); }
    // Attribute 5 of the view parameters when they are made; -1 leaves it.
    virtual int viewParamFollowFlags() const { return -1; }
    // The view got the focus: the main window's viewer kind (not while the
    // panes are re-arranged), the focus on to the form's control, then the
    // input mode. The project selection takes its own order.
    virtual void onFocusIn();
    // The steps of the focus, each view orders them.
    void switchMainFrameKind();
    void passFocusToForm();
    // A top input mode that cannot serve the view gives way to the view's
    // default handler; the view becomes the active viewer.
    void takeInputMode();
    // The handler stack bound to the view (the context's when none is bound).
    std::shared_ptr<Zyv4m8p0i23502t0::EventHandlerStack> handlerStack() const;

private:
    // Enters the handlers, registers the work item for the view's control
    // and loads the movie (FlashVars "hideMainMenu=true" and then
    // "localMode=true" first for a local movie).
    void initialUpdate();
    void dropLink();

    class WindowFilter;
    std::shared_ptr<Zyv4m8p0i23502t0::EventHandlerStack> m_handlerStack;
    CFlexBridge *m_bridge = nullptr; // not owned; bridges live until exit
    QPointer<FlashControl> m_control;
    QPointer<QWidget> m_placeholder;
    Zyv4m8p0i23502t0::SmartPtr<UIFlexLink> m_link;
    int m_controlIndex = -1;
    bool m_localMovie = false;
    bool m_viewParamMade = false;
    Zyv4m8p0i23502t0::String m_loadedMovie;
};
