/*
 * Draws windows, the desktop with the program's own windows, and menus into QImages and puts them
 * on the clipboard for automation clients. Window and desktop captures let events and 3-D
 * rendering settle before they grab widgets, while menu captures render a menu that is not on
 * screen. The two menu entry points build a pair of menu copies and hand both to a
 * CoMenuScreenshot, which matches its path with one and draws from the other when the client asks
 * for the picture. A failed capture travels as a null QImage until the clipboard step, where it
 * becomes E_FAIL.
 */
#include "ScreenshotCapture.h"

#include "CoApplication.h"
#include "MenuCommands.h"
#include "SchemaTable.h"
#include "WindowWrappers.h"

#include <frame/MainFrm.h>

#include <zybase/Module.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zy3d/OglViewer.h>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QThread>

using namespace zycom;

namespace Automation {

namespace {

// Origin and size are those of the widget's own area, so the native title bar and borders of a
// top-level window are not included.
QRect screenRectOf(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The pane (dock widget) holding `w` when that pane belongs to a top-level
// window, else null.
QWidget *dockPaneOf(QWidget *w)
{
    // The walk stops at the first top-level widget, so a pane floating as its own window, or
    // anything inside it, ends in null.
    for (QWidget *p = w; p && !p->isWindow(); p = p->parentWidget()) {
        // A workspace child met before any dock decides the matter, even if the workspace itself
        // sits in a dock further up.
        if (qobject_cast<QMdiSubWindow *>(p))
            return nullptr;
        if (auto *dock = qobject_cast<QDockWidget *>(p))
            return dock->isFloating() ? nullptr : dock;
    }
    return nullptr;
}

} // namespace

void settleForCapture()
{
    // User input stays queued, so a click or key cannot change the scene in the middle of a
    // capture. Other events do run and may delete widgets, so callers must not trust a widget
    // pointer taken before this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (Zy::BaseViewer *viewer : Zy::BaseViewer::viewerList()) {
        auto *view3d = dynamic_cast<Zy::Base3dViewer *>(viewer);
        Zy3dv4m8p0i23502t0::OglViewer *gl = view3d ? view3d->getOglViewer() : nullptr;
        if (!gl)
            continue;
        try {
            gl->waitForRenderSleep(true); // bounded; the picture is taken either way
        } catch (const Zy3dv4m8p0i23502t0::RenderLockError &) {
            // Waiting under a lock the render thread needs would hang: the
            // frame shown so far is taken.
        }
    }
}

QWidget *captureTarget(QWidget *window, bool frame)
{
    if (!window || !frame)
        return window;
    if (QWidget *pane = dockPaneOf(window))
        return pane;
    return findFrameWindow(window);
}

QRect visiblePartOf(const QRect &screenRect)
{
    // Example: a window at (-8, -8) of size 1936 by 1056 gives dx = dy = 8 and the part (8, 8,
    // 1920, 1040). At left = -500 with width 800 the width becomes -200, so nothing is left. An
    // overhang on the right or bottom alone is not trimmed.
    const int dx = std::max(0, -screenRect.left());
    const int dy = std::max(0, -screenRect.top());
    const QRect part(dx, dy, screenRect.width() - 2 * dx, screenRect.height() - 2 * dy);
    return part.width() > 0 && part.height() > 0 ? part : QRect();
}

QImage captureWindowImage(QWidget *window, bool frame)
{
    QWidget *target = captureTarget(window, frame);
    if (!target)
        return QImage();
    // Turns null by itself when the widget is destroyed, which can happen while settleForCapture
    // runs events.
    QPointer<QWidget> alive(target);
    // Brings a workspace child above its siblings; a target with a top-level frame is handled by
    // the next step.
    if (QWidget *sub = findFrameWindow(target); sub && !sub->isWindow())
        sub->raise();
    if (target->window()->isVisible())
        target->window()->raise();
    // update() only queues a paint event, so it has to come before settleForCapture, which
    // delivers it.
    target->update();
    settleForCapture();
    if (!alive) // closed while events ran
        return QImage();
    // Measured after the events ran, since they may have moved or resized the window.
    const QRect part = visiblePartOf(screenRectOf(target));
    if (part.isNull())
        return QImage();
    return target->grab(part).toImage();
}

QImage captureDesktopImage()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    // Spans all screens of the virtual desktop; its top left corner can be negative when a screen
    // lies left of or above the primary one.
    const QRect desktop = screen->virtualGeometry();
    if (desktop.isEmpty())
        return QImage();
    // Runs before the window list is gathered, so that no pointer in the list has to survive these
    // events.
    settleForCapture();
    QWidget *main = mainWindow();
    QWidget *active = QApplication::activeWindow();
    std::vector<QWidget *> windows;
    // The main and active windows are skipped here and added at the two ends below, which keeps
    // them from being drawn twice. If the main window is also the active one, it is only placed
    // first.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Desktop && w != main && w != active)
            windows.push_back(w);
    if (main && main->isVisible() && !main->isMinimized())
        windows.insert(windows.begin(), main);
    if (active && active != main && active->isVisible() && !active->isMinimized())
        windows.push_back(active);

    QImage picture(desktop.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    // List order is stacking order: later windows paint over earlier ones. With a desktop starting
    // at (-1920, 0), a window at (100, 50) is drawn at (2020, 50).
    for (QWidget *w : windows)
        painter.drawPixmap(screenRectOf(w).topLeft() - desktop.topLeft(), w->grab());
    return picture;
}

QImage captureMenuImage(QMenu *menu)
{
    if (!menu)
        return QImage();
    emit menu->aboutToShow(); // items are brought up to date as for an opening
    // Style and font must be applied before sizeHint() is read, and the read follows aboutToShow
    // because its handlers may add or remove items.
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    if (menu->actions().isEmpty() || size.isEmpty())
        return QImage();
    // A menu that has not been opened has no size of its own yet, and render() draws the widget at
    // its current size.
    menu->resize(size);
    // A 200 by 300 menu gives a 206 by 306 picture with the menu at (3, 3).
    QImage picture(size + QSize(2 * kMenuMargin, 2 * kMenuMargin), QImage::Format_RGB32);
    picture.fill(QColor::fromRgb(kMenuMarginColor));
    QPainter painter(&picture);
    menu->render(&painter, QPoint(kMenuMargin, kMenuMargin));
    return picture;
}

bool copyImageToClipboard(const QImage &image)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (image.isNull() || !clipboard)
        return false;
    clipboard->setImage(image, QClipboard::Clipboard);
    return true;
}

HRESULT screenshotWindowToClipboard(QWidget *window, bool frame)
{
    return copyImageToClipboard(captureWindowImage(window, frame)) ? S_OK : E_FAIL;
}

HRESULT screenshotDesktopToClipboard()
{
    return copyImageToClipboard(captureDesktopImage()) ? S_OK : E_FAIL;
}

// ---- the screenshooters

template <int Kind> void CoMenuScreenshot<Kind>::Deleter::operator()(QWidget *w) const
{
    // A client may let go from another thread; widgets go on their own.
    if (QThread::currentThread() == w->thread())
        delete w;
    else
        w->deleteLater();
}

template <int Kind> void CoMenuScreenshot<Kind>::setDisplayMenu(QWidget *menu)
{
    m_display.reset(menu);
}

template <int Kind> HRESULT CoMenuScreenshot<Kind>::initMenuScreenshot(const QString &path, QWidget *resolver)
{
    // A held resolver marks the object as initialised. A second one is refused and stays with the
    // caller.
    if (m_resolver)
        return E_FAIL;
    // "/" is stored as an empty path, so ScreenshotToClipboard needs one test for the whole menu.
    m_path = path == QLatin1String("/") ? QString() : path;
    if (resolver) {
        m_resolver.reset(resolver);
        return S_OK;
    }
    return m_path.isEmpty() ? S_OK : E_FAIL;
}

template <int Kind> HRESULT CoMenuScreenshot<Kind>::ScreenshotToClipboard(VARIANT_BOOL bFrame)
{
    if (!m_display)
        return E_FAIL;
    QWidget *shown = m_path.isEmpty() ? m_display.get() : findSubMenu(m_resolver.get(), m_path, m_display.get());
    // A path that was not found gives null, which fails both casts. This test comes before the one
    // for bFrame, so a bad path answers E_FAIL even when a frame is asked for.
    if (!qobject_cast<QMenu *>(shown) && !qobject_cast<QMenuBar *>(shown))
        return E_FAIL;
    if (bFrame)
        return E_NOTIMPL;
    QImage picture;
    if (auto *menu = qobject_cast<QMenu *>(shown)) {
        picture = captureMenuImage(menu);
    } else {
        // A bar is shown as one popup of its top-level items.
        QMenu popup;
        // The popup shares the bar's actions without owning them, so its end leaves the bar intact
        // for the next picture.
        popup.addActions(shown->actions());
        picture = captureMenuImage(&popup);
    }
    return copyImageToClipboard(picture) ? S_OK : E_FAIL;
}

template <int Kind> HRESULT CoMenuScreenshot<Kind>::InterfaceSupportsErrorInfo(const IID &riid)
{
    // S_FALSE is a success code too: callers have to compare with S_OK, as SUCCEEDED holds for
    // both answers.
    return riid == IScreenshot::iid ? S_OK : S_FALSE;
}

template <int Kind> const SchemaTable<IScreenshot> &CoMenuScreenshot<Kind>::schemaTable()
{
    // Built on the first call, separately for each Kind. If binding throws, the static stays unset
    // and the next call tries again.
    static const SchemaTable<IScreenshot> t =
        SchemaTable<IScreenshot>().method("ScreenshotToClipboard", &IScreenshot::ScreenshotToClipboard);
    return t;
}

template <int Kind> const zycom::DispatchTable<IScreenshot> &CoMenuScreenshot<Kind>::dispatchTable()
{
    return schemaTable().table();
}

// The member definitions live in this source file, so other files can link only to the kinds
// instantiated here; a new kind needs its own line.
template class CoMenuScreenshot<0>;
template class CoMenuScreenshot<1>;

namespace {

// Moves both menus into a new Shooter and gives the caller its one reference. If create() fails,
// the unique_ptrs still own the menus and delete them.
template <class Shooter>
HRESULT handOut(std::unique_ptr<QWidget> display, std::unique_ptr<QWidget> resolver, const QString &menupath,
                IScreenshot **out)
{
    Shooter *made = Shooter::create();
    if (!made)
        return E_OUTOFMEMORY;
    made->setDisplayMenu(display.release());
    if (const HRESULT h = made->initMenuScreenshot(menupath, resolver.release()); FAILED(h)) {
        // Drops the reference from create(), which ends the object together with the menus it has
        // taken.
        made->Release();
        return h;
    }
    *out = made;
    return S_OK;
}

} // namespace

HRESULT screenshotMainMenu(QWidget *mainWindow, const QString &menupath, IScreenshot **out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!mainWindow)
        return E_FAIL;
    const Zy::Module *module = Zy::getResourceModule();
    const QString name = QStringLiteral("MainMenu");
    // The resolver matches the texts as menu commands do; the display copy
    // is what a user sees.
    auto resolver = std::make_unique<QMenuBar>();
    Zy::SmartPtr<Zy::StateContext> empty(new Zy::StateContext);
    Zy::ResourceAssembler matching(mainWindow, empty.get(), false, module);
    matching.setUIOption(1, true);
    matching.setUIOption(0, true);
    if (!matching.assembleMenuBar(resolver.get(), name, true, 0))
        return E_FAIL;
    // The display copy shares the main window's actions, so each item is
    // enabled, checked and named as in the menu the user opens (they are
    // brought up to date as the picture is taken). Without them items are
    // evaluated once against the workspace's state.
    auto display = std::make_unique<QMenuBar>();
    Zy::SmartPtr<Zy::StateContext> displayState = CMainFrame::currentStateContext();
    // Without a state from the main frame an empty one stands in, so the display copy has a
    // context to be evaluated against.
    if (!displayState)
        displayState = Zy::SmartPtr<Zy::StateContext>(new Zy::StateContext);
    Zy::ResourceAssembler showing(mainWindow, displayState.get(), true, module);
    if (auto *frame = qobject_cast<CMainFrame *>(mainWindow))
        showing.setActions(&frame->commandActions());
    showing.setUIOption(0, true);
    if (!showing.assembleMenuBar(display.get(), name, true, 0))
        return E_FAIL;
    return handOut<CoScreenshotFrameMenu>(std::move(display), std::move(resolver), menupath, out);
}

HRESULT screenshotContextMenu(Zy::BaseViewer *viewer, const QString &path, const QString &menupath,
                              IScreenshot **out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    QWidget *commandWindow = nullptr;
    Zy::SmartPtr<Zy::StateContext> state;
    QString menuName;
    // Fills in the command window, state and menu name that both builds below depend on, so
    // nothing is built when it fails.
    if (const HRESULT h = prepareViewContextMenu(viewer, path, commandWindow, state, menuName); FAILED(h))
        return h;
    // Both are built against the prepared state: an object's own context
    // menu is found through the selection's classes.
    auto resolver = std::make_unique<QMenu>();
    auto display = std::make_unique<QMenu>();
    if (!assembleViewContextMenu(resolver.get(), commandWindow, state.get(), menuName, false) ||
        !assembleViewContextMenu(display.get(), commandWindow, state.get(), menuName, true))
        return E_FAIL;
    return handOut<CoScreenshotContextMenu>(std::move(display), std::move(resolver), menupath, out);
}

} // namespace Automation
