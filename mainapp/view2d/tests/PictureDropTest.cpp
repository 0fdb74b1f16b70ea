// Blood drops marked on a placed picture: the ellipse tool started in the
// picture view as the wizard starts it, two clicks and the wheel draw the
// ellipse, and "Create Drop" of the view's context menu makes the drop that
// the ellipse shows; a picture that is not placed and an ellipse off the
// surface are told to the user and change nothing.
#include <app/App.h>
#include <dialogs/ForensicWizard.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/Tools2dSelfCheck.h>

#include <zylib/algo/ForensicUtils.h>
#include <zylib/algo/PhotoFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Droplet.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/Picture.h>

#include <zybase/Module.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <tests/ShownMessages.h>
#include <tests/SuiteApp.h>

using namespace Zy;
using V = Vec3d<double>;

namespace {

constexpr int kSelectEllipse = 45159;

V unit(V v)
{
    v.normalize();
    return v;
}

class PictureDropTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        FrameSuite::SetUp();
        if (HasFatalFailure())
            return;
        CAppView::setMenuChooser([this](QMenu *menu) -> QAction * {
            QAction *chosen = nullptr;
            ++menus;
            for (QAction *a : menu->actions()) {
                if (!a->isSeparator())
                    shown[a->text()] = a->isEnabled();
                if (a->text() == chooseText && a->isEnabled())
                    chosen = a;
            }
            return chosen;
        });
        // a wall in front of a camera that took an 800 x 600 picture of it
        wall = new Plane(String(u"Wall"), std::array<double, 3>{0, 5, 0}.data(), std::array<double, 3>{0, 1, 0}.data());
        floor = new Plane(String(u"Floor"), std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{0, 0, 1}.data());
        picture = new Picture(String(u"Spatter photo"));
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        picture->setImage(image);
        truth.setImageSize(800, 600);
        truth.setCamera(PhotoFit::rotationLookingAt(camera, {1.0, 5, 1.0}), camera, 680);
        AllocMain lock(ctx.get());
        root->addChild(wall.get());
        root->addChild(floor.get());
        root->addChild(picture.get());
    }
    void TearDown() override
    {
        CAppView::setMenuChooser(nullptr);
        FrameSuite::TearDown();
    }
    // The picture's fit from four marks on the wall, its surface `surface`.
    void place(Plane *surface)
    {
        AllocMain lock(ctx.get());
        SmartPtr<PhotoFit> fit;
        ASSERT_EQ(PhotoFit::createFitTo(picture.get(), fit), 0);
        for (const V &p : {V{0.3, 5, 0.5}, V{1.7, 5, 0.4}, V{1.8, 5, 1.6}, V{0.2, 5, 1.5}}) {
            double u, v;
            ASSERT_TRUE(truth.project(p, u, v));
            fit->addPair(u, v, p);
        }
        ASSERT_EQ(fit->solve(), 0);
        ASSERT_TRUE(fit->setDepthSource(surface));
    }
    // The picture view, active, with the ellipse tool started as the wizard
    // starts it.
    CAppImageView *openWithEllipseTool()
    {
        frame->resize(900, 700);
        auto *view = dynamic_cast<CAppImageView *>(theApp().openViewImg(picture));
        if (!view)
            return nullptr;
        QWidget *canvas = view->getWindow();
        canvas->parentWidget()->resize(QSize(640, 520));
        canvas->setFixedSize(QSize(600, 450));
        QCoreApplication::processEvents();
        view->onFocusIn();
        // a view of an earlier case starts afresh
        view->setMarkedEllipse(std::nullopt);
        while (view->popInputMode()) {
        }
        if (!sendToActivePlanarView(kSelectEllipse) ||
            !suiteapp::waitFor([&] { return view->getTopInputModeId() == BaseWindowDef::ModeSelectEllipse2d; }))
            return nullptr;
        return view;
    }
    // Draws the ellipse of the drop `seen` as the user sees it in the
    // picture: a click where the blood came from, the wheel for its width, a
    // click at the other end. Answers the ellipse drawn (picture pixels).
    std::array<double, 5> drawEllipse(CAppImageView *view, const Droplet &seen)
    {
        double u0, v0, u1, v1, ratio;
        EXPECT_TRUE(ForensicUtils::dropletInPicture(truth, seen, u0, v0, u1, v1, ratio));
        drawEllipseByMouse(view, {u0, v0}, {u1, v1}, ratio);
        return {u0, v0, u1, v1, ratio};
    }
    Folder *dropFolder() const
    {
        return classCast<Folder>(root->findChild(String(ForensicUtils::kDropFolderName)));
    }

    const V camera{0.9, 2.2, 1.4};
    PhotoFit truth;
    SmartPtr<Plane> wall, floor;
    SmartPtr<Picture> picture;
    suiteapp::ShownMessages shown_;
    QStringList &messages = shown_.texts;
    QString chooseText = QStringLiteral("Create Drop");
    std::map<QString, bool> shown;
    int menus = 0;
};

} // namespace

TEST_F(PictureDropTest, AnEllipseDrawnOnAPlacedPictureBecomesTheDropItShows)
{
    place(wall.get());
    CAppImageView *view = openWithEllipseTool();
    ASSERT_TRUE(view);
    const V at{1.1, 5, 0.8}, travel{0.6, 0, -0.8}, normal{0, -1, 0};
    const Droplet seen(String(u"seen"), at, travel, normal, 0.1, 0.05);
    const std::array<double, 5> drawn = drawEllipse(view, seen);
    ASSERT_TRUE(view->markedEllipse());
    const CAppImageView::MarkedEllipse marked = *view->markedEllipse();
    // the mouse addresses the middle of a window pixel: within a pixel
    const double pixel = 1 / view->getZoomFactor();
    EXPECT_NEAR(marked.start.x(), drawn[0], pixel);
    EXPECT_NEAR(marked.start.y(), drawn[1], pixel);
    EXPECT_NEAR(marked.end.x(), drawn[2], pixel);
    EXPECT_NEAR(marked.end.y(), drawn[3], pixel);
    EXPECT_NEAR(marked.ratio, drawn[4], 0.006);

    // the right click inside the ellipse: the view's menu, "Create Drop"
    const QPointF middle = (marked.start + marked.end) / 2;
    clickImagePoint(view, middle, Qt::RightButton);
    ASSERT_TRUE(shown.count(QStringLiteral("Create Drop"))) << "the picture view's menu has the entry";
    EXPECT_TRUE(shown.count(QStringLiteral("Zoom In")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    Folder *folder = dropFolder();
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->numChildren(), 1);
    auto *drop = classCast<Droplet>(folder->getChild(0));
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->getName(), String(u"Drop"));
    // exactly the drop of the ellipse drawn ...
    SmartPtr<Droplet> expected = ForensicUtils::createDroplet(*PhotoFit::getActiveIn(picture.get()), marked.start.x(),
                                                              marked.start.y(), marked.end.x(), marked.end.y(),
                                                              marked.ratio);
    ASSERT_TRUE(expected);
    EXPECT_LT((drop->getCentre() - expected->getCentre()).length(), 1e-9);
    EXPECT_NEAR(drop->getLength(), expected->getLength(), 1e-9);
    EXPECT_NEAR(drop->getWidth(), expected->getWidth(), 1e-9);
    // ... which is the drop seen, as far as the mouse could draw it
    EXPECT_LT((drop->getCentre() - at).length(), 0.01);
    EXPECT_NEAR(drop->getLength(), seen.getLength(), 0.01);
    EXPECT_GT(drop->getDirection().dot(unit(travel)), 0.98) << "the drop runs from the first click to the second";
    EXPECT_GT(drop->getNormal().dot(normal), 0.999);
    EXPECT_FALSE(view->markedEllipse()) << "the ellipse became the drop";
    EXPECT_TRUE(ctx->isModified());

    // without a new ellipse the entry is offered but disabled; a second drop
    // goes beside the first
    shown.clear();
    clickImagePoint(view, middle, Qt::RightButton);
    EXPECT_FALSE(shown[QStringLiteral("Create Drop")]);
    drawEllipse(view, Droplet(String(u"seen"), at + V{0.3, 0, 0.2}, travel, normal, 0.04, 0.03));
    clickImagePoint(view, middle, Qt::RightButton);
    EXPECT_EQ(folder->numChildren(), 2);
    EXPECT_EQ(messages.size(), 0);
}

TEST_F(PictureDropTest, APictureNotPlacedOrAnEllipseOffTheSurfaceMakesNoDrop)
{
    struct Case {
        const char *what;
        Plane *surface; // null: no fit
        V at;           // where the drop is seen
        int message;
    };
    const Case cases[] = {
        {"a picture without a fit", nullptr, {1.1, 5, 0.8}, 6590},
        // the floor is behind the wall: the rays above the horizon miss it
        {"an ellipse above the floor's horizon", floor.get(), {1.1, 5, 1.9}, 6591},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.surface)
            place(c.surface);
        CAppImageView *view = openWithEllipseTool();
        ASSERT_TRUE(view);
        messages.clear();
        menus = 0;
        drawEllipse(view, Droplet(String(u"seen"), c.at, {1, 0, 0}, {0, -1, 0}, 0.05, 0.03));
        ASSERT_TRUE(view->markedEllipse());
        clickImagePoint(view, (view->markedEllipse()->start + view->markedEllipse()->end) / 2, Qt::RightButton);
        EXPECT_EQ(menus, 1);
        ASSERT_EQ(messages.size(), 1);
        const QString expected = Zy::getResourceModule()->loadString(c.message).value_or(QString());
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(messages.front(), expected);
        EXPECT_FALSE(dropFolder()) << "nothing is made";
        EXPECT_TRUE(view->markedEllipse()) << "the ellipse stays for another try";
    }
}
