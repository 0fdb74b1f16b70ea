/*
 * Converts the scan model's records to and from the scanner parameter text, which is keyed by
 * field and token. Reading goes through three helpers that answer a default for a missing,
 * mistyped or out-of-range value, so a damaged entry yields that default instead of an error. A
 * record's from and writeTo use the same token numbers and have to change together.
 * ScannerHW::from also reads the view definition, from which it builds its row-to-angle converter.
 * The other functions work out grid sizes, the next scan number, free disk space and a file's
 * expected size.
 */
#include <zylib/scan/ScanRecords.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <sys/statvfs.h>

namespace Zyv4m8p0i23502t0 {

namespace {

using F = int;
namespace Tok {
// main record
constexpr int LocalFolder = 22, RemoteFolder = 23, BaseName = 24, ScanNumber = 25, LinesPerFile = 26,
              FirstNumber = 28, Description = 29, StorageFlags = 30, StorageTarget = 31;
// hardware
constexpr int Model = 10, Serial = 11, Firmware = 12, Sensor = 13, Text = 14, CalibDate = 15, EncoderSteps = 30,
              TriggerSubsample = 31, Oversample = 35, CompensationName = 41, RefDeviation = 42, RefComment = 43,
              MeasurementRate = 50, BaseSubsample = 51, BaseMeasurementRate = 52, FpgaMode = 53;
// view definition
constexpr int Columns = 1, Rows = 2, HStart = 3, HEnd = 4, Between = 5, RowStart = 6, RowEnd = 7, Count = 8;
// status
constexpr int StatusName = 12, Time = 13, TimeScale = 14;
} // namespace Tok

// An empty text counts as present and replaces def; only a missing or non-text value gives def.
String textOf(const ScannerParamText &p, F f, int t, const String &def)
{
    const RecordValue *v = p.get(f, t);
    return v && v->isText() ? String::fromUtf8(v->toText()) : def;
}

// Reals are accepted too and lose their fraction toward zero: 2.9 gives 2.
template <class I> I integer(const ScannerParamText &p, F f, int t, I def)
{
    const RecordValue *v = p.get(f, t);
    if (!v || !(v->isInt() || v->isReal()))
        return def;
    const double d = v->isInt() ? double(v->toInt()) : v->toReal();
    // Written as a negation so that NaN, which fails both comparisons, also gives def. Read as a
    // 32-bit number, 3000000000 gives def instead of wrapping.
    if (!(d >= double(std::numeric_limits<I>::min()) && d <= double(std::numeric_limits<I>::max())))
        return def;
    // An integer is converted from its own value and not from d, since a double holds whole
    // numbers exactly only up to 2^53.
    return v->isInt() ? I(v->toInt()) : I(d);
}

double real(const ScannerParamText &p, F f, int t, double def)
{
    const RecordValue *v = p.get(f, t);
    if (!v || !(v->isInt() || v->isReal()))
        return def;
    const double d = v->toReal();
    return std::isfinite(d) ? d : def;
}

void put(ScannerParamText &p, F f, int t, const String &s) { p.set(f, t, s.toUtf8()); }

} // namespace

// ---------------------------------------------------------------- storage

String defaultLocalScanFolder()
{
    const char *home = std::getenv("HOME");
    std::string h = home && *home ? home : "/tmp";
    // "/home/u//" gives "/home/u/scans"; the size test stops before the string is emptied.
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    return String::fromUtf8(h + "/scans");
}

ScanStorage::ScanStorage() : localFolder(defaultLocalScanFolder()) {}

// Each test adds one zero: 7 passes both and gets two, 42 passes the first and gets one.
String ScanStorage::numberedName(int number) const
{
    String s = baseName;
    if (number < 100)
        s << u"0";
    if (number < 10)
        s << u"0";
    s << number;
    return s;
}

// The record starts with its constructor's defaults and passes its own texts as fallbacks, so a
// missing base name stays "Scan".
ScanStorage ScanStorage::from(const ScannerParamText &p)
{
    ScanStorage s;
    s.scanNumber = integer<std::int32_t>(p, 0, Tok::ScanNumber, 0);
    s.firstNumber = integer<std::int32_t>(p, 0, Tok::FirstNumber, 0);
    // A negative count becomes 0, which stands for no limit.
    s.linesPerFile = std::max(0, integer<std::int32_t>(p, 0, Tok::LinesPerFile, 0));
    s.description = textOf(p, 0, Tok::Description, s.description);
    s.baseName = textOf(p, 0, Tok::BaseName, s.baseName);
    s.remoteFolder = textOf(p, 0, Tok::RemoteFolder, s.remoteFolder);
    s.localFolder = textOf(p, 0, Tok::LocalFolder, s.localFolder);
    s.flags = integer<std::int32_t>(p, 0, Tok::StorageFlags, 0);
    s.target = integer<std::int32_t>(p, 0, Tok::StorageTarget, 0);
    return s;
}

void ScanStorage::writeTo(ScannerParamText &p) const
{
    p.set(0, Tok::ScanNumber, scanNumber);
    p.set(0, Tok::FirstNumber, firstNumber);
    p.set(0, Tok::LinesPerFile, linesPerFile);
    put(p, 0, Tok::Description, description);
    put(p, 0, Tok::BaseName, baseName);
    put(p, 0, Tok::RemoteFolder, remoteFolder);
    put(p, 0, Tok::LocalFolder, localFolder);
    p.set(0, Tok::StorageFlags, flags);
    p.set(0, Tok::StorageTarget, target);
}

// ---------------------------------------------------------------- hardware

double ScanDataRowToThetaConverter::theta(double row) const
{
    // With one row the division below would be by zero, and with none the unsigned rows - 1 would
    // wrap.
    if (rows < 2)
        return rowStartAngle;
    // The last row falls exactly on the end angle, hence rows - 1: with 5 rows from 0 to 1, row 2
    // gives 0.5. Fractional rows interpolate; rows outside the grid are not clamped.
    return rowStartAngle + (rowEndAngle - rowStartAngle) * row / double(rows - 1);
}

HorizontalAngles HorizontalAngleConverter::computeScanHalfAngles(double first, double second, std::uint32_t columns,
                                                                 std::uint32_t rows, std::uint32_t lineSize) const
{
    HorizontalAngles a;
    a.a1 = first;
    a.a2 = columns ? 2.0 * M_PI / double(columns) : 0.0;
    a.a3 = first;
    // the horizontal drift from the line's first to its last point, per row
    const std::uint32_t n = std::max<std::uint32_t>({rows, lineSize, 1});
    // n is at least 1, so this cannot divide by zero. With first 1.0, second 1.5, 500 rows and a
    // line size of 1000 the step is 0.0005.
    a.a4 = (second - first) / double(n);
    return a;
}

ScannerHW ScannerHW::from(const ScannerParamText &p)
{
    const F f = ScanParamField::Hardware;
    ScannerHW h;
    h.model = textOf(p, f, Tok::Model, {});
    h.serialNumber = textOf(p, f, Tok::Serial, {});
    h.firmware = textOf(p, f, Tok::Firmware, {});
    h.sensor = textOf(p, f, Tok::Sensor, {});
    h.text = textOf(p, f, Tok::Text, {});
    h.calibrationDate = textOf(p, f, Tok::CalibDate, {});
    h.verticalEncoderSteps = integer<std::int32_t>(p, f, Tok::EncoderSteps, 0);
    // Subsampling and oversampling are factors, so they are kept at 1 or more; a trigger subsample
    // of 0 would otherwise make the angular step 0.
    h.triggerSubsample = std::max(1, integer<std::int32_t>(p, f, Tok::TriggerSubsample, 1));
    h.oversample = std::max(1, integer<std::int32_t>(p, f, Tok::Oversample, 1));
    h.compensationName = textOf(p, f, Tok::CompensationName, {});
    h.referenceDistanceDeviation = real(p, f, Tok::RefDeviation, 0);
    h.referenceComment = textOf(p, f, Tok::RefComment, {});
    h.measurementRate = std::max(0.0, real(p, f, Tok::MeasurementRate, 0));
    h.baseSubsample = std::max(1, integer<std::int32_t>(p, f, Tok::BaseSubsample, 1));
    h.baseMeasurementRate = std::max(0.0, real(p, f, Tok::BaseMeasurementRate, 0));
    h.fpgaOperationMode = integer<std::int32_t>(p, f, Tok::FpgaMode, 0);
    // The converter is a snapshot of the grid as the text holds it now. After the view definition
    // changes, the hardware record has to be read again to get matching angles.
    const ScanViewDef v = ScanViewDef::from(p);
    auto rt = std::make_shared<ScanDataRowToThetaConverter>();
    rt->rows = std::uint32_t(std::max(0, v.rows));
    rt->rowStartAngle = v.rowStartAngle;
    rt->rowEndAngle = v.rowEndAngle;
    h.rowToTheta = rt;
    h.horizontalAngles = std::make_shared<HorizontalAngleConverter>();
    return h;
}

// The two converters are not written: the row converter's numbers belong to the view definition,
// which ScanViewDef::writeTo stores.
void ScannerHW::writeTo(ScannerParamText &p) const
{
    const F f = ScanParamField::Hardware;
    put(p, f, Tok::Model, model);
    put(p, f, Tok::Serial, serialNumber);
    put(p, f, Tok::Firmware, firmware);
    put(p, f, Tok::Sensor, sensor);
    put(p, f, Tok::Text, text);
    put(p, f, Tok::CalibDate, calibrationDate);
    p.set(f, Tok::EncoderSteps, verticalEncoderSteps);
    p.set(f, Tok::TriggerSubsample, triggerSubsample);
    p.set(f, Tok::Oversample, oversample);
    put(p, f, Tok::CompensationName, compensationName);
    p.set(f, Tok::RefDeviation, referenceDistanceDeviation);
    put(p, f, Tok::RefComment, referenceComment);
    p.set(f, Tok::MeasurementRate, measurementRate);
    p.set(f, Tok::BaseSubsample, baseSubsample);
    p.set(f, Tok::BaseMeasurementRate, baseMeasurementRate);
    p.set(f, Tok::FpgaMode, fpgaOperationMode);
}

int ScannerHW::convertTriggerSubsampleToMode(int subsample)
{
    return std::max(1, subsample);
}

namespace {
// Angle between two measured points: a full vertical turn of the encoder
// divided into the points the trigger keeps (0 without an encoder).
double angularStep(const ScannerHW &hw)
{
    if (hw.verticalEncoderSteps <= 0)
        return 0;
    // With 20000 encoder steps and a subsample of 4 the step is about 0.001257 radians. The lower
    // limit of 1 is repeated here because the field can be set directly, without from or
    // setTriggerMode.
    return 2 * 3.141592653589793 * double(std::max(1, hw.triggerSubsample)) / double(hw.verticalEncoderSteps);
}
} // namespace

std::int32_t ScanViewDef::suggestNumCols(const ScannerHW &hw) const
{
    const double step = angularStep(hw);
    if (step <= 0)
        return columns;
    // Counts the steps that cover the span, a partial one included. The small subtraction keeps
    // rounding noise from adding a column: a quotient of 10.0000000001 gives 10, not 11.
    return std::int32_t(std::ceil(std::abs(horizontalEnd - horizontalStart) / step - 1e-9));
}

std::int32_t ScanViewDef::suggestNumRows(const ScannerHW &hw) const
{
    const double step = angularStep(hw);
    if (step <= 0)
        return rows;
    // Counts points, both ends included, hence the + 1: a span of 0.3 at step 0.1 takes 4 rows but
    // 3 columns. That quotient comes out just below 3 in double, and the small addition keeps
    // floor from losing a row.
    return std::int32_t(std::floor(std::abs(rowEndAngle - rowStartAngle) / step + 1e-9)) + 1;
}

// ---------------------------------------------------------------- view definition

ScanViewDef ScanViewDef::from(const ScannerParamText &p)
{
    const F f = ScanParamField::ViewDef;
    ScanViewDef v;
    v.columns = std::max(0, integer<std::int32_t>(p, f, Tok::Columns, 0));
    v.rows = std::max(0, integer<std::int32_t>(p, f, Tok::Rows, 0));
    v.horizontalStart = real(p, f, Tok::HStart, 0);
    v.horizontalEnd = real(p, f, Tok::HEnd, 0);
    v.betweenValue = real(p, f, Tok::Between, 0);
    v.rowStartAngle = real(p, f, Tok::RowStart, 0);
    v.rowEndAngle = real(p, f, Tok::RowEnd, 0);
    v.count = integer<std::uint32_t>(p, f, Tok::Count, 0);
    return v;
}

void ScanViewDef::writeTo(ScannerParamText &p) const
{
    const F f = ScanParamField::ViewDef;
    p.set(f, Tok::Columns, columns);
    p.set(f, Tok::Rows, rows);
    p.set(f, Tok::HStart, horizontalStart);
    p.set(f, Tok::HEnd, horizontalEnd);
    p.set(f, Tok::Between, betweenValue);
    p.set(f, Tok::RowStart, rowStartAngle);
    p.set(f, Tok::RowEnd, rowEndAngle);
    // Widened to 64 bits so that an unsigned count above 2147483647 stays positive in the text.
    p.set(f, Tok::Count, std::int64_t(count));
}

// ---------------------------------------------------------------- status, operator, operation

ScannerStatus ScannerStatus::from(const ScannerParamText &p)
{
    const F f = ScanParamField::Status;
    ScannerStatus s;
    // The 11 values take tokens 1 to 11, directly below StatusName at 12; a longer array would run
    // into the name.
    for (size_t i = 0; i < s.values.size(); ++i)
        s.values[i] = integer<std::int64_t>(p, f, int(i) + 1, 0);
    s.name = textOf(p, f, Tok::StatusName, {});
    s.time = real(p, f, Tok::Time, 0);
    s.timeScale = real(p, f, Tok::TimeScale, 0);
    return s;
}

void ScannerStatus::writeTo(ScannerParamText &p) const
{
    const F f = ScanParamField::Status;
    for (size_t i = 0; i < values.size(); ++i)
        p.set(f, int(i) + 1, values[i]);
    put(p, f, Tok::StatusName, name);
    p.set(f, Tok::Time, time);
    p.set(f, Tok::TimeScale, timeScale);
}

void ScannerStatus::setTimeNow()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    time = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    // The time is already in seconds, so its scale is 1; the default scale of 0 would make time ×
    // scale 0.
    timeScale = 1.0;
}

ScanOperator ScanOperator::from(const ScannerParamText &p)
{
    const F f = ScanParamField::Operator;
    ScanOperator o;
    o.name = textOf(p, f, 1, o.name);
    o.address = textOf(p, f, 2, o.address);
    o.description = textOf(p, f, 3, o.description);
    return o;
}

void ScanOperator::writeTo(ScannerParamText &p) const
{
    const F f = ScanParamField::Operator;
    put(p, f, 1, name);
    put(p, f, 2, address);
    put(p, f, 3, description);
}

ScanOperation ScanOperation::from(const ScannerParamText &p)
{
    const F f = ScanParamField::Operation;
    ScanOperation o;
    o.project = textOf(p, f, 1, o.project);
    o.company = textOf(p, f, 2, o.company);
    // The additional texts follow project and company, at tokens 3 to 6, and are empty when
    // missing.
    for (size_t i = 0; i < o.more.size(); ++i)
        o.more[i] = textOf(p, f, int(i) + 3, {});
    return o;
}

void ScanOperation::writeTo(ScannerParamText &p) const
{
    const F f = ScanParamField::Operation;
    put(p, f, 1, project);
    put(p, f, 2, company);
    for (size_t i = 0; i < more.size(); ++i)
        put(p, f, int(i) + 3, more[i]);
}

// ---------------------------------------------------------------- support

void unUseOversample(ScannerParamText &p)
{
    p.set(ScanParamField::Hardware, Tok::Oversample, 1);
}

bool updateCounterToNewScan(ScannerParamText &p, int scanNumber)
{
    // The largest number is refused because adding 1 would overflow; in both refused cases p is
    // left unchanged. The new number follows the argument, not the one p holds: 41 stores 42.
    if (scanNumber < 0 || scanNumber == std::numeric_limits<std::int32_t>::max())
        return false;
    p.set(0, Tok::ScanNumber, scanNumber + 1);
    return true;
}

std::uint64_t calcFreeDiskSpace(const std::string &folder)
{
    struct statvfs vfs {};
    // A 0 can also mean a full file system, so callers cannot tell that from a failed query.
    if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0)
        return 0;
    // Both factors are widened before multiplying, so the product is taken in 64 bits.
    return std::uint64_t(vfs.f_bavail) * std::uint64_t(vfs.f_frsize);
}

std::uint64_t estimateFileSize(const ScannerParamText &p, bool withIntensity, bool withColour)
{
    const ScanViewDef v = ScanViewDef::from(p);
    // Rounds up to a multiple of 8: 5 rows take 20 bytes of distances, padded to 24, and 10 of
    // intensity, padded to 16.
    auto pad8 = [](std::uint64_t n) { return (n + 7) & ~std::uint64_t(7); };
    // ScanViewDef::from has already raised negative counts to 0, so the unsigned conversion cannot
    // wrap.
    const std::uint64_t rows = std::uint64_t(v.rows);
    std::uint64_t line = 80 + pad8(rows * 4) + 8; // block, distances, index entry
    if (withIntensity)
        line += pad8(rows * 2);
    if (withColour)
        line += pad8(rows * 3);
    // For 2000 columns of 1000 rows with intensity, a line takes 80 + 4000 + 8 + 2000 = 6088 bytes
    // and the file 12180096.
    return 4096 + std::uint64_t(v.columns) * line;
}

} // namespace Zyv4m8p0i23502t0
