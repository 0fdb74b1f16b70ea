#include "TaskView.h"

#include <core/App.h>
#include <frame/MainFrm.h>

#include <zybase/Module.h>
#include <zylib/exec/Task.h>
#include <zylib/model/AllocMain.h>

#include <QCoreApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Zy;

namespace {

QString stateName(int state)
{
    switch (state) {
    case Job::Waiting: return QCoreApplication::translate("CAppTaskPage", "Waiting");
    case Job::Running: return QCoreApplication::translate("CAppTaskPage", "Running");
    case Job::Finished: return QCoreApplication::translate("CAppTaskPage", "Finished");
    case Job::Cancelled: return QCoreApplication::translate("CAppTaskPage", "Cancelled");
    case Job::Failed: return QCoreApplication::translate("CAppTaskPage", "Failed");
    default: return QString::number(state);
    }
}

} // namespace

// ---- page

CAppTaskPage::CAppTaskPage(TaskBase *task, QWidget *parent) : QWidget(parent), m_task(task)
{
    setObjectName(QStringLiteral("DlgTaskProps"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_state = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("State"), m_state);
    form->addRow(tr("Progress"), m_progress);
    form->addRow(tr("Status"), m_status);
    layout->addLayout(form);
    m_inputs = new QTreeWidget(this);
    m_inputs->setColumnCount(2);
    m_inputs->setHeaderLabels({tr("Input"), tr("Result")});
    m_inputs->setRootIsDecorated(false);
    m_inputs->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(m_inputs, 1);
    refresh();
}

TaskBase *CAppTaskPage::task() const
{
    return static_cast<TaskBase *>(m_task.get());
}

void CAppTaskPage::refresh()
{
    TaskBase *t = task();
    setEnabled(t != nullptr);
    if (!t) {
        m_state->setText(tr("No task"));
        m_status->clear();
        m_progress->setValue(0);
        m_inputs->clear();
        return;
    }
    const int state = t->getState();
    m_state->setText(stateName(state));
    // A task that finished without reporting progress is done all the same.
    m_progress->setValue(state == Job::Finished ? 100 : t->getPercent());
    m_status->setText(t->getStatusText().toQString());
    m_inputs->clear();
    for (const String &name : t->getPermanentInputNames()) {
        JobObjectInOut *in = t->getPermanentInput(name);
        auto *item = new QTreeWidgetItem(m_inputs);
        item->setText(0, name.toQString());
        item->setText(1, in ? in->getResultText().toQString() : QString());
    }
}

QString CAppTaskPage::stateText() const
{
    return m_state->text();
}

QString CAppTaskPage::statusText() const
{
    return m_status->text();
}

int CAppTaskPage::inputCount() const
{
    return m_inputs->topLevelItemCount();
}

// ---- sheet

CAppTaskPropSheet::CAppTaskPropSheet(QWidget *parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("DlgTaskPropSheet"));
    setWindowTitle(QStringLiteral("DlgTaskPropSheet"));
    // The tab area's size before the pages are laid out.
    resize(270, 100);
}

CAppTaskPropSheet::~CAppTaskPropSheet()
{
    stopListening();
    // The pages leave the sheet before it goes.
    for (auto &[task, entry] : m_pagesByTask)
        if (entry.page) {
            removeTab(indexOf(entry.page));
            delete entry.page.data();
        }
    m_pagesByTask.clear();
    // The viewer goes once the window is gone for good, not inside its own
    // window destruction.
    if (m_view) {
        SmartPtr<BaseNode> view = std::move(m_view);
        if (QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), [view] {});
    }
}

bool CAppTaskPropSheet::setTask(const SmartPtr<TaskBase> &task)
{
    return initialize(task);
}

CAppTaskPage *CAppTaskPropSheet::pageOf(const TaskBase *task) const
{
    if (!task)
        return m_taskless.data();
    auto it = m_pagesByTask.find(task);
    return it == m_pagesByTask.end() ? nullptr : it->second.page.data();
}

CAppTaskPage *CAppTaskPropSheet::addTaskPage()
{
    TaskBase *task = getTask();
    if (CAppTaskPage *page = pageOf(task))
        return page;
    auto *page = new CAppTaskPage(task, this);
    const String name = task ? task->getName() : String();
    addTab(page, name.isEmpty() ? tr("Task") : name.toQString());
    if (task)
        m_pagesByTask[task] = Entry{SmartPtr<BaseNode>(task), page};
    else
        m_taskless = page;
    return page;
}

void CAppTaskPropSheet::onTaskChanged(TaskBase *task)
{
    if (CAppTaskPage *page = pageOf(task))
        page->refresh();
}

// ---- viewer

ZY_IMPLEMENT_CLASS(CAppTaskView, BaseViewer, u"CAppTaskView")

CAppTaskView::CAppTaskView() : BaseViewer(TypeNone, RoleNone), m_sheet(new CAppTaskPropSheet) {}

CAppTaskView::~CAppTaskView()
{
    // Only a sheet that never became a window is still ours here.
    delete m_sheet.data();
}

QWidget *CAppTaskView::createViewerWindow(QWidget *parent)
{
    if (!m_sheet || m_sheet->parentWidget())
        return nullptr;
    m_sheet->setParent(parent);
    m_sheet->m_view = this;
    return m_sheet;
}

int CAppTaskView::destroyWindowFrame()
{
    CAppApp &app = theApp();
    if (auto *frame = qobject_cast<CMainFrame *>(app.getMainWnd()))
        frame->closeViewer(this);
    else
        destroyWindow();
    return 0;
}
