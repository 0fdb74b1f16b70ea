#pragma once
// The property page of one task of the task manager: its state, progress,
// status text and inputs (each input's result). Built on the form
// "DLGTASKPROPS" of the module of its class record; refresh() re-reads the
// task while the page has a window. A page may have no task (it then says
// so and is disabled). User-interface thread only.
#include <zylib/ui/PropBase.h>

namespace Zyv4m8p0i23502t0 {

class TaskBase;

class DlgTaskProps : public PropBase
{
    ZYLIB_CLASS(DlgTaskProps)
public:
    // Control ids of the form.
    enum : int { IdState = 1001, IdProgress = 1003, IdStatus = 1005, IdInputs = 1007 };

    explicit DlgTaskProps(PropertySheet *sheet);

    virtual void setTask(TaskBase *task);
    TaskBase *getTask() const;
    // Shows the task's current values (nothing without a window).
    void refresh();

protected:
    bool OnInitDialog() override;

private:
    SmartPtr<BaseNode> m_task;
};

} // namespace Zyv4m8p0i23502t0
