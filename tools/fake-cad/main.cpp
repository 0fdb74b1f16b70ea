// Plays a running CAD program for the send-to-CAD plug-in (docs/cad-link.md):
//
//   fake-cad [--version 16|17|18] [--x64] [--server installed|missing|no-interface]
//            [--record FILE] [--fail-sends] [--vanish-after N]
//
// Prints "fake-cad: ready <endpoint>" once it serves, then runs until it is
// ended (or has answered N points with --vanish-after). Each received point
// is appended to FILE as "3d|2d x y z" with 17 significant digits.
#include "FakeCad.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fake_cad::Options options;
    QString error;
    if (!fake_cad::parseOptions(app.arguments().mid(1), options, error)) {
        std::fprintf(stderr, "fake-cad: %s\n", qPrintable(error));
        return 2;
    }
    fake_cad::FakeCad cad(options);
    if (!cad.start()) {
        std::fprintf(stderr, "fake-cad: %s\n", qPrintable(cad.errorString()));
        return 1;
    }
    QObject::connect(&cad, &fake_cad::FakeCad::vanishing, &app, [] { QCoreApplication::exit(0); });
    std::printf("fake-cad: ready %s\n", qPrintable(cad.endpointName()));
    std::fflush(stdout);
    return app.exec();
}
