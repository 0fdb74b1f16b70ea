// GoogleTest main with a QApplication, so tests may use the event loop,
// timers, sockets and (under a display) widgets.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
