/*
 * Keeps property pages in a tabbed sheet, looked up by task pointer, and offers the sheet's tab
 * widget as the window of a viewer. The viewer owns the sheet from construction, so pages can be
 * added before a window is created. A change notice for a task refreshes the page found for it.
 */
#include "TaskView.h"

#include <document/AppServices.h>
#include <frame/MainFrm.h>

#include <zybase/Module.h>
#include <zybase/ZyClass.h>
#include <zylib/exec/Task.h>
#include <zylib/ui/DlgBase.h>

#include <QCoreApplication>
#include <QTabWidget>
#include <QTimer>

using namespace Zy;

namespace {

// Keeps a viewer while its window lives; lets go once the window is gone
// for good, not inside the window's own destruction.
class ViewHold : public QObject
{
public:
    ViewHold(BaseViewer *view, QObject *window) : QObject(window), m_view(view) {}
    ~ViewHold() override
    {
        // The reference moves into the lambda and is dropped with it once the timer has fired.
        // With no application object there is no event loop to wait for, and the member lets go at
        // once.
        if (QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), [view = std::move(m_view)] {});
    }

private:
    SmartPtr<BaseNode> m_view;
};

// The Flash bridge's dialog class, known by name from start-up on beside
// the task view's; no dialog is made from it.
[[maybe_unused]] const ZyClass *const s_dlgFlexRecord = [] {
    // Being static, the record outlives the lambda, so the pointer returned stays valid.
    static ZyClass record(u"DlgFlex", DlgBase::Class(), getResourceModule());
    return &record;
}();

} // namespace

// ---- sheet

CAppTaskPropSheet::CAppTaskPropSheet() : PropertySheet(String(u"DlgTaskPropSheet"), nullptr, 0) {}

CAppTaskPropSheet::~CAppTaskPropSheet()
{
    // Listening ends first, so no change notice looks up a page while the map is being taken down.
    stopListening();
    // The pages leave the sheet before it goes.
    for (auto &[task, entry] : m_pagesByTask)
        if (entry.page)
            RemovePage(entry.page.get());
    m_pagesByTask.clear();
    if (m_taskless)
        RemovePage(m_taskless.get());
    m_taskless = nullptr;
}

bool CAppTaskPropSheet::setTask(const SmartPtr<TaskBase> &task)
{
    return initialize(task);
}

DlgTaskProps *CAppTaskPropSheet::pageOf(const TaskBase *task) const
{
    if (!task)
        return m_taskless.get();
    auto it = m_pagesByTask.find(task);
    return it == m_pagesByTask.end() ? nullptr : it->second.page.get();
}

DlgTaskProps *CAppTaskPropSheet::addTaskPage()
{
    TaskBase *task = getTask();
    if (DlgTaskProps *page = pageOf(task))
        return page;
    SmartPtr<DlgTaskProps> page(new DlgTaskProps(this));
    page->setTask(task);
    AddPage(page.get());
    // The entry holds the task as well as the page, so the address used as key cannot pass to
    // another task while the entry exists.
    if (task)
        m_pagesByTask[task] = Entry{SmartPtr<BaseNode>(task), page};
    else
        m_taskless = page;
    return page.get();
}

void CAppTaskPropSheet::OnInitDialog()
{
    if (QTabWidget *tabs = tabWidget())
        tabs->resize(270, 100);
}

// A task without a page is ignored; null refreshes the taskless page if there is one.
void CAppTaskPropSheet::onTaskChanged(TaskBase *task)
{
    if (DlgTaskProps *page = pageOf(task))
        page->refresh();
}

// ---- viewer

ZY_IMPLEMENT_CLASS(CAppTaskView, BaseViewer, u"CAppTaskView")

CAppTaskView::CAppTaskView() : BaseViewer(TypeNone, RoleNone), m_sheet(std::make_unique<CAppTaskPropSheet>()) {}

CAppTaskView::~CAppTaskView() = default;

QWidget *CAppTaskView::createViewerWindow(QWidget *parent)
{
    if (!m_sheet->Create(parent))
        return nullptr;
    QTabWidget *tabs = m_sheet->tabWidget();
    // The tab widget is the holder's parent and deletes it, which is what ends the hold. If
    // Create() fails, no holder is made.
    new ViewHold(this, tabs);
    return tabs;
}

int CAppTaskView::destroyWindowFrame()
{
    if (auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd()))
        frame->closeViewer(this);
    else
        destroyWindow();
    return 0;
}
