// Dragging 2-D objects out of scan views and dropping them on scan views:
// when a drag starts, what it carries, the outline and the effects over a
// view, the commands "Object:CopyLocal" and "Object:MoveLocal" placing the
// object at the cursor plus the grab offset, the drop menu, and refused
// foreign data. The drop events are sent to the target's window from inside
// the drag (QDrag::exec is modal); one drag runs through Qt's own drag loop.
// And "Text2d:Create", the menu's "Add Text".
#include <app/App.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/ScanViewDragDrop.h>

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>
#include <zylib/model/Plane.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DragSources.h>
#include <zylib/ui/Object2d.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

#include <tests/SuiteApp.h>
#include "AngularScan.h"

using namespace Zy;

namespace {

class ScanViewObjects2dTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        FrameSuite::SetUp();
        if (HasFatalFailure())
            return;
        scanA = makeAngularScan(ctx.get(), root, u"A", 200, 150, Vec3d<double>());
        scanB = makeAngularScan(ctx.get(), root, u"B", 200, 150, Vec3d<double>(), 12.0f);
        text = addText(u"Door", QPoint(100, 75));
        frame->resize(900, 700);
        QCoreApplication::processEvents();
        viewA = open(scanA);
        viewB = open(scanB);
        ASSERT_TRUE(viewA && viewB);
        select({text.get()});
    }
    void TearDown() override
    {
        CAppView::setDragRunner(nullptr);
        // Drops mark the workspace modified: the next test's workspace must not ask to save it.
        if (ctx)
            ctx->setModified(false);
        FrameSuite::TearDown();
    }
    CAppView *open(const SmartPtr<PtSetObject> &scan)
    {
        auto *v = dynamic_cast<CAppView *>(theApp().createView2d(scan));
        if (!v)
            return nullptr;
        v->getWindow()->setFixedSize(QSize(300, 200));
        QCoreApplication::processEvents();
        v->onResize(QSize(300, 200));
        v->zoomAt(QPointF(100, 75), 1.0);
        return v;
    }
    // A text under scan A at the point scan A sees at an image pixel.
    SmartPtr<Text2d> addText(const char16_t *name, QPoint pixel)
    {
        AllocMain lock(ctx.get());
        SmartPtr<Text2d> t(new Text2d(String(name)));
        const Polar3d<double> dir(8.0, M_PI / 2 * pixel.x() / 199, M_PI / 4 + M_PI / 2 * pixel.y() / 149);
        Vec3d<double> p;
        dir.toCartesian(p);
        scanA->addChild(t.get());
        t->setPosition(p);
        return t;
    }
    void select(std::initializer_list<Object *> objs)
    {
        AllocMain lock(ctx.get());
        root->getCurrentSelection().removeAll();
        for (Object *o : objs)
            root->getCurrentSelection().add(o);
    }
    bool selected(Object *o)
    {
        AllocMain lock(ctx.get());
        return root->getCurrentSelection().containsObject(o);
    }
    static QWidget *viewport(CAppView *v) { return qobject_cast<QAbstractScrollArea *>(v->getWindow())->viewport(); }
    static void mouse(CAppView *v, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *vp = viewport(v);
        QMouseEvent e(type, QPointF(pos), vp->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    // The window pixel of an object's anchor (the middle of its image pixel), null when not shown.
    static std::optional<QPoint> anchorOf(CAppView *v, Object2d *o)
    {
        AllocMain lock(true);
        PtSetObject *scan = v->shownPointSet()->getContainer();
        const auto p = o->get2dPlacement(*scan, v->getZoomFactor());
        if (!Object2d::isPlaced(p, *scan))
            return std::nullopt;
        const QPointF a = v->imageToWindowTransform().map(QPointF(p->pixel[0] + 0.5, p->pixel[1] + 0.5));
        return QPoint(int(std::floor(a.x())), int(std::floor(a.y())));
    }
    static QPoint pixelIn(PtSetObject *scan, Object2d *o)
    {
        AllocMain lock(true);
        const auto p = o->get2dPlacement(*scan);
        return Object2d::isPlaced(p, *scan) ? QPoint(p->pixel[0], p->pixel[1]) : QPoint(-1, -1);
    }
    // Presses at `press`, moves by `by` with the button held, releases.
    void dragBy(CAppView *v, QPoint press, QPoint by, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(v, QEvent::MouseMove, press, Qt::NoButton, Qt::NoButton);
        mouse(v, QEvent::MouseButtonPress, press, button, button);
        mouse(v, QEvent::MouseMove, press + by, Qt::NoButton, button);
        mouse(v, QEvent::MouseButtonRelease, press + by, button, Qt::NoButton);
    }
    // Plays a drop target's side of a drag: enter, move and drop at `at`.
    struct Dropped {
        bool entered = false, moved = false, dropped = false;
        Qt::DropAction action = Qt::IgnoreAction;
        QRect outline;
    };
    static Dropped dropOn(CAppView *target, const QMimeData *data, QPoint at, Qt::KeyboardModifiers keys,
                          Qt::MouseButtons buttons = Qt::LeftButton)
    {
        Dropped r;
        QWidget *vp = viewport(target);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, offered, data, buttons, keys);
        QApplication::sendEvent(vp, &enter);
        r.entered = enter.isAccepted();
        QDragMoveEvent move(at, offered, data, buttons, keys);
        QApplication::sendEvent(vp, &move);
        r.moved = move.isAccepted();
        r.action = move.dropAction();
        r.outline = target->dropTarget()->outline();
        if (!r.moved) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(vp, &leave);
            return r;
        }
        QDropEvent drop(QPointF(at), offered, data, buttons, keys);
        drop.setDropAction(r.action);
        QApplication::sendEvent(vp, &drop);
        r.dropped = drop.isAccepted();
        return r;
    }

    SmartPtr<PtSetObject> scanA, scanB;
    SmartPtr<Text2d> text;
    CAppView *viewA = nullptr, *viewB = nullptr;
};

} // namespace

// A drag starts when the mouse moved 4 pixels (in x or y) from a press on a
// selected 2-D object with the left or right button; it carries that object
// and the distance from the grabbed point to the object's anchor. Afterwards
// the release selects nothing.
TEST_F(ScanViewObjects2dTest, DragStartsFourPixelsAwayOnASelectedObjectOnly)
{
    const std::optional<QPoint> anchor = anchorOf(viewA, text.get());
    ASSERT_TRUE(anchor);
    const QPoint press = *anchor + QPoint(2, 1);
    struct Started {
        Object *object = nullptr;
        bool right = false;
        QPoint grab;
        int runs = 0;
    } started;
    CAppView::setDragRunner([&](QDrag *drag) {
        ++started.runs;
        auto *data = qobject_cast<ObjectDataSource *>(drag->mimeData());
        started.object = data ? data->getObject() : nullptr;
        auto *source = dynamic_cast<DropSource *>(DropSourceBase::acceptedSource(drag->mimeData()));
        started.right = source && source->isRightButtonDrag();
        started.grab = source ? source->grabOffset() : QPoint(-99, -99);
    });
    const struct Case {
        bool isSelected;
        Qt::MouseButton button;
        QPoint by;
        bool drags;
    } cases[] = {
        {true, Qt::LeftButton, {3, 3}, false},   {true, Qt::LeftButton, {4, 0}, true},
        {true, Qt::LeftButton, {0, -4}, true},   {false, Qt::LeftButton, {10, 10}, false},
        {true, Qt::RightButton, {5, 5}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.by.x() << "," << c.by.y() << " button " << int(c.button));
        // A move that starts no drag pans the view: each case starts from the same place.
        viewA->zoomAt(QPointF(100, 75), 1.0);
        ASSERT_EQ(anchorOf(viewA, text.get()), anchor);
        select(c.isSelected ? std::initializer_list<Object *>{text.get()} : std::initializer_list<Object *>{});
        started = {};
        dragBy(viewA, press, c.by, c.button);
        EXPECT_EQ(started.runs, c.drags ? 1 : 0);
        if (!c.drags)
            continue;
        EXPECT_EQ(started.object, text.get());
        EXPECT_EQ(started.right, c.button == Qt::RightButton);
        EXPECT_EQ(started.grab, *anchor - press);
        // The release that ended the drag is no click: the scan is not selected.
        EXPECT_TRUE(selected(text.get()));
        EXPECT_FALSE(selected(scanA.get()));
        EXPECT_EQ(DropSourceBase::top(), nullptr) << "the drag source is gone";
    }

    // Of two selected objects on top of each other, the one drawn last goes.
    viewA->zoomAt(QPointF(100, 75), 1.0);
    SmartPtr<Text2d> upper = addText(u"Window", QPoint(100, 75));
    select({text.get(), upper.get()});
    const std::vector<Object *> hits = viewA->inqObjectsAt(press);
    ASSERT_EQ(hits.size(), 2u);
    started = {};
    dragBy(viewA, press, QPoint(6, 0));
    EXPECT_EQ(started.object, hits.back());
}

// Dropped on another scan's view, the object moves there (copies with Ctrl)
// and lands where its outline showed it: the cursor plus the grab offset.
// The outline follows the cursor; the position notice goes with the drop.
TEST_F(ScanViewObjects2dTest, DropOnAnotherViewMovesOrCopiesToTheCursorPlusOffset)
{
    const QPoint at(150, 90);
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "copy" : "move");
        SmartPtr<Text2d> dragged = addText(ctrl ? u"Copied" : u"Moved", QPoint(90, 70));
        select({dragged.get()});
        const std::optional<QPoint> anchor = anchorOf(viewA, dragged.get());
        ASSERT_TRUE(anchor);
        const QPoint press = *anchor + QPoint(-3, 2);
        Dropped result;
        QPoint expectedPixel;
        CAppView::setDragRunner([&](QDrag *drag) {
            const QPointF p = viewB->mouseToViewCoord(at + (*anchor - press));
            expectedPixel = QPoint(int(p.x()), int(p.y()));
            result = dropOn(viewB, drag->mimeData(), at, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        });
        dragBy(viewA, press, QPoint(0, 8));
        EXPECT_TRUE(result.entered);
        EXPECT_TRUE(result.moved);
        EXPECT_EQ(result.action, ctrl ? Qt::CopyAction : Qt::MoveAction);
        EXPECT_TRUE(result.dropped);
        // The outline was drawn with its anchor at the cursor plus offset.
        EXPECT_FALSE(result.outline.isEmpty());
        EXPECT_TRUE(result.outline.contains(at + (*anchor - press)));
        EXPECT_TRUE(viewB->dropTarget()->outline().isEmpty()) << "erased by the drop";

        AllocMain lock(ctx.get());
        Text2d *landed = dragged.get();
        if (ctrl) {
            EXPECT_EQ(dragged->getParent(), scanA.get()) << "the original stays";
            EXPECT_EQ(pixelIn(scanA.get(), dragged.get()), QPoint(90, 70));
            landed = nullptr;
            for (const SmartPtr<Object> &o : scanB->children())
                if (o->getName() == String(u"Copied"))
                    landed = classCast<Text2d>(o.get());
            ASSERT_NE(landed, nullptr);
        }
        EXPECT_EQ(landed->getParent(), scanB.get());
        EXPECT_EQ(pixelIn(scanB.get(), landed), expectedPixel);
        EXPECT_EQ(landed->actionAttr()->lookupNotifyInfo<View2dPosInfo>(), nullptr);
        EXPECT_EQ(dragged->actionAttr()->lookupNotifyInfo<View2dPosInfo>(), nullptr);
    }
}

// A right-button drag ends in "DropMenu" at the cursor: dismissed it
// changes nothing and the drop answers false; "Move Here" moves.
TEST_F(ScanViewObjects2dTest, RightButtonDropShowsTheDropMenu)
{
    const std::optional<QPoint> anchor = anchorOf(viewA, text.get());
    ASSERT_TRUE(anchor);
    QStringList items;
    QString pick;
    viewB->dropTarget()->setMenuChooser([&](QMenu *m) -> QAction * {
        items.clear();
        QAction *chosen = nullptr;
        for (QAction *a : m->actions()) {
            items << a->text();
            if (!pick.isEmpty() && a->text() == pick)
                chosen = a;
        }
        return chosen;
    });
    bool answered = true;
    CAppView::setDragRunner([&](QDrag *drag) {
        ZyView2dDropTarget *target = viewB->dropTarget();
        target->OnDragEnter(drag->mimeData(), QPoint(100, 100));
        EXPECT_NE(target->OnDragOver(drag->mimeData(), Qt::NoModifier, QPoint(100, 100)), Qt::IgnoreAction);
        answered = target->OnDrop(drag->mimeData(), Qt::MoveAction, QPoint(100, 100));
    });
    for (const char *choice : {"", "Move Here"}) {
        SCOPED_TRACE(choice);
        pick = QString::fromLatin1(choice);
        select({text.get()});
        const std::optional<QPoint> from = anchorOf(viewA, text.get());
        dragBy(viewA, *from, QPoint(6, 6), Qt::RightButton);
        EXPECT_TRUE(items.contains(QStringLiteral("Move Here"))) << items.join(u'|').toStdString();
        EXPECT_EQ(answered, !pick.isEmpty());
        EXPECT_EQ(text->getParent(), pick.isEmpty() ? static_cast<Object *>(scanA.get()) : scanB.get());
    }
    viewB->dropTarget()->setMenuChooser(nullptr);
}

// Only a live drag of this process carries an object: files, text, the
// same format from elsewhere or from a drag that ended are refused, and so
// is an object the drop commands cannot place on a scan.
TEST_F(ScanViewObjects2dTest, ForeignDataAndObjectsTheCommandsRefuseAreNotDropped)
{
    QMimeData plainText;
    plainText.setText(QStringLiteral("Door"));
    QMimeData sameName;
    sameName.setData(ObjectDataSource::clipboardFormat(), QByteArray("1234"));
    ObjectDataSource stale;
    stale.setObject(text.get());
    SmartPtr<Plane> plane(new Plane);
    {
        AllocMain lock(ctx.get());
        root->addChild(plane.get());
    }
    ObjectDataSource planeData;
    planeData.setObject(plane.get());
    DropSource planeSource;
    planeSource.setDataSource(&planeData);

    const struct Case {
        const char *what;
        const QMimeData *data;
        bool entered;
    } cases[] = {{"text", &plainText, false},
                 {"the format's name only", &sameName, false},
                 {"a drag that ended", &stale, false},
                 {"a plane", &planeData, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Dropped r = dropOn(viewB, c.data, QPoint(100, 100), Qt::NoModifier);
        EXPECT_EQ(r.entered, c.entered);
        EXPECT_FALSE(r.moved);
        EXPECT_FALSE(r.dropped);
        EXPECT_FALSE(viewB->dropTarget()->OnDrop(c.data, Qt::MoveAction, QPoint(100, 100)));
    }
    AllocMain lock(ctx.get());
    EXPECT_EQ(text->getParent(), scanA.get());
    EXPECT_EQ(plane->getParent(), root);
    EXPECT_EQ(plane->actionAttr()->lookupNotifyInfo<View2dPosInfo>(), nullptr);
}

// Through Qt's own drag loop (QDrag::exec): inside it the scan view's drag
// source is the live one and offers the pressed text; cancelled, the text
// stays and the drag source is gone. (Synthetic mouse events do not reach
// the platform's drag loop here, so drops are driven by the tests above.)
TEST_F(ScanViewObjects2dTest, QtDragLoopRunsWithTheViewsDragSource)
{
    const std::optional<QPoint> anchor = anchorOf(viewA, text.get());
    ASSERT_TRUE(anchor);
    const QPoint before = pixelIn(scanA.get(), text.get());
    const QPoint press = *anchor + QPoint(1, 1);
    Object *offered = nullptr;
    bool live = false;
    QTimer::singleShot(0, [&] {
        DropSourceBase *top = DropSourceBase::top();
        live = top && dynamic_cast<DropSource *>(top) && static_cast<DropSource *>(top)->isFrom2dView();
        auto *data = top ? qobject_cast<const ObjectDataSource *>(top->dataSource()) : nullptr;
        offered = data ? data->getObject() : nullptr;
        QDrag::cancel();
    });
    mouse(viewA, QEvent::MouseMove, press, Qt::NoButton, Qt::NoButton);
    mouse(viewA, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    mouse(viewA, QEvent::MouseMove, press + QPoint(5, 0), Qt::NoButton, Qt::LeftButton);
    mouse(viewA, QEvent::MouseButtonRelease, press + QPoint(5, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(live);
    EXPECT_EQ(offered, text.get());
    EXPECT_EQ(DropSourceBase::top(), nullptr);
    EXPECT_EQ(text->getParent(), scanA.get());
    EXPECT_EQ(pixelIn(scanA.get(), text.get()), before);
    EXPECT_FALSE(selected(scanA.get())) << "the release after the drag is no click";
}

// "Add Text" in a scan view's menu puts a new text under the scan at the
// point the scan sees where the menu was opened, and selects it; without a
// scan view the text goes under the workspace without a position.
TEST_F(ScanViewObjects2dTest, AddTextPlacesALabelWhereTheMenuWasOpened)
{
    const QPoint at(120, 60);
    CAppView::setMenuChooser([](QMenu *menu) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("Add Text"))
                return a;
        return nullptr;
    });
    select({});
    mouse(viewB, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    mouse(viewB, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    mouse(viewB, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    CAppView::setMenuChooser(nullptr);
    EXPECT_EQ(viewB->lastContextMenuName(), QStringLiteral("View2dMenu"));
    Text2d *added = nullptr;
    {
        AllocMain lock(ctx.get());
        for (const SmartPtr<Object> &o : scanB->children())
            added = added ? added : classCast<Text2d>(o.get());
    }
    ASSERT_NE(added, nullptr);
    const QPointF p = viewB->mouseToViewCoord(at);
    EXPECT_EQ(pixelIn(scanB.get(), added), QPoint(int(p.x()), int(p.y())));
    EXPECT_TRUE(selected(added));

    // Without a scan view: under the workspace, at its origin.
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    Command *create = UIDispatcher::the().getCommand(String(u"Text2d:Create"));
    ASSERT_NE(create, nullptr);
    SmartPtr<BaseNode> made;
    ASSERT_TRUE(create->evaluateAndExecute(state.get(), &made));
    auto *loose = classCast<Text2d>(made.get());
    ASSERT_NE(loose, nullptr);
    AllocMain lock(ctx.get());
    EXPECT_EQ(loose->getParent(), root);
    EXPECT_EQ(loose->getPosition(), Vec3d<double>());
}
