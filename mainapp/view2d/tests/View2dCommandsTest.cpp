// The 2-D view commands on real scan views in the main frame: the zoom combo
// box of the 2-D toolbar, zoom out and 100 %, quarter turns, the tools and
// the selection modes.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/Tools2d.h>
#include <view2d/View2dCommands.h>

#include <zylib/app/AppInterface.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <numbers>

#include <tests/SuiteApp.h>

using namespace Zy;
using namespace Commands;

// ---- texts and arithmetic of the zoom box

TEST(ZoomText, FormatPadsToFiveCharacters)
{
    const struct {
        int percent;
        const char *text;
    } cases[] = {{800, " 800%"}, {25, "  25%"}, {100, " 100%"}, {126, " 126%"}, {2000, "2000%"}, {5, "   5%"}};
    for (const auto &c : cases)
        EXPECT_EQ(ZoomText::format(c.percent), QString::fromLatin1(c.text)) << c.percent;
    EXPECT_EQ(ZoomText::presets(),
              (QStringList{" 800%", " 400%", " 200%", " 100%", "  50%", "  25%"}));
}

TEST(ZoomText, ParseTakesTheLeadingIntegerOrKeepsTheCurrentPercent)
{
    const struct {
        const char *text;
        int expected;
    } cases[] = {{"150", 150},   {" 150%", 150}, {"  150 %", 150}, {"60000", 77}, {"50000", 50000},
                 {"30000", 30000}, {"0", 77},     {"abc", 77},      {"", 77},      {"-5", 77},
                 {"12abc", 12},   {"99999999999999", 77}};
    for (const auto &c : cases)
        EXPECT_EQ(ZoomText::parse(QString::fromLatin1(c.text), 77), c.expected) << c.text;
}

TEST(ZoomText, FitFactorIsTheSmallerRatioAndZeroWithoutArea)
{
    EXPECT_DOUBLE_EQ(fitFactor(QSize(800, 800), QSizeF(1000, 500)), 0.8);
    EXPECT_DOUBLE_EQ(fitFactor(QSize(800, 400), QSizeF(100, 100)), 4.0);
    EXPECT_EQ(fitFactor(QSize(800, 800), QSizeF(0, 500)), 0.0);
    EXPECT_EQ(fitFactor(QSize(800, 800), QSizeF(10, 0)), 0.0);
    EXPECT_EQ(fitFactor(QSize(0, 800), QSizeF(10, 10)), 0.0);
}

TEST(View2dRotation, QuarterTurnsWrap)
{
    View2dCommand_RotateLeft &left =
        *dynamic_cast<View2dCommand_RotateLeft *>(UIDispatcher::the().getCommand(String(u"View2d:RotateLeft")));
    View2dCommand_RotateLeft &right =
        *dynamic_cast<View2dCommand_RotateLeft *>(UIDispatcher::the().getCommand(String(u"View2d:RotateRight")));
    const int leftOf[] = {1, 2, 3, 0}, rightOf[] = {3, 0, 1, 2};
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(left.turned(o), leftOf[o]);
        EXPECT_EQ(right.turned(o), rightOf[o]);
    }
}

namespace {

class View2dCommandsTest : public suiteapp::FrameSuite
{
protected:
    // A scan of cols x rows points, all valid.
    SmartPtr<PtSetObject> makeScan(uint32_t cols, uint32_t rows)
    {
        AllocMain lock(ctx.get());
        SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Grid")));
        auto *points = new PointSet;
        points->allocate(cols, rows, FieldDistance | FieldIntensity);
        for (uint32_t c = 0; c < cols; ++c)
            for (uint32_t r = 0; r < rows; ++r) {
                points->distance(c)[r] = 1000;
                points->intensity(c)[r] = uint16_t(c);
            }
        points->validateData(true);
        scan->getScanDataInterf()->setPointSet(points);
        root->addChild(scan.get());
        return scan;
    }
    // A view of the scan whose window is `client` large, the active view.
    CAppView *open(const SmartPtr<PtSetObject> &scan, QSize client)
    {
        frame->resize(1200, 1100);
        QCoreApplication::processEvents();
        auto *v = dynamic_cast<CAppView *>(theApp().createView2d(scan));
        if (!v)
            return nullptr;
        QWidget *w = v->getWindow();
        w->parentWidget()->resize(client + QSize(40, 60));
        w->setFixedSize(client);
        QCoreApplication::processEvents();
        v->onFocusIn();
        v->onResize(client);
        return v;
    }
    SmartPtr<StateContext> state(BaseViewer *active)
    {
        SmartPtr<StateContext> s(new StateContext(ctx.get()));
        s->setViewers(active);
        return s;
    }
    static Command *command(const char16_t *name) { return UIDispatcher::the().getCommand(String(name)); }
    QComboBox *zoomBox()
    {
        auto *zoom = dynamic_cast<View2dCommand_Zoom *>(command(u"View2d:Zoom"));
        return zoom ? zoom->findZoomCombo() : nullptr;
    }
};

} // namespace

// The zoom box sits in the 2-D toolbar in place of its button; it fills
// with the presets and the two extra entries and follows the view's zoom;
// typed percents, "View All" and "Selection" zoom the active view through
// the frame's own dispatch.
TEST_F(View2dCommandsTest, ZoomComboBoxOfTheToolbar)
{
    SmartPtr<PtSetObject> scan = makeScan(1000, 500);
    CAppView *v = open(scan, QSize(800, 800));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getClientWidth(), 800);
    ASSERT_EQ(v->getClientHeight(), 800);
    SmartPtr<StateContext> ui = CMainFrame::currentStateContext();
    ASSERT_EQ(ui->getActiveViewer(), v) << "the clicked view is the state's active viewer";

    Command *zoom = command(u"View2d:Zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->getCommandInputDescription()->hasInputKind(38));
    EXPECT_EQ(zoom->evaluated(ui.get()).accessibility, Enabled);
    QComboBox *box = zoomBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(frame->findToolBar(QStringLiteral("ToolBar2d"))->isAncestorOf(box));
    EXPECT_EQ(box, zoomBox()) << "made once";
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    EXPECT_EQ(items, (QStringList{" 800%", " 400%", " 200%", " 100%", "  50%", "  25%", "Selection", "View All"}));
    EXPECT_EQ(box->currentText(), QStringLiteral(" 100%"));
    // The user types into the box of the shown toolbar.
    frame->findToolBar(QStringLiteral("ToolBar2d"))->show();
    ASSERT_TRUE(suiteapp::waitFor([&] { return box->isVisible(); }));

    // A typed percent, then Enter in the box's edit field. The keys go where
    // the keyboard sends them: to the box, the focus proxy of its edit field,
    // which hands them on (sent to the edit field itself, Enter would reach
    // it a second time through the box). Whether the frame is the active
    // window of the shared display or not, the typed value is taken.
    ASSERT_EQ(box->lineEdit()->focusProxy(), box);
    auto type = [&](const QString &text) {
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    type(QStringLiteral("150"));
    EXPECT_EQ(v->getZoomPercent(), 150);
    // Enter while the focus is elsewhere (an inactive frame has none), the
    // view at the zoom of an entry: the evaluation before the execution
    // leaves the typed text alone, so the box does not take that zoom,
    // written back, for a chosen entry and go back to it.
    v->setZoomPercent(200);
    v->getWindow()->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, QStringLiteral("60"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(v->getZoomPercent(), 60);
    type(QStringLiteral("  40 %"));
    EXPECT_EQ(v->getZoomPercent(), 40);
    type(QStringLiteral("60000"));
    EXPECT_EQ(v->getZoomPercent(), 40) << "out of range keeps the percent";
    type(QStringLiteral("30000"));
    EXPECT_EQ(v->getZoomPercent(), 20000) << "limited by the view";
    type(QStringLiteral("zoom"));
    EXPECT_EQ(v->getZoomPercent(), 20000);
    v->getWindow()->setFocus();
    zoom->evaluated(ui.get());
    EXPECT_EQ(box->currentText(), QStringLiteral("20000%"));

    // "View All": 1000 x 500 cells in 800 x 800 pixels give 80 %.
    box->setCurrentIndex(box->findText(QStringLiteral("View All")));
    emit box->activated(box->currentIndex());
    EXPECT_EQ(v->getZoomPercent(), 80);

    // "Selection" frames the current selection of the scan: 100 x 50 cells.
    v->setZoomPercent(100);
    {
        SmartPtr<PtSelectionBase> sel(new RectSelection(scan->getScanDataInterf(), 200, 100, 300, 150));
        ASSERT_GE(AppInterface::the()->select(sel), 0);
    }
    box->setCurrentIndex(box->findText(QStringLiteral("Selection")));
    emit box->activated(box->currentIndex());
    EXPECT_EQ(v->getZoomPercent(), 800);
    const QPointF middle = v->windowToImageF(QPoint(400, 400));
    EXPECT_NEAR(middle.x(), 250, 1.0);
    EXPECT_NEAR(middle.y(), 125, 1.0);
    // Without a selection "Selection" is "View All".
    {
        AllocMain lock(ctx.get());
        ctx->setMemberObject(String(u"PointSelection2d"), nullptr);
    }
    emit box->activated(box->currentIndex());
    EXPECT_EQ(v->getZoomPercent(), 80);

    // Without an active 2-D view the box is disabled and nothing zooms.
    EXPECT_EQ(zoom->evaluated(state(nullptr).get()).accessibility, Disabled);
}

// Zoom out and 100 %, quarter turns (enabled only over a picture), the
// tools replacing every handler above the bottom one, and the selection
// modes with their radio marks and the freed modifier slots.
TEST_F(View2dCommandsTest, ZoomTurnToolAndSelectionModeCommands)
{
    SmartPtr<PtSetObject> scan = makeScan(200, 100);
    CAppView *v = open(scan, QSize(300, 200));
    ASSERT_NE(v, nullptr);
    SmartPtr<StateContext> s = state(v);

    v->setZoomPercent(100);
    EXPECT_TRUE(command(u"View2d:ZoomOut")->evaluateAndExecute(s.get()));
    EXPECT_EQ(v->getZoomPercent(), 79);
    EXPECT_TRUE(command(u"View2d:Zoom100%")->evaluateAndExecute(s.get()));
    EXPECT_EQ(v->getZoomPercent(), 100);

    Command *left = command(u"View2d:RotateLeft"), *right = command(u"View2d:RotateRight");
    ASSERT_TRUE(left && right);
    EXPECT_EQ(v->getOrientation(), 0);
    right->evaluateAndExecute(s.get());
    EXPECT_EQ(v->getOrientation(), 3);
    right->evaluateAndExecute(s.get());
    EXPECT_EQ(v->getOrientation(), 2);
    left->evaluateAndExecute(s.get());
    left->evaluateAndExecute(s.get());
    left->evaluateAndExecute(s.get());
    EXPECT_EQ(v->getOrientation(), 1);
    EXPECT_EQ(left->evaluated(state(nullptr).get()).accessibility, Disabled);

    // Tools: a temporary pan and two tools stacked leave the bottom handler
    // and the new tool.
    const size_t bottom = v->getEventHandlerStack()->size();
    v->pushInputMode(std::make_shared<SelectRectHandler>(v));
    v->pushInputMode(std::make_shared<SelectCircleHandler>(v));
    auto pan = std::make_shared<Move2dHandler>(BaseViewer::ModeMove2d, v);
    pan->setTemporary(true);
    v->pushInputMode(pan);
    Command *move = command(u"View2d:Move"), *zoomIn = command(u"View2d:ZoomIn");
    ASSERT_TRUE(move && zoomIn);
    EXPECT_EQ(move->evaluated(s.get()).switchability, CheckOn) << "the pan is on top";
    EXPECT_TRUE(zoomIn->evaluateAndExecute(s.get()));
    EXPECT_EQ(v->getEventHandlerStack()->size(), bottom + 1);
    EXPECT_EQ(v->getTopInputModeId(), BaseViewer::ModeZoomIn2d);
    EXPECT_EQ(v->getZoomPercent(), 100) << "choosing the tool does not zoom";
    EXPECT_EQ(zoomIn->evaluated(s.get()).switchability, CheckOn);
    EXPECT_EQ(move->evaluated(s.get()).switchability, CheckOff);
    for (const char16_t *name : {u"View2d:SelectPolygonEdge", u"View2d:MeasureLineOrthogonal"}) {
        Command *c = command(name);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->evaluateAndExecute(s.get()));
        EXPECT_EQ(v->getEventHandlerStack()->size(), bottom + 1);
        EXPECT_EQ(c->evaluated(s.get()).switchability, CheckOn);
    }

    // Selection modes.
    const struct {
        const char16_t *name;
        int mode;
    } modes[] = {{u"View2d:SelectionMode#Unite", 1},
                 {u"View2d:SelectionMode#Substract", 2},
                 {u"View2d:SelectionMode#Intersect", 3},
                 {u"View2d:SelectionMode#Normal", 0}};
    for (const auto &m : modes) {
        Command *c = command(m.name);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->getCommandInputDescription()->hasInputKind(44));
        ctx->setSelectionMode(m.mode == 0 ? 1 : 0, 2, 3);
        EXPECT_EQ(c->evaluated(s.get()).switchability, RadioOff);
        EXPECT_TRUE(c->evaluateAndExecute(s.get()));
        EXPECT_EQ(ctx->getSelectionMode(), m.mode);
        EXPECT_EQ(ctx->getSelModeBeforeMod1(), ModelContext::NoSavedMode);
        EXPECT_EQ(ctx->getSelModeBeforeMod2(), ModelContext::NoSavedMode);
        EXPECT_EQ(c->evaluated(s.get()).switchability, RadioOn);
        SmartPtr<StateContext> none(new StateContext);
        EXPECT_EQ(c->evaluated(none.get()).accessibility, Disabled);
    }
}

// ---- printing a scan view to PDF files

namespace {

// The standard output of a tool (empty when it failed).
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &file)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pageText(const QString &file, int page)
{
    return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                 QString::number(page), file, QStringLiteral("-")});
}

bool isLandscape(const QString &file)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    return m.hasMatch() && m.captured(1).toDouble() > m.captured(2).toDouble();
}

class ScanViewPrintTest : public View2dCommandsTest
{
protected:
    // Left half red, right half blue; a full turn from column 0 to the last.
    SmartPtr<PtSetObject> makeTwoColourScan(uint32_t cols, uint32_t rows)
    {
        AllocMain lock(ctx.get());
        SmartPtr<PtSetObject> scan(new PtSetObject(String(u"PrintedScan")));
        auto *points = new PointSet;
        points->allocate(cols, rows, FieldXYZ | FieldColor);
        points->colStartAngle = 0;
        points->colEndAngle = 2 * std::numbers::pi;
        for (uint32_t c = 0; c < cols; ++c) {
            points->lineRecord(c).horizontal1 = 2 * std::numbers::pi * c / cols;
            for (uint32_t r = 0; r < rows; ++r) {
                float *p = points->xyz(c) + 3 * r;
                p[0] = 1;
                p[1] = p[2] = 0;
                uint8_t *rgb = points->color(c) + 3 * r;
                rgb[0] = c < cols / 2 ? 220 : 0;
                rgb[1] = 0;
                rgb[2] = c < cols / 2 ? 0 : 220;
            }
        }
        points->validateData(true);
        scan->getScanDataInterf()->setPointSet(points);
        root->addChild(scan.get());
        return scan;
    }
    QPrinter *pdfPrinter(const QString &file)
    {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(file);
        m_printer->setPageOrientation(QPageLayout::Portrait);
        return m_printer.get();
    }
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace

// Through the print dialog three landscape pages, directly one; each names
// the scan; page 1 shows the red half over the blue half; page 2 carries
// its angle scale at zoom 8 and none at zoom 10.
TEST_F(ScanViewPrintTest, PagesOfAScanView)
{
    SmartPtr<PtSetObject> scan = makeTwoColourScan(400, 60);
    CAppView *v = open(scan, QSize(300, 200));
    ASSERT_NE(v, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // The real print dialog, confirmed as a user would.
    const QString all = dir.filePath(QStringLiteral("all.pdf"));
    v->setZoomPercent(800);
    QTimer confirm;
    confirm.setInterval(20);
    QObject::connect(&confirm, &QTimer::timeout, [&] {
        if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            confirm.stop();
            dlg->accept();
        }
    });
    confirm.start();
    theApp().setPagePrinted(false);
    ASSERT_TRUE(v->OnFilePrint(false, pdfPrinter(all)));
    EXPECT_TRUE(theApp().pagePrinted());
    ASSERT_EQ(pdfPages(all), 3);
    EXPECT_TRUE(isLandscape(all)) << "set on the job's own printer";
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(pageText(all, page).contains(QStringLiteral("PrintedScan"))) << page;
    EXPECT_TRUE(pageText(all, 2).contains(QChar(0x00B0))) << "a scale at zoom 8";
    EXPECT_TRUE(pageText(all, 3).contains(QStringLiteral("180"))) << "the whole turn's scale";

    // Page 1: the left (red) half above the right (blue) half.
    const QString prefix = dir.filePath(QStringLiteral("page"));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-png"), all, prefix});
    QImage first;
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("page*.png")}))
        first.load(dir.filePath(name));
    ASSERT_FALSE(first.isNull());
    int redRow = -1, blueRow = -1;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QColor c = first.pixelColor(x, y);
            if (redRow < 0 && c.red() > 150 && c.blue() < 80)
                redRow = y;
            if (blueRow < 0 && c.blue() > 150 && c.red() < 80)
                blueRow = y;
        }
    ASSERT_GE(redRow, 0);
    ASSERT_GE(blueRow, 0);
    EXPECT_LT(redRow, blueRow) << "the second half strip lies under the first";

    // Zoomed in tenfold, page 2 has no scale; directly, only page 1 prints.
    const QString tenfold = dir.filePath(QStringLiteral("tenfold.pdf"));
    v->setZoomPercent(1000);
    confirm.start();
    ASSERT_TRUE(v->OnFilePrint(false, pdfPrinter(tenfold)));
    ASSERT_EQ(pdfPages(tenfold), 3);
    EXPECT_FALSE(pageText(tenfold, 2).contains(QChar(0x00B0)));
    EXPECT_TRUE(pageText(tenfold, 2).contains(QStringLiteral("PrintedScan")));
    const QString direct = dir.filePath(QStringLiteral("direct.pdf"));
    ASSERT_TRUE(v->OnFilePrint(true, pdfPrinter(direct)));
    EXPECT_EQ(pdfPages(direct), 1);
    EXPECT_TRUE(isLandscape(direct));
}

// A view without a scan prints nothing.
TEST_F(ScanViewPrintTest, AViewWithoutAScanPrintsNothing)
{
    SmartPtr<CAppView> empty(new CAppView);
    PrintInfo info;
    QPrinter printer;
    info.printer = &printer;
    EXPECT_FALSE(empty->preparePrinting(info));
}
