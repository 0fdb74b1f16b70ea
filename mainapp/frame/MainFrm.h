#pragma once
// The main window: the workspace area (tabbed MDI), docking on all sides,
// the menus, toolbars and accelerators assembled from the resources of the
// program and its plug-ins for the active UI modes, the routing of every
// command id to the framework's command objects, the window title, the
// presentation states, file drops and the status bar (which also takes the
// plug-ins' status controls).
//
// Everything here runs on the user-interface thread, except
// OnUpdateFrameTitle and executeCommandSync, which may be called from any
// thread and then go through the user-interface queue.

#include <frame/FloatingToolbar.h>
#include <frame/PresentationState.h>

#include <zylib/app/Plugin.h>
#include <zylib/command/CommandActions.h>
#include <zylib/command/StateContext.h>
#include <zylib/ui/BaseViewer.h>

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class CChildFrame;
class CTaskMenuItem;
class CTaskMenuRow;
class CViewerPane;
class QComboBox;
class QMdiArea;
class QMenu;
class QTabBar;
class QTimer;
class QToolBar;

namespace Zyv4m8p0i23502t0 {
class CMFCStatusBarZY;
class ModelContext;
class Observer;
class ResourceAssembler;
}

class CMainFrame : public QMainWindow, public Zy::BaseWindowDef
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget *parent = nullptr);
    ~CMainFrame() override;

    // Builds the window (first geometry, workspace area, docking, status
    // bar, observation of the UI modes, menus and toolbars); false when it
    // could not be created.
    bool LoadFrame();
    // The first geometry in a work area: 7/8 of its width, centred; 4/5 of
    // its height, a third of the rest below the top (integer arithmetic).
    static QRect firstGeometry(const QRect &workArea);

    // ---- command routing
    // A command id from a menu, button or key: the active viewer first, then
    // the frame's own handlers, the plug-ins, then the command of the id.
    // True when something handled it.
    bool OnCmdMsg(int id);
    // Ids 40960..57342: evaluates the bound command against the current
    // state context (call context 1) and executes it when enabled. False
    // when unbound or not enabled.
    bool OnDispatchCommand(int id);
    // Sets enabled state and mark of `a` (may be null) for id; answers the
    // evaluation. `statusPane`: the id is a status-bar pane.
    Zy::Evaluation OnUpdateDispatchCommand(int id, QAction *a, bool statusPane = false);
    // The status-bar prompt and the tooltip of an id, each with " (shortcut)".
    QString GetMessageString(int id) const;
    QString GetToolTipText(int id) const;
    // Runs an id as if chosen from the menu and answers OnCmdMsg's result;
    // from another thread it waits for the user-interface thread (callers
    // hold no model lock).
    bool executeCommandSync(int id);
    // A toolbar combo box bound to a command: a chosen entry or changed
    // text runs the command.
    void bindComboBox(QComboBox *box, int id);
    // The combo box that stands in the toolbar `bar` in place of the button
    // of command `id`: the one there, else `make(id)` put in the button's
    // place. Null without the toolbar or the button.
    QComboBox *toolBarComboBox(const QString &bar, int id, const std::function<QComboBox *(int id)> &make);
    // Refreshes the states of the toolbar buttons (also run by a timer).
    void updateToolBarStates();
    Zy::CommandActions &commandActions() { return m_actions; }
    // The state context commands run against: the current model context's,
    // or a fresh default one without a workspace.
    static Zy::SmartPtr<Zy::StateContext> currentStateContext();

    // ---- menus and toolbars
    // Assembles accelerators, the menu bar and the toolbars of the View >
    // Toolbars entries for the active UI modes, and enters or leaves the
    // presentation state with the mode "Presentation".
    void OnUpdateFrameMenu();
    // The toolbar of a name (case ignored), or null.
    QToolBar *findToolBar(const QString &name) const;
    // The menu holding the action of `id` and its position, depth first.
    static QMenu *findMenuItem(const QList<QAction *> &actions, int id, int &pos);
    // Toolbars made from the menu, by upper-case name.
    std::vector<QToolBar *> toolBars() const;
    bool isHiddenByAssembly(const QString &name) const;

    // ---- title
    // Refreshes the window title; off the user-interface thread, or inside
    // a nested model lock, it is queued (a frame gone by then is skipped).
    void OnUpdateFrameTitle(bool addToTitle = true);
    QString buildTitle() const;

    // ---- presentation states
    bool setPresentationFlags(unsigned requested);
    unsigned presentationFlags() const { return m_presentation.state(); }

    // The widget with the keyboard focus; while the menu bar or a menu holds
    // it (a user walking the menus with keys), the widget it came from.
    QWidget *keyboardFocusWidget() const;

    // ---- documents
    QMdiArea *mdiArea() const { return m_mdi; }
    bool mdiTabsOn() const;
    // Whether Window > Cascade and Tile have windows to arrange.
    bool canArrangeWindows() const;
    void setMdiTabs(bool on);
    // Wraps a pane in a new child frame of the workspace area.
    CChildFrame *paneToTabbedDocument(QWidget *pane);
    // The workspace the file commands act on (the current model context
    // with a root), whatever pane has the focus; null without one.
    Zy::SmartPtr<Zy::ModelContext> GetActiveDocument() const;
    // Opens or imports dropped files, one after the other, whole paths.
    void OnDropFiles(const QStringList &paths);
    using OpenHandler = std::function<void(const Zy::String &path)>;
    void setOpenHandler(OpenHandler h) { m_openHandler = std::move(h); }

    // The viewer role whose toolbars are shown (views read and write it:
    // they call switchViewerKind with the new and the old kind when they
    // differ and then store the new one).
    int m_currentViewerKind = -1;

    // ---- docking panes
    // Makes a docking pane for `viewer` (tree kinds by role: workspace
    // left, task tree right, scanner administration left; others left),
    // lets the viewer create its window in it and docks it: 1, or 0 when
    // the pane's command is unbound or a window could not be made.
    int createViewerPane(const QString &caption, Zy::BaseViewer *viewer);
    // Destroys the viewer's window; with its pane's last viewer the pane
    // goes too (a tabbed document's child frame closes). A viewer outside
    // any pane is left alone.
    void closeViewer(Zy::BaseViewer *viewer);
    // The viewer kind a view reports on focus (2-D views 3; 3-D views their
    // role when 6 or 8, else 5; other views their role).
    static int viewerKindOf(const Zy::BaseViewer *viewer);
    // A view of `kind` went: with no other view of the current kind left,
    // the panes it wrote are emptied.
    void forgetViewerKind(int kind);
    // The scanner's views (its user interface, the administration tree) hide
    // the main and mode toolbars while they are the current kind. Once none
    // of them is shown any more (closed, or its pane closed) the kind goes
    // back to none and the toolbars come back; looked at on the next turn of
    // the event loop, after whatever took the view's place. A pane of one
    // shown again makes its kind the current one again.
    void leaveScannerKindWhenGone();
    void scannerPaneShown(const QWidget *pane);
    void closeAllViewers();
    // Panes hidden for good are destroyed at the next idle time, once each,
    // unless they are shown again by then.
    void queueDeferredPaneDestroy(CViewerPane *pane);
    void removeDeferredPane(CViewerPane *pane);
    void destroyDeferredPanes();
    int deferredPaneCount() const { return int(m_deferredPanes.size()); }

    // ---- floating toolbar
    // Opens the floating toolbar of a variant (0 standard, 1 manipulator,
    // which stays open after a command) at the cursor, or closes the open one.
    void showFloatingToolbar(int variant);
    void hideFloatingToolbar();
    CFloatingToolbar *floatingToolbar() const { return m_floatingToolbar.data(); }

    // ---- viewer kinds and the status bar
    // Shows and hides the toolbars of the viewer kinds left and entered and
    // installs the 2-D or 3-D indicators; does not store the kind.
    void switchViewerKind(int newKind, int oldKind);
    // The pane position of logical indicator n of the current kind's fixed
    // table (-1 when the set lacks it); n itself for other kinds.
    int getStatusBarIndex(int n) const;
    // The pane a view of viewer kind `kind` writes logical indicator n (1 and
    // up) into: the position of the kind's own pane of that number in the
    // installed set; -1 when n is outside the kind's table or the installed
    // set is another kind's or the frame shows no view of the kind, so no
    // view writes into another kind's panes or into the message pane.
    int viewPaneIndex(int kind, int n) const;
    // Empties the panes the views write (not the message pane, not the
    // plug-ins' controls): nothing focused shows another view's state.
    void clearViewPanes();
    // Adds a plug-in's control into both indicator sets at `position`
    // (never behind the last indicator): 0, 119 when 15 controls are there
    // already, 1 when the status bar refuses it.
    int addStatusCtrl(QWidget *control, int width, const Zy::String &tooltip, int position);
    QWidget *getStatusBar();
    Zy::CMFCStatusBarZY *statusBarZY() const { return m_statusBar; }
    // Pane ids, tooltip string ids and widths of an indicator set.
    struct IndicatorSet {
        std::vector<int> ids, tips, widths;
    };
    const IndicatorSet &indicators2d() const { return m_indicators2d; }
    const IndicatorSet &indicators3d() const { return m_indicators3d; }
    enum : int { MaxStatusControls = 15, ID_INDICATOR_CTRL1 = 45234 };

    // ---- task items of the menu bar (ids 32768 + n for the n-th child of "#Tasks")
    // Activates the task: the frame observes attribute 2 of "#Tasks" and
    // sets the task's attribute 1 to key 50. False without such a task.
    bool OnTaskCommand(int id);
    // Enabled while the task exists; checked when "#Task" is the task or
    // lies below it.
    void OnUpdateTaskCommand(int id, CTaskMenuItem *item);
    // Alt+<c>, c from '1' to 'Q': the position in the row of task items of
    // the item of task c - '1', searched from the last item; -1 when none.
    int OnMenuChar(QChar c) const;
    // Makes the items follow "#Tasks" (a row at the right end of the menu
    // bar) and refreshes their states.
    void updateTaskMenuItems();
    std::vector<CTaskMenuItem *> taskMenuItems() const;

protected:
    // The orderly stop: closing notice, one save question, pre-exit notice,
    // documents closed, frame ended, exit notice. Cancel or a failed save
    // keeps everything open.
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class Window;
    friend class Window;
    struct ToolBarEntry {
        QPointer<QToolBar> bar;
        bool hiddenByAssembly = false;
    };
    bool onFrameCommand(int id, bool &handled);
    bool updateFrameCommand(QAction *a, int id, Zy::StateContext *state);
    void OnActivateApp(bool active);
    QToolBar *createToolBar(QAction *item, const QString &name, bool plugin, QToolBar *&lastPluginToolBar,
                            Zy::ResourceAssembler &ra);
    void fileClose();
    void fileSave(bool saveAs);
    // Ends a print preview shown over the frame; false when none shows.
    bool endPrintPreview();
    // Lists the recent files after `first` (the item of the first one) in
    // every menu that holds it.
    void updateRecentFileMenu(QAction *first);
    // A click on a document's tab gives the keyboard focus to its frame (and
    // so to the frame's view), also when that frame was the active one.
    void watchMdiTabs();

    QMdiArea *m_mdi = nullptr;
    QPointer<QTabBar> m_watchedTabs;
    QPointer<QWidget> m_focusBeforeMenu;
    Zy::CommandActions m_actions;
    std::map<QString, ToolBarEntry> m_toolBars; // upper-case names
    Zy::SmartPtr<Zy::Observer> m_modesObserver;
    QTimer *m_toolBarTimer = nullptr;
    PresentationState m_presentation;
    std::unique_ptr<PresentationWindow> m_presentationWindow;
    OpenHandler m_openHandler;
    int m_statusListener = 0; // StatusText listener id

    void installIndicators(const IndicatorSet &set);
    // The plug-ins' view of the frame (status controls).
    class StatusHost : public Zy::PluginHost
    {
    public:
        explicit StatusHost(CMainFrame *f) : m_f(f) {}
        bool addStatusCtrl(QWidget *control, int width, const Zy::String &caption, int position) override
        {
            return m_f->addStatusCtrl(control, width, caption, position) == 0;
        }
        QWidget *getStatusBar() override { return m_f->getStatusBar(); }

    private:
        CMainFrame *m_f;
    };
    StatusHost m_pluginHost{this};
    Zy::CMFCStatusBarZY *m_statusBar = nullptr;
    IndicatorSet m_indicators2d;
    IndicatorSet m_indicators3d;
    int m_numStatusCtrls = 0;
    std::vector<CViewerPane *> m_deferredPanes;
    QPointer<CFloatingToolbar> m_floatingToolbar;
    bool m_deferredDestroyPosted = false;
    bool m_scannerKindCheckPosted = false;
    // Set once the documents are closed: the next close only ends the frame.
    bool m_documentsClosed = false;

    // The menu look of every menu and the task items of the menu bar.
    void installMenuLook();
    std::vector<CTaskMenuItem *> m_taskItems;
    QPointer<CTaskMenuRow> m_taskRow;
    Zy::SmartPtr<Zy::Observer> m_tasksObserver;
    Zy::SmartPtr<Zy::Observer> m_observedTasks; // the "#Tasks" object observed
};
