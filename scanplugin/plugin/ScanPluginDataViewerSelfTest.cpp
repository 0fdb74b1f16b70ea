// The self-test "data-viewer" of the program's "unittest" switch: the raw-data
// viewer in the real program, opened through its command once the scanner
// granted operator rights, a second viewer on the same document, the lines
// the scanner streams drawn, the host's status bar showing the values, the
// popup menu choosing a command, and both viewers closed again.
// ZY_DATAVIEW_SHOTS names a folder that takes a picture of the main window.
#include "ScanPlugin.h"
#include "SelfTestSupport.h"
#include "../dialogs/StatButtonCtrl.h"
#include "../viewer/PlugView.h"
#include "../viewer/PlugViewWindow.h"

#include <zylib/app/AppObject.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/Models.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QMenu>

#include <cstdio>

namespace Zyv4m8p0i23502t0 {

namespace {

using selftest::waitUntil;

void tell(const QString &text)
{
    std::printf("data-viewer: %s\n", qPrintable(text));
    std::fflush(stdout);
}

QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

QString checkDataViewer()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    if (!waitUntil([&] { return plugin->getConnectionButton()->shown() == StatButtonCtrl::ShownConnected; }))
        return QStringLiteral("the scanner did not connect");
    Command *open = UIDispatcher::the().getCommand(String(u"Scan:DataView"));
    SmartPtr<StateContext> state(new StateContext());
    if (!open || !waitUntil([&] { return open->evaluated(state.get()).accessibility == Enabled; }))
        return QStringLiteral("Scan:DataView never became enabled (operator rights, idle)");
    if (!open->evaluateAndExecute(state.get()))
        return QStringLiteral("Scan:DataView did not run");
    CPlugView *view = plugin->getActiveDataView();
    if (!view)
        return QStringLiteral("no data view");
    QMdiArea *area = plugin->getSafeMainWnd() ? plugin->getSafeMainWnd()->findChild<QMdiArea *>() : nullptr;
    if (!area || !area->subWindowList().contains(dynamic_cast<QMdiSubWindow *>(plugin->frames().front())))
        return QStringLiteral("the viewer is not a window of the main window");
    tell(QStringLiteral("viewer open, state %1").arg(plugin->getOperationState()));

    auto doc = view->document();
    if (!waitUntil([&] { return view->scanObject() && doc->getLine().pointCount() > 1; }))
        return QStringLiteral("no raw line arrived");
    tell(QStringLiteral("line of %1 points, sample index %2")
             .arg(doc->getLine().pointCount())
             .arg(view->getSampleIndex()));
    auto *bar = dynamic_cast<CMFCStatusBarZY *>(plugin->getHost() ? plugin->getHost()->getStatusBar() : nullptr);
    if (!bar || bar->GetCount() <= 5)
        return QStringLiteral("the host's status bar has no pane 5");
    tell(QStringLiteral("status: %1 | %2").arg(bar->GetPaneText(4), bar->GetPaneText(5)));

    // A second viewer on the same document.
    if (plugin->doDataView(-1))
        return QStringLiteral("the second viewer did not open");
    if (plugin->frames().size() != 2)
        return QStringLiteral("two frames expected");
    auto *second = dynamic_cast<CPlugFrame *>(plugin->frames().back());
    if (!second || second->getActiveView()->getDocument() != doc.get())
        return QStringLiteral("the second viewer has another document");
    tell(QStringLiteral("second viewer shares the document"));

    // The popup: the real menu, the item chosen as the user would.
    auto *app = dynamic_cast<AppObject *>(Models::instance()->getAppInterface());
    if (!app)
        return QStringLiteral("no application object");
    SmartPtr<StateContext> popupState(new StateContext());
    popupState->setViewers(view, view);
    QStringList items;
    app->runContextMenu(popupState.get(), String(u"DataViewPopup"), QPoint(10, 10), view->getWindow(),
                        [&](QMenu *menu) {
                            for (QAction *a : menu->actions())
                                if (!a->text().isEmpty())
                                    items << a->text();
                            return findAction(menu, QStringLiteral("Display Sample Values"));
                        });
    tell(QStringLiteral("popup: %1; bar display %2").arg(items.join(u',')).arg(view->getBarDisplayMode()));
    if (view->getBarDisplayMode() != CPlugView::SampleValues)
        return QStringLiteral("the popup's choice did not run");

    const QString folder = qEnvironmentVariable("ZY_DATAVIEW_SHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        second->destroyWindow();
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return plugin->frames().size() == 1;
        });
        if (auto *frame = dynamic_cast<QMdiSubWindow *>(plugin->frames().front()))
            frame->showMaximized();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(); // the maximised frame lays out
        plugin->getSafeMainWnd()->window()->grab().save(folder + QStringLiteral("/scanplugin-dataviewer.png"));
    }

    // Closing: each viewer window sends "DataOff ()"; the state returns to idle.
    while (!plugin->frames().empty()) {
        const size_t before = plugin->frames().size();
        plugin->frames().front()->destroyWindow();
        // This test runs inside an event of the loop: deferred deletions wait for it.
        if (!waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return plugin->frames().size() < before;
            }))
            return QStringLiteral("a viewer did not close");
    }
    tell(QStringLiteral("viewers closed, state %1").arg(plugin->getOperationState()));
    return QString();
}

} // namespace

void registerScanPluginDataViewerSelfTest()
{
    // Needs a scanner; runs only when the command line names it.
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("data-viewer"), Qt::CaseInsensitive)) {
            static UnitTest::Registration viewer(String(u"data-viewer"), checkDataViewer);
            break;
        }
}

} // namespace Zyv4m8p0i23502t0
