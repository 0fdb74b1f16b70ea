#pragma once
// CAppCorrespondenceView: the 3-D view in which the user registers the
// scans of one registration folder (viewer type 3, role 8: orthographic,
// panning input of its own). It shows the folder with one display node per
// registration system, keeps its observers (CorrespondenceViewObservers.h)
// and hands them a guarded link to itself, which it clears when its window
// goes: work queued for a closed view finds the link empty and does nothing.
//
// Threads: creation, addObject, destroyWindow and the destructor run on the
// user-interface thread. The view never holds the model lock and its
// viewer's render lock in one scope.
#include "registration/CorrespondenceViewObservers.h"
#include "view3d/App3dView.h"

#include <zylib/storage/LoadScansBackgroundManager.h>
#include <zylib/storage/RegistrationFolder.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class CAppCorrespondenceView : public CApp3dView {
    ZYLIB_CLASS(CAppCorrespondenceView)
public:
    // Trace source of the view's log lines.
    static constexpr const char *kSource = "AppCorrespondenceView";

    CAppCorrespondenceView();
    ~CAppCorrespondenceView() override;

    // Shows a registration folder (one node per system, coloured systems,
    // lines, loading, camera along -Z). A scan or transform that is no
    // registration folder is shown by the base alone; null and objects
    // without a placement are ignored.
    void addObject(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &object) override;
    // Unlinks the observers from the view under the render write lock, drops
    // them outside it, then closes the window.
    void destroyWindow() override;

    Zyv4m8p0i23502t0::RegistrationFolderInterface getRegistrationFolder() const;
    // The link the view's observers and queued work reach it through.
    CorrespondenceViewLinkPtr link() const { return m_link; }

    // ---- operations whose behaviour comes with the colours, connection
    // lines, search, placement and exclusion of systems
    void colorByRegistrationSystem();
    // now: rebuild at once; otherwise one request on the execution thread.
    void updateConntectionLines(bool now);
    void loadUnloadedScans(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &folder);
    // How often a deferred update was asked for, and the thread of the last
    // request; how often the lines were rebuilt (tests; any thread).
    int connectionLineRequests() const { return m_lineRequests.load(); }
    std::thread::id lastConnectionLineRequestThread() const;
    int connectionLineUpdates() const { return m_lineUpdates.load(); }

    // ---- observers (user-interface thread)
    const std::vector<Zyv4m8p0i23502t0::SmartPtr<TrafoChangeObserver>> &systemObservers() const { return m_systemObservers; }
    UpdateConnectionLinesObserver *connectionLinesObserver() const { return m_connectionLinesObserver.get(); }
    CorrespondenceViewCloseObserver *closeObserver() const { return m_closeObserver.get(); }
    // The close observer is made once, by the first scan placement.
    void ensureCloseObserver();
    // ---- manipulation handles (CorrespondenceViewHandles.cpp)
    CreateManipulatingHandleObserver *handleObserver() const { return m_handleObserver.get(); }
    ModifyTreeObserver *treeObserver() const { return m_treeObserver.get(); }

    // ---- excluding and including systems (CorrespondenceViewSystems.cpp)
    // An excluded system is hidden but for its label and left out of the
    // search. Null: whether any system is excluded.
    bool isExcluded(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &system);
    // A scan or scan folder at any depth below the view's folder.
    bool liesInFolder(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &object);
    void excludeSystem(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &system);
    // Brings back `system`, or (null) the first excluded one still in the
    // folder; unless keepPrevious, the one included before is excluded
    // again when it is still selected and did not move. notify: keys 34
    // (named system) and 33 (select) on it.
    void includeSystem(bool keepPrevious, bool notify,
                       const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &system);
    void includeAll();
    std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> excludedSystems() const;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> lastIncluded() const;

    // ---- grouping (CorrespondenceViewSystems.cpp)
    // The systems shown now, each with its display node.
    using ShownSystems = std::vector<
        std::pair<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>, std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform>>>;
    ShownSystems shownSystems() const;
    // After the folder's systems were grouped or ungrouped: the nodes of the
    // systems of `before` that are no systems any more leave the graph (and
    // the list of excluded systems), new systems get nodes, every system its
    // colour and label, and the lines are asked for again. The handles go.
    void followSystemChanges(const ShownSystems &before);

    // ---- correspondence search and scan placement (CorrespondenceViewPlacement.cpp)
    // Drops non-cluster registration folders from `selected`; sorts the
    // shown systems that are not selected into `others` and `excluded`
    // (both empty on entry).
    void partitionSearchSystems(std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> &selected,
                                std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> &others,
                                std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> &excluded);
    // The near-target search for `selected` (nothing selected: every shown
    // system); the count in the status bar; the systems without partners
    // may be fixed where they are.
    void runNearTargetSearch(std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> &selected);
    // The place-scan action on the folder, waited for; colours reset, lines.
    void placeScans();

    // ---- system colours and labels (CorrespondenceViewColours.cpp)
    // The label of a system: its display node's name on the system's
    // colour, below the node; earlier labels of that name go.
    void createScanLabel(const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform> &node, const QColor &colour);
    // The observer of a system (or of its display node), made when there
    // is none yet (white, unlabelled until the next recolouring); null when
    // the object has no transform node in this view.
    Zyv4m8p0i23502t0::SmartPtr<TrafoChangeObserver>
    findOrCreateTrafoObserver(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &system);
    Zyv4m8p0i23502t0::SmartPtr<TrafoChangeObserver>
    findOrCreateTrafoObserver(const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform> &node);
    // Resets the observers of `systems` (null: all), see TrafoChangeObserver::reset.
    void resetSystemColors(bool resetColor, bool clearTransformChanged,
                           const std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> *systems);

    // ---- connection lines and loading (CorrespondenceViewLines.cpp)
    // A deferred rebuild waits this long for the rest of a burst of notices.
    static constexpr int kConnectionLineDelayMs = 50;
    // Whether a rebuild of the lines is queued or running.
    bool connectionLinesPending() const;
    // The loader of the folder's scans that were not in memory; null until
    // the user first confirmed loading them.
    const Zyv4m8p0i23502t0::LoadScansBackgroundManager *scanLoader() const { return m_scanLoader.get(); }

private:
    std::unique_ptr<Zyv4m8p0i23502t0::LoadScansBackgroundManager> m_scanLoader;
    // A system's transform node in the graph, looked up under the render
    // read lock; the caller holds no model lock.
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform> displayNodeOf(const Zyv4m8p0i23502t0::Object *system);
    // Held for a whole rebuild of the lines, and while the window's end
    // unlinks the view: a rebuild runs before that or not at all.
    std::mutex m_lineRebuildMutex;
    // Held for a whole recolouring (taken before the model lock, which the
    // recolouring gives up in between), and while the window's end takes the
    // observers: the system observers are never dropped under a recolouring
    // (recursive: a recolouring may start one of its own through its observers).
    std::recursive_mutex m_recolourMutex;

public:

protected:
    // The window: the base's, then the view's own handler stack and the
    // manipulator visualizers prepared on a thread of their own.
    QWidget *createViewerWindow(QWidget *parent) override;

private:
    void dropObservers();
    CorrespondenceViewLinkPtr m_link;
    Zyv4m8p0i23502t0::RegistrationFolderInterface m_registrationFolder;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_lastIncluded;
    std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> m_excludedSystems;
    bool m_connectionLinesPending = false;
    std::vector<Zyv4m8p0i23502t0::SmartPtr<TrafoChangeObserver>> m_systemObservers;
    Zyv4m8p0i23502t0::SmartPtr<CreateManipulatingHandleObserver> m_handleObserver;
    Zyv4m8p0i23502t0::SmartPtr<UpdateConnectionLinesObserver> m_connectionLinesObserver;
    Zyv4m8p0i23502t0::SmartPtr<CorrespondenceViewCloseObserver> m_closeObserver;
    Zyv4m8p0i23502t0::SmartPtr<ModifyTreeObserver> m_treeObserver;
    std::atomic<int> m_lineRequests{0};
    std::atomic<int> m_lineUpdates{0};
    mutable std::mutex m_lineThreadMutex;
    std::thread::id m_lineThread;
};
