// The status bar shows its message only in the message pane.
#include <zybase/ZyBaseConfig.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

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

} // namespace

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
