#pragma once
// The Flash-hosted views: the web-publishing view (CAppWebView), the
// project-selection view (CAppSiteSelectionView) and the scanner user
// interface (CAppScannerGuiView), each a ViewFlex (flash/views/ViewFlex.h).
// Without a Flash player they open all the same and show the placeholder.
//
// User-interface thread only.
#include <flash/views/ViewFlex.h>

class CAppWebView : public ViewFlex {
    ZYLIB_CLASS(CAppWebView)
public:
    CAppWebView();
    // The web context's project name, else the product word.
    void updateTitle() override;
    void setProjectName(const QString &name) { m_projectName = name; }

private:
    QString m_projectName;
};

class CAppSiteSelectionView : public ViewFlex {
    ZYLIB_CLASS(CAppSiteSelectionView)
public:
    CAppSiteSelectionView();
    void updateTitle() override;
};

class CAppScannerGuiView : public ViewFlex {
    ZYLIB_CLASS(CAppScannerGuiView)
public:
    CAppScannerGuiView();
    ~CAppScannerGuiView() override;
    int getFlashControlId() const override { return FlashControlId; }
    // "ScannerGUI/FlexGui.swf" in the program's folder.
    Zyv4m8p0i23502t0::String getMovieToLoad() const override;
    // Listens to the movie's "Communication:SendMessage" and hands the
    // scanner user interface the movie's bridge.
    void onBridgeReady(UIFlex_ASWork &work) override;
    // The object shown (the scanner's); replaces the one before.
    void setObject(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &obj);

private:
    CFlexBridge *m_bridge = nullptr; // the bridge handed on, cleared again when the view goes
};
