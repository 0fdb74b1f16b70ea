#pragma once
// The Flash-hosted views: the web-publishing view (CAppWebView), the
// project-selection view (CAppSiteSelectionView) and the scanner user
// interface (CAppScannerGuiView), each a ViewFlex (flash/views/ViewFlex.h).
// Without a Flash player they open all the same and show the placeholder.
//
// User-interface thread only, except the movie callbacks (cb_*), which
// arrive on bridge workers and carry their work over.
#include <flash/views/ViewFlex.h>
#include <flash/web/OrbiloInterf.h>
#include <view3d/PlovaCommand_View3d.h>

class CAppWebView : public ViewFlex, public WebMovieViewer {
    ZYLIB_CLASS(CAppWebView)
public:
    CAppWebView();
    ~CAppWebView() override;
    // The application's flex path (then cleared: one web view loads it),
    // else the web-publishing movie in the program's folder. Nothing
    // without an application.
    Zyv4m8p0i23502t0::String getMovieToLoad() const override;
    // Local movie: listens to the project and session events and logs in;
    // remote movie: hands waiting downloads on at the user's login.
    void onBridgeReady(UIFlex_ASWork &work) override;
    void onViewWindowGone() override;
    // A local movie's client's project name (unchanged while it has no web
    // context), else "Orbilo".
    void updateTitle() override;
    int viewerKind() const override { return RoleWebPublishing; }

    // WebMovieViewer
    Zyv4m8p0i23502t0::String loadedMovieOf() const override { return getLoadedMovie(); }
    CFlexBridge *movieBridge() const override { return getBridge(); }

    // The movie's "ProjectLoaded": the first web view renews its title.
    static void cb_projectLoadComplete(CASObject &event, CFlexBridge *bridge);

protected:
    int viewParamFollowFlags() const override { return 3; }
};

class CAppSiteSelectionView : public ViewFlex {
    ZYLIB_CLASS(CAppSiteSelectionView)
public:
    CAppSiteSelectionView();
    ~CAppSiteSelectionView() override;
    // "Orbilo/SelectPlova.swf" in the program's folder.
    Zyv4m8p0i23502t0::String getMovieToLoad() const override;
    void onBridgeReady(UIFlex_ASWork &work) override;
    void onViewWindowGone() override;
    void updateTitle() override;
    int viewerKind() const override { return RoleSiteSelection; }

    // The movie's "goButtonClicked": the chosen project opens in a web view.
    static void cb_openSite(CASObject &event, CFlexBridge *bridge);

protected:
    // The input mode first, then the main window's kind (also while the
    // panes are re-arranged), then the form's control.
    void onFocusIn() override;
};

class CAppScannerGuiView : public ViewFlex {
    ZYLIB_CLASS(CAppScannerGuiView)
public:
    CAppScannerGuiView();
    ~CAppScannerGuiView() override;
    // "ScannerGUI/FlexGui.swf" in the program's folder.
    Zyv4m8p0i23502t0::String getMovieToLoad() const override;
    // Listens to the movie's "Communication:SendMessage" and hands the
    // scanner user interface the movie's bridge; then the title.
    void onBridgeReady(UIFlex_ASWork &work) override;
    void onViewWindowGone() override;
    // "Administration <folder>" for a scanner folder, else "Scanner Administration".
    void updateTitle() override;
    // The object shown (the scanner's); replaces the one before.
    void setObject(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &obj);

protected:
    int viewParamFollowFlags() const override { return 3; }
};

namespace Commands {

// The commands that open the Flash views. They need no workspace: their
// evaluate asks the creation command with the workspace's state, or a
// copy of the given one without a workspace.
class PlovaCommand_FlashView : public PlovaCommand_View3d {
public:
    using PlovaCommand_View3d::PlovaCommand_View3d;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
};

class PlovaCommand_ViewWeb : public PlovaCommand_FlashView {
public:
    using PlovaCommand_FlashView::PlovaCommand_FlashView;
};
class PlovaCommand_ViewSiteSelection : public PlovaCommand_FlashView {
public:
    using PlovaCommand_FlashView::PlovaCommand_FlashView;
};
class PlovaCommand_ViewScannerGui : public PlovaCommand_FlashView {
public:
    using PlovaCommand_FlashView::PlovaCommand_FlashView;
};

} // namespace Commands
