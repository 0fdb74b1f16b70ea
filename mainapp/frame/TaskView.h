#pragma once
// The task view: one task of the task manager shown as a sheet of pages,
// docked in a viewer pane ("TaskView") of the main window.
//
// CAppTaskPropSheet is the sheet: a tab widget that listens to its task and
// keeps exactly one page per task (the page shows the task's name, state,
// progress, status text and inputs, and follows their changes).
// CAppTaskView makes the sheet a framework viewer (type 0; the factory
// gives it role 11) so the main frame docks, activates and closes it like
// any viewer. The view exists before its window: the sheet is made with
// the view and becomes the viewer's window when the pane creates it; from
// then on the window keeps the view alive, and the view goes after its
// window (at the next turn of the event loop). User-interface thread only.
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/TaskEventListener.h>

#include <QPointer>
#include <QTabWidget>

#include <map>

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace Zyv4m8p0i23502t0 {
class TaskBase;
}

// The page of one task.
class CAppTaskPage : public QWidget
{
    Q_OBJECT
public:
    CAppTaskPage(Zy::TaskBase *task, QWidget *parent = nullptr);
    Zy::TaskBase *task() const;
    // Re-reads the task.
    void refresh();
    QString stateText() const;
    QString statusText() const;
    int inputCount() const;

private:
    Zy::SmartPtr<Zy::BaseNode> m_task;
    QLabel *m_state = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QTreeWidget *m_inputs = nullptr;
};

class CAppTaskPropSheet : public QTabWidget, public Zy::TaskEventListener
{
    Q_OBJECT
public:
    explicit CAppTaskPropSheet(QWidget *parent = nullptr);
    ~CAppTaskPropSheet() override;

    // Listens to `task` from now on; false (and no task) for null.
    virtual bool setTask(const Zy::SmartPtr<Zy::TaskBase> &task);
    // Adds the page of the current task (one without a task when there is
    // none); a task that has its page already keeps it. Answers the page.
    CAppTaskPage *addTaskPage();
    CAppTaskPage *pageOf(const Zy::TaskBase *task) const;

protected:
    void onTaskChanged(Zy::TaskBase *task) override;

private:
    struct Entry {
        Zy::SmartPtr<Zy::BaseNode> task;
        QPointer<CAppTaskPage> page;
    };
    std::map<const Zy::TaskBase *, Entry> m_pagesByTask;
    QPointer<CAppTaskPage> m_taskless;

    friend class CAppTaskView;
    // While the sheet is a viewer's window it keeps that viewer.
    Zy::SmartPtr<Zy::BaseNode> m_view;
};

class CAppTaskView : public Zy::BaseViewer
{
    ZY_DECLARE_CLASS(CAppTaskView)
public:
    CAppTaskView();
    ~CAppTaskView() override;

    CAppTaskPropSheet *sheet() const { return m_sheet.data(); }
    // Closed through the main window, like the trees.
    int destroyWindowFrame() override;

protected:
    QWidget *createViewerWindow(QWidget *parent) override;

private:
    QPointer<CAppTaskPropSheet> m_sheet;
};
