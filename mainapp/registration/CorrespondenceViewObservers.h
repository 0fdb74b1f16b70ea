#pragma once
// The observers that keep a correspondence view in step with the model, and
// how they hand work to the right thread.
//
// Hand-off: an observer that would change the view or its display graph
// inside an enclosing model lock (isModelLockNested) re-posts the
// notification as an ActionFunctor to the model context's execution thread
// (or a spawned thread when the context has none); the connection-line
// observer, whose work touches the window, re-posts to the user-interface
// queue whenever needsUiThreadHandOff holds. The re-delivered call runs
// the same changedNotify again on the receiving thread.
//
// Views are reached through a CorrespondenceViewLink, never a plain
// pointer: the view clears the link when its window goes, and queued work
// that finds it cleared does nothing.
#include <zylib/model/Object.h>
#include <zylib/model/Observer.h>
#include <zylib/exec/GenericFunctor.h>

#include <QColor>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {
class OglViewer;
class _3Transform;
}

class CAppCorrespondenceView;

// A guarded handle on a correspondence view, shared by the view and the
// work that refers to it. One mutex guards set, clear and lock.
class CorrespondenceViewLink {
public:
    explicit CorrespondenceViewLink(CAppCorrespondenceView *view) : m_view(view) {}
    // A counted reference to the view, null once the link was cleared.
    Zyv4m8p0i23502t0::SmartPtr<CAppCorrespondenceView> lock() const;
    bool isLinked() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    CAppCorrespondenceView *m_view;
};
using CorrespondenceViewLinkPtr = std::shared_ptr<CorrespondenceViewLink>;

namespace CorrespondenceViewObservers {
// Trace source of the family's log lines.
inline constexpr const char *kSource = "CorrespondenceViewObservers";
// Logs a functor's hand-off at level 7: `format` holds one %llx for the
// functor's address.
void traceFunctor(const char *format, const void *functor, const char *source, int line);
// Queues `f` on the current context's execution thread ("Adding Functor %x
// to thread queue."), or, without one and while the nested-lock test still
// holds, on a spawned thread ("Spawning Functor %x to new thread."). False
// when nothing was queued.
bool queueOnExecutionThread(Zyv4m8p0i23502t0::GenericFunctor *f, int line);
// Re-posts a notification to the execution thread, or to the UI queue.
bool repostToExecutionThread(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *observer,
                             Zyv4m8p0i23502t0::Observer *notifier, int line);
bool repostToUiQueue(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *observer,
                     Zyv4m8p0i23502t0::Observer *notifier, int line);
// The value token of a string attribute, -1 for anything else.
int valueToken(Zyv4m8p0i23502t0::Observer *changed);
} // namespace CorrespondenceViewObservers

// Attaches a notify info to an observable for a scope (also on unwinding).
class ScopedNotifyInfo {
public:
    ScopedNotifyInfo(Zyv4m8p0i23502t0::ObserverInfo *info, Zyv4m8p0i23502t0::Observer *observer);
    ~ScopedNotifyInfo();
    ScopedNotifyInfo(const ScopedNotifyInfo &) = delete;
    ScopedNotifyInfo &operator=(const ScopedNotifyInfo &) = delete;

private:
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ObserverInfo> m_info;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Observer> m_observer;
};

// A registered run-time class without behaviour.
class SelectFolderObserver : public Zyv4m8p0i23502t0::Observer {
    ZYLIB_CLASS(SelectFolderObserver)
};

// One per shown registration system: its display colour, put on the
// system's points, and whether the system moved. It watches the system's
// notice attribute (2) for TrafoChanged and leaves it after reacting;
// applyColor and reset watch again.
class TrafoChangeObserver : public Zyv4m8p0i23502t0::Observer {
    ZYLIB_CLASS(TrafoChangeObserver)
public:
    enum { Priority = 50 };
    // `system`: the model object; `node`: its display node (may be null)
    // in the graph `viewer` draws.
    TrafoChangeObserver(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &system,
                        std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform> node,
                        std::weak_ptr<Zy3dv4m8p0i23502t0::OglViewer> viewer = {});
    ~TrafoChangeObserver() override;

    void attach();
    void applyColor();
    void reset(bool resetColor, bool clearTransformChanged);
    // Puts `color` on every point set at and below the node (white: the
    // points' own colours), under the render write lock of the node's
    // viewer; inside a nested model lock the call moves to the execution
    // thread.
    static void setColorInternal(std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform> transform, const QColor &color,
                                 std::weak_ptr<Zy3dv4m8p0i23502t0::OglViewer> viewer = {});
    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;

    Zyv4m8p0i23502t0::Object *getSystem() const { return m_system.get(); }
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform> getTransform() const { return m_transform; }
    bool isTransformChanged() const;
    bool isChangedSinceReset() const;
    bool isColorApplied() const;
    QColor getDrawColor() const;
    void setDrawColor(const QColor &c);

private:
    void onTransformChanged();
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_system;
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3Transform> m_transform;
    std::weak_ptr<Zy3dv4m8p0i23502t0::OglViewer> m_viewer;
    // guarded by the model lock
    bool m_transformChanged = false;
    bool m_changedSinceReset = false;
    bool m_colorApplied = false;
    QColor m_drawColor{Qt::white};
};

// Rebuilds the view's connection lines when the workspace root announces
// changed correspondences (token 147 on its attribute 2), always on the
// user-interface thread.
class UpdateConnectionLinesObserver : public Zyv4m8p0i23502t0::Observer {
    ZYLIB_CLASS(UpdateConnectionLinesObserver)
public:
    enum { Priority = 50 };
    explicit UpdateConnectionLinesObserver(CorrespondenceViewLinkPtr view);
    ~UpdateConnectionLinesObserver() override;
    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;
    // Cleared for the duration of a search or placement.
    void setEnabled(bool on);
    bool isEnabled() const;
    bool isWatching() const { return bool(m_root); }

private:
    CorrespondenceViewLinkPtr m_view;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_root;
    std::atomic<bool> m_enabled{true};
};

// Asks once whether to force the current correspondences (key 149 on the
// folder with the askUser info): when the root announces token 150, or
// when the observer goes while still armed.
class CorrespondenceViewCloseObserver : public Zyv4m8p0i23502t0::Observer {
    ZYLIB_CLASS(CorrespondenceViewCloseObserver)
public:
    enum { Priority = 50 };
    // The text of the notify info that goes with key 149.
    static const char16_t *const askUser;
    explicit CorrespondenceViewCloseObserver(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &folder);
    ~CorrespondenceViewCloseObserver() override;
    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;
    bool isArmed() const;

private:
    void askForceCorrespondences();
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_folder;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_root;
};

namespace Zyv4m8p0i23502t0 {
class ManipulatorObserver;
class RootObject;
}

// Builds manipulation handles for the first selected object when the
// workspace root announces token 73 on its attribute 2 (after removing the
// old ones), removes them on token 74 (CorrespondenceViewHandles.cpp).
class CreateManipulatingHandleObserver : public Zyv4m8p0i23502t0::Observer {
    ZYLIB_CLASS(CreateManipulatingHandleObserver)
public:
    enum { Priority = 5, TokenCreate = 73, TokenRemove = 74 };
    CreateManipulatingHandleObserver() = default;
    explicit CreateManipulatingHandleObserver(CorrespondenceViewLinkPtr view);
    ~CreateManipulatingHandleObserver() override;
    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;
    void removeHandles();
    void createHandles(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::RootObject> &root);

    Zyv4m8p0i23502t0::ManipulatorObserver *manipulatorObserver() const;
    Zyv4m8p0i23502t0::ManipulatorObserver *objectObserver() const;

    // The masks of the handles for a view role and object (table of the
    // registration view: scans and scan folders; others get every handle).
    static std::pair<unsigned, unsigned> handleMasks(int viewRole, bool inclinometerInUse);
    // 0.3 times the box's diagonal, in single precision, at least 2.
    static float handleSize(float diagonal);
    // The handle frame: the inverse of the rotation of `toRoot` (its
    // translation dropped) times the handle size.
    static Zyv4m8p0i23502t0::Mat4d<double> handleFrame(const Zyv4m8p0i23502t0::Mat4d<double> &toRoot, float size);
    // Corrects a handle parent's placement `t` for the object's non-uniform
    // scale: the scale part of `objectTrafo` inverted times t, the
    // translation kept. False (t unchanged) when the scale is uniform or
    // cannot be inverted (a flat axis).
    static bool correctHandleScale(const Zyv4m8p0i23502t0::Mat4d<double> &objectTrafo,
                                   Zyv4m8p0i23502t0::Mat4d<double> &t);

private:
    CorrespondenceViewLinkPtr m_view;
    std::weak_ptr<Zy3dv4m8p0i23502t0::OglViewer> m_viewer;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_root;
    // Guarded by the model lock.
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ManipulatorObserver> m_manipulatorObserver;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ManipulatorObserver> m_objectObserver;
};
// Keeps the view's colours and exclusions current while the model changes
// the scans and scan folders of its registration folder: token 0 on
// attribute 1, or 29 or 30 on a folder's attribute 2, recolours; token 158
// on attribute 1 toggles whether the system is shown. The set of watched
// objects is taken when the observer is made: every recolouring makes a
// new one (CorrespondenceViewTreeObserver.cpp).
class ModifyTreeObserver : public Zyv4m8p0i23502t0::Observer {
    ZYLIB_CLASS(ModifyTreeObserver)
public:
    enum { Priority = 10, TokenRecolour = 0, TokenFolderRecolour1 = 29, TokenFolderRecolour2 = 30, TokenToggle = 158 };
    ModifyTreeObserver() = default;
    explicit ModifyTreeObserver(CorrespondenceViewLinkPtr view);
    ~ModifyTreeObserver() override;
    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;
    // How many objects it watches (tests).
    size_t watchedCount() const { return m_watched.size(); }

private:
    CorrespondenceViewLinkPtr m_view;
    std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> m_watched;
};
