#include "TrayHelper.h"

#include <FerrimoModule.h>
#include <TransferView.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QStringList visibleTexts(const TransferView &v)
{
    QStringList texts{v.windowTitle(), v.button()->text(), v.statusLine()->text()};
    if (v.trayMenu())
        for (QAction *a : v.trayMenu()->actions())
            texts << a->text();
    return texts;
}

} // namespace

TEST(TransferView, StartsEmptyAndFollowsTheJobItWatches)
{
    TransferView view;
    view.show();
    view.onInitDialog();

    EXPECT_EQ(view.windowTitle(), QStringLiteral("SD-Card Data Transfer"));
    EXPECT_EQ(view.button()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(view.statusLine()->text(), QString());
    EXPECT_EQ(view.progressBar()->minimum(), 0);
    EXPECT_EQ(view.progressBar()->maximum(), 100);
    EXPECT_EQ(view.progressBar()->value(), 0);
    EXPECT_FALSE(visibleTexts(view).contains(QStringLiteral("Updating Project")));
    EXPECT_FALSE(visibleTexts(view).mid(0, 3).contains(QStringLiteral("Abort")));

    // A job's life as the dialog sees it, one report after another.
    struct Step
    {
        const char *what;
        std::function<void()> report;
        const char *button;
        const char *status;
        int bar;
    };
    const Step steps[] = {
        {"started", [&] { view.showJobState(false); }, "Cancel", "", 0},
        {"status", [&] { view.showStatusText("Copying a.kvs (1 of 2)"); }, "Cancel", "Copying a.kvs (1 of 2)", 0},
        {"progress", [&] { view.showProgress(40); }, "Cancel", "Copying a.kvs (1 of 2)", 40},
        {"too far", [&] { view.showProgress(150); }, "Cancel", "Copying a.kvs (1 of 2)", 40},
        {"negative", [&] { view.showProgress(-1); }, "Cancel", "Copying a.kvs (1 of 2)", 40},
        {"full", [&] { view.showProgress(100); }, "Cancel", "Copying a.kvs (1 of 2)", 100},
        {"complete", [&] { view.showJobState(true); }, "Close", "Transfer Complete!", 100},
        {"next job", [&] { view.showJobState(false); }, "Cancel", "Transfer Complete!", 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.report();
        EXPECT_EQ(view.button()->text(), QString::fromUtf8(s.button));
        EXPECT_EQ(view.statusLine()->text(), QString::fromUtf8(s.status));
        EXPECT_EQ(view.progressBar()->value(), s.bar);
    }

    // A transfer that left files behind says so and keeps the report in view.
    view.hide();
    view.showProblems("1 of 2 files copied; 1 not copied\nb.kvs: read error");
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.button()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(view.problems()->toPlainText().contains(QStringLiteral("b.kvs: read error")));
}

TEST(TransferView, ButtonAndEscapeAskToEnd)
{
    for (int how = 0; how < 2; ++how) {
        TransferView view;
        view.show();
        view.onInitDialog();
        QSignalSpy spy(&view, &TransferView::cancelRequested);
        if (how == 0)
            view.button()->click();
        else
            QTest::keyClick(&view, Qt::Key_Escape);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_FALSE(view.isTrayIconShown());
    }
}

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
    view.showJobState(false);
    view.showProgress(62);
    view.showStatusText(QStringLiteral("Copying Scans/Scan001/points.kvs (3 of 5)"));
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
