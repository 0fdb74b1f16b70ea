// The program's own check of "Layer Manager..." walked as a user walks it
// ("layermanager" of "-unittest"; it opens a view and switches its layers,
// so it runs only when named): the item is grey on the workspace's row
// while no 3-D view is open; "View" > "3D View" of the first scan's row
// opens one, and the Layer Manager from the workspace's row, its switch of
// the scan's layer turned off with the keyboard and OK clicked, leaves the
// view drawing nothing of that layer; turned on again, the view draws it.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>
#include <view3d/App3dView.h>

#include <zy3d/OglViewer.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/DlgLayerManager.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

using namespace Zy;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

// How many display nodes of `objects` the view draws: visible ones below
// visible parents.
int drawnNodesOf(CApp3dView *view, const std::unordered_set<const void *> &objects)
{
    Z3::OglViewer *viewer = view->getOglViewer();
    Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
    std::vector<std::shared_ptr<Z3::_3Object>> todo {viewer->getRoot()};
    int drawn = 0;
    while (!todo.empty()) {
        std::shared_ptr<Z3::_3Object> node = std::move(todo.back());
        todo.pop_back();
        if (!node || !node->isVisible())
            continue;
        drawn += objects.count(node->getCorrespondingZYObject()) ? 1 : 0;
        for (const auto &c : node->children())
            todo.push_back(c);
    }
    return drawn;
}

// Whether the view shows the scan's points.
bool pointsShown(CApp3dView *view, const PtSetObject *scan)
{
    if (view->isLoadingPoints())
        return false;
    Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
    AllocMain model(true);
    auto node = std::dynamic_pointer_cast<Z3::_3PointSet>(view->lookupDisplayObject(scan));
    return node && node->cloud() && node->cloud()->size() > 0;
}

// The Layer Manager's dialog answered as a user does: the switch of `layer`
// turned to `on` by the keyboard (focus, Space) where it differs, then a
// click on OK. Called on the menu walk's timer; answers true once the
// dialog was answered and is gone. `shownBefore`: the switch as the dialog
// opened.
struct LayerDialogAnswer {
    QString layer;
    bool on = false;
    bool answered = false;
    bool shownBefore = false;
    QString trouble;

    bool operator()()
    {
        auto *dlg = qobject_cast<DlgLayerManager *>(QApplication::activeModalWidget());
        if (!dlg || answered)
            return answered && !dlg;
        answered = true;
        QCheckBox *box = dlg->layerBox(layer);
        auto *buttons = dlg->findChild<QDialogButtonBox *>();
        QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
        if (!box || !ok) {
            trouble = QStringLiteral("the Layer Manager has no switch \"%1\" or no OK").arg(layer);
            dlg->reject();
            return false;
        }
        shownBefore = box->isChecked();
        if (box->isChecked() != on) {
            box->setFocus(Qt::TabFocusReason);
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QApplication::sendEvent(box, &e);
            }
        }
        if (box->isChecked() != on)
            trouble = QStringLiteral("Space did not turn the switch \"%1\"").arg(layer);
        const QPoint mid = ok->rect().center();
        sendMouse(ok, QEvent::MouseButtonPress, mid, Qt::LeftButton, Qt::LeftButton);
        sendMouse(ok, QEvent::MouseButtonRelease, mid, Qt::LeftButton, Qt::NoButton);
        return false;
    }
};

QString checkLayerManager()
{
    ScanRowCheck c;
    if (const QString why = c.start(QStringLiteral("layermanager")); !why.isEmpty() || !c.scan)
        return why;
    const QStringList layerManager {QStringLiteral("Layer Manager...")};
    const QModelIndex workspaceRow = c.tree->model()->index(0, 0);

    // The scan's layer: the workspace's top-level object it lies in, with
    // everything below that.
    QString layer;
    std::unordered_set<const void *> layerObjects;
    {
        AllocMain lock(c.ctx.get());
        Object *top = c.scan.get();
        while (top->getParent() && top->getParent()->getParent())
            top = top->getParent();
        layer = top->getName().toQString();
        layerObjects.insert(top);
        LambdaVisitor all([&](Object *o) {
            layerObjects.insert(o);
            return 0;
        });
        top->structureVisitor(all);
    }

    {
        AllocMain lock(true);
        if (!BaseViewer::getViewerList(BaseViewer::Type3d).empty())
            return QStringLiteral("a 3-D view is open before the check opened one");
    }
    bool grey = false;
    const QString why = walkTreeRowMenu(c.tree, workspaceRow, layerManager, {}, &grey);
    if (!grey)
        return why.isEmpty() ? QStringLiteral("\"Layer Manager...\" is not grey without a 3-D view") : why;

    // "View" > "3D View" of the scan's row.
    if (QString why = walkTreeRowMenu(c.tree, c.row, {QStringLiteral("View"), QStringLiteral("3D View")});
        !why.isEmpty())
        return why;
    SmartPtr<CApp3dView> view;
    const bool opened = UnitTest::waitUntil([&] {
        AllocMain lock(true);
        for (BaseViewer *v : BaseViewer::getViewerList(BaseViewer::Type3d))
            if (auto *made = classCast<CApp3dView>(v);
                made && made->getViewerRole() != BaseViewer::RoleQuickView && made->getObject() == c.scan.get())
                view = made;
        return bool(view);
    });
    if (!opened || !view->getOglViewer())
        return QStringLiteral("\"View\" > \"3D View\" opened no 3-D view of \"%1\"").arg(c.name);
    if (!UnitTest::waitUntil([&] { return pointsShown(view.get(), c.scan.get()); }, 120000))
        return QStringLiteral("the 3-D view does not show the points of \"%1\"").arg(c.name);
    if (drawnNodesOf(view.get(), layerObjects) == 0)
        return QStringLiteral("the 3-D view draws nothing of the layer \"%1\"").arg(layer);

    DlgBaseBlockLift shown;
    for (const bool on : {false, true}) {
        LayerDialogAnswer answer;
        answer.layer = layer;
        answer.on = on;
        if (QString why = walkTreeRowMenu(c.tree, workspaceRow, layerManager, std::ref(answer)); !why.isEmpty())
            return why;
        if (!answer.trouble.isEmpty())
            return answer.trouble;
        if (answer.shownBefore == on)
            return QStringLiteral("the Layer Manager showed \"%1\" %2 before it was switched")
                .arg(layer, on ? QStringLiteral("on") : QStringLiteral("off"));
        const int drawn = drawnNodesOf(view.get(), layerObjects);
        if (!on && drawn != 0)
            return QStringLiteral("with \"%1\" switched off the 3-D view still draws %2 of its nodes").arg(layer).arg(drawn);
        if (on && drawn == 0)
            return QStringLiteral("with \"%1\" switched on again the 3-D view draws nothing of it").arg(layer);
    }
    return {};
}

UnitTest::Registration s_layerManager(String(u"layermanager"), checkLayerManager, SelfCheckRank::LayerManager);

} // namespace
