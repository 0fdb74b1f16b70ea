/*
 * Carries out the pane layouter's window operations on live Qt widgets. The base class searches
 * the tree through childrenOf and idOf, and the widget class answers parent and child questions
 * with the splitters' inner widgets skipped, so callers see just splitters, docks and panes.
 * Placing a window in a dock or splitter takes two steps in a fixed order: setParentOf puts it
 * there hidden, then setIdOf reads the cell from the id and moves it into view. createSplitter
 * follows the same path. Handles pass through widgetOf or a similar cast, which turns a non-widget
 * into null.
 */
#include "PaneWindows.h"

#include <frame/AppSplitterWnd.h>
#include <frame/ViewerPane.h>

#include <zylib/command/CommandActions.h>
#include <zylib/ui/BaseViewer.h>

#include <QApplication>
#include <QDockWidget>
#include <QLayout>
#include <QMdiSubWindow>
#include <QStyle>
#include <QWidget>

using namespace Zy;

PaneWindows::~PaneWindows() = default;

// Direct children are compared before any subtree is entered, because nested splitters reuse the
// same cell ids: 0xE900 in an outer splitter must win over 0xE900 in one of its inner ones.
QObject *PaneWindows::findDescendant(QObject *w, int id) const
{
    if (!w)
        return nullptr;
    const std::vector<QObject *> children = childrenOf(w);
    for (QObject *c : children)
        if (idOf(c) == id)
            return c;
    for (QObject *c : children)
        if (QObject *found = findDescendant(c, id))
            return found;
    return nullptr;
}

int PaneWindows::idOf(const QObject *w) const
{
    return w ? CommandActions::controlId(w) : 0;
}

void PaneWindows::setIdOf(QObject *w, int id)
{
    if (w)
        CommandActions::setControlId(w, id);
}

PaneWindows &PaneWindows::widgets()
{
    static WidgetPaneWindows windows;
    return windows;
}

// ---- the program's widgets

namespace {

QWidget *widgetOf(QObject *o)
{
    return qobject_cast<QWidget *>(o);
}

// A pane inside a splitter's inner widget gets the splitter itself as parent, which is what the
// cell and dock checks in setIdOf cast.
QWidget *logicalParent(const QWidget *w)
{
    QWidget *p = w ? w->parentWidget() : nullptr;
    while (p && CAppSplitterWnd::isInner(p))
        p = p->parentWidget();
    return p;
}

} // namespace

QObject *WidgetPaneWindows::parentOf(QObject *w) const
{
    return logicalParent(widgetOf(w));
}

bool WidgetPaneWindows::setParentOf(QObject *o, QObject *parentObj)
{
    QWidget *w = widgetOf(o);
    if (!w)
        return false;
    if (!parentObj) {
        // The dock lets go of its content first, so that its widget() no longer names a window
        // that has left.
        if (auto *dock = qobject_cast<QDockWidget *>(w->parentWidget()); dock && dock->widget() == w)
            dock->setWidget(nullptr);
        w->hide();
        // From here on Qt no longer deletes the window with a parent; the caller owns it.
        w->setParent(nullptr);
        return true;
    }
    QWidget *parent = widgetOf(parentObj);
    // Moving a window under itself or one of its own descendants would make a cycle in the tree.
    if (!parent || parent == w || w->isAncestorOf(parent))
        return false;
    if (qobject_cast<QDockWidget *>(parent) || qobject_cast<CAppSplitterWnd *>(parent)) {
        // Held aside until its id names the place it takes (setIdOf).
        w->hide();
        w->setParent(parent);
    } else {
        w->setParent(parent);
        if (QLayout *l = parent->layout())
            l->addWidget(w);
        // Qt hides a widget when its parent changes, so it must be shown again.
        w->show();
    }
    return logicalParent(w) == parent;
}

std::vector<QObject *> WidgetPaneWindows::childrenOf(QObject *o) const
{
    std::vector<QObject *> out;
    QWidget *w = widgetOf(o);
    if (!w)
        return out;
    for (QObject *c : w->children()) {
        auto *cw = qobject_cast<QWidget *>(c);
        if (!cw || cw->isWindow())
            continue;
        // Panes within an inner widget are listed as if they were the splitter's own children,
        // matching logicalParent.
        if (CAppSplitterWnd::isInner(cw)) {
            for (QObject *inner : childrenOf(cw))
                out.push_back(inner);
        } else {
            out.push_back(cw);
        }
    }
    return out;
}

void WidgetPaneWindows::setIdOf(QObject *o, int id)
{
    // The id is stored even when no container below takes the window.
    PaneWindows::setIdOf(o, id);
    QWidget *w = widgetOf(o);
    QWidget *parent = logicalParent(w);
    // Example: id 0xE911 gives cell 17, so row 17 / 16 = 1 and column 17 % 16 = 1.
    const int cell = id - AFX_IDW_PANE_FIRST;
    if (auto *splitter = qobject_cast<CAppSplitterWnd *>(parent); splitter && cell >= 0 && cell < 0x22) {
        splitter->setPane(cell / 16, cell % 16, w);
    } else if (auto *dock = qobject_cast<QDockWidget *>(parent); dock && id == AFX_IDW_PANE_FIRST) {
        // A docking pane shows its one top pane; the one before is held aside.
        if (dock->widget() != w) {
            if (QWidget *old = dock->widget()) {
                dock->setWidget(nullptr);
                old->hide();
                // Still a child of the dock, the old pane stays owned and childrenOf can find it
                // until it is placed elsewhere.
                old->setParent(dock);
            }
            dock->setWidget(w);
        }
        // A dock that is already visible does not show new content by itself, and setParentOf has
        // hidden this one.
        w->show();
    }
}

QRect WidgetPaneWindows::placementOf(QObject *o) const
{
    QWidget *w = widgetOf(o);
    if (!w)
        return QRect();
    QWidget *p = logicalParent(w);
    // The position is mapped to the logical parent, since geometry() counts from the inner widget:
    // a pane at 0 in an inner widget that starts at x = 200 is reported at 200.
    return p ? QRect(w->mapTo(p, QPoint(0, 0)), w->size()) : w->geometry();
}

void WidgetPaneWindows::setPlacementOf(QObject *o, const QRect &r)
{
    QWidget *w = widgetOf(o);
    QWidget *p = logicalParent(w);
    // Inside a docking pane, a splitter or a layout the container places it.
    if (!w || qobject_cast<QDockWidget *>(p) || qobject_cast<CAppSplitterWnd *>(p) || (p && p->layout()))
        return;
    w->setGeometry(r);
}

QSize WidgetPaneWindows::clientSizeOf(QObject *o) const
{
    QWidget *w = widgetOf(o);
    return w ? w->contentsRect().size() : QSize();
}

QObject *WidgetPaneWindows::createSplitter(QObject *parent, int rows, int cols, int id)
{
    if (!widgetOf(parent) || rows < 1 || rows > 2 || cols < 1 || cols > 2)
        return nullptr;
    auto *s = new CAppSplitterWnd(rows, cols);
    // The parent must be set before the id, because setIdOf looks at the parent to find the cell
    // or dock. A refused splitter has no owner yet and is deleted here.
    if (!setParentOf(s, parent)) {
        delete s;
        return nullptr;
    }
    // It takes the place of the pane whose id it gets.
    setIdOf(s, id);
    return s;
}

QObject *WidgetPaneWindows::createPane(QObject *splitterObj, int row, int col, const QSize &size,
                                       const AppCreateContext &ctx)
{
    auto *splitter = qobject_cast<CAppSplitterWnd *>(splitterObj);
    // Only the placeholder class is made here; an empty name or a viewer class gives null.
    if (!splitter || ctx.viewClass != String(u"CAppPlaceholderWnd"))
        return nullptr;
    auto *pane = new CAppPlaceholderWnd(splitter);
    pane->resize(size);
    setIdOf(pane, paneId(row, col));
    return pane;
}

void WidgetPaneWindows::setColumnInfo(QObject *splitter, int col, int ideal, int min)
{
    if (auto *s = qobject_cast<CAppSplitterWnd *>(splitter))
        s->setColumnInfo(col, ideal, min);
}

void WidgetPaneWindows::setRowInfo(QObject *splitter, int row, int ideal, int min)
{
    if (auto *s = qobject_cast<CAppSplitterWnd *>(splitter))
        s->setRowInfo(row, ideal, min);
}

int WidgetPaneWindows::splitterBorder() const
{
    return 0;
}

int WidgetPaneWindows::splitterGap() const
{
    return QApplication::style()->pixelMetric(QStyle::PM_SplitterWidth);
}

void WidgetPaneWindows::destroy(QObject *w)
{
    // Deletes at once, child widgets included, so handles to anything below `w` are dead
    // afterwards.
    delete widgetOf(w);
}

BaseViewer *WidgetPaneWindows::viewerOf(QObject *o) const
{
    QWidget *w = widgetOf(o);
    for (BaseViewer *v : BaseViewer::getViewerList(static_cast<const QWidget *>(w)))
        if (v->getWindow() == w)
            return v;
    return nullptr;
}

void WidgetPaneWindows::setFocus(QObject *o)
{
    if (QWidget *w = widgetOf(o))
        w->setFocus(Qt::OtherFocusReason);
}

// Deletes the nearest MDI frame above the host, and the host with it; callers must not use the
// handle afterwards.
void WidgetPaneWindows::closeFrameOf(QObject *hostObj)
{
    QWidget *host = widgetOf(hostObj);
    if (!host)
        return;
    for (QWidget *p = host->parentWidget(); p; p = p->parentWidget()) {
        if (auto *frame = qobject_cast<QMdiSubWindow *>(p)) {
            delete frame;
            // `p` has just been deleted, so the loop must not step on from it.
            return;
        }
    }
    if (auto *pane = qobject_cast<CViewerPane *>(host))
        CViewerPane::destroyPane(pane);
    else
        delete host;
}
