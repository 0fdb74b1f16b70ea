// The main frame's menu look and the task items of its menu bar.
#include "MainFrm.h"

#include <frame/CustomMenu.h>
#include <frame/TaskMenuItems.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/Exception.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>

#include <QMenuBar>
#include <QShortcut>
#include <QWidgetAction>

using namespace Zy;

namespace {

Object *taskList()
{
    return classCast<Object>(Models::instance()->lookupNamedObject(u"#Tasks"));
}

// The task of a command id, or null (caller holds the model lock).
Object *taskOf(int id)
{
    if (id < CTaskMenuItem::FirstId || id > CTaskMenuItem::LastId)
        return nullptr;
    Object *tasks = taskList();
    const int n = id - CTaskMenuItem::FirstId;
    return tasks && n < tasks->numChildren() ? tasks->getChild(n) : nullptr;
}

// Changes of "#Tasks" reach the frame's row of task items.
class TasksObserver : public Observer
{
public:
    explicit TasksObserver(CMainFrame *frame) : m_frame(frame) {}
    int changedNotify(Observer *, Observer *) override
    {
        QPointer<CMainFrame> frame = m_frame;
        if (frame)
            QMetaObject::invokeMethod(
                frame.data(), [frame] { if (frame) frame->updateTaskMenuItems(); }, Qt::QueuedConnection);
        return Done;
    }

private:
    QPointer<CMainFrame> m_frame;
};

} // namespace

void CMainFrame::installMenuLook()
{
    QPointer<CMainFrame> self = this;
    CCustomMenu::install()->setPromptSource([self](int id) { return self ? self->GetMessageString(id) : QString(); });
}

void CMainFrame::installTaskKeys()
{
    for (int digit = 1; digit <= 9; ++digit) {
        auto *key = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + digit)), this);
        key->setObjectName(QStringLiteral("taskKey%1").arg(digit));
        connect(key, &QShortcut::activated, this, [this, digit] {
            const int pos = OnMenuChar(QChar(u'0' + digit));
            if (pos < 0)
                return;
            if (auto *wa = qobject_cast<QWidgetAction *>(menuBar()->actions().value(pos)))
                if (auto *item = qobject_cast<CTaskMenuItem *>(wa->defaultWidget()); item && item->isTaskPresent())
                    OnCmdMsg(CTaskMenuItem::FirstId + item->index());
        });
    }
}

int CMainFrame::OnMenuChar(QChar c) const
{
    if (c.unicode() < u'1' || c.unicode() > u'Q')
        return -1;
    const int id = CTaskMenuItem::FirstId + (c.unicode() - u'1');
    const QList<QAction *> items = menuBar()->actions();
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (auto *wa = qobject_cast<QWidgetAction *>(items[i]))
            if (auto *item = qobject_cast<CTaskMenuItem *>(wa->defaultWidget());
                item && CTaskMenuItem::FirstId + item->index() == id)
                return int(i);
    return -1;
}

bool CMainFrame::OnTaskCommand(int id)
{
    AllocMain lock(true);
    SmartPtr<Object> task(taskOf(id));
    if (!task)
        return false;
    Object *tasks = taskList();
    if (!m_tasksObserver)
        m_tasksObserver = new TasksObserver(this);
    if (Attribute *a = tasks ? tasks->getAttribute(2) : nullptr) {
        if (m_observedTasks)
            m_observedTasks->rmObserver(m_tasksObserver.get());
        a->addObserver(m_tasksObserver.get(), 1, 0, true);
        m_observedTasks = a;
    }
    HandleExceptions scope(classCast<RootObject>(task->findRoot()), true);
    scope.run([&] { task->runAction(AttrStrings::OpenObject); });
    return true;
}

void CMainFrame::OnUpdateTaskCommand(int id, CTaskMenuItem *item)
{
    AllocMain lock(true);
    Object *task = taskOf(id);
    if (!item)
        return;
    if (!task) {
        item->setChecked(false);
        item->setTaskPresent(false);
        return;
    }
    item->setTaskPresent(true);
    bool current = false;
    for (const Object *o = classCast<Object>(Models::instance()->lookupNamedObject(u"#Task")); o && !current;
         o = o->getParent())
        current = o == task;
    item->setChecked(current);
}

std::vector<CTaskMenuItem *> CMainFrame::taskMenuItems() const
{
    std::vector<CTaskMenuItem *> out;
    for (QWidgetAction *wa : m_taskActions)
        if (auto *item = qobject_cast<CTaskMenuItem *>(wa->defaultWidget()))
            out.push_back(item);
    return out;
}

void CMainFrame::updateTaskMenuItems()
{
    QStringList names;
    {
        AllocMain lock(true);
        if (Object *tasks = taskList())
            for (int i = 0; i < tasks->numChildren() && i <= CTaskMenuItem::LastId - CTaskMenuItem::FirstId; ++i)
                names << tasks->getChild(i)->getName().toQString();
    }
    QStringList shown;
    for (CTaskMenuItem *item : taskMenuItems())
        shown << item->name();
    bool inBar = true;
    for (QWidgetAction *wa : m_taskActions)
        inBar = inBar && menuBar()->actions().contains(wa);
    // A task that went away stays shown, disabled, until the list is made again.
    const bool sameRow = shown == names || (names.size() < shown.size() && shown.mid(0, names.size()) == names);
    if (!sameRow || !inBar) {
        for (QWidgetAction *wa : m_taskActions) {
            menuBar()->removeAction(wa);
            delete wa;
        }
        m_taskActions.clear();
        for (int i = 0; i < names.size(); ++i) {
            auto *wa = new QWidgetAction(this);
            wa->setDefaultWidget(new CTaskMenuItem(this, i, int(names.size()), names[i]));
            wa->setData(CTaskMenuItem::FirstId + i);
            menuBar()->addAction(wa);
            m_taskActions.push_back(wa);
        }
    }
    for (CTaskMenuItem *item : taskMenuItems())
        OnUpdateTaskCommand(CTaskMenuItem::FirstId + item->index(), item);
}
