// Writes a registration scene (see RegistrationScene.h) as a workspace, and
// the true placements of its scans as a text file next to it
// (<workspace>.truth: one line per scan, its name and sixteen numbers).
// Usage: make-registration-scene <path.kvw> [--layout room|chain] [--scans N]
//        [--targets N] [--noise metres] [--offset metres] [--turn degrees] [--seed N]
#include "RegistrationScene.h"

#include <zybase/Module.h>
#include <zylib/storage/ModelStorage.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// Builds a synthetic scan scene from command line options, saves it as a workspace and writes the
// true placements as text beside it. main fills an Options from argv, passes it to regscene::make
// and makes both outputs from the returned Scene. The workspace goes first, and a failed save ends
// the run before the text file is opened. The exit code is 0 on success, 1 for a failed write and
// 2 for bad arguments.
ZY_DEFINE_RESOURCE_MODULE("make-registration-scene", "")

namespace Zy = Zyv4m8p0i23502t0;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make-registration-scene <path.kvw> [--layout room|chain] [--scans N] [--targets N]"
                         " [--noise metres]"
                         " [--offset metres] [--turn degrees] [--seed N]\n");
    return 2;
}

bool number(const char *text, double lo, double hi, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod has to stop at the terminator, so "5x" is refused. The range is tested as !(inside)
    // because NaN fails both comparisons and would slip past v < lo || v > hi.
    if (!end || *end || !(v >= lo && v <= hi))
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Program name, path and key/value pairs add up to an even count: a path with --scans 5 gives
    // argc 4.
    if (argc < 2 || argc % 2 != 0)
        return usage();
    regscene::Options o;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        double v = 0;
        bool ok = false;
        // ok is set inside the conditions, so a known key with a bad value falls through the chain
        // and meets the same error as an unknown key. Counts lose their fraction: --scans 2.9
        // gives 2.
        if (key == "--layout" && (ok = !std::strcmp(argv[i + 1], "room") || !std::strcmp(argv[i + 1], "chain")))
            o.layout = !std::strcmp(argv[i + 1], "chain") ? regscene::Options::Chain : regscene::Options::Room;
        else if (key == "--scans" && (ok = number(argv[i + 1], 1, 100000, v)))
            o.scans = int(v);
        else if (key == "--targets" && (ok = number(argv[i + 1], 6, 10000, v)))
            o.targetsPerScan = int(v);
        else if (key == "--noise" && (ok = number(argv[i + 1], 0, 1, v)))
            o.noise = v;
        else if (key == "--offset" && (ok = number(argv[i + 1], 0, 10, v)))
            o.offset = v;
        else if (key == "--turn" && (ok = number(argv[i + 1], 0, 45, v)))
            o.turn = v;
        else if (key == "--seed" && (ok = number(argv[i + 1], 0, 4294967295.0, v)))
            o.seed = std::uint32_t(v);
        if (!ok) {
            std::fprintf(stderr, "make-registration-scene: bad option %s %s\n", argv[i], argv[i + 1]);
            return usage();
        }
    }
    const QFileInfo target(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(target.absolutePath());
    const regscene::Scene scene = regscene::make(o);
    Zy::ModelStorage storage(false);
    const int rc = storage.saveModel(Zy::String(target.absoluteFilePath()), scene.root.get(), true);
    if (rc != 0) {
        std::fprintf(stderr, "make-registration-scene: saving failed (%d): %s\n", rc,
                     storage.getErrorText().toUtf8().c_str());
        return 1;
    }
    std::ofstream truth((target.absoluteFilePath() + QStringLiteral(".truth")).toStdString());
    // Seventeen significant digits let a reader get back exactly the same doubles.
    truth.precision(17);
    for (size_t i = 0; i < scene.scans.size(); ++i) {
        truth << scene.scans[i]->getName().toUtf8();
        for (double v : scene.truth[i].m)
            truth << ' ' << v;
        truth << '\n';
    }
    // Stream errors stick, so this test also catches a failed open.
    if (!truth) {
        std::fprintf(stderr, "make-registration-scene: the true placements could not be written\n");
        return 1;
    }
    std::printf("%s\n", target.absoluteFilePath().toLocal8Bit().constData());
    return 0;
}
