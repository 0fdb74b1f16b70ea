/*
 * Collects the row texts first, fills the list widget from them in OnInitDialog and takes the
 * chosen row back in OnOK, so rows have to be added before DoModal.
 */
#include "DlgSelectionList.h"

#include <QListWidget>

#include <mutex>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgSelectionList, DlgBase, u"DlgSelectionList")

namespace {
std::mutex g_runnerMutex;
DlgSelectionList::Runner g_runner;
} // namespace

DlgSelectionList::DlgSelectionList(QWidget *parent)
    : DlgBase(parent ? parent : frameworkMainWindow(), DlgTemplate{Class()->getName(), 0}, Class()->getModule())
{
}

// A null object still gets a row, with empty text, so the rows keep the order and count of the
// vector.
void DlgSelectionList::addSelList(const std::vector<Object *> &objects)
{
    for (Object *o : objects)
        m_rows.push_back(o ? o->getName() : String());
}

void DlgSelectionList::addSelection(const String &text)
{
    m_rows.push_back(text);
}

DlgSelectionList::Runner DlgSelectionList::setRunner(Runner runner)
{
    std::lock_guard g(g_runnerMutex);
    std::swap(g_runner, runner);
    return runner;
}

int DlgSelectionList::DoModal()
{
    Runner runner;
    {
        // The runner is copied here and called after the lock is released, so it can call
        // setRunner itself without deadlocking.
        std::lock_guard g(g_runnerMutex);
        runner = g_runner;
    }
    return runner ? runner(*this) : DlgBase::DoModal();
}

bool DlgSelectionList::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (auto *list = item<QListWidget>(IdList)) {
        list->clear();
        for (const String &row : m_rows)
            list->addItem(row.toQString());
        // A preselection out of range is pulled in: with 3 rows, 7 becomes 2 and -1 becomes 0.
        list->setCurrentRow(m_rows.empty() ? -1 : std::clamp(m_selected, 0, int(m_rows.size()) - 1));
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    }
    return true;
}

void DlgSelectionList::OnOK()
{
    if (auto *list = item<QListWidget>(IdList))
        m_selected = list->currentRow();
    DlgBase::OnOK();
}

} // namespace Zyv4m8p0i23502t0
