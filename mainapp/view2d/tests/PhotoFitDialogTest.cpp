// The dialog of a picture fit on the road the wizard takes: the fit's key 13
// opens it, "Associate Points" lets the user click pixels in the picture's
// view and the same points in the scan's view, the camera is fitted from the
// pairs; pairs are edited and removed in its table (a text that is no number
// is refused), the surface is chosen, and "Done" ends the clicking.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/Tools2dSelfCheck.h>

#include <zylib/algo/PhotoFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/Picture.h>
#include <zylib/ui/DlgPhotoFit.h>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "AngularScan.h"

#include <tests/ShownMessages.h>
#include <tests/SuiteApp.h>

using namespace Zy;
using V = Vec3d<double>;

namespace {

class PhotoFitDialogTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        FrameSuite::SetUp();
        if (HasFatalFailure())
            return;
        frame->resize(1000, 800);
        // a scan of a patch of a sphere 10 m around its scanner, and a
        // picture of it taken from beside the scanner
        scan = makeAngularScan(ctx.get(), root, u"Scan", 60, 40, {0.5, -0.5, 0.2});
        picture = new Picture(String(u"Photo"));
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::gray);
        picture->setImage(image);
        const V eye{1.0, 0.5, 0.8};
        truth.setImageSize(800, 600);
        truth.setCamera(PhotoFit::rotationLookingAt(eye, {7.6, 6.6, 0.2}), eye, 500);
        AllocMain lock(ctx.get());
        root->addChild(picture.get());
        ASSERT_EQ(PhotoFit::createFitTo(picture.get(), fit), 0);
        ASSERT_TRUE(fit->setDepthSource(scan.get()));
    }
    void TearDown() override
    {
        if (DlgPhotoFit *dlg = DlgPhotoFit::openFor(fit.get()))
            dlg->closeDialog(false);
        FrameSuite::TearDown();
    }
    template <class T>
    static T *viewOf(Object *object, int role)
    {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d, role, object))
            if (auto *view = dynamic_cast<T *>(v))
                return view;
        return nullptr;
    }
    // The workspace point of a cell of the scan.
    V cellPoint(QPoint cell) const
    {
        const ScanPt p = scan->getPointSet()->getScanPt(cell.x(), cell.y());
        return transformPoint(scan->calcTrafoToRoot(), V{p.x, p.y, p.z});
    }

    SmartPtr<PtSetObject> scan;
    SmartPtr<Picture> picture;
    SmartPtr<PhotoFit> fit;
    PhotoFit truth;
    suiteapp::ShownMessages shown_;
    QStringList &messages = shown_.texts;
};

} // namespace

TEST_F(PhotoFitDialogTest, PointsClickedInThePictureAndTheScanPlaceThePicture)
{
    // key 13 on the fit: its dialog
    fit->runAction(AttrStrings::Properties);
    DlgPhotoFit *dlg = DlgPhotoFit::openFor(fit.get());
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Picture Fit: Photo"));
    EXPECT_TRUE(dlg->statusText().contains(QStringLiteral("0 pairs, at least 4"))) << dlg->statusText().toStdString();
    fit->runAction(AttrStrings::Properties);
    EXPECT_EQ(DlgBase::instances().size(), 1u) << "the open dialog is raised, not doubled";

    auto *associate = dlg->item<QPushButton>(DlgPhotoFit::IdAssociate);
    ASSERT_TRUE(associate);
    associate->click();
    auto *pictureView = viewOf<CAppImageView>(picture.get(), BaseWindowDef::RolePicture);
    auto *scanView = viewOf<CAppView>(scan.get(), BaseWindowDef::Role2dScan);
    ASSERT_TRUE(pictureView && scanView) << "the picture and the scan of its surface are shown";
    ASSERT_TRUE(suiteapp::waitFor([&] { return pictureView->getTopInputModeId() == PhotoFitPointHandler::Mode; }));
    QCoreApplication::processEvents();

    // six points, each clicked in the picture where the camera sees it and
    // in the scan (the scan first for the last ones: either order pairs up)
    const QPoint cells[] = {{18, 12}, {42, 13}, {41, 28}, {19, 27}, {30, 20}, {25, 16}};
    int n = 0;
    for (const QPoint &cell : cells) {
        double u, v;
        ASSERT_TRUE(truth.project(cellPoint(cell), u, v));
        ASSERT_TRUE(u > 0 && u < 800 && v > 0 && v < 600) << u << " " << v;
        if (n < 4) {
            clickImagePoint(pictureView, {u, v});
            EXPECT_TRUE(dlg->statusText().contains(QStringLiteral("in the scan"))) << dlg->statusText().toStdString();
            clickCell(scanView, cell, false);
        } else {
            clickCell(scanView, cell, false);
            clickImagePoint(pictureView, {u, v});
        }
        ++n;
        ASSERT_EQ(int(fit->getPairs().size()), n);
        const PhotoFit::Pair &p = fit->getPairs().back();
        EXPECT_LT((p.point - cellPoint(cell)).length(), 1e-6);
        EXPECT_NEAR(p.u, u, 1 / pictureView->getZoomFactor());
        EXPECT_NEAR(p.v, v, 1 / pictureView->getZoomFactor());
    }
    auto *table = dlg->item<QTableWidget>(DlgPhotoFit::IdPairs);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rowCount(), 6);
    EXPECT_TRUE(fit->isSolved());
    EXPECT_LT(fit->getResidual(), 1.5);
    EXPECT_LT((fit->getCentre() - truth.getCentre()).length(), 0.5);
    EXPECT_TRUE(dlg->statusText().contains(QStringLiteral("Placed"))) << dlg->statusText().toStdString();
    EXPECT_FALSE(table->item(0, DlgPhotoFit::ColError)->text().isEmpty());

    // edits in the table: numbers only, the value stays otherwise
    struct Edit {
        const char *text;
        int column;
        bool taken;
    };
    const Edit edits[] = {{"abc", DlgPhotoFit::ColX, false}, {"", DlgPhotoFit::ColU, false},
                          {"1e999", DlgPhotoFit::ColV, false}, {"123.25", DlgPhotoFit::ColU, true},
                          {"4.5", DlgPhotoFit::ColZ, true}};
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.text);
        messages.clear();
        const PhotoFit::Pair before = fit->getPairs()[5];
        table->item(5, e.column)->setText(QString::fromUtf8(e.text));
        const PhotoFit::Pair after = fit->getPairs()[5];
        EXPECT_EQ(messages.size(), e.taken ? 0 : 1);
        const double was = e.column == DlgPhotoFit::ColU ? before.u : e.column == DlgPhotoFit::ColV ? before.v
                                                                     : e.column == DlgPhotoFit::ColX ? before.point.x
                                                                                                   : before.point.z;
        const double now = e.column == DlgPhotoFit::ColU ? after.u : e.column == DlgPhotoFit::ColV ? after.v
                                                                     : e.column == DlgPhotoFit::ColX ? after.point.x
                                                                                                   : after.point.z;
        if (e.taken)
            EXPECT_DOUBLE_EQ(now, std::stod(e.text));
        else
            EXPECT_EQ(now, was);
        EXPECT_NEAR(table->item(5, e.column)->text().toDouble(), now, 0.01) << "the table shows what the fit holds";
    }
    // the spoilt pair goes; the camera is fitted again from the others
    table->selectRow(5);
    dlg->item<QPushButton>(DlgPhotoFit::IdRemove)->click();
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_TRUE(fit->isSolved());
    EXPECT_LT(fit->getResidual(), 1.5);

    // "Done" ends the clicking: a click in the picture adds nothing more
    dlg->item<QPushButton>(DlgPhotoFit::IdDone)->click();
    EXPECT_FALSE(dlg->isAssociating());
    EXPECT_NE(pictureView->getTopInputModeId(), PhotoFitPointHandler::Mode);
    clickImagePoint(pictureView, {100, 100});
    clickCell(scanView, {10, 10}, false);
    EXPECT_EQ(fit->getPairs().size(), 5u);
    EXPECT_TRUE(associate->isEnabled());
}

TEST_F(PhotoFitDialogTest, TheSurfaceIsChosenAmongPlanesAndLoadedScans)
{
    SmartPtr<Plane> wall(new Plane(String(u"Wall"), std::array<double, 3>{0, 5, 0}.data(),
                                   std::array<double, 3>{0, 1, 0}.data()));
    {
        AllocMain lock(ctx.get());
        scan->addChild(wall.get());
    }
    DlgPhotoFit *dlg = DlgPhotoFit::open(fit.get());
    ASSERT_TRUE(dlg);
    auto *box = dlg->item<QComboBox>(DlgPhotoFit::IdSurface);
    ASSERT_TRUE(box);
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    EXPECT_EQ(offered, QStringList({scan->inqObjPath().toQString(), wall->inqObjPath().toQString()}));
    EXPECT_EQ(box->currentText(), scan->inqObjPath().toQString());
    ASSERT_TRUE(dlg->chooseSurface(wall->inqObjPath().toQString()));
    EXPECT_EQ(fit->getDepthSource(), wall.get());
    EXPECT_EQ(box->currentText(), wall->inqObjPath().toQString());
    // a path that names no surface is refused and told; the surface stays
    messages.clear();
    EXPECT_FALSE(dlg->chooseSurface(picture->inqObjPath().toQString()));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(fit->getDepthSource(), wall.get());
    // the clicking is on the scan the plane lies under
    dlg->startAssociating();
    EXPECT_TRUE(viewOf<CAppView>(scan.get(), BaseWindowDef::Role2dScan));
    dlg->stopAssociating();
}
