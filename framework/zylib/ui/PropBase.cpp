/*
 * Builds a page's window from its form only when the page is first shown, and arranges such pages
 * as tabs of one sheet. Creating the sheet adds an empty container tab per page; choosing a tab
 * goes through showPage to createWindow, which loads the form and runs OnInitDialog. Neither class
 * owns the other, and each destructor unhooks itself from the other side, so page and sheet can go
 * in either order. A page's index in m_pages is also its tab's index, which removing and showing
 * rely on.
 */
#include "PropBase.h"

#include "FormLoader.h"
#include "SheetTabBar.h"

#include <zybase/Log.h>
#include <zylib/model/Object.h>

#include <QEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(PropBase, Observer, u"PropBase")

namespace {

// The form's window title, read without building the form.
String formTitle(const QByteArray &form)
{
    QXmlStreamReader xml(form);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // Depth 3 is a property directly in the outermost widget (ui, widget, property); the
            // titles of nested widgets lie deeper and are passed over.
            if (xml.name() == u"property" && xml.attributes().value(QLatin1String("name")) == u"windowTitle" && depth == 3)
                return String(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return String();
}

} // namespace

// Tells the page when its window is shown.
class PropBase::ShowWatcher : public QObject
{
public:
    ShowWatcher(PropBase *page, QObject *parent) : QObject(parent), m_page(page) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == m_page->m_window)
            m_page->onShow();
        return false;
    }

private:
    PropBase *m_page;
};

namespace {
// Live pages and sheets (user-interface thread), for the lookups by window;
// kept for the whole process, so a page that goes late at exit finds them.
std::vector<PropBase *> &livePages()
{
    static auto *v = new std::vector<PropBase *>;
    return *v;
}
std::vector<PropertySheet *> &liveSheets()
{
    static auto *v = new std::vector<PropertySheet *>;
    return *v;
}
template <typename T> void forget(std::vector<T *> &v, T *p) { v.erase(std::remove(v.begin(), v.end(), p), v.end()); }
template <typename T, typename F> T *liveOfWindow(const std::vector<T *> &v, const QWidget *w, F windowOf)
{
    // Without the test of `w`, a null argument would match the first page or sheet that has no
    // window.
    for (T *p : v)
        if (w && windowOf(p) == w)
            return p;
    return nullptr;
}
} // namespace

PropBase *PropBase::ofWindow(const QWidget *w)
{
    return liveOfWindow(livePages(), w, [](const PropBase *p) { return p->window(); });
}

PropertySheet *PropertySheet::ofWindow(const QWidget *w)
{
    return liveOfWindow(liveSheets(), w, [](const PropertySheet *s) -> const QWidget * { return s->tabWidget(); });
}

PropBase::PropBase(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : m_sheet(sheet), m_template(tmpl), m_module(module)
{
    livePages().push_back(this);
    const QByteArray form = FormLoader::find(module, tmpl.name);
    if (form.isEmpty())
        m_formError = QStringLiteral("no page form %1.ui in module %2")
                          .arg(tmpl.name.toQString().toUpper(), module ? module->getName() : QStringLiteral("(none)"));
    else
        m_caption = formTitle(form);
    if (m_caption.isEmpty())
        m_caption = tmpl.name;
}

PropBase::~PropBase()
{
    forget(livePages(), this);
    // A page can go before its sheet: the sheet must not keep a dangling page.
    if (m_sheet)
        m_sheet->RemovePage(this);
    // Does the work for a page without a sheet or never added to one; if RemovePage already took
    // the window, this returns at once.
    destroyWindow();
}

bool PropBase::createWindow(QWidget *container)
{
    if (m_window)
        return true;
    const QByteArray form = FormLoader::find(m_module, m_template.name);
    auto *w = new QWidget(container);
    w->setObjectName(m_template.name.toQString().toUpper());
    // On failure m_window stays null, so the next showing of the page tries again.
    if (form.isEmpty() || !FormLoader::load(form, w, 100, &m_formError)) {
        ZY_LOG_WARNING(String(u"page without its form: ") << String(m_formError));
        delete w;
        return false;
    }
    if (container) {
        if (!container->layout()) {
            auto *box = new QVBoxLayout(container);
            box->setContentsMargins(0, 0, 0, 0);
        }
        container->layout()->addWidget(w);
        w->setMinimumSize(w->size());
    }
    // Set before OnInitDialog runs, because item(), on() and UpdateData all work through m_window.
    m_window = w;
    w->installEventFilter(new ShowWatcher(this, w));
    OnInitDialog();
    return true;
}

void PropBase::destroyWindow()
{
    if (!m_window)
        return;
    // Runs while the controls still exist, so an override can read them. If Qt has already deleted
    // the window along with its parent, the QPointer is null and the hook is not called.
    onDestroyWindow();
    delete m_window.data();
    m_window = nullptr;
}

bool PropBase::UpdateData(bool save)
{
    if (!m_window)
        return true;
    DataExchange dx(m_window, save);
    DoDataExchange(dx);
    return !dx.failed();
}

// ---- PropertySheet

PropertySheet::PropertySheet(const String &caption, QWidget *parent, int startPage)
    : m_caption(caption), m_parent(parent), m_startPage(startPage)
{
    liveSheets().push_back(this);
}

PropertySheet::~PropertySheet()
{
    forget(liveSheets(), this);
    DestroyWindow();
    // Clears the pages' back pointer so that a later ~PropBase does not call RemovePage on a dead
    // sheet.
    for (PropBase *page : m_pages)
        page->setSheet(nullptr);
}

PropBase *PropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[size_t(index)] : nullptr;
}

void PropertySheet::AddPage(PropBase *page)
{
    if (!page || std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end())
        return;
    page->setSheet(this);
    m_pages.push_back(page);
    if (m_tabs)
        addTab(page);
}

void PropertySheet::RemovePage(PropBase *page)
{
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it == m_pages.end())
        return;
    const int index = int(it - m_pages.begin());
    // Erased before removeTab, which can emit currentChanged with an index counted after the
    // removal. With pages A, B, C and A removed, index 0 must already mean B in m_pages when
    // showPage gets it.
    m_pages.erase(it);
    page->destroyWindow();
    if (m_tabs) {
        QWidget *container = m_tabs->widget(index);
        m_tabs->removeTab(index);
        // removeTab only takes the container out of the tabs and does not delete it.
        delete container;
    }
}

int PropertySheet::GetActiveIndex() const
{
    return m_tabs ? m_tabs->currentIndex() : m_startPage;
}

bool PropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return false;
    if (!m_tabs) {
        m_startPage = index;
        return true;
    }
    m_tabs->setCurrentIndex(index);
    // setCurrentIndex emits nothing when the tab is already current, so a current page still
    // without a window is made here; for one that has its window createWindow does nothing.
    showPage(index);
    return true;
}

void PropertySheet::addTab(PropBase *page)
{
    auto *container = new QWidget(m_tabs);
    // The page's size is known from its form before its window exists, so
    // the sheet is made large enough for every page at once.
    container->setMinimumSize(
        FormLoader::formSize(FormLoader::find(page->getModule(), page->getTemplate().name), container->font()));
    m_tabs->addTab(container, page->getCaption());
}

void PropertySheet::showPage(int index)
{
    // currentChanged delivers -1 when the last tab goes, and the range check drops it.
    if (!m_tabs || index < 0 || index >= GetPageCount())
        return;
    m_pages[size_t(index)]->createWindow(m_tabs->widget(index));
}

bool PropertySheet::Create(QWidget *parent)
{
    if (m_tabs)
        return false;
    if (parent)
        m_parent = parent;
    m_tabs = new SheetTabWidget(m_parent);
    m_tabs->setObjectName(m_caption.toQString());
    for (PropBase *page : m_pages)
        addTab(page);
    // The page count is read after this hook, so pages an override adds here get their tabs and
    // count for the start index.
    OnInitDialog();
    // A start page of 7 with three pages becomes 2. The inner max keeps the upper bound at 0 for
    // an empty sheet, as std::clamp needs low <= high.
    const int start = std::clamp(m_startPage, 0, std::max(0, GetPageCount() - 1));
    if (GetPageCount() > 0) {
        m_tabs->setCurrentIndex(start);
        showPage(start);
    }
    // Connected last, since adding the first tab already emits currentChanged and would build page
    // 0's window even when another page is the start page.
    QObject::connect(m_tabs, &QTabWidget::currentChanged, m_tabs, [this](int index) { showPage(index); });
    return true;
}

void PropertySheet::DestroyWindow()
{
    if (!m_tabs)
        return;
    // The page windows are descendants of m_tabs; deleting the tabs first would null the pages'
    // pointers and skip their onDestroyWindow.
    for (PropBase *page : m_pages)
        page->destroyWindow();
    delete m_tabs.data();
    m_tabs = nullptr;
}

} // namespace Zyv4m8p0i23502t0
