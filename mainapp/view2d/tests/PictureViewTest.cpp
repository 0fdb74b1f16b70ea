// The picture view opened by the program for a workspace picture: its name
// while it opens, its title, the pixel and angle readout and its empty
// print page; and the panorama angles a picture keeps with the workspace.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zylib/algo/AngleConverterOnUsage.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/Picture.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QAbstractScrollArea>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numbers>

#include <tests/SuiteApp.h>

using namespace Zy;

TEST(Picture, PixelAnglesOfAPanorama)
{
    Picture pic(u"Pano");
    pic.setImage(QImage(360, 180, QImage::Format_RGB32));
    double h = 1, v = 1;
    EXPECT_FALSE(pic.pixelAngles(10, 10, h, v)) << "no extent yet";
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
    constexpr double deg = std::numbers::pi / 180;
    pic.setAngularExtent(-90 * deg, 270 * deg, 0, 180 * deg);
    const struct {
        int col, row;
        bool ok;
        double h, v; // degrees
    } cases[] = {{0, 0, true, -89.5, 0.5}, {359, 179, true, 269.5, 179.5}, {180, 90, true, 90.5, 90.5},
                 {-1, 0, false, 0, 0},     {0, -1, false, 0, 0},          {360, 0, false, 0, 0},
                 {0, 180, false, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(pic.pixelAngles(c.col, c.row, h, v), c.ok) << c.col << "," << c.row;
        EXPECT_NEAR(h / deg, c.h, 1e-9);
        EXPECT_NEAR(v / deg, c.v, 1e-9);
    }
}

namespace {

class PictureViewTest : public suiteapp::FrameSuite
{
protected:
    QString pane(int n) const
    {
        const int index = frame->getStatusBarIndex(n);
        return index >= 0 ? frame->statusBarZY()->GetPaneText(index) : QString();
    }
    void setPane(int n, const QString &text)
    {
        frame->statusBarZY()->SetPaneText(frame->getStatusBarIndex(n), text, true);
    }
};

void moveTo(QWidget *w, QPoint pos)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// A new picture view is "Initializing View..."; opened by the program its
// frame carries the picture's name; the mouse shows row and column and, for
// a panorama, the angles (the first normalised into one turn); outside the
// picture, also at negative rows and columns, the panes keep their texts.
TEST_F(PictureViewTest, TitleAndStatusTexts)
{
    {
        SmartPtr<CAppImageView> fresh(new CAppImageView);
        EXPECT_EQ(fresh->getViewerName(), String(u"Initializing View..."));
    }
    SmartPtr<Picture> pic(new Picture(u"Facade"));
    QImage img(2000, 1000, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    pic->setImage(img);
    constexpr double deg = std::numbers::pi / 180;
    // 0.2 degrees a pixel from -100 degrees: column 61 shows as 272.3
    pic->setAngularExtent(-100 * deg, 300 * deg, 10 * deg, 210 * deg);
    {
        AllocMain lock(ctx.get());
        root->addChild(pic.get());
    }
    frame->resize(900, 700);
    QCoreApplication::processEvents();
    auto *view = dynamic_cast<CAppImageView *>(theApp().openViewImg(pic));
    ASSERT_NE(view, nullptr);
    QWidget *canvas = view->getWindow();
    canvas->parentWidget()->resize(QSize(440, 260));
    canvas->setFixedSize(QSize(400, 200));
    QCoreApplication::processEvents();
    view->onFocusIn();
    view->setZoomPercent(50);
    view->scrollTo(QPoint(0, 0));
    bool titled = false;
    for (QWidget *p = canvas->parentWidget(); p; p = p->parentWidget())
        titled = titled || p->windowTitle() == QStringLiteral("Facade");
    EXPECT_TRUE(titled);

    QWidget *vp = qobject_cast<QAbstractScrollArea *>(canvas)->viewport();
    // The mouse addresses the middle of its window pixel: (30.5, 40.5) at
    // 50 % is pixel (61, 81).
    moveTo(vp, QPoint(30, 40));
    EXPECT_EQ(pane(1), QStringLiteral("Row:81,Col:61"));
    const AngleConverterOnUsage angle;
    const QString unit = angle.getUnitAbbrev(false).toQString();
    EXPECT_EQ(pane(2), angle.format(272.3 * deg, 1).toQString() + unit + QLatin1Char(' ') +
                           angle.format(26.3 * deg, 1).toQString() + unit);

    // The picture view of the manual (docs/view2d.md).
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-picture-view.png")));

    const std::optional<std::array<QString, 2>> texts = view->statusTexts(QPoint(0, 0));
    ASSERT_TRUE(texts);
    EXPECT_EQ((*texts)[0], QStringLiteral("Row:0,Col:0"));
    for (QPoint outside : {QPoint(-1, 5), QPoint(5, -1), QPoint(2000, 5), QPoint(5, 1000)})
        EXPECT_FALSE(view->statusTexts(outside)) << outside.x() << "," << outside.y();
    // Beside the picture no pixel is named: the last one is not under the
    // pointer.
    moveTo(vp, QPoint(-20, -30)); // before the picture's first row and column
    EXPECT_EQ(pane(1), QString());
    EXPECT_EQ(pane(2), QString());

    // A picture without angles leaves the angle pane empty.
    pic->setAngularExtent(0, 0, 0, 0);
    moveTo(vp, QPoint(30, 40));
    EXPECT_EQ(pane(2), QString());

    // Printing gives one empty page and sets the page-printed flag.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("picture.pdf")));
    theApp().setPagePrinted(false);
    EXPECT_TRUE(view->OnFilePrint(true, &printer));
    EXPECT_TRUE(theApp().pagePrinted());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("picture.pdf"))).size() > 0);
}
