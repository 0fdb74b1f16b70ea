#pragma once
// One open workspace: file and project paths, the modified flag, the object
// tree's root, the state context of commands, the model execution thread,
// the job managers and the context lock (see AllocMain).
#include <zylib/model/AttrContainer.h>
#include <zylib/model/ContextLock.h>

#include <zybase/File.h>

#include <cstdint>
#include <map>
#include <vector>
#include <memory>

namespace Zyv4m8p0i23502t0 {

class RootObject;
class Object;
class StateContext;
class FunctorThread;
class JobManagerInterface;
class EventHandlerStack;
class PointLoadHandler;
template <typename T> class Attr;

class ModelContext : public AttrContainer {
    ZYLIB_CLASS(ModelContext)
public:
    ModelContext();
    ModelContext(int id, const String &name, ThreadId ownerThread);
    ~ModelContext() override;

    int getID() const { return m_id; }
    String getName() const override { return m_name; }
    void setName(const String &n) { m_name = n; }
    ThreadId getOwnerThread() const { return m_ownerThread; }

    // ---- paths and state
    String getFilePath() const;
    void setFilePath(const String &path);
    // The project folder of the workspace, null when it has none.
    SmartPtr<Directory> getProjectPath() const;
    void setProjectPath(const SmartPtr<Directory> &dir);
    bool isModified() const;
    void setModified(bool on = true);
    // A change of what the workspace stores: marks it modified. The model
    // calls it itself (an object added, removed, renamed, re-flagged or
    // placed, a stored attribute given a new value: Object::noteStoredChange),
    // so no command has to remember the mark. `origin` is the object that
    // changed (null: not known). Any thread.
    void storedFormChanged(const Object *origin = nullptr);
    // A watch counts, from its start, every change of what the workspace
    // stores and every setModified (a save clears the mark: the file then
    // holds what is in memory), apart from the stored changes of one object
    // and of what lies below it while it does. None counted: the workspace
    // changed nowhere else meanwhile, so one whose object left again is as
    // it was when the watch began (a scan recorded and dropped). The object
    // is compared, never used; its owner keeps it alive while watched.
    int watchMarksApart(const Object *apart);
    // What the watch counted; ends it (an unknown watch answers 1).
    std::uint64_t endMarkWatch(int watch);
    bool isTerminating() const;
    void setTerminating(bool on);
    bool isMinimizedMemory() const { return m_minimizedMemory; }
    void setMinimizedMemory(bool on) { m_minimizedMemory = on; }
    bool isWebView() const { return m_webView; }
    void setWebView(bool on) { m_webView = on; }

    // ---- the tree
    RootObject *getRoot() const;
    void setRoot(RootObject *root);
    // A new empty root (set as the root).
    RootObject *createModel();
    Object *getActiveScan() const;
    void setActiveScan(Object *scan);
    // Current selection mode and the two before it.
    void setSelectionMode(int mode);
    // Sets the current mode and the modes saved while Shift (modifier 1)
    // and Ctrl (modifier 2) change it; NoSavedMode marks a free slot.
    static constexpr int NoSavedMode = 4;
    void setSelectionMode(int mode, int beforeMod1, int beforeMod2);
    int getSelectionMode() const { return m_selMode[0]; }
    int getSelModeBeforeMod1() const { return m_selMode[1]; }
    int getSelModeBeforeMod2() const { return m_selMode[2]; }
    // Named members other areas keep with the context.
    void setMemberObject(const String &name, BaseNode *obj);
    BaseNode *getMemberObject(const String &name) const;

    // ---- services (made on first use)
    StateContext *getStateContext();
    FunctorThread *getExecutionThread();
    JobManagerInterface *getJobManagerInterface();
    // Loads the points the workspace's views show (made on first use; null
    // while the context terminates).
    PointLoadHandler *getPointLoadHandler();
    // Stops the execution thread and the job managers (bounded waits).
    void shutdownServices();

    // ---- model-change markers. A marker is an integer attribute that views
    // set to 1 once they are up to date; every change of the tree (objects
    // added, removed, renamed, hidden, the selection changed) sets it back
    // to 0, on the changing thread, with the usual notification to the
    // marker's observers. Markers already at 0 are left alone, so one wave
    // of changes notifies once. The context keeps a reference to each.
    void registerForModelChanges(Attr<int> *marker);
    void unregisterForModelChanges(Attr<int> *marker);
    void modelChanged();

    // ---- lock
    ContextLock &lockObject() { return m_lock; }
    // The calling thread's nesting depth on this context's lock.
    int lockCount() const { return m_lock.depthOfCurrentThread(); }

    // The input-mode stack all views of the workspace share, owned here and
    // made by the user-interface layer on first use (null until then).
    std::shared_ptr<EventHandlerStack> getEventHandlerStack() const;
    void setEventHandlerStack(std::shared_ptr<EventHandlerStack> stack);

private:
    // Sets the mark; a watch counts it unless `origin` lies at or below its object.
    void applyModified(bool on, const Object *origin);
    friend class Models; // insertContext gives a made context its id
    int m_id = -1;
    String m_name;
    ThreadId m_ownerThread = 0;
    mutable std::mutex m_mutex; // guards the fields below that other threads read
    String m_filePath;
    SmartPtr<Directory> m_projectPath;
    bool m_modified = false;
    struct MarkWatch {
        int id;
        const Object *apart;
        std::uint64_t counted;
    };
    std::vector<MarkWatch> m_markWatches;
    int m_nextMarkWatch = 1;
    bool m_terminating = false;
    bool m_minimizedMemory = false;
    bool m_webView = false;
    SmartPtr<RootObject> m_root;
    SmartPtr<Object> m_activeScan;
    int m_selMode[3] = {0, NoSavedMode, NoSavedMode};
    std::map<String, SmartPtr<BaseNode>> m_members;
    SmartPtr<StateContext> m_state;
    std::unique_ptr<FunctorThread> m_execThread;
    std::unique_ptr<JobManagerInterface> m_jobs;
    SmartPtr<PointLoadHandler> m_pointLoader;
    ContextLock m_lock;
    std::shared_ptr<EventHandlerStack> m_eventHandlers;
    std::mutex m_markerMutex; // held only while the list is copied or changed
    std::vector<SmartPtr<Attr<int>>> m_markers;
};

} // namespace Zyv4m8p0i23502t0
