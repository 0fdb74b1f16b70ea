/*
 * Turns a task's current values into label texts on a property page. Both setTask and OnInitDialog
 * end in refresh, so the task can be set before or after the window exists: without a window
 * refresh returns early, and OnInitDialog catches up. Nothing here listens to the task, so a later
 * change shows at the next refresh.
 */
#include "DlgTaskProps.h"

#include <zylib/exec/Task.h>

#include <QCoreApplication>
#include <QLabel>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgTaskProps, PropBase, u"DlgTaskProps")

namespace {

QString stateName(int state)
{
    switch (state) {
    case Job::Waiting: return QCoreApplication::translate("DlgTaskProps", "Waiting");
    case Job::Running: return QCoreApplication::translate("DlgTaskProps", "Running");
    case Job::Finished: return QCoreApplication::translate("DlgTaskProps", "Finished");
    case Job::Cancelled: return QCoreApplication::translate("DlgTaskProps", "Cancelled");
    case Job::Failed: return QCoreApplication::translate("DlgTaskProps", "Failed");
    // A state outside the five named ones is shown as its number.
    default: return QString::number(state);
    }
}

} // namespace

DlgTaskProps::DlgTaskProps(PropertySheet *sheet)
    : PropBase(sheet, DlgTemplate{Class()->getName(), 0}, Class()->getModule())
{
}

void DlgTaskProps::setTask(TaskBase *task)
{
    m_task = task;
    refresh();
}

// The cast holds because setTask, which takes a TaskBase, is the one place that fills m_task.
TaskBase *DlgTaskProps::getTask() const
{
    return static_cast<TaskBase *>(m_task.get());
}

bool DlgTaskProps::OnInitDialog()
{
    PropBase::OnInitDialog();
    refresh();
    return true;
}

void DlgTaskProps::refresh()
{
    QWidget *w = window();
    if (!w)
        return;
    auto setText = [this](int id, const QString &text) {
        if (auto *label = item<QLabel>(id))
            label->setText(text);
    };
    TaskBase *t = getTask();
    w->setEnabled(t != nullptr);
    // Without a task the other three labels are emptied, so no text of an earlier task stays on
    // the page.
    if (!t) {
        setText(IdState, QCoreApplication::translate("DlgTaskProps", "No task"));
        for (int id : {IdProgress, IdStatus, IdInputs})
            setText(id, QString());
        return;
    }
    const int state = t->getState();
    setText(IdState, stateName(state));
    // A task that finished without reporting progress is done all the same.
    setText(IdProgress, QStringLiteral("%1%").arg(state == Job::Finished ? 100 : t->getPercent()));
    setText(IdStatus, t->getStatusText().toQString());
    QStringList inputs;
    // One line per input: input A with the result ok reads "A: ok", and without an object or
    // result text just "A".
    for (const String &name : t->getPermanentInputNames()) {
        JobObjectInOut *in = t->getPermanentInput(name);
        const QString result = in ? in->getResultText().toQString() : QString();
        inputs << (result.isEmpty() ? name.toQString() : name.toQString() + QStringLiteral(": ") + result);
    }
    setText(IdInputs, inputs.join(u'\n'));
}

} // namespace Zyv4m8p0i23502t0
