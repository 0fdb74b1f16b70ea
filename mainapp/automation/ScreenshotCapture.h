#pragma once
// Pictures of the program's windows and menus for automation clients, put on
// the clipboard.
//
// Windows are drawn by the program itself (QWidget::grab) once pending events
// have run and every 3-D view's render thread sleeps, so a picture shows the
// finished frame and never what another program's window covers. Menus are
// drawn offscreen from a copy built for the picture: the program's own menus
// are never opened. docs/automation.md describes the results for clients.

#include "Interfaces.h"

#include <zybase/ZyBaseConfig.h>
#include <zycom/Unknown.h>

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class QMenu;
class QWidget;

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
} // namespace Zyv4m8p0i23502t0

namespace Automation {

template <class C> class SchemaTable;

// Lets pending events run, then waits (bounded, by the 3-D library) until the
// render thread of every 3-D view sleeps: of all views, not only the one
// captured, since a picture of the main window shows them all.
void settleForCapture();

// What `window` with `frame` shows: the window itself without `frame`; with
// it the pane a view is docked in inside the main window, else the window's
// frame (a workspace child frame, a top-level window).
QWidget *captureTarget(QWidget *window, bool frame);

// The part of a window kept when its screen rectangle starts off screen: a
// negative left edge moves both vertical edges in by that amount (likewise
// the top edge), as a maximised window's borders lie off screen on every
// side. In the window's own coordinates; empty when nothing is left.
QRect visiblePartOf(const QRect &screenRect);

// The picture of `window` (see captureTarget), raised and redrawn first;
// null when there is no window or nothing of it is left.
QImage captureWindowImage(QWidget *window, bool frame);

// The program's own visible top-level windows drawn at their places on a
// picture of the whole desktop (black elsewhere): the main window first, the
// active window last. Other programs' windows are never in it.
QImage captureDesktopImage();

// The colour around a menu in its picture.
inline constexpr unsigned kMenuMarginColor = 0xFF00FFFFu; // cyan
inline constexpr int kMenuMargin = 3;

// The menu drawn offscreen at the size it opens with, with a margin of
// kMenuMargin pixels on every side; null for no menu or an empty one.
QImage captureMenuImage(QMenu *menu);

// The picture on the clipboard; false for a null picture or no clipboard.
bool copyImageToClipboard(const QImage &image);

// captureWindowImage to the clipboard: S_OK, else E_FAIL.
HRESULT screenshotWindowToClipboard(QWidget *window, bool frame);
// captureDesktopImage to the clipboard: S_OK, else E_FAIL.
HRESULT screenshotDesktopToClipboard();

// A screenshooter of the main menu's items under `menupath` ("" or "/": the
// whole bar as one popup of its top-level items). Both menus are built now
// from the resources; the path is resolved when the picture is taken.
// E_INVALIDARG for a null out, E_FAIL without a main window or when the menu
// cannot be built.
HRESULT screenshotMainMenu(QWidget *mainWindow, const QString &menupath, IScreenshot **out);
// A screenshooter of a view's context menu (`path` as for context-menu
// commands: empty, "#Points" or a workspace object, which is selected as by
// a right click). Errors of the preparation are answered as they are.
HRESULT screenshotContextMenu(Zy::BaseViewer *viewer, const QString &path, const QString &menupath,
                              IScreenshot **out);

// The screenshooter objects of main-menu and context-menu pictures: one
// shape, two kinds. Each holds a display copy of its menu and the resolver
// menu whose item texts the path is matched against (built at creation; later
// changes of the program's menus are not seen). ScreenshotToClipboard: E_FAIL
// when the path leads to no sub-menu (a command item included), E_NOTIMPL with
// bFrame (a menu has no frame), E_FAIL when the picture or the clipboard step
// fails.
template <int Kind>
class CoMenuScreenshot final
    : public zycom::ComImpl<CoMenuScreenshot<Kind>, zycom::Dispatched<CoMenuScreenshot<Kind>, IScreenshot>,
                            zycom::ISupportErrorInfo>
{
public:
    HRESULT ScreenshotToClipboard(VARIANT_BOOL bFrame) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    // Takes the menu that is shown (owned from now on).
    void setDisplayMenu(QWidget *menu);
    // Keeps the path (none for "" and "/") and takes the resolver menu:
    // E_FAIL when one is held already, or when there is none for a path.
    HRESULT initMenuScreenshot(const QString &path, QWidget *resolver);

    static const SchemaTable<IScreenshot> &schemaTable();
    static const zycom::DispatchTable<IScreenshot> &dispatchTable();

private:
    friend class zycom::ComImpl<CoMenuScreenshot<Kind>, zycom::Dispatched<CoMenuScreenshot<Kind>, IScreenshot>,
                                zycom::ISupportErrorInfo>;
    CoMenuScreenshot() = default;
    struct Deleter
    {
        void operator()(QWidget *w) const;
    };
    std::unique_ptr<QWidget, Deleter> m_display;
    QString m_path;
    std::unique_ptr<QWidget, Deleter> m_resolver;
};

using CoScreenshotFrameMenu = CoMenuScreenshot<0>;
using CoScreenshotContextMenu = CoMenuScreenshot<1>;

} // namespace Automation
