// The object tree view over a workspace of N objects (default 100,000, all
// in the open scan folder, so every one has a row), against a plain
// QStandardItemModel filled with the same rows in the same run:
//   initTree      binding the root, making and refreshing every row, the
//                 view laying the rows out (first paint);
//   refresh       one model change, then the refresh pass over every row;
//   plain fill    QStandardItemModel rows with the same texts and icons, set
//                 on a QTreeView, opened, laid out;
//   plain refresh every item's text compared with its object's name.
// Medians of several runs, in milliseconds.
//   bench_tree [objects] [--runs n] [--screenshot file.png]
#include <app/App.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Zy;

namespace {

// Takes its own copy to sort, so the caller's list keeps its order. For an even count it picks the
// upper of the two middle values: with 4 runs, index 2, the third smallest. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Lays out and paints the view once.
void settle(QWidget *w)
{
    // repaint() paints at once. The event pass after it handles what the view has posted for
    // later, so that work falls inside the caller's timed span too.
    w->repaint();
    QCoreApplication::processEvents();
}

// Builds a small workspace, shows it in a real main frame and saves a grab of that frame. The
// result is the process exit code: 0 only if the picture was written.
int screenshot(const char *path)
{
    CAppApp app;
    if (!app.AppObject::InitInstance())
        return 1;
    app.createDocTemplates();
    app.OnFileNew();
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx->getRoot();
    {
        // The lock lasts for this block only, so it is released before the frame is made and
        // shown.
        AllocMain lock(ctx.get());
        SmartPtr<PtSetFolder> scans(new PtSetFolder(u"Scans"));
        root->addChild(scans.get());
        // The order counts: index 0 gets the picture and is selected first, index 2 is then added
        // to the selection, and the indices are used directly further down.
        for (const char16_t *n : {u"Hall North", u"Hall South", u"Stairs", u"Roof"}) {
            SmartPtr<PtSetObject> s(new PtSetObject(String(n)));
            scans->addChild(s.get());
        }
        SmartPtr<Picture> p(new Picture(u"Camera 1"));
        scans->getChild(0)->addChild(p.get());
        SmartPtr<Folder> f(new Folder(u"Survey points"));
        root->addChild(f.get());
        root->findViews(true);
    }
    auto *frame = new CMainFrame;
    if (!frame->LoadFrame())
        return 1;
    app.setMainWnd(frame);
    frame->resize(900, 560);
    frame->show();
    SmartPtr<CAppTreeView> tree(new CAppTreeView);
    tree->setViewerRole(BaseWindowDef::RoleWorkspaceTree);
    if (frame->createViewerPane(QStringLiteral("Structure"), tree.get()) != 1)
        return 1;
    tree->initTree(root, nullptr, true);
    // model() leads back to the same model, so this opens the top row. It needs that row to exist:
    // an invalid index has a null model.
    tree->treeCtrl()->expand(tree->treeModel()->index(0, 0).model()->index(0, 0));
    {
        AllocMain lock(ctx.get());
        Object *scans = root->getChild(0);
        scans->getChild(0)->runAction(AttrStrings::Select);
        SmartPtr<SelectionModeInfo> add(new SelectionModeInfo(SelectionModeInfo::Add));
        scans->getChild(2)->runAction(AttrStrings::Select, add.get());
    }
    // Follows first children down from the root: Scans, Hall North, then the picture Camera 1.
    tree->locate(root->getChild(0)->getChild(0)->getChild(0), 0);
    tree->mirrorSelection();
    // Handling one event can post another, so several passes are made before the grab.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // The image format follows from the suffix of the path.
    const bool ok = frame->grab().save(QString::fromLocal8Bit(path));
    frame->closeAllViewers();
    // Our reference goes once the viewers are closed, and the application lets go of the frame
    // before the frame is deleted.
    tree = nullptr;
    app.setMainWnd(nullptr);
    delete frame;
    app.closeDocuments();
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    int objects = 100000, runs = 5;
    for (int i = 1; i < argc; ++i) {
        // Returns straight away, before the application object below is made, because screenshot()
        // makes its own. Arguments after the file name are not read.
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            return screenshot(argv[++i]);
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            objects = std::max(1, std::atoi(argv[i]));
    }

    CAppApp app;
    if (!app.AppObject::InitInstance())
        return 1;
    // The id is kept because the context is removed by it at the end.
    const int id = Models::instance()->newContext(u"Bench", true, true);
    SmartPtr<ModelContext> ctx = Models::instance()->context(id);
    RootObject *root = ctx->getRoot();
    SmartPtr<PtSetFolder> scans(new PtSetFolder(u"Scans"));
    {
        AllocMain lock(ctx.get());
        root->addChild(scans.get());
        for (int i = 0; i < objects; ++i) {
            SmartPtr<PtSetObject> s(new PtSetObject(String(u"Scan ") + String::number(i)));
            scans->addChild(s.get());
        }
    }

    std::vector<double> initMs, refreshMs, plainFillMs, plainRefreshMs;
    // One shown parent for both views, each 400 x 800, so they paint the same area.
    QWidget host;
    host.resize(400, 800);
    host.show();
    // Each run makes both views afresh and times them one after the other, so no fill finds rows
    // left from an earlier run.
    for (int r = 0; r < runs; ++r) {
        {
            SmartPtr<CAppTreeView> tree(new CAppTreeView);
            tree->setViewerRole(BaseWindowDef::RoleWorkspaceTree);
            // Created and shown before the clock starts, so only initTree and the first paint are
            // measured.
            tree->create(QRect(0, 0, 400, 800), &host, 0);
            tree->treeCtrl()->show();
            QElapsedTimer t;
            t.start();
            tree->initTree(root, nullptr, true);
            settle(tree->treeCtrl());
            initMs.push_back(t.nsecsElapsed() / 1e6);
            // The top row must hold just the Scans folder, and that folder one row per object.
            // Checked after the time is taken, so the counting costs nothing in the figure.
            if (tree->treeModel()->rowCount(tree->treeModel()->index(0, 0)) != 1
                || tree->treeModel()->rowCount(tree->treeModel()->index(0, 0, tree->treeModel()->index(0, 0))) != objects) {
                std::fprintf(stderr, "rows missing\n");
                return 1;
            }
            // An untimed pass first, so that the timed one starts from a tree already refreshed
            // and has just the rename to find.
            tree->onRefreshTimer();
            {
                AllocMain lock(ctx.get());
                // The run number makes the name differ from the last run's, so there is a real
                // change each time. The clock restarts only after it.
                scans->getChild(objects / 2)->setName(String(u"Renamed ") + String::number(r));
            }
            t.restart();
            tree->onRefreshTimer();
            settle(tree->treeCtrl());
            refreshMs.push_back(t.nsecsElapsed() / 1e6);
            tree->destroyWindow();
        }
        {
            QElapsedTimer t;
            t.start();
            auto *view = new QTreeView(&host);
            view->setGeometry(0, 0, 400, 800);
            view->setHeaderHidden(true);
            // Lets the view take one row's height for all instead of measuring each row.
            view->setUniformRowHeights(true);
            // The view owns the model, so deleting the view frees the model and its items.
            auto *model = new QStandardItemModel(view);
            QPixmap pm(16, 16);
            pm.fill(Qt::darkCyan);
            const QIcon icon(pm);
            {
                AllocMain lock(ctx.get());
                auto *top = new QStandardItem(icon, root->getDisplayName().toQString());
                auto *folder = new QStandardItem(icon, scans->getDisplayName().toQString());
                QList<QStandardItem *> rows;
                rows.reserve(objects);
                for (const auto &c : scans->children())
                    rows.append(new QStandardItem(icon, c->getDisplayName().toQString()));
                // The items are joined before the model gets the top one, so the model sees a
                // single insertion rather than one per row.
                folder->appendRows(rows);
                top->appendRow(folder);
                model->appendRow(top);
            }
            view->setModel(model);
            view->expand(model->index(0, 0));
            // Both levels must be open, or the object rows would not be laid out.
            view->expand(model->index(0, 0, model->index(0, 0)));
            view->show();
            settle(view);
            plainFillMs.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            {
                AllocMain lock(ctx.get());
                QStandardItem *folder = model->item(0)->child(0);
                for (int i = 0; i < objects; ++i) {
                    const QString name = scans->getChild(i)->getDisplayName().toQString();
                    QStandardItem *item = folder->child(i);
                    // Nothing is renamed between the fill and this loop, so the texts match and
                    // the time is that of reading and comparing.
                    if (item->text() != name)
                        item->setText(name);
                }
            }
            settle(view);
            plainRefreshMs.push_back(t.nsecsElapsed() / 1e6);
            delete view;
        }
    }
    const double a = median(initMs), b = median(refreshMs), c = median(plainFillMs), d = median(plainRefreshMs);
    std::printf("objects %d, runs %d (median ms)\n", objects, runs);
    std::printf("%-34s %10.1f\n", "initTree (rows made, laid out)", a);
    std::printf("%-34s %10.1f\n", "refresh after one change", b);
    std::printf("%-34s %10.1f\n", "initTree + refresh", a + b);
    std::printf("%-34s %10.1f\n", "QStandardItemModel fill", c);
    std::printf("%-34s %10.1f\n", "QStandardItemModel text refresh", d);
    std::printf("%-34s %10.1f\n", "fill + refresh", c + d);
    // Sums are compared, not single steps: 300 + 20 against 150 + 30 gives 320 / 180 = 1.78,
    // within the target. The ratio is only printed and does not change the exit code.
    std::printf("%-34s %10.2f (target <= 2)\n", "ratio", (a + b) / (c + d));
    Models::instance()->rmContext(id);
    return 0;
}
