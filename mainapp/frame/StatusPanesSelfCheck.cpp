// The program's own check of the status bar's view panes ("statuspanes" of
// "-unittest"; it runs only when named): they tell of the focused view alone.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zy3d/OglViewer.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/CanvasViewer.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <memory>

using namespace Zy;

namespace {

constexpr int kLineColPane = 45225; // "Row:..,Col:.." of the 2-D set
constexpr int kMessagePane = 0;

QString paneText(CMainFrame *frame, int id)
{
    CMFCStatusBarZY *bar = frame->statusBarZY();
    return bar ? bar->GetPaneText(bar->CommandToIndex(id)) : QString();
}

// The texts of every pane but the message pane and the plug-ins' controls.
QStringList viewPaneTexts(CMainFrame *frame)
{
    QStringList out;
    CMFCStatusBarZY *bar = frame->statusBarZY();
    for (int i = 0; bar && i < bar->GetCount(); ++i)
        if (const int id = bar->GetItemID(i); id != kMessagePane && !bar->control(id))
            if (const QString t = bar->GetPaneText(i); !t.isEmpty())
                out << t;
    return out;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        getDelayedOperations().processQueue();
    }
}

void pressKey(QWidget *w, int key)
{
    QPointer<QWidget> alive(w);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    if (alive) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
}

// `menu` > `item` chosen as a user does (empty, or why not); what the item
// started has run.
QString chooseMenuItem(CMainFrame *frame, const QString &menu, const QString &item)
{
    const QString why = chooseFromMenuBar(frame, menu, item);
    settle();
    return why;
}

// The tab of the view's document in the workspace area, or null.
QTabBar *tabOf(CMainFrame *frame, QWidget *view, int &index)
{
    QMdiSubWindow *sub = nullptr;
    for (QWidget *p = view; p && !sub; p = p->parentWidget())
        sub = qobject_cast<QMdiSubWindow *>(p);
    QMdiArea *area = frame->mdiArea();
    auto *tabs = area ? area->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    index = -1;
    if (sub && tabs)
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == sub->windowTitle())
                index = i;
    return index >= 0 ? tabs : nullptr;
}

// A click on the view's tab, as a user brings a document to the front; true
// once the frame shows the toolbars and panes of `kind`.
bool focusByTab(CMainFrame *frame, QWidget *view, int kind)
{
    int index = -1;
    QTabBar *tabs = tabOf(frame, view, index);
    if (!tabs)
        return false;
    QApplication::setActiveWindow(frame);
    const QPoint at = tabs->tabRect(index).center();
    sendMouse(tabs, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(tabs, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    return UnitTest::waitUntil([&] { return frame->m_currentViewerKind == kind; }, 5000);
}

// The close button of the view's tab clicked; true once the view is gone.
bool closeByTab(CMainFrame *frame, QPointer<QWidget> view)
{
    int index = -1;
    QTabBar *tabs = tabOf(frame, view, index);
    QAbstractButton *close = nullptr;
    for (QTabBar::ButtonPosition side : {QTabBar::RightSide, QTabBar::LeftSide})
        if (!close && tabs)
            close = qobject_cast<QAbstractButton *>(tabs->tabButton(index, side));
    if (!close)
        return false;
    close->click();
    settle();
    return UnitTest::waitUntil([&] { return view.isNull() || !view->isVisible(); }, 10000);
}

QToolButton *toolButton(CMainFrame *frame, const char *toolBar, const char16_t *command)
{
    QToolBar *bar = frame->findToolBar(QString::fromLatin1(toolBar));
    const int id = UIDispatcher::the().getGlobalID(String(command));
    if (!bar || !bar->isVisible() || id <= 0)
        return nullptr;
    for (QAction *a : bar->actions())
        if (a->data().toInt() == id)
            return qobject_cast<QToolButton *>(bar->widgetForAction(a));
    return nullptr;
}

// The pointer moved onto `at` of `w` through the display, as a user's hand
// moves it: the window under it hears of the move from the window system.
void movePointer(QWidget *w, QPoint at)
{
    QCursor::setPos(w->screen(), w->mapToGlobal(at));
}

QWidget *inputOf(BaseViewer *v)
{
    QWidget *w = v ? v->getWindow() : nullptr;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
        return area->viewport();
    return w;
}

// A window point of the 2-D view over its scan's picture (`over`: the
// picture's middle where it shows) or beside it; a null point when there is
// none.
QPoint windowPoint(CAppView *view, QWidget *input, bool over)
{
    Zy::PointSet *points = view->getPointSet();
    if (!points)
        return {};
    const int cols = points->sizeCols(), rows = points->sizeRows();
    const auto onTheScan = [&](QPoint at) {
        const QPoint cell = view->windowToImage(at);
        return cell.x() >= 0 && cell.y() >= 0 && cell.x() < cols && cell.y() < rows;
    };
    if (const QPoint middle = view->imageToWindowRect(QRectF(cols / 2, rows / 2, 1, 1)).center();
        over && input->rect().contains(middle) && onTheScan(middle))
        return middle;
    for (int x = input->width() - 2; x > 0; x -= 7)
        for (int y = input->height() - 2; y > 0; y -= 7)
            if (onTheScan(QPoint(x, y)) == over)
                return QPoint(x, y);
    return {};
}

// The scan view a double click on `row` of `tree` opens, once it shows its
// picture; null when none opens.
CAppView *openByDoubleClick(QTreeView *tree, const QModelIndex &row)
{
    const std::vector<BaseViewer *> before = BaseViewer::getViewerList(BaseWindowDef::Type2d);
    tree->scrollTo(row);
    settle();
    sendMouse(tree->viewport(), QEvent::MouseButtonDblClick, tree->visualRect(row).center(), Qt::LeftButton,
              Qt::LeftButton);
    CAppView *opened = nullptr;
    UnitTest::waitUntil([&] {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan))
            if (auto *view = dynamic_cast<CAppView *>(v); view && view->getBitmap() && view->getWindow() &&
                                                          std::find(before.begin(), before.end(), v) == before.end())
                opened = view;
        return opened != nullptr;
    });
    return opened;
}

// The status bar's panes tell of the focused view alone: the pointer over a
// scan view's picture names its cell, beside the picture none; the
// measurement tool's prompt goes with the tool; a 3-D view drawing in the
// background writes nothing into a scan view's panes; and once the last 3-D
// view is closed, or the workspace with File > Close, no pane keeps what a
// view wrote.
QString checkStatusPanes()
{
    ScanRowCheck c;
    if (const QString why = c.start(QStringLiteral("statuspanes")); !why.isEmpty() || !c.scan)
        return why;
    auto *frame = qobject_cast<CMainFrame *>(c.frame);
    if (!frame || !frame->statusBarZY())
        return QStringLiteral("no main window with a status bar");

    // A scan view, opened with a double click on the scan's row.
    CAppView *view2d = openByDoubleClick(c.tree, c.row);
    QPointer<QWidget> window2d = view2d ? view2d->getWindow() : nullptr;
    if (!window2d)
        return QStringLiteral("a double click on the scan's row opened no scan view");
    if (!focusByTab(frame, window2d, BaseWindowDef::Role2dScan))
        return QStringLiteral("a click on the scan view's tab does not show its panes");
    QWidget *input = inputOf(view2d);

    // Hovering the picture names its cell; beside it (zoomed out until there
    // is room beside it), nothing.
    const QPoint over = windowPoint(view2d, input, true);
    if (over.isNull())
        return QStringLiteral("the scan view shows none of its picture");
    const QPoint cell = view2d->windowToImage(over);
    const QString named = QStringLiteral("Row:%1,Col:%2").arg(cell.y()).arg(cell.x());
    movePointer(input, over);
    if (!UnitTest::waitUntil([&] { return paneText(frame, kLineColPane) == named; }))
        return QStringLiteral("hovering the scan's picture shows \"%1\", not \"%2\"")
            .arg(paneText(frame, kLineColPane), named);
    QPoint beside = windowPoint(view2d, input, false);
    for (int i = 0; i < 8 && beside.isNull(); ++i) {
        QToolButton *zoomOut = toolButton(frame, "ToolBar2d", u"View2d:ZoomOut");
        if (!zoomOut)
            return QStringLiteral("the 2-D toolbar has no Zoom Out button");
        zoomOut->click();
        settle();
        beside = windowPoint(view2d, input, false);
    }
    if (beside.isNull())
        return QStringLiteral("the scan view shows no room beside its picture");
    movePointer(input, beside);
    if (!UnitTest::waitUntil([&] { return viewPaneTexts(frame).isEmpty(); }))
        return QStringLiteral("hovering beside the picture still shows \"%1\"").arg(viewPaneTexts(frame).join(u'|'));

    // The measurement tool's prompt, and the tool ended with Esc. The
    // button's toolbar shows with the UI mode "Measurement"; without it the
    // command goes the button's road through the frame's routing.
    if (QToolButton *measure = toolButton(frame, "ToolBar#Measurement", u"ViewQuick:MeasureLine")) {
        if (!measure->isEnabled())
            return QStringLiteral("the Measure Line button is grey over the scan view");
        measure->click();
    } else if (!frame->OnCmdMsg(UIDispatcher::the().getGlobalID(String(u"ViewQuick:MeasureLine")))) {
        return QStringLiteral("Measure Line does not run over the scan view");
    }
    if (!UnitTest::waitUntil([&] { return paneText(frame, kMessagePane).startsWith(u"Measurement:"); }))
        return QStringLiteral("Measure Line shows \"%1\", not its prompt").arg(paneText(frame, kMessagePane));
    const QString prompt = paneText(frame, kMessagePane);
    focusByTab(frame, window2d, BaseWindowDef::Role2dScan);
    pressKey(QApplication::focusWidget() ? QApplication::focusWidget() : input, Qt::Key_Escape);
    if (!UnitTest::waitUntil([&] { return paneText(frame, kMessagePane) != prompt; }))
        return QStringLiteral("the prompt \"%1\" stays after Esc ended the tool").arg(prompt);

    if (!Zy3dv4m8p0i23502t0::OglViewer::isOpenGLAvailable())
        return QString();
    // A 3-D view writes its panes while focused ...
    const std::vector<BaseViewer *> before = BaseViewer::getViewerList(BaseWindowDef::Type3d);
    if (const QString why = chooseMenuItem(frame, QStringLiteral("View"), QStringLiteral("3D View")); !why.isEmpty())
        return why;
    QPointer<QWidget> window3d;
    Zy3dv4m8p0i23502t0::OglViewer *ogl = nullptr;
    UnitTest::waitUntil([&] {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type3d))
            if (std::find(before.begin(), before.end(), v) == before.end() && v->getWindow()) {
                window3d = v->getWindow();
                if (auto *view3d = dynamic_cast<Base3dViewer *>(v))
                    ogl = view3d->getOglViewer();
            }
        return !window3d.isNull();
    });
    if (!window3d || !ogl)
        return QStringLiteral("View > 3D View opened no view");
    // The frames the 3-D view draws; the view hears of each before this does.
    auto frames = std::make_shared<int>(0);
    QObject::connect(ogl, &Zy3dv4m8p0i23502t0::OglViewer::frameReady, window3d, [frames] { ++*frames; },
                     Qt::QueuedConnection);
    if (!focusByTab(frame, window3d, BaseWindowDef::Role3d))
        return QStringLiteral("a click on the 3-D view's tab does not show its panes");
    const auto showsPoints = [&] {
        settle();
        QStringList shown = viewPaneTexts(frame);
        shown << paneText(frame, kMessagePane);
        return std::any_of(shown.begin(), shown.end(), [](const QString &t) { return t.startsWith(u"Pts:"); });
    };
    if (!UnitTest::waitUntil(showsPoints, 20000))
        return QStringLiteral("the focused 3-D view shows no point count: %1").arg(viewPaneTexts(frame).join('|'));
    // ... and none while the scan view has the focus, as it draws on.
    if (!focusByTab(frame, window2d, BaseWindowDef::Role2dScan))
        return QStringLiteral("the scan view's tab does not take the focus back");
    const int framesBefore = *frames;
    ogl->update(true);
    if (!UnitTest::waitUntil([&] { return *frames > framesBefore; }))
        return QStringLiteral("the 3-D view behind the scan view draws no frame");
    if (showsPoints())
        return QStringLiteral("the scan view's panes show the 3-D view's \"%1\"")
            .arg((viewPaneTexts(frame) << paneText(frame, kMessagePane)).join('|'));

    // The scan view closed first, then the last 3-D view: its texts go too.
    if (!closeByTab(frame, window2d))
        return QStringLiteral("the scan view's tab does not close it");
    focusByTab(frame, window3d, BaseWindowDef::Role3d);
    if (!UnitTest::waitUntil(showsPoints, 20000))
        return QStringLiteral("the 3-D view, focused again, shows no point count");
    if (!closeByTab(frame, window3d))
        return QStringLiteral("the 3-D view's tab does not close it");
    if (const QStringList shown = viewPaneTexts(frame); !shown.isEmpty())
        return QStringLiteral("with no view open the panes show \"%1\"").arg(shown.join('|'));

    // A 3-D view again, the tree focused, and File > Close.
    if (const QString why = chooseMenuItem(frame, QStringLiteral("View"), QStringLiteral("3D View")); !why.isEmpty())
        return why;
    if (!UnitTest::waitUntil(showsPoints, 20000))
        return QStringLiteral("the new 3-D view shows no point count");
    const int workspace = Models::instance()->context() ? Models::instance()->context()->getID() : -1;
    sendMouse(c.tree->viewport(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    sendMouse(c.tree->viewport(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    if (const QString why = chooseMenuItem(frame, QStringLiteral("File"), QStringLiteral("Close")); !why.isEmpty())
        return why;
    if (!UnitTest::waitUntil([&] {
            SmartPtr<ModelContext> now = Models::instance()->context();
            return now && now->getID() != workspace;
        }))
        return QStringLiteral("File > Close did not replace the workspace");
    // Read once the closed workspace's views are gone: none writes after.
    const auto viewsOpen = [] {
        int open = 0;
        for (int type : {BaseWindowDef::Type2d, BaseWindowDef::Type3d})
            for (BaseViewer *v : BaseViewer::getViewerList(type))
                open += v->getWindow() ? 1 : 0;
        return open;
    };
    if (!UnitTest::waitUntil([&] { return viewsOpen() == 0; }))
        return QStringLiteral("File > Close leaves %1 views open").arg(viewsOpen());
    settle();
    if (const QStringList shown = viewPaneTexts(frame); !shown.isEmpty())
        return QStringLiteral("after File > Close the panes show \"%1\"").arg(shown.join('|'));
    return QString();
}

UnitTest::Registration s_statusPanes(String(u"statuspanes"), checkStatusPanes, SelfCheckRank::StatusPanes);

// The read-out of the cell under the pointer (the demo workspace made with
// --gap and --cluster): over a cell with a return all four panes, over one
// without only its row and column; the pointer leaving the view over its
// edge empties them; a scan view taking the focus tells of its own cell
// under the pointer, never of the view focused before.
QString checkCellReadout()
{
    ScanRowCheck c;
    if (const QString why = c.start(QStringLiteral("cellreadout")); !why.isEmpty() || !c.scan)
        return why;
    auto *frame = qobject_cast<CMainFrame *>(c.frame);
    if (!frame || !frame->statusBarZY())
        return QStringLiteral("no main window with a status bar");
    CAppView *view = openByDoubleClick(c.tree, c.row);
    QPointer<QWidget> window = view ? view->getWindow() : nullptr;
    if (!window)
        return QStringLiteral("a double click on the scan's row opened no scan view");
    if (!focusByTab(frame, window, BaseWindowDef::Role2dScan))
        return QStringLiteral("a click on the scan view's tab does not show its panes");
    QWidget *input = inputOf(view);

    // A cell with a return and one in the gap (columns 300 to 419, rows 120
    // to 239 have none), zoomed out until both show.
    const QPoint withReturn(250, 180), without(360, 180);
    const auto shown = [&](QPoint cell) {
        const QPoint at = view->imageToWindowRect(QRectF(cell, QSizeF(1, 1))).center();
        return input->rect().contains(at) && view->windowToImage(at) == cell ? at : QPoint();
    };
    for (int i = 0; i < 8 && (shown(withReturn).isNull() || shown(without).isNull()); ++i) {
        QToolButton *zoomOut = toolButton(frame, "ToolBar2d", u"View2d:ZoomOut");
        if (!zoomOut)
            return QStringLiteral("the 2-D toolbar has no Zoom Out button");
        zoomOut->click();
        settle();
    }
    const QPoint overReturn = shown(withReturn), overGap = shown(without);
    if (overReturn.isNull() || overGap.isNull())
        return QStringLiteral("the scan view does not show both cells");

    const QString returnCell = QStringLiteral("Row:180,Col:250"), gapCell = QStringLiteral("Row:180,Col:360");
    QStringList full;
    const auto tellsOfTheReturn = [&] {
        full = viewPaneTexts(frame);
        return full.size() == 4 && full.contains(returnCell);
    };
    movePointer(input, overReturn);
    if (!UnitTest::waitUntil(tellsOfTheReturn))
        return QStringLiteral("over a cell with a return the panes show \"%1\"").arg(full.join(u'|'));
    movePointer(input, overGap);
    if (!UnitTest::waitUntil([&] { return viewPaneTexts(frame) == QStringList{gapCell}; }))
        return QStringLiteral("over a cell without a return the panes show \"%1\", not only \"%2\"")
            .arg(viewPaneTexts(frame).join(u'|'), gapCell);

    // Over the view's edge onto the tree: nothing.
    movePointer(input, overReturn);
    if (!UnitTest::waitUntil(tellsOfTheReturn))
        return QStringLiteral("back over the cell with a return the panes show \"%1\"").arg(full.join(u'|'));
    movePointer(c.tree->viewport(), c.tree->viewport()->rect().center());
    if (!UnitTest::waitUntil([&] { return viewPaneTexts(frame).isEmpty(); }))
        return QStringLiteral("with the pointer over the tree the panes show \"%1\"").arg(viewPaneTexts(frame).join(u'|'));

    // Another scan view (of a scan 180 x 90: it has no row 180) takes the
    // focus under the pointer, then the first one again by its tab.
    movePointer(input, overReturn);
    if (!UnitTest::waitUntil(tellsOfTheReturn))
        return QStringLiteral("over the cell with a return again the panes show \"%1\"").arg(full.join(u'|'));
    QTreeView *tree = nullptr;
    QModelIndex row;
    if (!waitForTreeRow(frame, QStringLiteral("Scan001"), tree, row))
        return QStringLiteral("the tree has no row \"Scan001\"");
    CAppView *second = openByDoubleClick(tree, row);
    if (!second || !focusByTab(frame, second->getWindow(), BaseWindowDef::Role2dScan))
        return QStringLiteral("the second scan view does not open and take the focus");
    settle();
    QWidget *secondInput = inputOf(second);
    const QPoint at = secondInput->mapFromGlobal(QCursor::pos());
    const QPoint cell = second->windowToImage(at);
    const bool onCell = secondInput->rect().contains(at) && cell.x() >= 0 && cell.y() >= 0 &&
                        cell.x() < second->getPointSet()->sizeCols() && cell.y() < second->getPointSet()->sizeRows();
    const QString expected = onCell ? QStringLiteral("Row:%1,Col:%2").arg(cell.y()).arg(cell.x()) : QString();
    if (!UnitTest::waitUntil([&] {
            return paneText(frame, kLineColPane) == expected && (onCell || viewPaneTexts(frame).isEmpty());
        }))
        return QStringLiteral("the newly focused view's panes show \"%1\", not \"%2\"")
            .arg(viewPaneTexts(frame).join(u'|'), expected);
    if (!focusByTab(frame, window, BaseWindowDef::Role2dScan))
        return QStringLiteral("the first scan view's tab does not take the focus back");
    if (!UnitTest::waitUntil(tellsOfTheReturn))
        return QStringLiteral("the first view, focused again under the pointer, shows \"%1\"").arg(full.join(u'|'));
    return QString();
}

UnitTest::Registration s_cellReadout(String(u"cellreadout"), checkCellReadout, SelfCheckRank::CellReadout);

} // namespace
