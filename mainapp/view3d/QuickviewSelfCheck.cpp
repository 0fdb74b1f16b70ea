// The program's own check of the quick view ("quickview" of "-unittest"),
// on the open workspace's first scan: its sphere, picking, a rectangle
// selection, its right clicks and its points menu.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <view3d/App3dView.h>

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/QuickviewSelectionHandlers.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/AppObject.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ScanPicture.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace Zy;

namespace {

// Every entry of a popup and its submenus as a path ("Export/Direct Export").
void gatherMenu(const QMenu *menu, const QString &path, QStringList &items)
{
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        const QString entry = path.isEmpty() ? a->text() : path + u'/' + a->text();
        items << entry;
        if (a->menu())
            gatherMenu(a->menu(), entry, items);
    }
}

// A right click on the quick view as the platform sends it (press and
// release of the right button): the popup that opens is read and closed
// without a choice. Empty when no menu opened.
QStringList quickViewMenuAt(CApp3dView *view, QPoint at)
{
    QWidget *window = view->getWindow();
    QStringList items;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            gatherMenu(menu, QString(), items);
            menu->close();
        } else if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            items << QStringLiteral("(dialog %1)").arg(dialog->windowTitle());
            dialog->reject();
        }
    });
    look.start(20);
    const QPointF p(at), global(window->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    look.stop();
    return items;
}

// Right clicks on the quick view's points: inside the point selection the
// points menu opens, elsewhere the scan's menu; each with its entries.
QString checkQuickViewRightClick(CApp3dView *view, QPoint inside, QPoint outside)
{
    struct Case {
        QPoint at;
        const char *menu;
        QStringList entries;
    };
    const Case cases[] = {
        {inside, "Points2dMenu",
         {QStringLiteral("Create Objects/Mean Point"), QStringLiteral("Scan Points/Delete"),
          QStringLiteral("Export/Export Scan Points...")}},
        {outside, "Scan3dMenu",
         {QStringLiteral("Find Objects/Spheres"), QStringLiteral("Scan Properties"),
          QStringLiteral("View/Planar View")}},
    };
    for (const Case &c : cases) {
        const QStringList items = quickViewMenuAt(view, c.at);
        if (view->lastContextMenuName() != QLatin1String(c.menu))
            return QStringLiteral("a right click at %1,%2 chose \"%3\", not \"%4\"")
                .arg(c.at.x()).arg(c.at.y()).arg(view->lastContextMenuName(), QLatin1String(c.menu));
        for (const QString &entry : c.entries)
            if (std::none_of(items.begin(), items.end(), [&](const QString &i) { return i.endsWith(entry); }))
                return QStringLiteral("the \"%1\" that opened has no \"%2\": %3")
                    .arg(QLatin1String(c.menu), entry, items.join(u'|'));
    }
    return {};
}

// The points menu the quick view runs over its point selection: "Create
// Objects" > "Mean Point" puts a point under the scan, and
// "Scan Points" > "Delete", agreed to in its question, takes the selected
// points out of the scan and its file.
QString checkQuickViewPointMenu(CApp3dView *view, PtSetObject *scan, const PtSelectionBase *sel, QPoint inside,
                                const std::function<bool(std::function<bool()>)> &waitUntil)
{
    QWidget *window = view->getWindow();
    // The points menu as the quick view runs it over its point selection:
    // the scan selected, a reference to the selected points the context.
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    if (!app || !ctx)
        return QStringLiteral("no application object or workspace");
    AppObject::MenuChooser chooser;
    auto rightClick = [&] {
        StateContext *state = ctx->getStateContext();
        state->prepareObjectsCall(view, {}, StateContext::CallContextMenu);
        state->setSelectedObjects({SmartPtr<Object>(scan)});
        SmartPtr<PtReference> ref(new PtReference);
        ref->setSelectionData(const_cast<PtSelectionBase *>(sel));
        state->setContextObjects({SmartPtr<Object>(ref.get())});
        app->runContextMenu(state, String(u"Points2dMenu"), window->mapToGlobal(inside), window, chooser);
    };
    QString menuSeen;
    auto choose = [&](const QString &popup, const QString &item) {
        return [&menuSeen, popup, item](QMenu *menu) -> QAction * {
            for (QAction *a : menu->actions())
                if (a->menu() && a->text() == popup)
                    for (QAction *b : a->menu()->actions())
                        if (b->text() == item && b->isEnabled()) {
                            menuSeen = popup + u'/' + item;
                            return b;
                        }
            return nullptr;
        };
    };
    auto childCount = [&] {
        AllocMain lock(true);
        return scan->numChildren();
    };
    const int children = childCount();
    chooser = choose(QStringLiteral("Create Objects"), QStringLiteral("Mean Point"));
    rightClick();
    QString failure;
    if (menuSeen.isEmpty())
        failure = QStringLiteral("no \"Mean Point\" in the quick view's points menu");
    else if (childCount() != children + 1)
        failure = QStringLiteral("\"Mean Point\" made nothing under the scan");
    else {
        AllocMain lock(true);
        if (!classCast<ReferencePoint>(scan->getChild(children)))
            failure = QStringLiteral("\"Mean Point\" made no point");
    }
    PointSet *points = scan->getPointSet();
    const std::string path = scan->getFilePath().toUtf8();
    int col = -1, row = -1;
    if (failure.isEmpty()
        && (path.empty() || !points || !view->scanCellAt(inside, col, row) || !sel->isInside(col, row)
            || !points->isPoint(col, row)))
        failure = QStringLiteral("no selected point of a scan file under the cursor");
    if (failure.isEmpty()) {
        const int filled = view->skySpheresFilled();
        menuSeen.clear();
        chooser = choose(QStringLiteral("Scan Points"), QStringLiteral("Delete"));
        bool asked;
        {
            YesToTheNextBox answer;
            rightClick();
            asked = answer.asked();
        }
        if (menuSeen.isEmpty())
            failure = QStringLiteral("no enabled \"Delete\" in the points menu");
        else if (!asked)
            failure = QStringLiteral("\"Delete\" of the points menu did not ask");
        else if (points->isPoint(col, row))
            failure = QStringLiteral("\"Delete\" left the point under the cursor");
        else if (!waitUntil([&] { return view->skySpheresFilled() > filled; }))
            failure = QStringLiteral("the quick view did not draw the scan anew");
        else {
            SmartPtr<PtSetObject> again(new PtSetObject(String(u"Read again")));
            again->setFilePath(String::fromUtf8(path));
            if (again->load() != 0 || !again->getPointSet() || again->getPointSet()->isPoint(col, row))
                failure = QStringLiteral("the scan file still holds the deleted point");
        }
    }
    return failure;
}

// "Preview3d:Create" on the workspace's first scan opens its quick view: the
// sphere gets the scan's points and the frame shows them around the middle;
// picking there finds the scan; a rectangle dragged with the quick view's
// selection handler selects grid cells of the scan, which the quick view
// tints and an opened scan view shows.
QString checkQuickView()
{
    namespace Z3 = Zy3dv4m8p0i23502t0;
    if (!Z3::OglViewer::isOpenGLAvailable())
        return {}; // "view3d" checks the failing creation
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    Command *command = UIDispatcher::the().getCommand(String(u"Preview3d:Create"));
    if (!root || !command)
        return QStringLiteral("no workspace or no \"Preview3d:Create\"");
    SmartPtr<PtSetObject> scan = firstScanOf(ctx.get(), root);
    {
        AllocMain lock(ctx.get());
        ctx->setSelectionMode(0);
    }
    if (!scan)
        return {}; // nothing to show
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setSelectedObjects({SmartPtr<Object>(scan.get())});
    if (command->evaluated(state.get()).accessibility != Enabled)
        return QStringLiteral("\"Preview3d:Create\" is not enabled for a selected scan");
    SmartPtr<CApp3dView> view(classCast<CApp3dView>(command->execute(state.get()).get()));
    if (!view || !view->getOglViewer() || view->getViewerRole() != BaseWindowDef::RoleQuickView)
        return QStringLiteral("\"Preview3d:Create\" made no quick view");
    // Waits (bounded) on a condition with the event loop and the
    // user-interface queue running.
    auto waitUntil = [](auto cond) {
        QDeadlineTimer deadline(120000);
        while (!cond() && !deadline.hasExpired()) {
            getDelayedOperations().processQueue();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return cond();
    };
    if (PointLoadHandler *loader = ctx->getPointLoadHandler())
        loader->waitIdle(120000);
    QString failure;
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    if (!waitUntil([&] { return view->skySpheresFilled() > 0; }))
        failure = QStringLiteral("the quick view's sphere got no points");
    // A small frame of its own: the scan's points lie close together in it.
    const int w = 160, h = 120;
    viewer->enableOffscreenRendering(w, h);
    QColor background;
    {
        // A full panorama keeps the camera's direction: the user levels it.
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getCamera()->setCamDir(Z3::Vec3d(0, 1, 0), Z3::Vec3d(0, 0, 1));
        background = viewer->getRoot()->background();
    }
    const QPoint mid(w / 2, h / 2);
    QImage img;
    if (failure.isEmpty() && !viewer->grabFrame(img, 60000))
        failure = QStringLiteral("no frame was drawn");
    if (failure.isEmpty()) {
        img = img.convertToFormat(QImage::Format_RGB32);
        int drawn = 0;
        for (int y = h / 2 - 10; y < h / 2 + 10; ++y)
            for (int x = w / 2 - 10; x < w / 2 + 10; ++x)
                drawn += img.pixelColor(x, y) != background;
        if (drawn < 100)
            failure = QStringLiteral("the quick view shows no points around its middle");
    }
    if (failure.isEmpty()) {
        const std::vector<Object *> hit = view->inqObjectsAt(mid);
        if (std::find(hit.begin(), hit.end(), scan.get()) == hit.end())
            failure = QStringLiteral("picking in the middle of the quick view does not find the scan");
    }
    if (failure.isEmpty()) {
        // A rectangle dragged in the window, as the user does.
        view->pushInputMode(std::make_shared<Z3::Quickview3dRectSelectionHandler>());
        QWidget *window = view->getWindow();
        auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(at), window->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &e);
        };
        const QPoint a = mid - QPoint(15, 10), b = mid + QPoint(15, 10);
        mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
        SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get());
        int ca = -1, ra = -1, cb = -1, rb = -1;
        if (!dynamic_cast<RectSelection *>(sel.get()))
            failure = QStringLiteral("the rectangle made no grid selection");
        else if (!view->scanCellAt(a, ca, ra) || !view->scanCellAt(b, cb, rb))
            failure = QStringLiteral("no scan cells under the rectangle's corners");
        else if (!sel->isInside((ca + cb) / 2, (ra + rb) / 2))
            failure = QStringLiteral("the cells between the corners are not selected");
        else if (view->pickScanPoint(mid) != sel.get())
            failure = QStringLiteral("the quick view does not show the selection");
        if (failure.isEmpty()) {
            auto *scanView = dynamic_cast<Base2dViewer *>(appServices().openView2d(scan));
            if (!scanView || !waitUntil([&] { return scanView->getBitmap() != nullptr; }))
                failure = QStringLiteral("no scan view opened");
            else {
                const auto shown = scanView->getBitmap()->selections();
                if (std::find(shown.begin(), shown.end(), sel) == shown.end())
                    failure = QStringLiteral("the scan view does not show the selection");
            }
        }
        if (failure.isEmpty()) {
            while (view->popInputMode()) {
            }
            failure = checkQuickViewRightClick(view.get(), mid, QPoint(w - 12, h / 2));
        }
        if (failure.isEmpty()) {
            failure = checkQuickViewPointMenu(view.get(), scan.get(), sel.get(), mid,
                                              [&](std::function<bool()> cond) { return waitUntil(cond); });
        }
    }
    view->destroyWindowFrame();
    if (view->getWindow())
        view->destroyWindow();
    return failure;
}

UnitTest::Registration s_quickView(String(u"quickview"), checkQuickView, SelfCheckRank::QuickView);

} // namespace
