/*
 * Finds, measures, moves, activates, closes and clicks the program's windows for automation
 * clients, and implements the main window's wrapper. The free functions are the shared bodies
 * behind the wrapper templates: a member first resolves its window, often then the frame around
 * it, and passes the result on, so a window that has gone arrives here as null and mostly ends as
 * E_FAIL. Frame rectangles are in screen coordinates for top-level windows and in the parent's for
 * child frames, both when read and when set.
 */
#include "WindowWrappers.h"

#include "CoApplication.h"
#include "MenuCommands.h"
#include "ViewWrappers.h"

#include <zylib/ui/DataExchange.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

using namespace zycom;

namespace Automation {

namespace {
// The id is stored on the widget itself as a dynamic property, so it disappears with the widget
// and a new widget at the same address starts without one.
constexpr char kIdProperty[] = "zyAutomationWindowId";
constexpr int kCloseButtonId = 8;
} // namespace

std::uint64_t windowId(QWidget *w)
{
    if (!w)
        return 0;
    static std::uint64_t next = 0;
    const QVariant v = w->property(kIdProperty);
    if (v.isValid())
        return v.toULongLong();
    // Counting up before use makes the first id 1 and leaves 0 to mean no window.
    const std::uint64_t id = ++next;
    w->setProperty(kIdProperty, QVariant::fromValue<qulonglong>(id));
    return id;
}

QWidget *findFrameWindow(QWidget *w)
{
    // A child frame of the workspace has a parent and is not a window to Qt, hence the separate
    // test for it.
    for (; w; w = w->parentWidget())
        if (w->isWindow() || qobject_cast<QMdiSubWindow *>(w))
            return w;
    return nullptr;
}

QRect frameRectInParent(QWidget *frame)
{
    return frame->isWindow() ? frame->frameGeometry() : frame->geometry();
}

QRect clientRectInParent(QWidget *frame)
{
    QWidget *client = frame;
    if (auto *main = qobject_cast<QMainWindow *>(frame); main && qobject_cast<QMdiArea *>(main->centralWidget()))
        client = main->centralWidget();
    else if (auto *sub = qobject_cast<QMdiSubWindow *>(frame); sub && sub->widget())
        client = sub->widget();
    // Going through global coordinates works however deeply the client widget is nested; for a
    // child frame the corner is then mapped back into the parent's terms.
    QRect r(client->mapToGlobal(QPoint(0, 0)), client->size());
    if (!frame->isWindow() && frame->parentWidget())
        r.moveTopLeft(frame->parentWidget()->mapFromGlobal(r.topLeft()));
    return r;
}

HRESULT placeFrameWindow(QWidget *frame, const QRect &r)
{
    if (!frame)
        return E_FAIL;
    // The decoration (a top-level window's frame) keeps its size: the
    // rectangle asked for is the outer one.
    const QRect outer = frameRectInParent(frame);
    // With an outer size of 816 x 639 and an inner one of 800 x 600 the decoration is 16 x 39, so
    // a request for 1000 x 700 resizes the widget to 984 x 661. For a child frame the difference
    // is zero.
    const QSize decoration = outer.size() - frame->size();
    frame->move(r.topLeft());
    frame->resize(QSize(r.width(), r.height()) - decoration);
    frame->update();
    return S_OK;
}

// Minimized is tested first because Qt can hold both flags at once. The caller must pass a
// non-null state.
HRESULT windowStateOf(QWidget *frame, WindowState *state)
{
    if (!frame)
        return E_FAIL;
    *state = frame->isMinimized() ? Minimized : frame->isMaximized() ? Maximized : Normal;
    return S_OK;
}

HRESULT setWindowStateOf(QWidget *frame, WindowState state)
{
    if (!frame)
        return E_FAIL;
    // Only the sign counts, so a value of 5 maximizes just as 1 does.
    if (state > 0)
        frame->showMaximized();
    else if (state < 0)
        frame->showMinimized();
    else
        frame->showNormal();
    return S_OK;
}

HRESULT activateWindowOf(QWidget *own, QWidget *frame, bool toFront)
{
    if (!own || !frame)
        return E_FAIL;
    // A child frame has to be activated through its area, since activateWindow would act on the
    // top-level window around it.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    else
        frame->activateWindow();
    if (toFront)
        frame->raise();
    own->setFocus(Qt::OtherFocusReason);
    return S_OK;
}

HRESULT closeFrameOf(QWidget *own)
{
    QWidget *frame = findFrameWindow(own);
    QWidget *main = mainWindow();
    if (!frame || !main)
        return E_FAIL;
    if (frame == main && own != main)
        return E_FAIL;
    // Clicking or closing may delete the frame, so it is watched from here on. S_OK says the
    // request was made, even if the frame refused to close.
    QPointer<QWidget> alive(frame);
    if (auto *button = qobject_cast<QAbstractButton *>(Zy::findControl(frame, kCloseButtonId)); button && button != frame)
        button->click();
    else
        frame->close();
    // What closing posted to the frame itself (a deferred delete included)
    // is delivered before the call returns.
    if (alive)
        QCoreApplication::sendPostedEvents(alive, 0);
    return S_OK;
}

HRESULT clickInFrame(QWidget *frame, int x, int y, int button)
{
    static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton};
    if (button < 0 || button > 2)
        return E_INVALIDARG;
    if (!frame)
        return E_FAIL;
    const QPoint p(x, y);
    // The rectangle starts at 0, 0 inside any decoration: a frame 200 wide accepts x from 0 to
    // 199.
    if (!frame->rect().contains(p))
        return E_FAIL;
    QWidget *target = frame->childAt(p);
    if (!target)
        target = frame;
    // Handlers may delete the target during any of the three events; the remaining ones are then
    // skipped and the call still succeeds.
    QPointer<QWidget> alive(target);
    const QPoint local = target->mapFrom(frame, p);
    const QPointF global = target->mapToGlobal(QPointF(local));
    const Qt::MouseButton b = buttons[button];
    QMouseEvent move(QEvent::MouseMove, QPointF(local), global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, b, b, Qt::NoModifier);
    if (alive)
        QCoreApplication::sendEvent(alive, &press);
    // Qt reports the buttons still held after the event, so the release names its button but lists
    // none as down.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, b, Qt::NoButton, Qt::NoModifier);
    if (alive)
        QCoreApplication::sendEvent(alive, &release);
    return S_OK;
}

HRESULT answerString(const QString &text, BSTR *out)
{
    if (!out)
        return E_INVALIDARG;
    // The length is counted in UTF-16 units, so a character beyond the basic plane takes two.
    const std::u16string s = text.toStdU16String();
    *out = SysAllocStringLen(s.data(), std::uint32_t(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

QString stringOf(BSTR b)
{
    return b ? QString::fromUtf16(b, qsizetype(SysStringLen(b))) : QString();
}

// ---- CoMainWindow

HRESULT CoMainWindow::get_Visible(VARIANT_BOOL *visible)
{
    if (!visible)
        return E_INVALIDARG;
    QWidget *w = getWindow();
    if (!w)
        return E_FAIL;
    *visible = answerBool(w->isVisible());
    return S_OK;
}

HRESULT CoMainWindow::put_Visible(VARIANT_BOOL visible)
{
    QWidget *w = getWindow();
    if (!w)
        return E_FAIL;
    // Any nonzero value shows the window, not just the usual -1.
    w->setVisible(visible != 0);
    return S_OK;
}

HRESULT CoMainWindow::get_Frames(IDispatch **list)
{
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    QWidget *w = getWindow();
    if (!w)
        return E_FAIL;
    // The list's single reference passes to the caller; if making it fails, this stays null and so
    // does the answer.
    IFrameList *made = nullptr;
    const HRESULT h = CoFrameList::make(w, true, &made);
    *list = made;
    return h;
}

HRESULT CoMainWindow::ExecuteMenuCommand(BSTR menupath, VARIANT_BOOL bWait)
{
    if (!menupath)
        return E_INVALIDARG;
    QWidget *w = getWindow();
    if (!w)
        return E_FAIL;
    return executeMenuCommand(w, stringOf(menupath), bWait != 0);
}

HRESULT CoMainWindow::ScreenshotMenu(BSTR menupath, IScreenshot **screenshooter)
{
    if (!screenshooter)
        return E_INVALIDARG;
    *screenshooter = nullptr;
    QWidget *w = getWindow();
    if (!w)
        return E_FAIL;
    // Unlike ExecuteMenuCommand, a null path is accepted here and passed on as empty text.
    return screenshotMainMenu(w, stringOf(menupath), screenshooter);
}

HRESULT CoMainWindow::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IMainWindow, IWindow, IScreenshot>(riid);
}

const SchemaTable<MainWindowItf> &CoMainWindow::schemaTable()
{
    // Built once on first use and shared from then on; a new member must be bound here to appear
    // in the dispatch table.
    static const SchemaTable<MainWindowItf> t = [] {
        SchemaTable<MainWindowItf> s;
        MainWindowItf::bindWindowMembers(s)
            .get("Visible", &IMainWindow::get_Visible)
            .put("Visible", &IMainWindow::put_Visible)
            .get("Frames", &IMainWindow::get_Frames)
            .method("ExecuteMenuCommand", &IMainWindow::ExecuteMenuCommand)
            .method("ScreenshotMenu", &IMainWindow::ScreenshotMenu);
        return s;
    }();
    return t;
}

} // namespace Automation
