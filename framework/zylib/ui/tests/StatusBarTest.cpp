// The status bar shows its message only in the message pane; its panes are
// sized for this font, never show their sizing texts and never cut a text.
#include <zybase/Module.h>
#include <zybase/ZyBaseConfig.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using namespace Zy;

namespace {

int darkPixels(const QImage &image, const QColor &ground)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += QColor(image.pixel(x, y)).lightness() + 60 < ground.lightness();
    return dark;
}

// The rightmost column of the label's contents that holds a glyph pixel on a
// grab of it (-1: none), and the contents' right edge.
std::pair<int, int> inkExtent(QLabel *label)
{
    const QImage img = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect c = label->contentsRect();
    const QColor ground = label->palette().color(QPalette::Window);
    int right = -1;
    for (int x = c.left(); x <= c.right() && x < img.width(); ++x)
        for (int y = c.top(); y <= c.bottom() && y < img.height(); ++y)
            if (QColor(img.pixel(x, y)).lightness() + 60 < ground.lightness())
                right = x;
    return {right, c.right()};
}

// The resources of the tests' bars: the sizing texts of panes 7001 and 7002.
struct PaneStrings {
    QTemporaryDir dir;
    bool written = write(dir);
    Module resources{QStringLiteral("StatusBarTest"), dir.path()};

    static bool write(const QTemporaryDir &dir)
    {
        QFile strings(dir.path() + QStringLiteral("/strings.xml"));
        return dir.isValid() && strings.open(QIODevice::WriteOnly)
               && strings.write("<strings><string id=\"7001\">Pos:-0000.00, -0000.00, -0000.00</string>"
                                "<string id=\"7002\">Pts: 100M</string></strings>") > 0;
    }
};

} // namespace

// Panes: given widths scaled to the bar's font, never narrower than their
// sizing text (the resource of their id), which they never show; a text
// longer than the pane widens it, so the grab shows it whole.
TEST(StatusBar, PanesAreSizedForTheFontAndNeverCutTheirTexts)
{
    PaneStrings strings;
    ASSERT_TRUE(strings.written);
    const Module &resources = strings.resources;
    CMFCStatusBarZY bar(&resources);
    bar.setSizeGripEnabled(false);
    bar.resize(1200, 24);
    const int ids[] = {0, 7001, 7002, 7003};
    const int widths[] = {0, 40, 56, 30};
    ASSERT_TRUE(bar.SetIndicators(ids, 4, widths));
    bar.show();
    const double scale = bar.fontScale();
    EXPECT_GE(scale, 1.0);
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bar.GetPaneText(i), QString()); // never the sizing text
        EXPECT_EQ(bar.GetPaneWidth(i), widths[i]);
        EXPECT_GE(bar.displayWidth(i), int(std::ceil(widths[i] * scale)));
    }
    EXPECT_EQ(bar.sizingText(1), QStringLiteral("Pos:-0000.00, -0000.00, -0000.00"));
    EXPECT_EQ(bar.sizingText(3), QString());
    // The sizing text itself fits its pane.
    auto *pos = qobject_cast<QLabel *>(bar.paneWidget(1));
    ASSERT_NE(pos, nullptr);
    bar.SetPaneText(1, bar.sizingText(1));
    const int sized = bar.displayWidth(1);
    auto [ink, edge] = inkExtent(pos);
    EXPECT_GT(ink, 0);
    EXPECT_LT(ink, edge - 1) << "cut: " << ink << " of " << edge;
    // A longer text than the sizing text widens the pane and is shown whole.
    bar.SetPaneText(1, QStringLiteral("Pos: -123456.78 -123456.78 -123456.78"));
    EXPECT_GT(bar.displayWidth(1), sized);
    std::tie(ink, edge) = inkExtent(pos);
    EXPECT_LT(ink, edge - 1) << "cut: " << ink << " of " << edge;
    // A pane without a sizing text grows the same way.
    bar.SetPaneText(3, QStringLiteral("XYZ: -1234.5m 6789.0m -12.3m"));
    std::tie(ink, edge) = inkExtent(qobject_cast<QLabel *>(bar.paneWidget(3)));
    EXPECT_LT(ink, edge - 1) << "cut: " << ink << " of " << edge;
    // A new set starts from the given widths again.
    ASSERT_TRUE(bar.SetIndicators(ids, 4, widths));
    EXPECT_EQ(bar.displayWidth(1), sized);

    // A font half again as large: panes half again as wide, texts whole.
    CMFCStatusBarZY large(&resources);
    QFont f = large.font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    large.setFont(f);
    ASSERT_TRUE(large.SetIndicators(ids, 4, widths));
    large.show();
    EXPECT_NEAR(large.fontScale() / scale, 1.5, 0.2);
    EXPECT_GT(large.displayWidth(2), bar.displayWidth(2));
    large.SetPaneText(1, large.sizingText(1));
    std::tie(ink, edge) = inkExtent(qobject_cast<QLabel *>(large.paneWidget(1)));
    EXPECT_LT(ink, edge - 1) << "cut: " << ink << " of " << edge;
}

// The bar never holds its window wider than its message pane: where not
// every pane fits, panes are hidden whole from the right end, the ones shown
// keep their widths and show their texts whole, and the message pane's
// tooltip tells the hidden ones' texts; with room again they show again.
TEST(StatusBar, PanesThatDoNotFitAreHiddenWholeFromTheRightEnd)
{
    PaneStrings strings;
    ASSERT_TRUE(strings.written);
    const Module &resources = strings.resources;
    // A child of a window, as in the main window: its size is set at once.
    QWidget window;
    window.resize(1600, 40);
    CMFCStatusBarZY bar(&resources, &window);
    bar.setSizeGripEnabled(false);
    const int ids[] = {0, 7001, 7002, 7003};
    const int widths[] = {0, 40, 56, 30};
    ASSERT_TRUE(bar.SetIndicators(ids, 4, widths));
    const QString texts[] = {QString(), QStringLiteral("Pos: 1.00 2.00 3.00"), QStringLiteral("Pts: 12"),
                             QStringLiteral("XYZ: 1 2 3")};
    for (int i = 1; i < 4; ++i)
        bar.SetPaneText(i, texts[i]);
    bar.showMessage(QStringLiteral("Ready"));
    window.show();
    // Its least width is the message pane's, far less than any other pane.
    EXPECT_LT(bar.minimumSizeHint().width(), bar.displayWidth(3));
    // The message when its pane is too narrow for it (it then comes first in
    // the tooltip, whole).
    auto cutMessage = [&] {
        auto *message = qobject_cast<QLabel *>(bar.paneWidget(0));
        return message->fontMetrics().horizontalAdvance(message->text()) > message->contentsRect().width()
                   ? QStringList{message->text()}
                   : QStringList();
    };
    // The row's width up to pane n: a lead of 2, the message pane, and each
    // pane 6 pixels after the one before.
    auto upTo = [&](int n) {
        int w = 2 + std::max(1, bar.paneWidget(0)->minimumWidth());
        for (int i = 1; i <= n; ++i)
            w += 6 + bar.displayWidth(i);
        return w;
    };
    const struct {
        int width;
        int shown; // panes 1..shown show, the rest are hidden
    } cases[] = {{upTo(3) + 200, 3}, {upTo(3), 3}, {upTo(3) - 1, 2}, {upTo(1), 1}, {upTo(1) - 1, 0}, {40, 0},
                 {upTo(3), 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        bar.setGeometry(0, 0, c.width, 24);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QStringList told;
        for (int i = 1; i < 4; ++i) {
            SCOPED_TRACE(i);
            auto *label = qobject_cast<QLabel *>(bar.paneWidget(i));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(bar.isPaneHidden(i), i > c.shown);
            EXPECT_EQ(label->isVisible(), i <= c.shown);
            EXPECT_EQ(bar.GetPaneText(i), texts[i]); // kept while hidden
            if (i > c.shown) {
                told << texts[i];
                continue;
            }
            // Shown whole: inside the bar at its full width, its text not cut.
            EXPECT_LE(label->geometry().right(), bar.width() - 1);
            EXPECT_EQ(label->width(), bar.displayWidth(i));
            const auto [ink, edge] = inkExtent(label);
            EXPECT_GT(ink, 0);
            EXPECT_LT(ink, edge - 1) << "cut: " << ink << " of " << edge;
        }
        EXPECT_TRUE(bar.paneWidget(0)->isVisible());
        EXPECT_EQ(bar.paneWidget(0)->toolTip(), (cutMessage() + told).join(QLatin1Char('\n')));
    }
    // A hidden pane's new text is told at once; a text that widens a shown
    // pane beyond the room hides the panes right of it.
    bar.setGeometry(0, 0, upTo(2), 24);
    bar.SetPaneText(3, QStringLiteral("XYZ: 4 5 6"));
    EXPECT_EQ(bar.paneWidget(0)->toolTip(), (cutMessage() + QStringList{QStringLiteral("XYZ: 4 5 6")}).join('\n'));
    const int before = bar.displayWidth(1);
    bar.SetPaneText(1, QStringLiteral("Pos: -123456.78 -123456.78 -123456.78"));
    ASSERT_GT(bar.displayWidth(1), before);
    ASSERT_LE(bar.displayWidth(1), before + 6 + bar.displayWidth(2));
    EXPECT_TRUE(bar.isPaneHidden(2));
    EXPECT_FALSE(bar.isPaneHidden(1));
}

TEST(StatusBar, MessageIsDrawnOnlyInItsPane)
{
    // Without a message pane the message is kept but drawn nowhere: the base
    // bar would draw it at the left edge, under whatever sits there.
    CMFCStatusBarZY bar(nullptr);
    bar.setSizeGripEnabled(false);
    bar.resize(400, 24);
    bar.showMessage(QStringLiteral("WWWWWWWWWWWWWWWW"));
    const QColor ground = bar.palette().color(QPalette::Window);
    EXPECT_EQ(darkPixels(bar.grab().toImage(), ground), 0);

    // With one, it is drawn there.
    const int ids[] = {0};
    ASSERT_TRUE(bar.SetIndicators(ids, 1));
    bar.showMessage(QStringLiteral("WWWWWWWWWWWWWWWW"));
    EXPECT_GT(darkPixels(bar.grab().toImage(), ground), 0);
}

// A message longer than its pane is cut at the pane's end: the pane's
// tooltip then holds it whole, before the hidden panes' texts; one that fits
// is not repeated there. Narrowing or widening the bar judges it anew.
TEST(StatusBar, AMessageCutByItsPaneIsWholeInItsTooltip)
{
    PaneStrings strings;
    ASSERT_TRUE(strings.written);
    QWidget window;
    window.resize(1600, 40);
    CMFCStatusBarZY bar(&strings.resources, &window);
    bar.setSizeGripEnabled(false);
    const int ids[] = {0, 7001};
    const int widths[] = {0, 40};
    ASSERT_TRUE(bar.SetIndicators(ids, 2, widths));
    bar.SetPaneText(1, QStringLiteral("Pos: 1.00 2.00 3.00"));
    window.show();
    const QString longText = QStringLiteral("Imported /home/user/") + QString(200, QLatin1Char('a'))
                             + QStringLiteral("/ro-small.xyz: wrote /home/user/work/every/ro-small.kvs");
    auto fit = [&](int width) {
        bar.setGeometry(0, 0, width, 24);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    const struct {
        int width;
        QString message;
        QString tip;
    } cases[] = {
        {1600, QStringLiteral("Ready"), QString()},
        {1600, longText, longText},
        {60, longText, longText + QStringLiteral("\nPos: 1.00 2.00 3.00")},
        {60, QStringLiteral("Ready"), QStringLiteral("Pos: 1.00 2.00 3.00")},
        {4000, longText, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.message.left(20).toStdString());
        fit(c.width);
        bar.showMessage(c.message);
        EXPECT_EQ(bar.paneWidget(0)->toolTip(), c.tip);
        // the other order: the text first, then the width
        bar.showMessage(QString());
        fit(1600);
        bar.showMessage(c.message);
        fit(c.width);
        EXPECT_EQ(bar.paneWidget(0)->toolTip(), c.tip);
    }
}
