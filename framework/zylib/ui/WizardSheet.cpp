/*
 * Runs a dialog that shows one of several pages at a time. Pages are added first; OnInitDialog
 * then makes one slot widget per page in a stack and activates the start page. Back and Next go
 * through pressBack and pressNext, which ask the sheet or the page before they move. SetActivePage
 * does the switch and creates the page's window in its slot.
 */
#include <zylib/ui/WizardSheet.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(WizardPage, PropBase, u"WizardPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(WizardSheet, DlgBase, u"WizardSheet")

WizardPage::WizardPage(WizardSheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(nullptr, tmpl, module), m_wizard(sheet)
{
}

WizardSheet::WizardSheet(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

WizardSheet::~WizardSheet()
{
    // The pages are still held here, so each can take down its window before the list goes.
    for (const auto &page : m_pages)
        page->destroyWindow();
}

void WizardSheet::AddPage(WizardPage *page)
{
    if (page)
        m_pages.emplace_back(page);
}

WizardPage *WizardSheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[std::size_t(index)].get() : nullptr;
}

bool WizardSheet::OnInitDialog()
{
    DlgBase::OnInitDialog();
    QWidget *area = control(IdPageArea);
    if (!area)
        area = this;
    auto *box = new QVBoxLayout(area);
    box->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(area);
    box->addWidget(m_stack);
    // Slots are made only for the pages present now; SetActivePage refuses a page added later, as
    // it has no slot.
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        auto *slot = new QWidget(m_stack);
        m_stack->addWidget(slot);
        m_slots.push_back(slot);
    }
    if (auto *b = item<QPushButton>(IdBack))
        connect(b, &QPushButton::clicked, this, [this] { pressBack(); });
    if (auto *b = item<QPushButton>(IdNext)) {
        connect(b, &QPushButton::clicked, this, [this] { pressNext(); });
        b->setDefault(true);
    }
    SetActivePage(m_startPage);
    return true;
}

bool WizardSheet::SetActivePage(int index)
{
    WizardPage *page = GetPage(index);
    if (!page || !m_stack || std::size_t(index) >= m_slots.size())
        return false;
    // Nothing has changed up to here, so a page whose window cannot be made leaves the current one
    // active.
    if (!page->createWindow(m_slots[std::size_t(index)]))
        return false;
    m_active = index;
    m_stack->setCurrentIndex(index);
    if (auto *caption = item<QLabel>(IdCaption))
        caption->setText(page->getCaption().toQString());
    // The sheet's hook runs before the page's, so the page has the last word, for instance on the
    // buttons.
    onPageActivating(index);
    page->OnSetActive();
    return true;
}

void WizardSheet::setWizardButtons(int flags)
{
    m_buttons = flags;
    if (auto *b = item<QPushButton>(IdBack))
        b->setEnabled(flags & Back);
    if (auto *b = item<QPushButton>(IdNext))
        b->setEnabled(flags & Next);
}

void WizardSheet::pressBack()
{
    // The flags are tested here too, so a call that does not come from the button obeys them as
    // well.
    if (!(m_buttons & Back) || m_active < 0)
        return;
    // True means the sheet has dealt with the step itself.
    if (onWizardBack())
        return;
    if (m_active > 0)
        SetActivePage(m_active - 1);
}

void WizardSheet::pressNext()
{
    WizardPage *page = GetActivePage();
    if (!(m_buttons & Next) || !page)
        return;
    // Taken before OnWizardNext, which might change the active page.
    const int from = m_active;
    const int r = page->OnWizardNext();
    if (r == -1)
        return;
    // 0 means the following page, so from page 2 it leads to 3; another value is the index to go
    // to. After the last page the index is out of range and SetActivePage stays put.
    SetActivePage(r == 0 ? from + 1 : r);
}

} // namespace Zyv4m8p0i23502t0
