/*
 * Drives the transfer window through its public calls, without a copier behind it, and checks its
 * texts, progress bar, layout and request to end. One test feeds a single view a whole job in
 * sequence, so its expectations build on each other. The layout test instead makes a fresh view
 * for each state and font size, has expectLaidOut wait for the geometry to settle, and only then
 * reads which texts are shown whole or shortened.
 */
#include <ElidedLabel.h>
#include <TransferView.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The window's own three texts come first and the tray menu's entries after them. Callers rely on
// that order to look at the window alone; the menu may be null.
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
    // Only the first three texts are searched, because a tray menu, where there is one, may hold
    // this word.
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
    // The steps run in order on the same view, so each row also states what must survive from the
    // rows before. Values outside 0 to 100 are ignored, not clamped: after 40, both 150 and -1
    // leave 40. A new job resets the bar and the button but keeps the old status text until the
    // next one arrives.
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
    // Called on a hidden window on purpose: reporting problems has to bring the window back by
    // itself.
    view.showProblems("1 of 2 files copied; 1 not copied\nb.kvs: read error");
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.button()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(view.problems()->toPlainText().contains(QStringLiteral("b.kvs: read error")));
}

namespace {

// Every shown control of the window lies inside it with at least the room it
// asks for (a wrapped text: the height for its width), and none overlaps
// another; the window fits on the screen.
void expectLaidOut(TransferView &view)
{
    // A change of contents reaches the layout by a posted request, and the
    // window system answers the resize that follows later: look once the
    // window has the size its layout asks for.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Activating the layout applies a pending change now, which brings the minimum size up to
        // date before it is compared.
        view.layout()->activate();
        return view.width() >= view.minimumWidth() && view.height() >= view.minimumHeight();
    })) << "the window never grew to its minimum size";
    // Read only after the wait; an earlier rectangle could still have the old size.
    const QRect inside = view.rect();
    std::vector<QWidget *> shown;
    // Direct children only, since their geometry is in the view's coordinates and can be compared
    // with its rectangle and with each other.
    for (QWidget *w : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Children that are windows of their own, such as menus, are not placed by this layout.
        if (w->isWindow() || !w->isVisibleTo(&view))
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        shown.push_back(w);
        EXPECT_TRUE(inside.contains(w->geometry()));
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
        EXPECT_GE(w->height(), w->minimumSizeHint().height());
        // For wrapped text the minimum hint is not enough: the height needed depends on the width
        // the control really got.
        if (w->hasHeightForWidth()) {
            EXPECT_GE(w->height(), w->heightForWidth(w->width()));
        }
    }
    // Starting at i + 1 tests each pair once and never a control against itself. Edges that merely
    // touch do not count as intersecting.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " and " << shown[j]->objectName().toStdString();
    // The frame is included, as the window manager's borders take up room too. Only the size is
    // compared, not the position.
    const QRect screen = view.screen()->availableGeometry();
    EXPECT_LE(view.frameGeometry().width(), screen.width());
    EXPECT_LE(view.frameGeometry().height(), screen.height());
}

} // namespace

TEST(TransferView, EveryStateFitsItsWindowAtAnyFontSize)
{
    // Paths as a user has them; they need not exist for the window.
    const QString dest = QStringLiteral("/home/user/Documents/Dorv Scan Data");
    const QString target = dest + "/CARD 2026-12-14 10-30-00";
    // 171 characters in all, with no blank at which the text could be wrapped.
    const QString longName = QStringLiteral("Scans/") + QString(40, 'S') + "/" + QString(120, 'p') + ".kvs";
    const QString longTarget = dest + "/" + QString(150, 'd');
    // The twelve lines added below, Scan000 to Scan011, match the 12 in the heading, giving a
    // report of 14 lines.
    QString report = QStringLiteral("1 of 13 files copied; 12 not copied\nFolder: /media/card");
    for (int i = 0; i < 12; ++i)
        report += QStringLiteral("\nScans/Scan%1/points.kvs: read error: Input/output error").arg(i, 3, 10, QLatin1Char('0'));

    struct Case
    {
        const char *what;
        std::function<void(TransferView &)> apply;
        QStringList whole; // texts shown in full
        QStringList elided; // texts too long for the window: shown shortened, whole in the tool tip
    };
    const Case cases[] = {
        {"waiting", [&](TransferView &v) { v.showWaiting(true); },
         {"Waiting for scan data to transfer.", "Files go to: " + dest, "Open Folder", "Cancel"}, {}},
        {"copying",
         [&](TransferView &v) {
             v.showWaiting(false);
             v.showJobState(false);
             v.showStatusText("Copying Scans/Scan001/points.kvs (3 of 5)");
             v.showProgress(62);
             v.showTarget(target, false);
         },
         {"Copying Scans/Scan001/points.kvs (3 of 5)", "Copying to: " + target, "Open Folder", "Cancel"}, {}},
        {"long names",
         [&](TransferView &v) {
             v.showWaiting(false);
             v.showStatusText("Copying " + longName + " (3 of 5)");
             v.showTarget(longTarget, false);
         },
         {"Open Folder", "Cancel"}, {"Copying " + longName + " (3 of 5)", "Copying to: " + longTarget}},
        {"files left behind",
         [&](TransferView &v) {
             // Section 0 is the heading up to the first line break, so the status line and the
             // full report agree.
             v.showStatusText(report.section('\n', 0, 0));
             v.showProgress(100);
             v.showTarget(target, true);
             v.showProblems(report);
             // Waiting again must not undo the report: the button is still expected to read Close,
             // where plain waiting shows Cancel.
             v.showWaiting(true);
         },
         {"1 of 13 files copied; 12 not copied", "Copied to: " + target, "Waiting for scan data to transfer.", "Close"}, {}},
        {"no notification area",
         [&](TransferView &v) {
             // Shown by hand because the loop hides the note for every case before applying it.
             v.noTrayNote()->show();
             v.showWaiting(true);
         },
         {"No notification area is available:\nthis window stays open and closing it only minimises it.", "Waiting for scan data to transfer."}, {}},
        {"stopping", [&](TransferView &v) { v.showStopping(); },
         {"Stopping: copied files are kept, the file being copied is removed."}, {}},
    };
    // Six cases at two sizes make twelve fresh views, so no state leaks from one case into the
    // next.
    for (const double scale : {1.0, 1.75}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at font x" + std::to_string(scale));
            TransferView view;
            QFont font = view.font();
            font.setPointSizeF(font.pointSizeF() * scale);
            // Set before the dialog is initialised and shown, so the first layout already uses the
            // larger font.
            view.setFont(font);
            view.onInitDialog();
            // Whether initialising shows this note depends on the display the test runs on; hiding
            // it gives every case the same start.
            view.noTrayNote()->hide();
            view.setDestination(dest);
            view.show();
            c.apply(view);
            expectLaidOut(view);

            // What each shown text control displays.
            QStringList whole, elided;
            for (QWidget *w : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!w->isVisibleTo(&view))
                    continue;
                // Tested before the plain label, so that a shortened text cannot be counted as
                // whole by a later branch.
                if (auto *e = qobject_cast<ElidedLabel *>(w)) {
                    (e->shownText() == e->text() ? whole : elided) << e->text();
                    if (e->shownText() != e->text()) {
                        EXPECT_EQ(e->toolTip(), e->text());
                    }
                } else if (auto *l = qobject_cast<QLabel *>(w)) {
                    whole << l->text();
                } else if (auto *b = qobject_cast<QPushButton *>(w)) {
                    whole << b->text();
                }
            }
            // The lists name texts that must be present; further texts in the window do not fail
            // the case. They hold at both sizes, so the window has to make room for the copy's
            // path even at 1.75.
            for (const QString &t : c.whole)
                EXPECT_TRUE(whole.contains(t)) << t.toStdString() << "\nshown: " << whole.join(" | ").toStdString();
            for (const QString &t : c.elided)
                EXPECT_TRUE(elided.contains(t)) << t.toStdString() << "\nshortened: " << elided.join(" | ").toStdString();
        }
    }
}

// Round 0 clicks the button and round 1 presses Escape, each on a fresh view, since the first
// request already changes the view's state.
TEST(TransferView, ButtonAndEscapeAskToEnd)
{
    for (int how = 0; how < 2; ++how) {
        TransferView view;
        view.show();
        view.onInitDialog();
        // The spy records only signals sent after it is made, so it has to exist before the click
        // or key press.
        QSignalSpy spy(&view, &TransferView::cancelRequested);
        if (how == 0)
            view.button()->click();
        else
            QTest::keyClick(&view, Qt::Key_Escape);
        // Exactly one: a second signal for the same action would be a fault as much as none.
        EXPECT_EQ(spy.count(), 1);
        EXPECT_FALSE(view.isTrayIconShown());
    }
}
