#pragma once
// The task view: one task of the task manager shown as a property sheet,
// docked in a viewer pane ("TaskView") of the main window.
//
// CAppTaskPropSheet is the sheet: it listens to its task and keeps exactly
// one page (DlgTaskProps) per task; pages follow their task's changes.
// CAppTaskView makes the sheet a framework viewer (type 0; the factory gives
// it role 11) so the main frame docks, activates and closes it like any
// viewer. The view exists before its window: the sheet's pages are added
// first, and the sheet's window becomes the viewer's window when the pane
// creates it; from then on the window keeps the view alive, and the view
// goes after its window (at the next turn of the event loop). User-interface
// thread only.
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/DlgTaskProps.h>
#include <zylib/ui/PropBase.h>
#include <zylib/ui/TaskEventListener.h>

#include <map>
#include <memory>

class CAppTaskPropSheet : public Zy::PropertySheet, public Zy::TaskEventListener
{
public:
    CAppTaskPropSheet();
    ~CAppTaskPropSheet() override;

    // Listens to `task` from now on; false (and no task) for null.
    virtual bool setTask(const Zy::SmartPtr<Zy::TaskBase> &task);
    // Adds the page of the current task (one without a task when there is
    // none); a task that has its page already keeps it. Answers the page.
    Zy::DlgTaskProps *addTaskPage();
    Zy::DlgTaskProps *pageOf(const Zy::TaskBase *task) const;

protected:
    // The tab area's size before the pages are laid out.
    void OnInitDialog() override;
    void onTaskChanged(Zy::TaskBase *task) override;

private:
    struct Entry {
        Zy::SmartPtr<Zy::BaseNode> task;
        Zy::SmartPtr<Zy::DlgTaskProps> page;
    };
    std::map<const Zy::TaskBase *, Entry> m_pagesByTask;
    Zy::SmartPtr<Zy::DlgTaskProps> m_taskless;
};

class CAppTaskView : public Zy::BaseViewer
{
    ZY_DECLARE_CLASS(CAppTaskView)
public:
    CAppTaskView();
    ~CAppTaskView() override;

    CAppTaskPropSheet *sheet() const { return m_sheet.get(); }
    // Closed through the main window, like the trees.
    int destroyWindowFrame() override;

protected:
    QWidget *createViewerWindow(QWidget *parent) override;

private:
    std::unique_ptr<CAppTaskPropSheet> m_sheet;
};
