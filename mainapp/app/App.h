#pragma once
// The main program's application object: start-up, settings, plug-ins and exit.
// main() owns the one instance (`theApp` finds it) and creates the Qt
// application, then runs InitInstance, the event loop and ExitInstance.

#include <app/AppStartOptions.h>
#include <document/AppServices.h>

#include <zybase/RegKeys.h>
#include <zylib/app/AppObject.h>
#include <zylib/app/AttrRegistry.h>
#include <zylib/ui/BaseLayouter.h>
#include <zylib/ui/Photographer.h>


#include <QPointer>

#include <cstdint>
#include <functional>

#include <memory>
#include <vector>

class AppGlobalAllocPlova;
class CAppDoc;
class CAppDocTemplate;
class SDCardDetectionInterfaceWnd;
class QPrinter;
class CMainFrame;
class HandedOverRequests;
class QThread;

namespace ZyPlatform {
class EndpointServer;
}

namespace Zyv4m8p0i23502t0 {
class ChannelServer;
class DlgBaseBlock;
class Object;
class RootObject;
class ViewParam;
struct StorageRecord;
}

class CAppApp : public AppServices
{
public:
    CAppApp();
    ~CAppApp() override;

    // ---- start-up and exit
    // The process arguments, kept before start-up hides them from the toolkit.
    void setArguments(int argc, char **argv);
    bool InitInstance() override;
    int ExitInstance() override;
    bool OnExit();

    // ---- settings
    // Points both settings keys and the registry agent at
    // "Software\Dorv\<name>\Settings"; until then nothing is written.
    void targetSettingsKeys();
    int readSettings() override;
    int writeSettings() override;

    // Counts the workspace files directly in each project location
    // (attribute 195); the options' Folder page asks for it on every Apply.
    void refreshProjectStats() override;
    struct ProjectStats {
        int locations = 0;    // folders that exist
        int workspaces = 0;   // .kvw files in them
        int refreshes = 0;    // how often the statistics were gathered
    };
    const ProjectStats &projectStats() const { return m_projectStats; }
    // The settings sheet's "Use Project Selector" (application attribute
    // 196), read under the current model context's lock; false when unset.
    bool useProjectSelector() const override;
    // Without a Flash player there is no project selector: the setting goes
    // off and the user is told (error 188).
    void refuseProjectSelector();

    // ---- identity
    void getAppSpecificUIModes(Zy::StringSet &modes) const override;
    // The user-interface thread (the application object's).
    std::uint64_t getThreadId() const;
    // A new holder of a render lock with no viewer in the read context; any
    // thread may ask.
    static Zy::SmartPtr<AppGlobalAllocPlova> createGlobalAllocPlova();
    // Adds option 2, the UI modes of the selected point sets' closest common
    // class (and its bases below PointSet), and the "SELOBJS" and "CTXOBJS"
    // texts of the selection and of the object under the context menu.
    void prepareUIAssembly(Zy::ResourceAssembler &assembler) override;
    void init(int createType = 0, const Zy::AttrContainer *templ = nullptr) override;

    // ---- plug-ins
    bool loadPlugins(int argc, const char16_t *const *argv);

    // ---- documents
    // The workspace document template (once).
    void createDocTemplates();
    // A new empty workspace (closing the open one).
    void OnFileNew() override;
    // File > Open: the prompt (the last filter chosen preselected), then
    // OpenDocumentFile. A file picked inside a scan folder opens the folder.
    void OnFileOpen() override;
    // Opens a workspace or scan; the open workspace is replaced (its question
    // first). The same file again is read afresh. Null when not opened.
    // `result` (may be null) gets the load's code: 0 also when the user kept
    // the open workspace.
    CAppDoc *OpenDocumentFile(const Zy::String &path, int *result = nullptr) override;
    // The path File > Open opens for a picked path: a file inside a scan
    // folder ("<name>.kvs" holding ".classid") stands for the folder.
    static Zy::String scanFolderOf(const Zy::String &picked);
    // The open workspace document, or null.
    CAppDoc *findWorkspaceDocument() const override;
    // ---- recent files (File menu, ids 57616 and on)
    void AddToRecentFileList(const Zy::String &path) override;
    // Opens entry `index`. A file that is gone is reported and leaves the
    // list, as does one that could not be read; a cancelled question keeps
    // it. Answers the opened document or null.
    CAppDoc *OnOpenRecentFile(int index) override;
    // Closes the open workspace after the save question (none is open
    // afterwards unless the user kept it).
    void closeWorkspaceDocument();
    // The application interface's close: 26 without the main frame (nothing
    // is closed); else the modeless dialogs go, the workspace is closed as
    // above and the title refreshed; 0.
    int closeWorkspace() override;
    // The close question: none modified, or dialogs blocked: true unasked.
    // Otherwise asks once; Yes saves every modified workspace and answers
    // whether all were written, No answers true, Cancel false.
    bool saveModifiedForClose() override;
    // A close asked while an import, open or save runs (a modal progress is
    // up) waits for it: the modified workspace goes to its recovery copy
    // first, the work is cancelled, and `close` runs once the work has
    // unwound (at the latest when the main loop has ended). False, and
    // nothing done, when no such work runs.
    bool closeAfterRunningWork(const QString &what, std::function<void()> close);
    // The main window's close, through closeAfterRunningWork.
    bool closeWaitsForWork() override;
    // After the main loop: a close still waiting for work runs now.
    void finishDeferredClose();
    // Closes every document and drops the templates. Done at exit while the
    // framework the documents notify (models, class records) is complete:
    // an application object destroyed later, e.g. by the process's static
    // destructors, must find none left.
    void closeDocuments();
    // Closes every document unasked; the templates stay.
    void closeAllDocuments() override;
    // Opens a file as the workspace or imports it into the open one, by its
    // model format (formatAction); problems are reported to the user.
    void openOrImportFile(const Zy::String &path) override;
    enum class FileAction { Open, Import, Refuse };
    // What openOrImportFile does with a file of model format `format`.
    static FileAction formatAction(int format, bool workspaceOpen);
    // Saves the open workspace as a recovery copy, to the first of
    // recoveryTargetsFor that takes it (lastRecoveryCopy then names it); 0
    // also without one, else the storage's code (reported once, when no
    // target took it).
    int saveRecoverCopy() override;
    // The copy saveRecoverCopy wrote last in this run (empty: none).
    const Zy::String &lastRecoveryCopy() const { return m_lastRecoveryCopy; }
    // A close nobody is asked about (a termination signal, the display
    // lost) with the workspace modified: its recovery copy is written, and
    // stderr (and the log) says where, or why it could not be.
    void keepWorkOnUnaskedEnd();
    // Where the recovery copy of a workspace at `path` may go, best first:
    // beside it when the file exists, then the per-user recovery folder
    // (there a workspace file's name carries a tag of its folder). In each
    // place the first of getRecoverName's name, "<name>.recover-2.<ext>",
    // ... that holds no copy newer than the workspace; a copy this run
    // wrote may be replaced.
    std::vector<Zy::String> recoveryTargetsFor(const Zy::String &path) const;
    // The recovery copies of the workspace file at `path` newer than it,
    // beside it and in the recovery folder.
    static QStringList recoveryCopiesOf(const Zy::String &path);
    // Says once, in one box, where the recovery copies of the workspace just
    // opened from `path` are (none: nothing is said).
    void tellOfRecoveryCopies(const Zy::String &path) override;
    // Removes the recovery copies this run wrote (the user saved or gave
    // up the work they kept).
    void dropOwnRecoveryCopies();
    // $XDG_CACHE_HOME/zyplova/recovery (created 0700, checked to be ours);
    // empty when it cannot be made safe.
    static Zy::String recoveryFolder();

    // ---- workspace operations of the application interface
    // Any thread: acts on the user-interface thread outside a running
    // delayed operation, else posts itself there. Answers 0.
    int openModelFile(const Zy::String &path) override;
    int openScannerAdminView() override;
    // The scanner user interface takes the folder (made on first use).
    void attachScannerGuiFolder(const Zy::String &folder) override;
    int postFileNew() override;
    void onThreadMessage(int message, const Zy::String &path) override;
    // 26 without the main frame or an open workspace; else 0 after the save.
    int saveWorkspace() override;
    // 3 inside a nested model lock, 26 without a workspace, else the
    // dialog's answer (0, or 22 when cancelled).
    int exportScanData(Zy::String &path, int *result, int a, int b, int c) override;
    int exportScanpointsOfMarkers(Zy::String &path, int *result) override;
    int exportObjects(Zy::String &path, int *result) override;
    const Zy::String &getWorkspaceExportPath() override;
    void setWorkspaceExportPath(const Zy::String &path) override;
    // The folder prompt for a scan project whose stored folder (attribute
    // 2) is gone, starting in its nearest existing parent.
    bool locateScanProject(Zy::Object *project, Zy::String &path) override;
    int readFrontEnd(const Zy::StorageRecord &record, Zy::RootObject *root) override;
    int writeFrontEnd(const Zy::StorageRecord &record) override;
    // Opens the view and gives its frame the recorded placement (clamped
    // onto the workspace area), state and activation.
    Zy::BaseViewer *restoreView2d(const Zy::SmartPtr<Zy::PtSetObject> &scan, Zy::ViewParam *param) override;
    // True when the calling thread holds the current context's lock inside
    // an outer hold of its own.
    static bool isNestedLock();

    // ---- views across threads
    int removeViews2d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    int removeViewsImg(const Zy::SmartPtr<Zy::Picture> &picture) override;
    // Destroys the frames last entry first; off the user-interface thread or
    // inside a nested lock it is queued (frames gone by then are skipped).
    static void doRemoveViews(std::vector<QPointer<QWidget>> &frames);
    // The frames of the views `shows` picks, removed on the UI thread (0, or 26 without a workspace).
    int removeViewsWhere(const std::function<bool(Zy::BaseViewer *)> &shows);
    int invalidateViews2d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    int invalidateViewsImg(const Zy::SmartPtr<Zy::Picture> &picture) override;
    int invalidateViewers(const std::vector<Zy::BaseViewer *> &viewers) override;
    int updateTitle() override;
    int setStatusText(const Zy::String &text) override;

    // ---- the SD-card detector
    // Opens the program's detector endpoint and registers it with the
    // detector (started from `programFolder` when absent). True when the
    // detector accepted; without it every notice is ignored.
    bool startDetectorLink(const QString &programFolder);
    // Unregisters (never starts the detector) and closes the endpoint.
    void stopDetectorLink();
    SDCardDetectionInterfaceWnd *sdCardWindow() const { return m_sdCardWnd.get(); }
    std::uint64_t detectorId() const { return m_detectorId; }
    // A notice of the detector, on the user-interface thread: ignored unless
    // it is one exactly 528-byte block from the registered detector. Kinds 3
    // and 5 go to the SD-card manager; kind 4 asks (6636) whether to transfer
    // a card whose auto-backup or scans folder holds files, when automatic
    // transfer (attribute 198) is on, and starts the transfer on Yes.
    virtual void dispatchDetectorMessage(const QByteArray &block);
    // The command line's file, print and batch-export requests. False ends
    // start-up: after a batch export (a failed one sets the exit code), or
    // when an unattended start could not open its workspace.
    bool runStartupFileActions();
    // The batch export of an open workspace beside its file; true when it
    // was written (the documents are then closed). A failure is logged.
    bool exportForBatch(CAppDoc &doc);
    // A start with a file and no other task hands it to the program already
    // running for this user and ends: true when that one took it.
    static bool handOverToRunningInstance(int argc, char **argv);
    // Carries out a request handed over by a later start; false when it was
    // refused or nothing came of it. Runs on the user-interface thread.
    bool runHandedOverRequest(const QByteArray &request, QString *error = nullptr);
    // Queues a request taken from a later start; it is carried out once the
    // program can take it (HandedOverRequests). User-interface thread.
    void queueHandedOverRequest(const QByteArray &request);
    // A shell-style command, `[open("<path>")]` or `[print("<path>")]`.
    // Before the plug-ins are loaded it is only kept (replacing an earlier
    // one) for the start-up file actions; true. Afterwards it is carried
    // out; false when refused.
    bool OnDDECommand(const Zy::String &command);
    // The kept command filled with a file: its first "%s" replaced by the
    // path, literally (the command is never a format).
    static Zy::String fillPendingCommand(const Zy::String &command, const Zy::String &path);
    // Opens `path` and prints every view of it that can print, without a
    // dialog, onto `printer` (null: the default printer). When a page was
    // printed the workspace is left unmodified and the program closes;
    // otherwise the user is told that nothing was printed (false).
    bool printDocumentFile(const Zy::String &path, QPrinter *printer = nullptr);
    // Prints every view that can print, without a dialog; answers how many
    // could. pagePrinted() then tells whether a page went out.
    int printOpenViews(QPrinter *printer = nullptr);

    // ---- help
    // The HTML manual's start page: docs/help/index.html in `folder` when it
    // exists, else empty.
    static QString locateHelpFile(const QString &folder);
    // Opens the manual (lacking a handler, the user is told); false without one.
    bool openHelp() const override;

    // ---- views
    // Pane flags of createViewerLayout.
    enum : int {
        PaneDocumentFlag = 0x01, // the pane is marked as a document pane
        PaneTabbed = 0x02,       // shown as a tabbed document (implies 0x01)
        PaneAutoHide = 0x04,     // docking on all sides
        PaneAutoHideToo = 0x08,  // implies 0x04
        PaneFloat = 0x10,        // may float
        PaneDestroyWhenHidden = 0x20,
        PaneForDocumentView = 0x37,
        PaneForTree = 0x38,
        PaneForOverview = 0x39,
    };
    // A new viewer pane holding a placeholder, shown as a tabbed document
    // or docked, and the root layouter for it (owned by the caller). Null
    // without flag 0x02 or 0x08 (nothing is made), and without a workspace
    // (failure 26 "document" reported).
    virtual Zy::BaseLayouter::Ptr createViewerLayout(int flags);
    // The view factories: each makes a new pane (tabbed document, or docked
    // for the overview map) and places the view in it; null when that
    // fails, the failure then reported through the workspace.
    Zy::Base2dViewer *createView2d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    Zy::Base2dViewer *createViewImg(const Zy::SmartPtr<Zy::Picture> &picture);
    Zy::Base3dViewer *createView3d(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::Base3dViewer *createView3dTomograph(const Zy::SmartPtr<Zy::Object> &obj,
                                            const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::Base3dViewer *createLayoutXY(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::Base3dViewer *createLayoutXYExt(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2);
    Zy::Base3dViewer *createCorrespondenceView(const Zy::SmartPtr<Zy::Object> &obj) override;
    // Follows a 3-D view of the program; any other viewer answers null.
    Zy::Base3dViewer *createOverviewMap(Zy::BaseViewer *followed) override;
    Zy::Base3dViewer *createImage3d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    // Bring a frame that already shows the object in a view of the kind
    // (2-D scan view, picture view) to the front and answer
    // that view; else a new view is made in a new pane (null when that fails).
    Zy::BaseViewer *openView2d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    Zy::BaseViewer *openViewImg(const Zy::SmartPtr<Zy::Picture> &picture) override;
    void updateAppTitle() override;
    // An object tree of `obj` in a new docked pane.
    Zy::BaseViewer *createViewTree(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::TreeObject> &tree);
    // The workspace tree showing `obj` brought to the front, else a new
    // tree in a new docked pane. An open view of another frame is never
    // given up for it.
    Zy::BaseViewer *openViewTree(const Zy::SmartPtr<Zy::Object> &obj) override;
    // The scanner-administration tree (role 15, "Scanner Administration")
    // docked beside the main window; null when no pane could be made.
    Zy::BaseViewer *createViewScannerAdmin(const Zy::SmartPtr<Zy::Object> &obj,
                                           const Zy::SmartPtr<Zy::TreeObject> &tree);
    // Fills the active workspace tree again from `obj`.
    void resetViewTree(const Zy::SmartPtr<Zy::Object> &obj);
    // The Flash-hosted views (roles 12, 13, 14), each in a new tabbed pane.
    // Without a Flash player they cannot be made: null, the failure reported
    // through the workspace. A Flex path other than NIL becomes the
    // application's before the web view is made.
    Zy::BaseViewer *createViewWeb(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                                  const Zy::String &flexPath) override;
    Zy::BaseViewer *createViewSiteSelection(const Zy::SmartPtr<Zy::Object> &obj,
                                            const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::BaseViewer *createViewScannerGui(const Zy::SmartPtr<Zy::Object> &obj,
                                         const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::BaseViewer *createWorkspaceTree(Zy::RootObject *root, const QString &what) override;
    bool closeViewer(Zy::BaseViewer *viewer) override;
    void mirrorViewImage(Zy::Base2dViewer *view, bool inX) override;
    std::shared_ptr<ExportPrompt> createExportPrompt(bool showSeparateFiles, int kind) override;
    void registerDocumentMoniker(const QString &workspacePath) override;
    // A web context needs a file: the web-publishing interface has the web
    // movie fetch it.
    void startFlexDownload(const Zy::SmartPtr<Zy::ModelContext> &ctx,
                           const Zy::SmartPtr<Zy::FlexDownload> &request) override;
    // A hidden 3-D view of `obj` rendering offscreen at width x height
    // (role 5), owned by its window; null after reporting failure 99
    // "OpenGL" when no OpenGL viewer could be made. `obj2` is not used.
    Zy::Base3dViewer *createView3dOffscreen(int width, int height, const Zy::SmartPtr<Zy::Object> &obj,
                                            const Zy::SmartPtr<Zy::Object> &obj2);
    // A photographer of `obj`'s scans at width x height; null when this
    // display cannot render offscreen (no OpenGL).
    Zy::SmartPtr<Zy::IPhotographer> createPhotographer3D(const Zy::SmartPtr<Zy::Object> &obj, int width, int height);

    // ---- windows
    int addStatusCtrl(QWidget *control, int width, const Zy::String &tooltip, int position) override;
    QWidget *getStatusBar() override;
    int getStatusBarIndex(int n) override;
    // The active viewer when it is one of the workspace area's 2-D or 3-D
    // views (a quick view shows its object only while it is this one);
    // otherwise the framework's answer.
    Zy::BaseViewer *getActiveMDIViewer() override;
    // A task view for `task` docked as "TaskView" (role 11, one page); null
    // when no main window could dock it.
    Zy::BaseViewer *createTaskView(const Zy::SmartPtr<Zy::TaskBase> &task) override;



private:
    // Repaints the type-2 viewers `pick` selects (under the lock), unless
    // 2-D updates are blocked.
    int invalidateSelected2d(const std::function<bool(Zy::BaseViewer *)> &pick);
    // The frame a restored view marked active; kept active while later
    // restored views open.
    QPointer<QWidget> m_restoredActiveFrame;
    std::unique_ptr<SDCardDetectionInterfaceWnd> m_sdCardWnd;
    std::uint64_t m_detectorId = 0;
    // The main window set at start-up, as the frame it is.
    CMainFrame *mainFrame() const;
    bool initInstanceSteps();
    void startControlChannel();
    void stopControlChannel();
    void startFileEndpoint();
    void stopFileEndpoint();
    int runUnitTests();

    Zy::RegKeys m_userKey;
    Zy::RegKeys m_machineKey;
    // Set once start-up pointed the keys at the settings path: before that
    // nothing is written.
    bool m_settingsTargeted = false;
    Zy::SmartPtr<Zy::RegKeysAgent> m_registryAgent;
    std::unique_ptr<Zy::ChannelServer> m_controlChannel;
    // Listens for files handed over by later starts, on a thread of its own,
    // so a sender is answered at once also while this program is busy. It
    // is deleted as that thread ends.
    ZyPlatform::EndpointServer *m_fileEndpoint = nullptr;
    std::unique_ptr<QThread> m_fileEndpointThread;
    // The requests taken, each waiting until the program can take it.
    std::unique_ptr<HandedOverRequests> m_handedOver;
    // Closes waiting for running work to unwind; whether the main window's
    // close is among them.
    std::unique_ptr<HandedOverRequests> m_closesAfterWork;
    bool m_windowCloseWaits = false;
    Zy::String m_lastRecoveryCopy;
    std::vector<Zy::String> m_ownRecoveryCopies;
    std::vector<Zy::String> m_argStrings;
    std::vector<const char16_t *> m_argv; // null-terminated copy
    AppStartOptions m_startOptions;
    // Failures ORed into the exit code: self-tests, registrations, the
    // command-line workspace of an unattended start.
    int m_unitTestFailures = 0;
    // Held for the whole run of a start with a hidden window: nobody could
    // answer a box.
    std::unique_ptr<Zy::DlgBaseBlock> m_hiddenRunBlock;
    std::vector<std::unique_ptr<CAppDocTemplate>> m_templates;
    // Zero-based filter of the last File > Open (for this run).
    int m_lastOpenFilter = 0;
    bool m_pluginsLoaded = false;
    ProjectStats m_projectStats;
};

// The application object of the process (the one main() made).
CAppApp &theApp();
