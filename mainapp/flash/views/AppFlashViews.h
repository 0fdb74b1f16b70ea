#pragma once
// The Flash-hosted views: the web-publishing view (CAppWebView), the
// project-selection view (CAppSiteSelectionView) and the scanner user
// interface (CAppScannerGuiView). Each is a framework viewer whose window
// hosts a FlashControl (mainapp/flash/FlashControl.h).
//
// Their class records create a view only when a Flash player is available
// (flashPlayerAvailable): without one, creation by name answers null, so
// the layouter records its "object not created" failure and closes the
// frame instead of showing an empty view.
//
// User-interface thread only.
#include <flash/FlashControl.h>

#include <zylib/ui/BaseViewer.h>

#include <QPointer>

class CAppFlashView : public Zyv4m8p0i23502t0::BaseViewer {
    ZYLIB_CLASS(CAppFlashView)
public:
    CAppFlashView(int type, int role);
    ~CAppFlashView() override;
    // The control of the view's window (it goes with the window); null
    // without a window.
    FlashControl *flashControl() const;
    // The frame the view sits in, when it is a child frame (else null).
    QWidget *parentChildFrame() const;

protected:
    QWidget *createViewerWindow(QWidget *parent) override;
    // Sets `title` on the view's window and the windows up to its frame.
    void pushTitle(const QString &title);

private:
    QPointer<FlashControl> m_control;
};

class CAppWebView : public CAppFlashView {
    ZYLIB_CLASS(CAppWebView)
public:
    CAppWebView();
    // The web context's project name, else the product word.
    void updateTitle() override;
    void setProjectName(const QString &name) { m_projectName = name; }

private:
    QString m_projectName;
};

class CAppSiteSelectionView : public CAppFlashView {
    ZYLIB_CLASS(CAppSiteSelectionView)
public:
    CAppSiteSelectionView();
    void updateTitle() override;
};

class CAppScannerGuiView : public CAppFlashView {
    ZYLIB_CLASS(CAppScannerGuiView)
public:
    CAppScannerGuiView();
    // The object shown (the scanner's); replaces the one before.
    void setObject(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &obj);
};
