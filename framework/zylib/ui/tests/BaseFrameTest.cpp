// Frames: the process-wide list, restricted by the kind and object of the
// viewers inside each frame; the frame's object and its viewer windows.
#include <zylib/model/Object.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/BaseViewer.h>

#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Zyv4m8p0i23502t0;

namespace {

// The widget is its own frame window, so a viewer window created anywhere below it counts as lying
// inside this frame.
class TestFrame : public QWidget, public BaseFrame
{
public:
    QWidget *getFrameWindow() const override { return const_cast<TestFrame *>(this); }
};

} // namespace

TEST(BaseFrame, FrameListByViewerKindAndObject)
{
    SmartPtr<Object> scan(new Object), cloud(new Object);
    auto first = std::make_unique<TestFrame>();
    auto second = std::make_unique<TestFrame>();
    auto empty = std::make_unique<TestFrame>();
    SmartPtr<BaseViewer> view2d(new BaseViewer(BaseViewer::Type2d, BaseViewer::Role2dScan));
    SmartPtr<BaseViewer> view3d(new BaseViewer(BaseViewer::Type3d, BaseViewer::Role3d));
    view2d->setObject(scan.get());
    view3d->setObject(cloud.get());
    // The 2D viewer sits one widget deeper than the 3D one, so finding its frame takes a walk up
    // through more than the direct parent.
    auto *inner = new QWidget(first.get());
    ASSERT_TRUE(view2d->create(QRect(0, 0, 10, 10), inner, 0xE900));
    ASSERT_TRUE(view3d->create(QRect(0, 0, 10, 10), second.get(), 0xE900));

    using List = std::vector<BaseFrame *>;
    struct Row {
        const Object *obj;
        int type, role;
        List expected;
    };
    // A null object and a zero type or role restrict nothing. In the last row the scan is shown
    // only by a 2D viewer, so asking for it in a 3D viewer finds no frame. The frame without
    // viewers appears only when no restriction is given.
    const Row rows[] = {
        {nullptr, 0, 0, {first.get(), second.get(), empty.get()}},
        {nullptr, BaseViewer::Type2d, 0, {first.get()}},
        {nullptr, 0, BaseViewer::Role3d, {second.get()}},
        {cloud.get(), 0, 0, {second.get()}},
        {scan.get(), BaseViewer::Type3d, 0, {}},
    };
    // The list covers the whole process, so frames other than these three are dropped before the
    // order is compared.
    for (const Row &r : rows) {
        List got;
        for (BaseFrame *f : BaseFrame::getFrameList(r.obj, r.type, r.role))
            if (f == first.get() || f == second.get() || f == empty.get())
                got.push_back(f);
        EXPECT_EQ(got, r.expected) << r.type << " " << r.role;
    }

    EXPECT_EQ(first->getObject(), scan.get());
    EXPECT_EQ(empty->getObject(), nullptr);
    EXPECT_TRUE(first->ownsViewerWindow(view2d->getWindow()));
    EXPECT_FALSE(first->ownsViewerWindow(inner));
    EXPECT_FALSE(second->ownsViewerWindow(view2d->getWindow()));
    EXPECT_EQ(BaseFrame::getFrameOf(view2d->getWindow()), first.get());
    EXPECT_EQ(first->createLayouter(), nullptr);
    EXPECT_TRUE(first->getClassType()->getName() == String(u"BaseFrame"));

    // The 3D viewer outlives its frame because the test still holds a reference; its frame lookup
    // must then give null, not the destroyed frame.
    second.reset();
    EXPECT_EQ(BaseFrame::getFrameOf(view3d->getWindow()), nullptr);
    for (BaseFrame *f : BaseFrame::getFrameList())
        EXPECT_NE(f, static_cast<BaseFrame *>(nullptr)) << "a destroyed frame left the list";
}
