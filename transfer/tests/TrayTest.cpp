// Tests that start a notification area on the test display: they hold a
// ctest resource lock, so no two of them ever run at the same time.
#include "TrayHelper.h"

#include <CTrayDialog.h>
#include <FerrimoModule.h>
#include <TransferView.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(TransferView, WithATrayTheIconHidesShowsAndEndsAndAScreenshotIsKept)
{
    TransferView view;
    // Without a notification area: said so, and closing keeps the window in reach.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        view.show();
        EXPECT_FALSE(view.onInitDialog());
        EXPECT_TRUE(view.noTrayNote()->isVisible());
        QCloseEvent close;
        QApplication::sendEvent(&view, &close);
        EXPECT_FALSE(close.isAccepted());
        EXPECT_TRUE(view.isVisible());
        view.showNormal();
    }

    TrayArea tray;
    if (!tray.start())
        GTEST_SKIP() << "no notification area could be started (trayer)";
    view.show();
    ASSERT_TRUE(view.onInitDialog());
    EXPECT_FALSE(view.noTrayNote()->isVisible());
    ASSERT_TRUE(view.trayIcon());
    // Docked: the icon sits inside the panel at the top right of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(TrayArea::waitUntil([&] {
        const QRect g = view.trayIcon()->geometry();
        return !g.isEmpty() && g.left() > screen.width() / 2 && g.top() < 40;
    })) << view.trayIcon()->geometry().x() << "," << view.trayIcon()->geometry().y();

    // The menu holds exactly "Abort".
    ASSERT_TRUE(view.trayMenu());
    ASSERT_EQ(view.trayMenu()->actions().size(), 1);
    EXPECT_EQ(view.trayMenu()->actions()[0]->text(), QStringLiteral("Abort"));

    // Closing hides and keeps the icon; double clicks toggle the window.
    QCloseEvent close;
    QApplication::sendEvent(&view, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(view.isTrayIconShown());
    view.onTrayLButtonDblClk();
    EXPECT_TRUE(view.isVisible());
    view.onTrayLButtonDblClk();
    EXPECT_FALSE(view.isVisible());
    view.onTrayLButtonDblClk();

    // Mid-transfer, for the picture.
    QTemporaryDir dir;
    const QString target = dir.path() + "/Dorv Scan Data/CARD 2026-12-14 10-30-00";
    ASSERT_TRUE(QDir().mkpath(target));
    view.showWaiting(false);
    view.showJobState(false);
    view.showProgress(62);
    view.showStatusText(QStringLiteral("Copying Scans/Scan001/points.kvs (3 of 5)"));
    view.showTarget(target, false);
    EXPECT_TRUE(view.openButton()->isEnabled());
    view.adjustSize(); // as first shown, whatever the hiding and showing above did to it
    view.move(screen.right() - view.width() - 40, 60);
    ASSERT_TRUE(TrayArea::waitUntil([&] { return view.isVisible() && view.progressBar()->value() == 62; }));
    QCoreApplication::processEvents();
    const QRect iconRect = view.trayIcon()->geometry();
    const QRect area = view.frameGeometry().united(iconRect).adjusted(-200, -8, 40, 20).intersected(screen);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    ASSERT_FALSE(shot.isNull());
    const QString out = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ferrimo-screenshot.png"));
    EXPECT_TRUE(shot.save(out)) << out.toStdString();
    // The icon's spot is not the bare background of the screen.
    const QImage img = shot.toImage();
    const QPoint iconAt = iconRect.center() - area.topLeft();
    EXPECT_NE(img.pixel(iconAt), img.pixel(2, img.height() - 2));

    // "Abort" from the icon's menu removes the icon and asks to end.
    QSignalSpy spy(&view, &TransferView::cancelRequested);
    view.trayMenu()->actions()[0]->trigger();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(view.isTrayIconShown());
}

TEST(CTrayDialog, MinimisingToTheTrayHidesTheWindowBehindItsIcon)
{
    TrayArea tray;
    if (!tray.start())
        GTEST_SKIP() << "no notification area could be started (trayer)";
    CTrayDialog dialog;
    dialog.setWindowTitle(QStringLiteral("tray dialog"));
    const QString iconPath = Zyv4m8p0i23502t0::ferrimoModule()->resourcePath(Zyv4m8p0i23502t0::Module::Kind::Icon, IDI_FERRIMO);
    ASSERT_FALSE(iconPath.isEmpty());
    dialog.setTrayIcon(QIcon(iconPath));
    ASSERT_TRUE(dialog.minimizeToTray());
    ASSERT_FALSE(dialog.hideOnClose());
    dialog.show();
    ASSERT_TRUE(TrayArea::waitUntil([&] { return dialog.isVisible(); }));
    EXPECT_FALSE(dialog.isTrayIconShown());

    dialog.showMinimized();
    EXPECT_TRUE(TrayArea::waitUntil([&] { return dialog.isTrayIconShown() && !dialog.isVisible(); }));
    dialog.onTrayLButtonDblClk();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isMinimized());
    // The icon stays; minimising again hides the window behind it again.
    dialog.showMinimized();
    EXPECT_TRUE(TrayArea::waitUntil([&] { return dialog.isTrayIconShown() && !dialog.isVisible(); }));
    dialog.onTrayLButtonDblClk();
    EXPECT_TRUE(dialog.isVisible());

    // Without either flag a double click leaves the window alone, and closing closes.
    dialog.setMinimizeToTray(false);
    dialog.onTrayLButtonDblClk();
    EXPECT_TRUE(dialog.isVisible());
    QCloseEvent close;
    QApplication::sendEvent(&dialog, &close);
    EXPECT_TRUE(close.isAccepted());
}
