/*
 * Builds a dialog from its form, connects the common buttons to overridable handlers and carries
 * the dialog through its modal or modeless life. Both ways of showing it run ensureWindowCreated
 * first, which loads the members into the controls by way of OnInitDialog and UpdateData. OK,
 * Cancel, Escape and the window's close button lead to OnOK or OnCancel, whose base versions end
 * in closeDialog. The list of open modeless dialogs is shared by all instances and holds the
 * references that closing gives up.
 */
#include "DlgBase.h"

#include <QChildEvent>
#include <QTabWidget>

#include "FormLoader.h"

#include <zybase/Log.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <mutex>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgBase, Observer, u"DlgBase")

namespace {

// Open modeless dialogs; each entry holds one reference. User-interface
// thread only.
std::vector<DlgBase *> &openDialogs()
{
    static std::vector<DlgBase *> list;
    return list;
}

} // namespace

QWidget *frameworkMainWindow()
{
    Models *models = Models::instance();
    // Null also when the application interface is not an AppObject; a dialog opened then has no
    // parent window.
    if (auto *app = models ? dynamic_cast<AppObject *>(models->getAppInterface()) : nullptr)
        if (QWidget *w = app->getMainWnd())
            return w;
    return nullptr;
}

DlgBase::DlgBase(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : QDialog(parent), m_template(tmpl), m_module(module)
{
    const QString name = tmpl.name.toQString().toUpper();
    setObjectName(name);
    const QByteArray form = FormLoader::find(module, tmpl.name);
    if (form.isEmpty())
        m_formError = QStringLiteral("no dialog form %1.ui in module %2")
                          .arg(name, module ? module->getName() : QStringLiteral("(none)"));
    else
        FormLoader::load(form, this, sizePercent, &m_formError);
    if (!m_formError.isEmpty())
        ZY_LOG_WARNING(String(m_formError));
    // Must follow the load: the buttons are looked up by control id among the loaded controls, and
    // an id the form lacks stays unconnected.
    wireButtons();
}

DlgBase::~DlgBase()
{
    // Qt's override cursor belongs to the whole application and would outlive the dialog.
    setCursorShape(std::nullopt);
    // Destroyed with its parent window while still open: forget it without
    // releasing (it is going already).
    auto &list = openDialogs();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void DlgBase::wireButtons()
{
    auto wire = [this](int id, auto slot) {
        if (auto *b = item<QAbstractButton>(id))
            connect(b, &QAbstractButton::clicked, this, slot);
    };
    // The lambdas call the virtual handlers at click time, so a derived dialog's OnOK runs
    // although the base constructor makes the connection.
    wire(1, [this] { OnOK(); });
    wire(2, [this] { OnCancel(); });
    wire(IdSet, [this] { OnSet(); });
    wire(IdApply, [this] { OnSet(); });
    wire(IdGet, [this] { OnGet(); });
}

std::vector<DlgBase *> DlgBase::instances()
{
    return openDialogs();
}

void DlgBase::removeDialogs()
{
    // Works on a copy because each close erases from the list; a QPointer turns null if closing
    // one dialog destroys another. On return the dialogs are hidden and off the list, but their
    // references go only with the queued releases.
    std::vector<QPointer<DlgBase>> open;
    for (DlgBase *d : openDialogs())
        open.emplace_back(d);
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (*it)
            (*it)->closeDialog(false);
}

void DlgBase::ensureWindowCreated()
{
    if (m_initDone)
        return;
    // Set before the call, so a show event raised inside OnInitDialog does not run it a second
    // time.
    m_initDone = true;
    OnInitDialog();
}

bool DlgBase::OnInitDialog()
{
    UpdateData(false);
    return true;
}

int DlgBase::DoModal()
{
    if (DlgBaseBlock::isBlocked()) {
        ZY_LOG_INFO(String(u"dialog not shown while dialogs are blocked: ") << m_template.name);
        return 2;
    }
    ensureWindowCreated();
    // Tells closeDialog to end exec() through done() instead of hiding the dialog and dropping a
    // list reference.
    m_modal = true;
    const int answer = exec();
    m_modal = false;
    return answer == 1 ? 1 : 2;
}

bool DlgBase::showWindow(int cmd)
{
    if (cmd == SW_HIDE) {
        hide();
        return true;
    }
    if (DlgBaseBlock::isBlocked()) {
        ZY_LOG_INFO(String(u"dialog not shown while dialogs are blocked: ") << m_template.name);
        return false;
    }
    auto &list = openDialogs();
    // Showing an open dialog again takes no second reference, since dropInstance releases just
    // one. SW_HIDE above leaves entry and reference in place.
    if (std::find(list.begin(), list.end(), this) == list.end()) {
        addRef();
        list.push_back(this);
    }
    ensureWindowCreated();
    setModal(false);
    show();
    raise();
    activateWindow();
    return true;
}

void DlgBase::dropInstance()
{
    auto &list = openDialogs();
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    list.erase(it);
    // The last reference may go: release after the current event is handled,
    // never inside the dialog's own handler.
    QPointer<DlgBase> self(this);
    // The QPointer is null by then if the parent window destroyed the dialog first.
    Zy::invokeQueued(
        qApp, [self, p = this] { if (self) p->release(); });
}

void DlgBase::closeDialog(bool ok)
{
    if (m_modal) {
        done(ok ? 1 : 2);
        return;
    }
    hide();
    dropInstance();
}

void DlgBase::OnOK()
{
    // setValues returns nothing, so a failed save reports through this flag. Without the reset,
    // one bad text would keep the dialog open even after it was corrected.
    m_exchangeFailed = false;
    setValues();
    // A text the user must correct keeps the dialog open (they were told).
    if (!m_exchangeFailed)
        closeDialog(true);
}

void DlgBase::OnCancel()
{
    closeDialog(false);
}

void DlgBase::reject()
{
    OnCancel();
}

void DlgBase::closeEvent(QCloseEvent *event)
{
    // Ignored so that Qt does not close the window itself: OnCancel decides, and its closeDialog
    // also ends the modal run or drops the reference.
    event->ignore();
    OnCancel();
}

void DlgBase::OnSet()
{
    if (!onSet())
        setValues();
}

void DlgBase::OnGet()
{
    if (!onGet())
        getValues();
}

bool DlgBase::UpdateData(bool save)
{
    DataExchange dx(this, save);
    DoDataExchange(dx);
    // Only ever set here, so one failed pass among several within an OnOK is not hidden by a later
    // good one.
    if (dx.failed())
        m_exchangeFailed = true;
    return !dx.failed();
}

void DlgBase::setObject(Object *object)
{
    m_object = object;
}

void DlgBase::setCursorShape(const std::optional<CursorShape> &shape)
{
    if (!qApp)
        return;
    // Qt stacks override cursors: the dialog's earlier entry is popped before a new one is pushed,
    // so it never has more than one.
    if (m_cursorShape)
        QApplication::restoreOverrideCursor();
    m_cursorShape = shape;
    if (m_cursorShape)
        QApplication::setOverrideCursor(m_cursorShape->cursor());
}

void DlgBase::setWaitCursor(bool on)
{
    // Switching the wait cursor off leaves a different shape alone; switching it on replaces that
    // shape, which does not come back afterwards.
    if (on != hasWaitCursor())
        setCursorShape(on ? std::optional<CursorShape>(CursorShape(CursorShape::IdWait)) : std::nullopt);
}

void DlgBase::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && enterHotKey()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DlgBase::showEvent(QShowEvent *event)
{
    // Covers a dialog shown by a plain show(), and the controls must hold their values before they
    // are measured.
    ensureWindowCreated();
    fitToContents();
    QDialog::showEvent(event);
}

bool DlgBase::event(QEvent *event)
{
    // A sheet made or remade while the dialog is up is fitted when it shows.
    if (event->type() == QEvent::ChildPolished)
        if (qobject_cast<QTabWidget *>(static_cast<QChildEvent *>(event)->child()))
            fitToContents();
    return QDialog::event(event);
}

void DlgBase::fitToContents()
{
    if (m_fitting)
        return;
    m_fitting = true;
    FormLoader::fitTexts(this);
    QSize grow(0, 0);
    // Example: a sheet at (10, 10) sized 400 x 300 needs 450 x 320, so dw is 50 and dh is 20. Its
    // old right edge is 409 and its old bottom 309; a control at (420, 320) lies beyond both and
    // moves to (470, 340).
    for (QObject *o : children()) {
        auto *tabs = qobject_cast<QTabWidget *>(o);
        if (!tabs || tabs->isHidden())
            continue;
        const QRect before = tabs->geometry();
        // Wide enough for the widest tab and page, then high enough for the
        // rows that width needs.
        const int dw = std::max(0, tabs->minimumSizeHint().width() - before.width());
        if (dw > 0)
            tabs->resize(before.width() + dw, before.height());
        const int dh = std::max(0, tabs->minimumSizeHint().height() - before.height());
        if (dw == 0 && dh == 0)
            continue;
        tabs->setGeometry(QRect(before.topLeft(), QSize(before.width() + dw, before.height() + dh)));
        for (QObject *c : children()) {
            auto *w = qobject_cast<QWidget *>(c);
            if (!w || w == tabs || w->isWindow())
                continue;
            QRect g = w->geometry();
            if (g == before) // the sheet's placeholder: later sheets take its place
                g.setSize(tabs->size());
            else {
                if (g.top() > before.bottom())
                    g.translate(0, dh);
                if (g.left() > before.right())
                    g.translate(dw, 0);
            }
            w->setGeometry(g);
        }
        // Another sheet on the same area was already enlarged above, so its own turn adds only
        // what it needs beyond that.
        grow += QSize(dw, dh);
    }
    if (grow.width() > 0 || grow.height() > 0) {
        const QSize size = this->size() + grow;
        if (minimumWidth() > 0 || minimumHeight() > 0)
            setMinimumSize(minimumSize() + grow);
        // A maximum equal to the old size would otherwise clamp the resize.
        setMaximumSize(maximumSize().expandedTo(size));
        resize(size);
    }
    m_fitting = false;
}

int DlgBase::changedNotify(Observer *changed, Observer *source)
{
    if (MainThreadIdContainer::isMainThread() || !qApp)
        return Done;
    // Deliver again on the user-interface thread, keeping both ends alive.
    SmartPtr<DlgBase> self(this);
    SmartPtr<Observer> what(changed);
    SmartPtr<Observer> from(source);
    // The queued call is virtual, so an override gets the notice again, now on the user-interface
    // thread. The notifying thread does not wait for it.
    Zy::invokeQueued(
        qApp, [self, what, from] { self->changedNotify(what.get(), from.get()); });
    return Done;
}

} // namespace Zyv4m8p0i23502t0
