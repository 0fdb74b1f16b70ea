// Pictures of windows and menus in process: what a window picture keeps of a
// window partly off screen, the frame option (child frame, docked pane), the
// desktop made of the program's own windows, menu pictures with their margin,
// and the screenshooters of the main menu and of a view's context menu.
#include "TestHost.h"
#include "TestMenus.h"

#include <automation/CoApplication.h>
#include <automation/ScreenshotCapture.h>
#include <automation/WindowWrappers.h>

#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

using namespace zycom;
using namespace Automation;

namespace {

// Every pixel tells where it is: red the column, green the row.
class PatternWidget : public QWidget
{
public:
    // Coordinates repeat from 256 on, so x 260 reads like x 4. Blue is 77 everywhere, which keeps
    // the pattern apart from the black of an empty desktop even at 0, 0.
    static QRgb at(int x, int y) { return qRgb(x % 256, y % 256, 77); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Drawn point by point in widget coordinates, so a pixel of a picture names the widget
        // pixel it came from, whatever was cut off or put around it.
        QPainter p(this);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                p.setPen(QColor::fromRgb(at(x, y)));
                p.drawPoint(x, y);
            }
    }
};

QImage clipboardImage()
{
    // One fixed format lets single pixels and whole images be compared directly. A null image
    // stays null.
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

void clearClipboard()
{
    // Run before a capture, so that a picture left by the previous one cannot pass for the new
    // one.
    QGuiApplication::clipboard()->clear();
}

QImage rgb(const QImage &i)
{
    return i.convertToFormat(QImage::Format_RGB32);
}

// Looks at a border kMenuMargin deep on all four sides and skips the inside. An image without
// pixels gives true, so the answer counts only beside a check that a picture was taken.
bool marginIsCyan(const QImage &i)
{
    for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x) {
            const bool margin = x < kMenuMargin || y < kMenuMargin || x >= i.width() - kMenuMargin ||
                                y >= i.height() - kMenuMargin;
            if (margin && i.pixel(x, y) != kMenuMarginColor)
                return false;
        }
    return true;
}

} // namespace

// Tests the arithmetic of visiblePartOf by itself, then the same rule through a real capture. An
// origin left of or above zero is taken off twice on its axis, once at each end; a positive origin
// cuts nothing.
TEST(AutomationScreenshots, OffScreenOriginsCutTheWindowOnBothSides)
{
    const struct
    {
        // `kept` is in window coordinates. With x -8 and width 200, 8 columns go at each end, so
        // it starts at 8 and is 200 - 16 = 184 wide. At x -99 two columns remain, at -100 none.
        // QRect compares corners, so "nothing" must be the default rectangle: one of zero width
        // starting at 100 would not match.
        QRect screen, kept;
    } cases[] = {
        {{10, 20, 200, 150}, {0, 0, 200, 150}},
        {{0, 0, 200, 150}, {0, 0, 200, 150}},
        {{-8, -8, 200, 150}, {8, 8, 184, 134}}, // 16 smaller each way
        {{-8, 5, 200, 150}, {8, 0, 184, 150}},
        {{3, -1, 200, 150}, {0, 1, 200, 148}},
        {{-99, 0, 200, 150}, {99, 0, 2, 150}},
        {{-100, 0, 200, 150}, {}}, // nothing left
        {{0, -80, 200, 150}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(visiblePartOf(c.screen), c.kept) << c.screen.x() << "," << c.screen.y();

    // A real window up and left of the screen (where the platform puts it
    // at last): the picture starts at its first pixel on the screen.
    PatternWidget w;
    // Without a frame the widget's corner is also the window's, so mapToGlobal below gives the
    // origin that decides the cut.
    w.setWindowFlag(Qt::FramelessWindowHint);
    w.setGeometry(-8, -8, 120, 90);
    w.show();
    clearClipboard();
    ASSERT_EQ(screenshotWindowToClipboard(&w, false), S_OK);
    // The expected numbers all follow from this position. At -8, -8 the picture is 104 by 74
    // pixels and runs from pattern pixel 8, 8 to 111, 81.
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    // The formulas below hold for negative origins; a positive one would make them ask for a
    // picture larger than the window.
    ASSERT_TRUE(at.x() < 0 && at.y() < 0) << at.x() << "," << at.y();
    const QImage shot = clipboardImage();
    ASSERT_EQ(shot.size(), QSize(120 + 2 * at.x(), 90 + 2 * at.y()));
    EXPECT_EQ(shot.pixel(0, 0), PatternWidget::at(-at.x(), -at.y()));
    EXPECT_EQ(shot.pixel(shot.width() - 1, shot.height() - 1), PatternWidget::at(119 + at.x(), 89 + at.y()));

    // 120 - 2 * 200 is below zero, so no column is left to picture.
    w.setGeometry(-200, 10, 120, 90);
    EXPECT_EQ(screenshotWindowToClipboard(&w, false), E_FAIL) << "nothing of it on screen";
    EXPECT_EQ(screenshotWindowToClipboard(nullptr, false), E_FAIL);
}

TEST(AutomationScreenshots, FrameOptionTakesTheChildFrameOrTheDockedPane)
{
    QMainWindow main;
    // The main window takes over the area and the dock, and the area its child frame, so they go
    // with `main` and are not deleted here.
    auto *area = new QMdiArea;
    main.setCentralWidget(area);
    auto *view = new PatternWidget;
    QMdiSubWindow *child = area->addSubWindow(view);
    child->setGeometry(10, 10, 300, 200);
    auto *dock = new QDockWidget(QStringLiteral("Workspace"));
    auto *tree = new PatternWidget;
    dock->setWidget(tree);
    main.addDockWidget(Qt::LeftDockWidgetArea, dock);
    main.setGeometry(20, 20, 800, 500);
    main.show();
    child->show();
    // The pictures are told apart by size below. If frame and content were equally large, a
    // capture of the wrong one would pass.
    ASSERT_NE(child->size(), view->size());
    ASSERT_NE(dock->size(), tree->size());

    const struct
    {
        QWidget *window;
        bool frame;
        // The main window has no frame widget around it and stands for itself. Its case comes last
        // because the pixel check after the loop reads the picture it leaves on the clipboard.
        QWidget *pictured;
    } cases[] = {
        {view, false, view}, {view, true, child}, {tree, false, tree}, {tree, true, dock}, {&main, true, &main},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(captureTarget(c.window, c.frame), c.pictured);
        clearClipboard();
        ASSERT_EQ(screenshotWindowToClipboard(c.window, c.frame), S_OK);
        EXPECT_EQ(clipboardImage().size(), c.pictured->size()) << c.pictured->metaObject()->className();
    }
    // The view's own pixels, wherever the frame is.
    EXPECT_EQ(clipboardImage().pixel(view->mapTo(&main, QPoint(5, 7))), PatternWidget::at(5, 7));

    // A floating pane is a window of its own: its frame is itself.
    dock->setFloating(true);
    EXPECT_EQ(captureTarget(tree, true), dock);
}

TEST(AutomationScreenshots, DesktopHoldsTheProgramsOwnWindowsOnly)
{
    automationtest::AppWithMainWindow host(u"AutomationScreenshotsTest");
    ASSERT_TRUE(host.started);
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The virtual geometry spans the screens together and need not begin at 0, 0. Windows are
    // placed relative to its corner, which is pixel 0, 0 of the picture.
    const QRect desktop = screen->virtualGeometry();
    PatternWidget a;
    a.setGeometry(desktop.left() + 30, desktop.top() + 40, 100, 60);
    a.show();
    // Has a place and a loud colour but is not shown. Pixel 210, 50 lies in its rectangle, so it
    // would be magenta if hidden windows were drawn.
    QWidget hidden;
    hidden.setGeometry(desktop.left() + 200, desktop.top() + 40, 100, 60);
    hidden.setStyleSheet(QStringLiteral("background: #ff00ff"));

    clearClipboard();
    ASSERT_EQ(screenshotDesktopToClipboard(), S_OK);
    const QImage shot = clipboardImage();
    ASSERT_EQ(shot.size(), desktop.size());
    // The widget starts at 30, 40 of the picture, so picture pixel 34, 49 is its own pixel 4, 9.
    EXPECT_EQ(shot.pixel(30 + 4, 40 + 9), PatternWidget::at(4, 9));
    EXPECT_EQ(shot.pixel(210, 50), qRgb(0, 0, 0)) << "a hidden window is not drawn";
    EXPECT_EQ(shot.pixel(desktop.width() - 1, desktop.height() - 1), qRgb(0, 0, 0));

    // The application object's member answers the same picture.
    CoApplication *raw = nullptr;
    ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
    ComPtr<IApplication> app = ComPtr<IApplication>::adopt(raw);
    clearClipboard();
    EXPECT_EQ(app->ScreenshotToClipboard(VARIANT_BOOL(1)), S_OK);
    // Whole images are compared, so no window may change between the two captures.
    EXPECT_EQ(clipboardImage(), shot);
}

TEST(AutomationScreenshots, MenuPictureHasAThreePixelMarginAroundTheMenu)
{
    automationtest::SampleMenu m;
    const QImage shot = captureMenuImage(m.file);
    ASSERT_FALSE(shot.isNull());
    // The menu is not open, so its expected size comes from sizeHint.
    const QSize menu = m.file->sizeHint();
    // The literal 6 and 3 are needed beside marginIsCyan, which goes by kMenuMargin and would
    // still pass if that constant changed.
    EXPECT_EQ(shot.size(), menu + QSize(6, 6));
    EXPECT_TRUE(marginIsCyan(shot));
    EXPECT_EQ(shot.copy(QRect(QPoint(3, 3), menu)), rgb(m.file->grab().toImage()));
    EXPECT_FALSE(m.file->isVisible()) << "drawn offscreen, never opened";

    QMenu empty;
    // A menu without items has no picture, and neither has a null menu.
    EXPECT_TRUE(captureMenuImage(&empty).isNull());
    EXPECT_TRUE(captureMenuImage(nullptr).isNull());
}

// The resolver turns a path into positions, which are then followed in the display copy. For
// "File" it finds the first menu, and the display's first menu is pictured although it reads
// "Datei".
TEST(AutomationScreenshots, ScreenshooterResolvesItsPathWhenThePictureIsTaken)
{
    // Taken before the first screenshooter is made, for the comparison at the end.
    const long before = module::lockCount().load();
    // The display copy reads differently; positions come from the resolver.
    const struct
    {
        const char *path;
        // `shot` is the result without the frame option, `framed` the one with it. A path that
        // leads to no menu gives E_FAIL in both, so the path is looked up before the frame option
        // is refused with E_NOTIMPL.
        HRESULT shot, framed;
        int rows; // top-level items of the menu shown; 0 for none
    } cases[] = {
        {"File", S_OK, E_NOTIMPL, 4},
        {"file/", S_OK, E_NOTIMPL, 4},
        {"Edit/Select", S_OK, E_NOTIMPL, 1},
        {"", S_OK, E_NOTIMPL, 2}, // the bar as one popup
        {"/", S_OK, E_NOTIMPL, 2},
        {"File/Open", E_FAIL, E_FAIL, 0}, // a command, no sub-menu
        {"Datei", E_FAIL, E_FAIL, 0},     // the display's text names nothing
        {"Nope", E_FAIL, E_FAIL, 0},
    };
    for (const auto &c : cases) {
        automationtest::SampleMenu display, resolver;
        display.bar->actions()[0]->setText(QStringLiteral("&Datei"));
        CoScreenshotFrameMenu *shooter = CoScreenshotFrameMenu::create();
        ComPtr<IScreenshot> s = ComPtr<IScreenshot>::adopt(shooter);
        QMenuBar *shown = display.bar.release(); // the screenshooter's from now on
        shooter->setDisplayMenu(shown);
        // Succeeds even for "Nope", since the path is not looked up yet.
        ASSERT_EQ(shooter->initMenuScreenshot(QString::fromUtf8(c.path), resolver.bar.release()), S_OK);
        // The refused call must also leave the first path in place, because the pictures below
        // still go by c.path.
        EXPECT_EQ(shooter->initMenuScreenshot(QString(), nullptr), E_FAIL) << "one resolver only";
        clearClipboard();
        // VARIANT_TRUE is -1, so passing 1 also shows that the option is not compared with that
        // one value.
        EXPECT_EQ(s->ScreenshotToClipboard(VARIANT_BOOL(1)), c.framed) << c.path;
        EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull()) << "nothing taken with the frame option";
        EXPECT_EQ(s->ScreenshotToClipboard(VARIANT_BOOL(0)), c.shot) << c.path;
        if (c.rows) {
            // The expected size comes from a popup filled with the same actions. addActions shares
            // them without taking them over, so the display menu stays intact.
            QMenu popup;
            const QString p = QString::fromUtf8(c.path);
            const QMenu *menu = p == "File" || p == "file/" ? display.file : p == "Edit/Select" ? display.select : nullptr;
            popup.addActions(menu ? menu->actions() : shown->actions());
            // Confirms the popup used for comparison, so that two equally wrong menus cannot agree
            // unnoticed.
            EXPECT_EQ(int(popup.actions().size()), c.rows);
            EXPECT_EQ(clipboardImage().size(), popup.sizeHint() + QSize(6, 6)) << c.path;
            // Each picture shows the menu anew.
            clearClipboard();
            EXPECT_EQ(s->ScreenshotToClipboard(VARIANT_BOOL(0)), S_OK);
            EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
        }
    }
    // A path needs a resolver; none is fine without a path.
    const std::pair<const char *, HRESULT> withoutResolver[] = {{"File", E_FAIL}, {"/", S_OK}, {"", S_OK}};
    for (const auto &[path, result] : withoutResolver) {
        ComPtr<IScreenshot> s = ComPtr<IScreenshot>::adopt(CoScreenshotContextMenu::create());
        // The cast back from the interface holds because the line above created exactly this
        // class.
        EXPECT_EQ(static_cast<CoScreenshotContextMenu *>(s.get())->initMenuScreenshot(QString::fromUtf8(path), nullptr),
                  result)
            << path;
        // Fails also after an accepted path: a picture needs the menu to be drawn, not just a
        // valid path.
        EXPECT_EQ(s->ScreenshotToClipboard(VARIANT_BOOL(0)), E_FAIL) << "no display menu";
    }
    // The ComPtrs above are out of scope, so a reference kept too long, also on a failing path,
    // would show here.
    EXPECT_EQ(module::lockCount().load(), before);
}

TEST(AutomationScreenshots, MainMenuPicturesFromTheResources)
{
    automationtest::AppWithMainWindow host(u"AutomationScreenshotsTest");
    ASSERT_TRUE(host.started);
    ComPtr<IMainWindow> w;
    ASSERT_EQ(CoMainWindow::getObject(host.window.get(), w.put()), S_OK);
    // A missing result pointer is refused although the path is good.
    EXPECT_EQ(w->ScreenshotMenu(Bstr(u"File").get(), nullptr), E_INVALIDARG);

    QSize file, bar;
    const struct
    {
        const char16_t *path;
        HRESULT shot;
        // Where to keep the size of the picture for the height checks after the loop; null if it
        // is not needed.
        QSize *size;
    } cases[] = {{u"File", S_OK, &file}, {u"", S_OK, &bar}, {u"/", S_OK, nullptr}, {u"File/Open", E_FAIL, nullptr},
                 {u"Tools", S_OK, nullptr}, {u"No/Such", E_FAIL, nullptr}};
    for (const auto &c : cases) {
        ComPtr<IScreenshot> s;
        ASSERT_EQ(w->ScreenshotMenu(Bstr(c.path).get(), s.put()), S_OK) << "the path is used at the picture";
        clearClipboard();
        EXPECT_EQ(s->ScreenshotToClipboard(VARIANT_BOOL(0)), c.shot);
        if (c.shot == S_OK) {
            const QImage shot = clipboardImage();
            EXPECT_TRUE(marginIsCyan(shot));
            if (c.size)
                *c.size = shot.size();
        }
    }
    // The margin takes 6 pixels of the height, and five rows of 10 make 56 in all. This is a lower
    // bound, as the exact height depends on font and style.
    EXPECT_GT(file.height(), 6 + 5 * 10) << "File holds a dozen items";
    EXPECT_GT(bar.height(), 6 + 3 * 10) << "the bar shows its menus one below the other";

    // Without the main window the member fails.
    ComPtr<IMainWindow> none;
    // Wrapping a null window succeeds; the failure comes with the call that needs the window.
    ASSERT_EQ(CoMainWindow::getObject(nullptr, none.put()), S_OK);
    ComPtr<IScreenshot> s;
    EXPECT_EQ(none->ScreenshotMenu(Bstr(u"File").get(), s.put()), E_FAIL);
    EXPECT_FALSE(s);
}

// The screenshooter is made from a viewer and its object, and taking the picture selects that
// object in the model context.
TEST(AutomationScreenshots, ContextMenuPictureOfAView)
{
    automationtest::AppWithMainWindow host(u"AutomationScreenshotsTest");
    ASSERT_TRUE(host.started);
    const int id = Zy::Models::instance()->newContext(u"contextshots", true, true);
    Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(id);
    Zy::SmartPtr<Zy::Object> object(new Zy::Object);
    {
        // The block confines the lock to the insertion, so it is released before the viewer and
        // the capture run.
        Zy::AllocMain lock(true, ctx);
        ctx->getRoot()->addChild(object.get());
    }
    QWidget window;
    Zy::SmartPtr<Zy::BaseViewer> viewer(new Zy::BaseViewer(Zy::BaseViewer::Type2d, Zy::BaseViewer::Role2dScan));
    viewer->setWindow(&window);
    viewer->setObject(object.get());

    ComPtr<IScreenshot> s;
    // The two failures differ: no place for the result is E_INVALIDARG, no viewer is E_FAIL.
    EXPECT_EQ(screenshotContextMenu(viewer.get(), QString(), QString(), nullptr), E_INVALIDARG);
    EXPECT_EQ(screenshotContextMenu(nullptr, QString(), QString(), s.put()), E_FAIL);
    ASSERT_EQ(screenshotContextMenu(viewer.get(), QString(), QString(), s.put()), S_OK);
    clearClipboard();
    EXPECT_EQ(s->ScreenshotToClipboard(VARIANT_BOOL(1)), E_NOTIMPL);
    EXPECT_EQ(s->ScreenshotToClipboard(VARIANT_BOOL(0)), S_OK);
    EXPECT_TRUE(marginIsCyan(clipboardImage()));
    // The selection is made as by a right click, and stays.
    Zy::SmartPtr<Zy::StateContext> state(ctx->getStateContext());
    // Stops the test on an empty selection, on which front() below would be undefined.
    ASSERT_EQ(state->getSelectedObjects().size(), 1u);
    EXPECT_EQ(state->getSelectedObjects().front().get(), object.get());

    ComPtr<IScreenshot> points;
    // Only the making of this screenshooter is checked; no picture is taken with it.
    EXPECT_EQ(screenshotContextMenu(viewer.get(), QStringLiteral("#Points"), QString(), points.put()), S_OK);
    // Taken apart from the outside in: the screenshooters, the viewer's link to the window on the
    // stack, the viewer, the object, and last the context they belong to.
    s.reset();
    points.reset();
    viewer->setWindow(nullptr);
    viewer = nullptr;
    object = nullptr;
    Zy::Models::instance()->rmContext(id);
}
