#pragma once
// The workspace document and its template: one open workspace at a time, each
// owning one model context of the framework, removed when it closes.

#include <zybase/BaseNode.h>
#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
}

#include <QString>

#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class Base2dViewer;
class BaseViewer;
class CursorShape;
class Object;
class RootObject;
class ModelStorage;
class SelectionList;
struct StorageRecord;
}

// The program's string `id`, or `fallback` when the resources lack it.
Zy::String programString(unsigned id, const char16_t *fallback);
// Shows string `id` of the program's resources to the user (61700, a
// workspace that could not be created, has a text of its own); answers the
// box's result.
int showMessageFromResource(unsigned id);

class CAppDoc
{
public:
    // What queued work holds of a document: answers null once the document
    // is gone (user-interface thread only).
    class Guard
    {
    public:
        Guard() = default;
        CAppDoc *get() const { return m_alive.expired() ? nullptr : m_doc; }

    private:
        friend class CAppDoc;
        CAppDoc *m_doc = nullptr;
        std::weak_ptr<const char> m_alive;
    };

    CAppDoc();
    virtual ~CAppDoc();
    CAppDoc(const CAppDoc &) = delete;
    CAppDoc &operator=(const CAppDoc &) = delete;

    // Creates the empty workspace (its model context); false when it failed.
    bool OnNewDocument();
    // Loads a workspace file into a new model context. On failure answers the
    // code and leaves `error` set; the document then holds an empty workspace.
    int OnOpenDocument(const Zy::String &path, Zy::String *error = nullptr);
    // The same for a file read already: `root` as readFile gave it, the
    // program's entries still in `storage`.
    int OnOpenDocument(const Zy::String &path, Zy::ModelStorage &storage, const Zy::SmartPtr<Zy::RootObject> &root);
    // Reads a file to be opened as the workspace, beside the user-interface
    // thread, with a progress window whose Cancel (or Escape, or a
    // termination signal) stops it within a moment. Nothing of the open
    // workspace is touched. Null on failure (the code in `result`, 22 for a
    // cancel, the text in `error`).
    static Zy::SmartPtr<Zy::RootObject> readFile(Zy::ModelStorage &storage, const Zy::String &path, int *result,
                                                 Zy::String *error);
    const Zy::String &GetPathName() const { return m_path; }
    // Names the workspace after `path`: the model context's path, the
    // automation module's registration and, with `addToRecent`, the recent
    // files.
    void SetPathName(const Zy::String &path, bool addToRecent = true);
    Guard guard() const;
    // Opens a web-publishing project: a project in a scan repository (its
    // folder holds "Scans") opens in the web view for the workspace; any
    // other has the web movie fetch its "ScanProject.dat" first.
    static void openWebProject(const Zy::String &path);
    // After a load marked for web publishing: queues openWebProject for the
    // loaded path. Called once the document is listed as the workspace's, as
    // the hand-over's view is placed in it.
    void queueWebProjectHandOver();
    // The id of the document's model context (-1 before it has one).
    int contextId() const { return m_contextId; }

    // The modified state lives in the model context.
    bool IsModified() const;
    void SetModifiedFlag(bool modified = true);
    // Asked before the workspace is replaced or closed: true when it may go
    // (saved, not modified, the user said No, or dialogs are blocked and
    // nobody could be asked), false when the user cancelled or saving failed.
    bool SaveModified();
    // File > Save: in place when the path is a writable workspace file, else
    // Save As. Answers whether the workspace was written.
    bool saveWorkspace();
    bool saveToCurrentPath();
    // File > Save As; false when cancelled or the write failed.
    bool saveWorkspaceAs();
    // Writes the model to `path`. A failed write is shown to the user, keeps
    // the modified flag and answers false; the file there is left as it was.
    bool storeWorkspace(const Zy::String &path);
    // The question asked before saving from a test build; false: the user
    // chose not to save.
    static bool confirmTestBuildSave();

    // Makes the workspace tree anew in its docked pane, showing this
    // document's root (nothing without a main frame). Off the user-interface
    // thread or inside a nested model operation it is queued.
    void updateTreeView();
    // File > Close: the workspace is replaced by a new empty one (the
    // modified one asks its question first). Inside a running delayed
    // operation it is queued until the queue has drained to one level.
    static void OnFileClose();
    // File > Close itself, also for the road deferred out of a delayed
    // operation: a new empty workspace, then the project selector (or, when
    // it cannot be shown, the tree and the reason).
    static void closeNow();
    // Closes the workspace tree (before its workspace goes).
    static void closeTreeView();

    // ---- the views (1 workspace at a time: every registered view is one
    // of its views). User-interface thread only; loops work on a copy of
    // the viewer list, so views may close meanwhile.
    // The first 2-D view that is the input viewer, or null.
    static Zy::Base2dViewer *findInputView2d();
    // Pops (and drops) the top handler of the workspace's event-handler
    // stack, when there is one.
    static void popEventHandler();
    // The first other viewer of the view's class (or one derived from it)
    // hands its cursor to `viewer`; without one the viewer keeps its own.
    static void adoptViewerCursor(Zy::BaseViewer *viewer);
    // Every viewer shows `selection` selected (nothing for null), or drops
    // its shown selection.
    static void selectInViewers(Zy::SelectionList *selection);
    static void deselectInViewers(Zy::SelectionList *selection);
    // Nothing selected in the workspace (objects nor scan points), with the
    // selection mode reset.
    static void clearSelection();
    // Every 2-D viewer shows `cursor`.
    static void setCursorOfViews2d(const Zy::CursorShape &cursor);
    // 2-D scan views showing a scan named `name` (case ignored; an empty
    // name counts none), or with a null name the views showing no scan.
    static int countViews2dOfScan(const Zy::String &name);
    // 3-D views whose viewer name is `name` (case ignored, never an empty
    // one), or with a null name those without a name.
    static int countViews3dNamed(const Zy::String &name);
    // Repaints the other 2-D views showing the view's point set; answers
    // how many.
    static int invalidateViews2dOfSameScan(Zy::Base2dViewer *view);
    // Mirrors the view's scan (its grid, in X or Y) and the pictures of the
    // scan views showing it, which are repainted; the selection is cleared
    // first.
    static void mirrorScan(Zy::Base2dViewer *view, bool mirrorInX);

    // ---- the "FrontEnd" entry of the workspace file (AppFrontEnd.cpp)
    // Records every 2-D scan view with its frame's placement: 14 when the
    // entry cannot be opened, else the object writer's code.
    int writeFrontEnd(const Zy::StorageRecord &record);
    // Reads the entry of the workspace `root` being loaded: 0 without one,
    // 11 for a foreign header, 19 (added to the root's errors) for an entry
    // of a newer program unless `ignoreModelVersion`, else the object
    // reader's code. The views are reopened from the user-interface queue.
    // Each of `scanNames` (the start-up's, emptied afterwards) opens the
    // first scan of that name, case ignored.
    int readFrontEnd(const Zy::StorageRecord &record, Zy::RootObject *root, bool ignoreModelVersion,
                     std::vector<Zy::String> *scanNames);
    // The document whose file is being loaded (user-interface thread), or null.
    static CAppDoc *documentBeingLoaded() { return s_loading; }

    // ---- import and export (AppDocExport.cpp)
    // Brings a file into the workspace through the root's import action
    // (failures are reported when it ends); without a root the file is
    // loaded as the workspace. True when nothing failed.
    bool importFile(const Zy::String &path);
    // The export of scan points and objects:
    // Runs the framework's export action on `source` (null: the active scan,
    // else the first selected scan) with the application's export record;
    // the file and format are the record's. True when the root took no
    // exception: `path` then becomes the export path. Without a scan the
    // user is told there is nothing to export. The format is not used.
    bool exportScanPoints(const Zy::String &path, int format = 0, Zy::Object *source = nullptr);
    // A finished export tells what it wrote where (runPointExport's
    // exportedText): in the status bar and the log, as an import does.
    static void tellExported(const Zy::String &text);
    // The start-up batch export: XYZ text beside the workspace file
    // ("<folder>/<base>.xyz"), path and format given to the action only, the
    // stored record untouched. True when written.
    bool exportXYZBesideWorkspace();
    // The same export to `target` of the active scan, else the scan that was
    // active when the workspace was saved, else the selected one, else the
    // workspace's only scan. Without one nothing is asked: false
    // with the reason in `why`.
    bool exportXYZTo(const Zy::String &target, Zy::String *why = nullptr);
    // The export dialog for scan points until a target is accepted: 0 with
    // the path and the format index (each when asked for), or 22. The
    // chosen record is stored and written to the settings.
    int promptScanPointExport(Zy::String *path, int *format, bool showSeparateFiles, bool checkSelection,
                              int preset);
    // The same for objects (objects true) or the scan points of markers.
    int promptObjectExport(Zy::String *path, int *format, bool objects);
    // Whether `path` may be written: a folder gets a message (and, as it
    // exists, the replace question), an existing or write-protected file a
    // question each.
    bool confirmExportTarget(const Zy::String &path);
    // The path of the last successful dialog export of this workspace.
    const Zy::String &getExportPath() const { return m_exportPath; }
    void setExportPath(const Zy::String &path)
    {
        if (!(m_exportPath == path))
            m_exportPath = path;
    }

private:
    // The scan an export without a chosen one takes: the active scan, else
    // the first selected scan. An export from a script (`unattended`) has no
    // view open yet: after the active scan it takes the one that was active
    // when the workspace was saved, and at the end the workspace's only scan.
    Zy::Object *exportSource(bool unattended) const;
    bool runExportAction(const Zy::String &path, const Zy::String &fileOverride, int formatOverride,
                         Zy::Object *source, Zy::String *why);

    int m_contextId = -1;
    Zy::String m_path;
    Zy::String m_webProjectPath; // a load for web publishing not yet handed over
    Zy::String m_exportPath;
    // The active scan of the "FrontEnd" entry read last (model lock).
    Zy::SmartPtr<Zy::Object> m_savedActiveScan;
    std::shared_ptr<const char> m_alive = std::make_shared<const char>(0);
    static CAppDoc *s_loading;
};

class CAppDocTemplate
{
public:
    // `docString`: the template's resource string (fields separated by '\n').
    explicit CAppDocTemplate(QString docString);
    ~CAppDocTemplate();

    // The document string field n (4: filter extension such as ".kvw").
    QString GetDocString(int index) const;
    // Closes every open document, then creates a new one: empty for an empty
    // path, else loaded from the file (code in `result`, text in `error`).
    // A file is read before anything else: when it cannot be read, or its
    // reading is cancelled (22), the open documents stay as they are and
    // nobody was asked. Then each modified document asks its question
    // (unless `askToSave` is false: the caller asked already).
    // Its tree is made too, except for the very first workspace while the
    // project selector is on (that start shows the selector instead).
    CAppDoc *OpenDocumentFile(const Zy::String &path, int *result = nullptr, Zy::String *error = nullptr,
                              bool askToSave = true);
    bool firstOpenDone() const { return m_firstOpenDone; }
    // Each modified document asks its question; false when one may not go.
    bool SaveAllModified();
    void CloseAllDocuments();
    const std::vector<std::unique_ptr<CAppDoc>> &documents() const { return m_docs; }

private:
    QString m_docString;
    std::vector<std::unique_ptr<CAppDoc>> m_docs;
    bool m_firstOpenDone = false;
};
