#pragma once
// The scan model's records: where scans are stored and how they are named
// (ScanStorage), the scanner hardware with its angle converters (ScannerHW),
// the grid and angles of a scan (ScanViewDef), the scanner's state at the
// scan (ScannerStatus), who scanned (ScanOperator) and for what
// (ScanOperation). Each record reads itself from and writes itself into the
// scanner parameter text (docs/scanner-channel.md, 5.1); keys the text does
// not hold keep the record's defaults.
#include <zylib/channel/ChannelRecords.h>

#include <zybase/String.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace Zyv4m8p0i23502t0 {

// Field numbers of the parameter text ("<field>/<token>"); field 0 is the
// main record.
namespace ScanParamField {
enum : int { Main = 0, Hardware = 1, ViewDef = 2, Status = 3, Operator = 4, Operation = 5 };
}

struct ScanStorage {
    std::int32_t scanNumber = 0;     // number of the next scan's file
    std::int32_t firstNumber = 0;
    std::int32_t linesPerFile = 0;   // lines per file, 0: no limit
    String description;
    String baseName = u"Scan";
    String remoteFolder = u"d:\\scans"; // folder on the scanner
    String localFolder;                 // folder on this computer ($HOME/scans)
    std::int32_t flags = 0;
    std::int32_t reserved = 0;
    // Where a scan is stored: 0 on the scanner and this computer, 1 on the
    // scanner, 2 on this computer.
    std::int32_t target = 0;
    enum Target : std::int32_t { ScannerAndComputer = 0, OnScanner = 1, OnComputer = 2 };

    ScanStorage();
    // base name + number with leading zeros up to three digits:
    // 7 -> Scan007, 123 -> Scan123, 1234 -> Scan1234.
    String numberedName(int number) const;

    static ScanStorage from(const ScannerParamText &p);
    void writeTo(ScannerParamText &p) const;
};

// The local scan folder a new installation uses: $HOME/scans.
String defaultLocalScanFolder();

// Row index -> vertical angle (theta) of a scan line's points.
struct ScanDataRowToThetaConverter {
    std::uint32_t rows = 0;
    double rowStartAngle = 0, rowEndAngle = 0;
    std::uint32_t sizeOfScanline() const { return rows; }
    double theta(double row) const;
};

// The values the recording writes into a column record: the angle a1 of
// the line and its step a2 over the scan's columns, the angle a3 of the
// line's first half and its step a4 per row.
struct HorizontalAngles {
    double a1 = 0, a2 = 0, a3 = 0, a4 = 0;
};

struct HorizontalAngleConverter {
    // first/second: the line's two horizontal values; columns: the view
    // definition's column count; rows, lineSize: the scan's rows and the
    // converter's points per line.
    HorizontalAngles computeScanHalfAngles(double first, double second, std::uint32_t columns, std::uint32_t rows,
                                           std::uint32_t lineSize) const;
};

struct ScannerHW {
    // texts
    String model, serialNumber, firmware, sensor, text, calibrationDate;
    // numbers
    std::int32_t verticalEncoderSteps = 0; // encoder steps of a full vertical turn
    std::int32_t triggerSubsample = 1;     // encoder steps per measured point
    std::int32_t oversample = 1;           // lines (and points) the scanner sends per stored one
    String compensationName;               // compensation data in use
    double referenceDistanceDeviation = 0; // mm, result of the reference-distance check
    String referenceComment;
    double measurementRate = 0;     // points per second measured
    std::int32_t baseSubsample = 1; // encoder steps per point at resolution 1/1
    double baseMeasurementRate = 0; // the hardware's rate at quality 1
    std::int32_t fpgaOperationMode = 0;
    // references
    std::shared_ptr<const ScanDataRowToThetaConverter> rowToTheta;
    std::shared_ptr<const HorizontalAngleConverter> horizontalAngles;

    int getOversample() const { return oversample; }
    // The trigger mode of a subsampling (encoder steps per point): the
    // subsampling itself, at least 1.
    static int convertTriggerSubsampleToMode(int subsample);
    int getTriggerMode() const { return triggerSubsample; }
    void setTriggerMode(int mode) { triggerSubsample = convertTriggerSubsampleToMode(mode); }
    std::shared_ptr<const ScanDataRowToThetaConverter> getRowToThetaConverter() const { return rowToTheta; }
    std::shared_ptr<const HorizontalAngleConverter> getHorizontalAngleConverter() const { return horizontalAngles; }

    static ScannerHW from(const ScannerParamText &p);
    void writeTo(ScannerParamText &p) const;
};

struct ScanViewDef {
    std::int32_t columns = 0, rows = 0;
    double horizontalStart = 0, horizontalEnd = 0; // radians
    double betweenValue = 0;                        // the value kept between the two (0: none)
    double rowStartAngle = 0, rowEndAngle = 0;      // radians
    std::uint32_t count = 0;                        // columns of a full turn

    // Columns and rows the angles take at the hardware's step (a full
    // vertical turn of the encoder over its trigger subsampling); the
    // present counts without an encoder.
    std::int32_t suggestNumCols(const ScannerHW &hw) const;
    std::int32_t suggestNumRows(const ScannerHW &hw) const;

    static ScanViewDef from(const ScannerParamText &p);
    void writeTo(ScannerParamText &p) const;
};

struct ScannerStatus {
    std::array<std::int64_t, 11> values {};
    String name;
    double time = 0, timeScale = 0; // time = time × scale seconds since the epoch

    static ScannerStatus from(const ScannerParamText &p);
    void writeTo(ScannerParamText &p) const;
    void setTimeNow();
};

struct ScanOperator {
    String name = u"Operator";
    String address = u"Survey Office\nMain Street 1\n00000 Hometown";
    String description = u"Friendly operator";

    static ScanOperator from(const ScannerParamText &p);
    void writeTo(ScannerParamText &p) const;
};

struct ScanOperation {
    String project = u"Scan Project 2002";
    String company = u"Surveying Company";
    std::array<String, 4> more;

    static ScanOperation from(const ScannerParamText &p);
    void writeTo(ScannerParamText &p) const;
};

// Colour map of the live scan picture: values from `lower` to `upper` go
// from black to white.
struct MapColor {
    std::int32_t lower = 0;
    std::uint16_t upper = 2047;
    std::array<std::uint8_t, 4> color {};
    // The grey of a reflectance: its place in lower .. upper as 0 .. 255,
    // rounded half away from zero. Inline: live pictures call it per pixel.
    std::uint8_t grey(std::uint32_t value) const
    {
        const double lo = lower, hi = std::max<double>(upper, lo + 1);
        const double x = std::clamp((double(value) - lo) / (hi - lo), 0.0, 1.0) * 255.0;
        double r = std::floor(x + 0.5);
        if (r - x > 0.5) // x + 0.5 rounded up past the next integer
            r -= 1.0;
        return std::uint8_t(r);
    }
    MapColor copy() const { return MapColor {lower, upper, {}}; }
};

// The scan's stored lines are the subsampled ones: the copy a recording
// keeps no longer oversamples.
void unUseOversample(ScannerParamText &p);
// After scan `scanNumber` was stored the next one gets the number after it;
// false when the number cannot grow.
bool updateCounterToNewScan(ScannerParamText &p, int scanNumber);

// Bytes free for an unprivileged user in the file system of `folder`; 0
// when unknown (the folder does not exist or cannot be asked).
std::uint64_t calcFreeDiskSpace(const std::string &folder);
// Bytes a scan file of the view definition's grid takes (distance and
// intensity per point, a line block per column, the header).
std::uint64_t estimateFileSize(const ScannerParamText &p, bool withIntensity = true, bool withColour = false);

} // namespace Zyv4m8p0i23502t0
