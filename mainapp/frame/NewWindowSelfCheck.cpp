// The program's own check of Window > New Window over the focused view
// ("newwindow" of "-unittest"; it runs only when named, on a workspace with
// a picture, make-demo-workspace --every-kind): each view opened from its
// tree row and given the keyboard focus, the
// item read as the Window menu shows it: grey over the picture's view,
// offered over the scan's planar view. Each view opens by a double click on
// its tree row (the row's Open).
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>

#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTreeView>

using namespace Zy;

namespace {

// Opens the view of the tree row `row` by a double click on it and gives it
// the keyboard focus; the view's window, or null with `why`.
template <class Shown>
QWidget *openAndFocus(QWidget *frame, const QString &row, QString &why)
{
    QTreeView *tree = nullptr;
    QModelIndex index;
    if (!waitForTreeRow(frame, row, tree, index)) {
        why = QStringLiteral("no tree row \"%1\"").arg(row);
        return nullptr;
    }
    tree->scrollTo(index);
    QCoreApplication::processEvents();
    sendMouse(tree->viewport(), QEvent::MouseButtonDblClick, tree->visualRect(index).center(), Qt::LeftButton,
              Qt::LeftButton);
    BaseViewer *view = nullptr;
    UnitTest::waitUntil([&] {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d)) {
            AllocMain lock(true, Models::instance()->context());
            if (v->getWindow() && classCast<Shown>(v->getObject()))
                view = v;
        }
        return view != nullptr;
    });
    if (!view) {
        why = QStringLiteral("a double click on \"%1\" opened no view").arg(row);
        return nullptr;
    }
    QWidget *window = view->getWindow();
    QApplication::setActiveWindow(frame);
    window->setFocus(Qt::MouseFocusReason);
    if (!UnitTest::waitUntil([&] {
            return QApplication::focusWidget() == window && BaseViewer::getActiveViewer() == view;
        })) {
        why = QStringLiteral("the view of \"%1\" did not take the keyboard focus").arg(row);
        return nullptr;
    }
    return window;
}

QString checkNewWindow()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("-unittest,newwindow"), Qt::CaseInsensitive))
        return {};
    QWidget *frame = appServices().getMainWnd();
    if (!frame)
        return QStringLiteral("no main window");
    frame->show();
    const QStringList item {QStringLiteral("Window"), QStringLiteral("New Window")};
    QString why;
    if (!openAndFocus<Picture>(frame, QStringLiteral("Photo"), why))
        return why;
    MenuItemSeen seen = menuBarItem(frame, item);
    if (!seen.found)
        return seen.why;
    if (seen.enabled)
        return QStringLiteral("Window > New Window is offered over a picture's view");
    if (!openAndFocus<PtSetObject>(frame, QStringLiteral("Scan000"), why))
        return why;
    seen = menuBarItem(frame, item);
    if (!seen.enabled)
        return QStringLiteral("Window > New Window is grey over a scan's planar view");
    return {};
}

UnitTest::Registration s_newWindow(String(u"newwindow"), checkNewWindow);

} // namespace
