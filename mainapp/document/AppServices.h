#pragma once
// What the layers below the composition root ask of the running program: the
// document, the frame, the views and the dialogs reach the application object
// through this interface and never include app/. CAppApp (app/App.h) is the
// one implementation; appServices() finds it. The view factories, the main
// window's panes and the export prompt are answered by the root, which alone
// knows the concrete classes.

#include <document/RecentFileList.h>

#include <zybase/String.h>
#include <zylib/app/AppObject.h>
#include <zylib/ui/BaseLayouter.h>

#include <QString>

#include <memory>

class CAppDoc;
class ExportPrompt;

namespace Zyv4m8p0i23502t0 {
class Object;
class RootObject;
class TreeObject;
}

class AppServices : public Zy::AppObject
{
public:
    explicit AppServices(const char16_t *appName);
    ~AppServices() override;
    // The application object, or null before it is made and after it is gone.
    static AppServices *instance();

    // ---- documents (user-interface thread)
    // The open workspace document, or null.
    virtual CAppDoc *findWorkspaceDocument() const = 0;
    // Opens a workspace or scan (see CAppApp::OpenDocumentFile).
    virtual CAppDoc *OpenDocumentFile(const Zy::String &path, int *result = nullptr) = 0;
    virtual void OnFileNew() = 0;
    virtual void OnFileOpen() = 0;
    virtual CAppDoc *OnOpenRecentFile(int index) = 0;
    virtual void closeAllDocuments() = 0;
    virtual bool saveModifiedForClose() = 0;
    // The main window's close asked while an import, open or save runs:
    // true when it now waits for that work (see CAppApp); the caller then
    // does nothing more.
    virtual bool closeWaitsForWork() = 0;
    // A workspace was opened from `path`: its recovery copies are told of.
    virtual void tellOfRecoveryCopies(const Zy::String &path) = 0;
    virtual void AddToRecentFileList(const Zy::String &path) = 0;
    CRecentFileList &recentFiles() { return m_recentFiles; }
    // The settings sheet's "Use Project Selector" (application attribute 196).
    virtual bool useProjectSelector() const = 0;
    // The settings sheet's "Run in minimized memory demand mode": every new
    // workspace copies it into its model context.
    bool isMinimizedMemoryDemand() const { return m_minimizedMemoryDemand; }
    void setMinimizedMemoryDemand(bool on) { m_minimizedMemoryDemand = on; }
    // The automation server's moniker of the open workspace follows its path
    // (empty: none open).
    virtual void registerDocumentMoniker(const QString &workspacePath) = 0;

    // ---- help
    // The manual located at start-up; empty leaves the help commands disabled.
    const QString &helpFilePath() const { return m_helpFilePath; }
    void setHelpFilePath(const QString &path) { m_helpFilePath = path; }
    // Opens the manual (lacking a handler, the user is told); false without one.
    virtual bool openHelp() const = 0;

    // ---- printing
    // Set by a view's print step: a page went to the printer. A print
    // request from outside clears it before and reads it after.
    void setPagePrinted(bool printed = true) { m_pagePrinted = printed; }
    bool pagePrinted() const { return m_pagePrinted; }

    // ---- views: the factories (see CAppApp) and the main window's panes
    virtual Zy::Base2dViewer *createView2d(const Zy::SmartPtr<Zy::PtSetObject> &scan) = 0;
    virtual Zy::Base3dViewer *createView3d(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2) = 0;
    virtual Zy::Base3dViewer *createView3dTomograph(const Zy::SmartPtr<Zy::Object> &obj,
                                                    const Zy::SmartPtr<Zy::Object> &obj2) = 0;
    virtual Zy::Base3dViewer *createLayoutXY(const Zy::SmartPtr<Zy::Object> &obj,
                                             const Zy::SmartPtr<Zy::Object> &obj2) = 0;
    virtual Zy::Base3dViewer *createCorrespondenceView(const Zy::SmartPtr<Zy::Object> &obj) = 0;
    virtual Zy::Base3dViewer *createOverviewMap(Zy::BaseViewer *followed) = 0;
    virtual Zy::Base3dViewer *createImage3d(const Zy::SmartPtr<Zy::PtSetObject> &scan) = 0;
    virtual Zy::BaseViewer *openViewTree(const Zy::SmartPtr<Zy::Object> &obj) = 0;
    virtual Zy::BaseViewer *createViewWeb(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                                          const Zy::String &flexPath) = 0;
    virtual Zy::BaseViewer *createViewSiteSelection(const Zy::SmartPtr<Zy::Object> &obj,
                                                    const Zy::SmartPtr<Zy::Object> &obj2) = 0;
    virtual Zy::BaseViewer *createViewScannerGui(const Zy::SmartPtr<Zy::Object> &obj,
                                                 const Zy::SmartPtr<Zy::Object> &obj2) = 0;
    // A new workspace tree (role "workspace tree") of `root` in a docked
    // pane of the main window; null without a main window or a pane.
    // `what` names the workspace in the log's outline of the tree.
    virtual Zy::BaseViewer *createWorkspaceTree(Zy::RootObject *root, const QString &what) = 0;
    // Closes the viewer's pane in the main window; false without one.
    virtual bool closeViewer(Zy::BaseViewer *viewer) = 0;
    // Flips the picture a scan view shows (a "CApp2dView": the document
    // checks the class) after the scan's grid was mirrored; repaints.
    virtual void mirrorViewImage(Zy::Base2dViewer *view, bool inX) = 0;
    // The export dialog of `kind` (ExportPrompt::Kind) over the main window.
    virtual std::shared_ptr<ExportPrompt> createExportPrompt(bool showSeparateFiles, int kind) = 0;

    // How the 3-D views navigate (the examine mode); the settings sheet's
    // navigation page edits the same record.
    struct NavigationSettings {
        bool snapToZAxis = true;
        bool invertMouseWheel = false;
        double defaultSpeed = 0.1;
        double acceleratedSpeed = 0.3;
    };
    using NavPropSettings = NavigationSettings;
    NavigationSettings &getNavigationSettings() { return m_navigationSettings; }
    const NavigationSettings &getNavigationSettings() const { return m_navigationSettings; }

protected:
    NavigationSettings m_navigationSettings;
    CRecentFileList m_recentFiles{10};
    QString m_helpFilePath;
    bool m_pagePrinted = false;
    bool m_minimizedMemoryDemand = false;
};

// The application object of the process (the one main() made).
AppServices &appServices();
