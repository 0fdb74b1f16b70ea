// The status bar shows its message only in the message pane; its panes are
// sized for this font, never show their sizing texts and never cut a text.
#include <zybase/Module.h>
#include <zybase/ZyBaseConfig.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QApplication>
#include <QFile>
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

} // namespace

// Panes: given widths scaled to the bar's font, never narrower than their
// sizing text (the resource of their id), which they never show; a text
// longer than the pane widens it, so the grab shows it whole.
TEST(StatusBar, PanesAreSizedForTheFontAndNeverCutTheirTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile strings(dir.path() + QStringLiteral("/strings.xml"));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    strings.write("<strings><string id=\"7001\">Pos:-0000.00, -0000.00, -0000.00</string>"
                  "<string id=\"7002\">Pts: 100M</string></strings>");
    strings.close();
    Module resources(QStringLiteral("StatusBarTest"), dir.path());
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
