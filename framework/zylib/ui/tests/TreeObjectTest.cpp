// The tree-object layer against a live workspace: rows follow the model
// through refresh passes on this (the user-interface) thread while a worker
// changes the model under its lock; Qt's model checker watches every signal.
#include <zylib/ui/TreeObject.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimerEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace Zyv4m8p0i23502t0;

namespace {

// Collects Qt warnings (the model checker reports through them).
QStringList g_warnings;
// Keeps warnings and worse, and passes nothing on to the handler it replaced: while it is
// installed, messages surface only through g_warnings.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << msg;
}

// Counts the refresh events a watch posts.
class Receiver : public QObject {
public:
    int events = 0;
    // Null until the test has built its watch, which itself needs the receiver first; an event
    // arriving in between would only be counted.
    ModelChangeWatch *watch = nullptr;

protected:
    // Takes timer id 77, the id the tests hand to the watch's constructor, as its refresh request.
    // No timer is started here, so the events come through the posted queue once processEvents()
    // runs.
    void timerEvent(QTimerEvent *e) override
    {
        if (e->timerId() == 77) {
            ++events;
            if (watch)
                watch->takePending();
        }
    }
};

// Opens every row (so every model object has one).
struct ExpandAll : TreeObjectVisitor {
    int visit(TreeObject *t) override
    {
        t->expand(false);
        t->refresh();
        return 0;
    }
};

// The rows below `t` as "name(children)" text, and the model's objects the same way.
QString rowsOf(TreeObject *t)
{
    // The brackets keep the nesting in the text: row A with the single child F1 gives "A(F1())",
    // while two siblings give "A()F1()" inside their parent's brackets. Order counts too.
    QString s = t->getNameText().toQString() + u'(';
    for (int i = 0; i < t->getNumChildren(); ++i)
        s += rowsOf(t->getChild(i));
    return s + u')';
}

// An object that is not shown is left out together with its whole subtree, since the recursion
// stops there. The starting object itself is not tested.
QString objectsOf(const Object *o)
{
    QString s = o->getDisplayName().toQString() + u'(';
    for (const auto &c : o->children())
        if (TreeLinkedObject::isShown(c.get()))
            s += objectsOf(c.get());
    return s + u')';
}

// Owns a fresh context for one test. The tests declare it first, so it is destroyed last, after
// the watch, the model and the rows that refer to it; root is a plain pointer into that context.
struct Workspace {
    int id;
    SmartPtr<ModelContext> ctx;
    RootObject *root;
    Workspace()
    {
        id = Models::instance()->newContext(u"TreeTest", true, true);
        ctx = Models::instance()->context(id);
        root = ctx->getRoot();
    }
    ~Workspace() { Models::instance()->rmContext(id); }
};

} // namespace

TEST(TreeObject, RowsFollowAWorkerThroughRefreshPassesWithoutModelFaults)
{
    Workspace ws;
    // A and B are not put into the worker's list, so they are not renamed, hidden or removed and
    // stay usable as parents throughout.
    SmartPtr<Folder> a(new Folder(u"A")), b(new Folder(u"B"));
    {
        AllocMain lock(ws.ctx.get());
        ws.root->addChild(a.get());
        ws.root->addChild(b.get());
    }
    TreeObjectModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    g_warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler(collectWarnings);

    Receiver receiver;
    ModelChangeWatch watch(ws.ctx.get(), ws.root, &receiver, 77);
    receiver.watch = &watch;
    SmartPtr<TreeLinkedObject> top(new TreeLinkedObject(ws.root));
    {
        AllocMain lock(ws.ctx.get());
        TreeLinkedObject::assignRootObjTo(&model, top.get());
        ExpandAll all;
        top->accept(all);
        // pass() skips its walk while the marker is not 0, so 1 stands for rows that are up to
        // date. It is set under the same lock as the walk, so no step of the worker can fall
        // between the two.
        watch.marker()->setValue(1);
    }

    // The worker adds, renames, moves, hides and removes objects at random.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The fixed seed gives the worker the same steps on each run; only how they interleave
        // with the refresh passes varies.
        std::mt19937 rng(4711);
        std::vector<SmartPtr<Object>> made;
        for (int step = 0; step < 3000; ++step) {
            // Taken anew for each step, which lets refresh passes in between single changes.
            AllocMain lock(ws.ctx.get());
            Object *parents[] = {ws.root, a.get(), b.get()};
            Object *p = parents[rng() % 3];
            switch (rng() % 6) {
            case 0:
            case 1: {
                SmartPtr<Object> o(new Folder(String(u"F") + String::number(step)));
                // About a quarter of the additions go to the front, so rows are also inserted
                // before existing ones; an empty parent gets a plain addition.
                if (rng() % 4 == 0 && p->numChildren() > 0)
                    p->addChild(o.get(), Object::AddFront);
                else
                    p->addChild(o.get());
                made.push_back(o);
                break;
            }
            case 2:
                if (!made.empty())
                    made[rng() % made.size()]->setName(String(u"R") + String::number(step));
                break;
            case 3: // move to another parent
                // Targets are only the root, A and B, not a made object, so a move cannot put an
                // object below itself. The target may already be its parent.
                if (!made.empty())
                    parents[rng() % 3]->addChild(made[rng() % made.size()].get());
                break;
            case 4:
                if (!made.empty()) {
                    Object *o = made[rng() % made.size()].get();
                    // Toggles the flag: an object hidden by one step can be shown again by a later
                    // one.
                    o->setObjFlags(o->getObjFlags() ^ Object::Hidden);
                }
                break;
            case 5:
                if (!made.empty()) {
                    const size_t i = rng() % made.size();
                    made[i]->remove();
                    // Erased along with its removal, so later steps cannot pick an object that has
                    // left the tree.
                    made.erase(made.begin() + long(i));
                }
                break;
            }
        }
        done = true;
    });

    // Checks the marker and walks the rows under one lock, so the walk sees a model that stands
    // still.
    auto pass = [&] {
        AllocMain lock(ws.ctx.get());
        if (watch.marker()->getValue() != 0)
            return;
        watch.marker()->setValue(1);
        ExpandAll all; // new rows get children too, so every object has a row
        top->accept(all);
    };
    // The deadline ends only the refreshing; join() still waits for the worker's remaining steps.
    // The lock must not be held here, as the worker needs it to finish.
    const QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        pass();
    }
    worker.join();
    QCoreApplication::processEvents();
    {
        AllocMain lock(ws.ctx.get());
        // Forces the last pass to walk whatever state the marker was left in, so the comparison
        // below is made on refreshed rows.
        watch.marker()->setValue(0);
    }
    pass();
    qInstallMessageHandler(old);

    EXPECT_TRUE(done.load());
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
    AllocMain lock(ws.ctx.get());
    EXPECT_EQ(rowsOf(top.get()), objectsOf(ws.root));
    EXPECT_GT(receiver.events, 0);
    // Every row's object maps back to that row.
    struct Check : TreeObjectVisitor {
        TreeObjectModel *m;
        int bad = 0;
        int visit(TreeObject *t) override
        {
            // A row counts as bad if it is not linked to an object, if its object leads to another
            // row in this model, or if its item does not lead back to it.
            auto *l = classCast<TreeLinkedObject>(t);
            if (!l || TreeLinkedObject::treeObject(l->getObject(), m) != l
                || TreeObject::itemToObject(t->getItem()) != t)
                ++bad;
            return 0;
        }
    } check;
    check.m = &model;
    top->accept(check);
    EXPECT_EQ(check.bad, 0);
}

TEST(TreeObject, AChangeWaveAsksForOneRefreshAndTheSelectionCountsAsAChange)
{
    Workspace ws;
    Receiver receiver;
    ModelChangeWatch watch(ws.ctx.get(), ws.root, &receiver, 77);
    receiver.watch = &watch;
    TreeObjectModel model;
    SmartPtr<TreeLinkedObject> top(new TreeLinkedObject(ws.root));
    SmartPtr<Folder> f(new Folder(u"F"));
    {
        AllocMain lock(ws.ctx.get());
        TreeLinkedObject::assignRootObjTo(&model, top.get());
        top->expand(false);
        watch.marker()->setValue(1);
        // Three changes, an addition, a rename and another addition, made with the marker at 1;
        // together they must bring one event, not three.
        ws.root->addChild(f.get());
        f->setName(u"G");
        ws.root->addChild(new Folder(u"H"));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.events, 1);
    {
        AllocMain lock(ws.ctx.get());
        UpdateTreeObjects first;
        top->accept(first);
        EXPECT_TRUE(first.changed());
        ASSERT_EQ(top->getNumChildren(), 2);
        EXPECT_EQ(top->getChild(0)->getNameText(), String(u"G"));
        // Set back to 1 as before the first wave, so that the selection is counted as a wave of
        // its own.
        watch.marker()->setValue(1);
        f->runAction(AttrStrings::Select);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.events, 2);
    AllocMain lock(ws.ctx.get());
    UpdateTreeObjects update;
    top->accept(update);
    EXPECT_TRUE(update.changed());
    EXPECT_TRUE(top->getChild(0)->hasState(TreeObject::Selected));
    // A second walk under the same lock has nothing left to take over, so changed() must tell of
    // its own walk only.
    UpdateTreeObjects again;
    top->accept(again);
    EXPECT_FALSE(again.changed());
}

// A row whose object gains its first child while the row was never opened
// shows its expander after the next refresh pass, and loses it with the
// last child: the view draws what the model now holds, not what it had
// when it last laid the rows out.
TEST(TreeObject, ARowGainsAndLosesItsExpanderWithItsChildren)
{
    Workspace ws;
    TreeObjectModel model;
    QTreeView view;
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(300, 200);
    SmartPtr<TreeLinkedObject> top(new TreeLinkedObject(ws.root));
    SmartPtr<Folder> scan(new Folder(u"Scan"));
    {
        AllocMain lock(ws.ctx.get());
        ws.root->addChild(scan.get());
        TreeLinkedObject::assignRootObjTo(&model, top.get());
        top->expand(true);
        top->refresh();
    }
    view.expand(top->getItem());
    view.show();
    QCoreApplication::processEvents();
    TreeLinkedObject *row = TreeLinkedObject::treeObject(scan.get(), &model);
    ASSERT_NE(row, nullptr);
    // The case under test needs a row whose children were not made yet; without this check an
    // opened row could pass unnoticed.
    ASSERT_FALSE(row->hasState(TreeObject::ChildrenMade));
    // The branch area left of the row's label, as painted.
    const auto branch = [&] {
        const QRect label = view.visualRect(row->getItem());
        // One indentation wide and ending just before the label: with a label at 40 and an
        // indentation of 20 it covers x from 20 to 39. Coordinates are the viewport's, hence the
        // grab from there.
        const QRect area(label.left() - view.indentation(), label.top(), view.indentation(), label.height());
        return view.viewport()->grab(area).toImage();
    };
    // Taken while the folder is still empty; both later pictures are compared with this one.
    const QImage without = branch();
    const auto refreshPass = [&] {
        AllocMain lock(ws.ctx.get());
        UpdateTreeObjects update;
        top->accept(update);
        EXPECT_TRUE(update.changed());
    };
    {
        AllocMain lock(ws.ctx.get());
        scan->addChild(new Folder(u"Sphere"));
    }
    refreshPass();
    QCoreApplication::processEvents();
    EXPECT_NE(branch(), without) << "no expander on the row that has a child now";
    // Opened by the user, the row shows the child.
    view.expand(row->getItem());
    QCoreApplication::processEvents();
    ASSERT_EQ(row->getNumChildren(), 1);
    EXPECT_EQ(row->getChild(0)->getNameText(), String(u"Sphere"));
    // Closed again before the child goes, so the last picture is of a collapsed row like the
    // first.
    view.collapse(row->getItem());
    {
        AllocMain lock(ws.ctx.get());
        scan->rmChild(scan->getChild(0));
    }
    refreshPass();
    QCoreApplication::processEvents();
    EXPECT_EQ(branch(), without) << "an expander left on a row without children";
}
