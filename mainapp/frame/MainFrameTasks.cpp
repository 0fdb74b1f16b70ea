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
#include <zybase/QueuedCall.h>

using namespace Zy;

namespace {

Object *taskList()
{
    // Null when the name is not found or names something that is no Object, so each caller here
    // tests the answer before using it.
    return classCast<Object>(Models::instance()->lookupNamedObject(u"#Tasks"));
}

// The task of a command id, or null (caller holds the model lock).
Object *taskOf(int id)
{
    // The range test comes before the subtraction, so the child index below cannot be negative.
    if (id < CTaskMenuItem::FirstId || id > CTaskMenuItem::LastId)
        return nullptr;
    Object *tasks = taskList();
    const int n = id - CTaskMenuItem::FirstId;
    // The list may hold fewer tasks than there are ids. An item kept in the row after its task
    // went away gets null here, not a child out of range.
    return tasks && n < tasks->numChildren() ? tasks->getChild(n) : nullptr;
}

// Changes of "#Tasks" reach the frame's row of task items.
class TasksObserver : public Observer
{
public:
    explicit TasksObserver(CMainFrame *frame) : m_frame(frame) {}
    int changedNotify(Observer *, Observer *) override
    {
        // The lambda holds the frame, not the observer, and tests it again when it runs, because
        // the frame can go between the notice and the queued call.
        QPointer<CMainFrame> frame = m_frame;
        if (frame)
            Zy::invokeQueued(
                frame.data(), [frame] { if (frame) frame->updateTaskMenuItems(); });
        return Done;
    }

private:
    QPointer<CMainFrame> m_frame;
};

} // namespace

void CMainFrame::installMenuLook()
{
    // The menu look may ask for a prompt after this frame has gone; the guarded pointer then gives
    // an empty text.
    QPointer<CMainFrame> self = this;
    CCustomMenu::install()->setPromptSource([self](int id) { return self ? self->GetMessageString(id) : QString(); });
}

int CMainFrame::OnMenuChar(QChar c) const
{
    // The character's distance from '1' is the task number: '3' gives 2 and 'A' (0x41 - 0x31)
    // gives 16. The answer is a position in m_taskItems, or -1 when no item has that id.
    if (c.unicode() < u'1' || c.unicode() > u'Q')
        return -1;
    const int id = CTaskMenuItem::FirstId + (c.unicode() - u'1');
    for (int i = int(m_taskItems.size()) - 1; i >= 0; --i)
        if (m_taskItems[size_t(i)]->id() == id)
            return i;
    return -1;
}

bool CMainFrame::OnTaskCommand(int id)
{
    AllocMain lock(true);
    // The reference keeps the task alive while its action runs, even if the action changes the
    // task list.
    SmartPtr<Object> task(taskOf(id));
    if (!task)
        return false;
    Object *tasks = taskList();
    if (!m_tasksObserver)
        m_tasksObserver = new TasksObserver(this);
    // The observer leaves the attribute it watched before it joins the new one, so repeated
    // commands do not register it twice.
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
    // Walks from the current object up through its parents, so a task is also marked when
    // something below it is current.
    for (const Object *o = classCast<Object>(Models::instance()->lookupNamedObject(u"#Task")); o && !current;
         o = o->getParent())
        current = o == task;
    item->setChecked(current);
}

std::vector<CTaskMenuItem *> CMainFrame::taskMenuItems() const
{
    return m_taskItems;
}

void CMainFrame::updateTaskMenuItems()
{
    // The names are copied under the lock, which ends before the widgets are touched.
    QStringList names;
    {
        AllocMain lock(true);
        if (Object *tasks = taskList())
            for (int i = 0; i < tasks->numChildren() && i <= CTaskMenuItem::LastId - CTaskMenuItem::FirstId; ++i)
                names << tasks->getChild(i)->getName().toQString();
    }
    QStringList shown;
    for (CTaskMenuItem *item : m_taskItems)
        shown << item->name();
    if (!m_taskRow) {
        m_taskRow = new CTaskMenuRow(menuBar());
        menuBar()->setCornerWidget(m_taskRow, Qt::TopRightCorner);
        m_taskRow->show();
    }
    // A task that went away stays shown, disabled, until the row is made again.
    const bool sameRow = shown == names || (names.size() < shown.size() && shown.mid(0, names.size()) == names);
    // With A, B, C shown and A, B left, the row stays and C is disabled below. With A, C left the
    // names no longer match from the start, and the row is made again.
    if (!sameRow) {
        // The row lets go of the items before they are deleted.
        m_taskRow->setItems({});
        for (CTaskMenuItem *item : m_taskItems) {
            removeAction(item);
            delete item;
        }
        m_taskItems.clear();
        for (int i = 0; i < names.size(); ++i) {
            auto *item = new CTaskMenuItem(this, i, int(names.size()), names[i]);
            connect(item, &QAction::triggered, this, [this, id = item->id()] {
                OnCmdMsg(id);
                // A click toggles the action: the marks follow the tasks again.
                updateTaskMenuItems();
            });
            // Alt with the digit chooses the task, like the menu-bar mnemonic it shows.
            if (i < 9)
                item->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)));
            addAction(item);
            m_taskItems.push_back(item);
        }
        m_taskRow->setItems(m_taskItems);
        menuBar()->adjustSize();
    }
    // Runs for an unchanged row too, so the marks follow the current task at each timer tick.
    for (CTaskMenuItem *item : m_taskItems)
        OnUpdateTaskCommand(item->id(), item);
}
