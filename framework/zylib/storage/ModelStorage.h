#pragma once
// Loading and saving workspaces, and bringing other files into one.
//
// A workspace file (.kvw) is a zip archive: the entry "Model" holds the
// object tree in the model text format, after a header line and the version
// of the program that wrote it; the program adds entries of its own (e.g.
// "FrontEnd") through ZipExtOStream while the save runs. A save writes the
// whole archive to a temporary file beside the target, flushes it and renames
// it over the target: a failed, cancelled or interrupted save leaves the
// previous file as it was. See docs/kvw-format.md.
//
// Failures are returned as result codes and reported as FileReadException /
// FileWriteException (info: the path, info2: what went wrong) through the
// ExceptionManager, unless reporting is switched off.
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>

#include <zybase/String.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ZipArchive;

// What the program's entry handlers get: the archive (the path the entry
// streams open), the name reported with errors, and the entry name.
struct StorageRecord {
    String archivePath;
    String displayName;
    String entryName;
};

class ModelStorage {
public:
    // Header line of the model entry.
    static constexpr const char *kModelHeader = "/** Zy: Workspace **/";
    static constexpr const char *kModelEntry = "Model";

    // withProgress: progress goes to the callback given with setProgress.
    explicit ModelStorage(bool withProgress = true);
    ~ModelStorage();
    ModelStorage(const ModelStorage &) = delete;
    ModelStorage &operator=(const ModelStorage &) = delete;

    // (done, total) -> false cancels: the load answers null with 22, the
    // save 22 with the old file untouched. cancel() does the same from any thread.
    void setProgress(ProgressFn progress) { m_progress = std::move(progress); }
    void cancel() { m_cancel = true; }
    // Load workspaces written by newer programs as far as they can be read.
    void setIgnoreModelVersion(bool on) { m_ignoreVersion = on; }
    void setReportErrors(bool on) { m_report = on; }

    // A new workspace root from any file the framework opens: a workspace, or
    // a scan, PTX, XYZ or image file as a workspace holding it. Null on
    // failure (getResult() says why).
    // A workspace's model is read on a thread of its own while the calling
    // thread reports progress (see setProgress); without a progress callback
    // it is read on the calling thread.
    SmartPtr<RootObject> load(const String &path, bool reserved = false);
    // load in two steps, for a caller that gives up its open workspace only
    // once the file was read: loadModel reads everything but the program's
    // entries (the long part, with progress and cancel as load), then
    // readProgramEntries runs the program's entry reader on the root (a
    // workspace's entries are kept by this storage in between; for other
    // files it does nothing). It answers getResult().
    SmartPtr<RootObject> loadModel(const String &path);
    int readProgramEntries(RootObject &root);
    // Whether load may succeed, before anything is given up for it: the
    // kind of file, that it can be read, a scan file's header, a workspace's
    // model (its views are left to the load). Answers 0 or the failure code.
    int check(const String &path);
    // Writes root to path. Answers 0 or the failure code.
    int saveModel(const String &path, RootObject *root, bool saveAs);
    // Brings a file into an open workspace (scans under the scans folder,
    // pictures under "Pictures", another workspace's objects at the top, the
    // point sets of a VRML 2.0 file as a scan, surveyed points in a new
    // folder of ReferencePoint objects). ZYC and PTZ files are refused.
    int importFile(RootObject &root, const String &path);
    // Where an import writes the scan files of point files whose own folder
    // cannot be written: the workspace's scans folder (made when missing).
    void setScanFolder(const String &folder) { m_scanFolder = folder; }
    // An image file as a picture under "Pictures" (what the picture handler
    // of the DataManager does): 0 or the failure code.
    int importPictureFile(RootObject &root, const String &path);

    int getResult() const { return m_result; }
    // 1 when a scan was opened as the workspace and is loaded (the root's
    // last point set): viewers may show it at once.
    int getSecondResult() const { return m_secondResult; }
    const String &getErrorText() const { return m_errorText; }

    // The program's handlers of its own entry ("FrontEnd"): the writer runs
    // during a save, the reader after the tree of a workspace was read.
    using EntryWriter = std::function<int(const StorageRecord &record)>;
    using EntryReader = std::function<int(const StorageRecord &record, RootObject *root)>;
    static void setFrontEndHandlers(EntryWriter writer, EntryReader reader);

private:
    // modelOnly: the tree as read, without the moved scans' search and the
    // program's entry.
    SmartPtr<RootObject> loadWorkspace(const std::string &path, bool modelOnly = false);
    SmartPtr<RootObject> readWorkspaceTree(const std::string &path, bool modelOnly);
    // A kind of file that cannot be opened, or one that is missing or cannot
    // be read: its code (reported), else 0.
    int refuseUnreadable(const std::string &path, int format);
    int importScan(Object &parent, const std::string &path);
    int importPoints(RootObject &root, const std::string &path, int format);
    int importPicture(RootObject &root, const std::string &path);
    // A new folder named after the file with a ReferencePoint per line.
    int importSurveyedPoints(RootObject &root, const std::string &path);
    int importWorkspace(RootObject &root, const std::string &path);
    bool progress(std::uint64_t done, std::uint64_t total);
    int fail(int code, const std::string &path, const std::string &message, bool writing);

    ProgressFn m_progress;
    std::atomic<bool> m_cancel{false};
    bool m_withProgress = true;
    bool m_ignoreVersion = false;
    bool m_report = true;
    int m_result = 0;
    int m_secondResult = 0;
    String m_errorText;
    // The entries of the workspace read last, for readProgramEntries.
    std::unique_ptr<ZipArchive> m_entries;
    std::string m_entriesPath;
    std::uint64_t m_modelSize = 0;
    String m_scanFolder;
};

// The scans folder of a workspace saved as `workspacePath`: "Scans" beside
// it; empty when the path has no workspace extension.
String workspaceScanFolder(const String &workspacePath);

} // namespace Zyv4m8p0i23502t0
