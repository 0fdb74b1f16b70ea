#pragma once
// The scan a fake scanner records: a deterministic synthetic room (walls,
// floor and ceiling with checkerboards, a pillar and a box) seen from its
// middle, delivered as the scanner's "ScanLine" blocks in any column mode,
// oversampled on request.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/scan/ScanLine.h>

#include <array>
#include <cstdint>
#include <vector>

namespace fake_scanner {

struct ScanScene {
    int columnMode = 2;   // 0 and 3: half-lines, 1: full lines reversed, 2: full lines
    int columns = 360;    // columns of the stored scan
    int rows = 200;       // rows of the stored scan
    int oversample = 1;   // lines and points the scanner sends per stored one
    int linesPerFile = 0; // the parameters' per-file limit (0: none)
    double rowStartAngle = 0.35, rowEndAngle = 2.8; // vertical angles from the zenith
    double horizontalStart = 0.0, horizontalEnd = 6.283185307179586;
    // How the scan ends after its lines: not at all (the test ends it),
    // "InformScanCompleted (1;0;)", or stopped by the scanner after
    // `stopAfter` lines: "InformScanCompleted (0;0;)" and "ScanStopped ()".
    enum class End { None, Completed, Stopped };
    End end = End::None;
    int stopAfter = 0;
    // A streaming scanner: the lines go out as the scan-data stream
    // (docs/scan-data-stream.md) in "ScanDataStream (<n>;)" replies of at most
    // `streamBlock` bytes each (a message may run on into the next reply);
    // a line's points travel in sections of at most `sectionPoints`.
    bool streamed = false;
    int streamBlock = 65536;
    int sectionPoints = 1000;
    // A scan the scanner stores itself: "ScanStart ()" is answered with
    // "LocalScanStart ("<name>";<lines>;)" and "ScanToStart" in mode 1; then,
    // one per line interval (held like lines), "LocalScanProgress (<p>;)" for
    // p = 10, 20 .. 100, and "InformScanCompleted (1;0;)". No lines are sent.
    bool storedOnScanner = false;

    // The scanner's mounting: tilted by `mountTilt` (radians; 0 leveled)
    // about the horizontal hinge at azimuth `mountHinge` of the room. The
    // room, its checkerboards and its targets are then seen tilted.
    double mountTilt = 0;
    double mountHinge = 0;
    // Checkerboard targets: 2 x 2 boards of 0.4 m on the wall in front
    // (x = 5, azimuths -0.1 to -0.5, clear of the pillar), at distinct distances from each other.
    bool targets = false;
    struct Target {
        double y, z;
    };
    static const std::vector<Target> &targetPlaces();
    // The sector of the front wall with the targets, about 1.4 mrad a cell,
    // completed by itself: the scene of an inclinometer calibration.
    static ScanScene calibrationSector();
    // Up of the room in the scanner's frame (unit; (0, 0, 1) leveled).
    std::array<double, 3> upInScanner() const;

    bool halfLines() const { return columnMode == 0 || columnMode == 3; }
    // Lines the scanner sends for the whole scan and points per line.
    int linesSent() const { return (halfLines() ? columns / 2 : columns) * oversample; }
    int pointsPerLine() const { return (halfLines() ? 2 * rows : rows) * oversample; }

    // The parameters of "ScanToStart" and "ScanStarted": `base` with the
    // scene's view definition, oversampling and per-file limit.
    Zyv4m8p0i23502t0::ScannerParamText parameters(const Zyv4m8p0i23502t0::ScannerParamText &base) const;
    // Line `index` (0 .. linesSent() - 1) as the scanner sends it.
    Zyv4m8p0i23502t0::ScanLine line(int index) const;
    // Line `index` as messages of the scan-data stream: its line information
    // ("MIF1") and its sections; phases from the distances, the intensity as
    // the reflectance word.
    std::vector<uint8_t> streamLine(int index) const;
    // The scene at a (fractional) grid position of the stored scan.
    // `boards`: the checkerboards of the walls and floor (a scene with
    // targets has plain walls, so that only its targets show corners).
    static Zyv4m8p0i23502t0::ScanLinePt point(double phi, double theta, bool boards = true);
    // point() of the mounted scanner: tilt and targets applied.
    Zyv4m8p0i23502t0::ScanLinePt sample(double phi, double theta) const;
    double phiOf(double column) const;
    double thetaOf(double row) const;
};

} // namespace fake_scanner
