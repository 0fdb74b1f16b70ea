#pragma once
// The scan-data stream of a streaming scanner (docs/scan-data-stream.md):
// bus messages (a four-byte type tag, a length and a payload) that carry a
// scan line by line: a line-information message ("MIF1") opens each line,
// section messages ("SEC1") carry its points as raw phases and reflectance
// words. The marshaller writes messages, the demarshaller cuts any byte
// blocks back into messages, the parser gathers a line's sections into a
// hardware line (live preview), and the stream reader turns the stored
// stream into distance sections for the scan data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zylib/scan/ScanLine.h>

namespace Zyv4m8p0i23502t0 {

namespace BusStream {
constexpr size_t HeaderSize = 8;
// No message of a stream is larger: a length above it breaks the stream.
constexpr uint32_t MaxPayload = uint32_t(1) << 24;
using Tag = std::array<uint8_t, 4>;
constexpr Tag LineInfoTag {'M', 'I', 'F', '1'};
constexpr Tag SectionTag {'S', 'E', 'C', '1'};
constexpr size_t LineInfoSize = 32;
constexpr size_t SectionHeaderSize = 16;
constexpr size_t PointSize = 8;
// The most points one section may carry (its message stays below MaxPayload).
constexpr uint32_t MaxSectionPoints = uint32_t((MaxPayload - SectionHeaderSize) / PointSize);
} // namespace BusStream

// One message: its type tag and a view of its payload (valid while the
// processor runs).
struct DorvBusLiteMessage {
    BusStream::Tag type {};
    const uint8_t *payload = nullptr;
    uint32_t size = 0;
    // Opens a scan line: the tag starts with "MIF".
    bool isLineInfo() const { return type[0] == 'M' && type[1] == 'I' && type[2] == 'F'; }
    bool is(const BusStream::Tag &tag) const { return type == tag; }
};

class DorvBusLiteMessageProcessor {
public:
    virtual ~DorvBusLiteMessageProcessor() = default;
    // One complete message; false when it was not taken.
    virtual bool process(const DorvBusLiteMessage &message) = 0;
};

// A processor made of a function.
class MessageProcessorFunction : public DorvBusLiteMessageProcessor {
public:
    explicit MessageProcessorFunction(std::function<bool(const DorvBusLiteMessage &)> f) : m_f(std::move(f)) {}
    bool process(const DorvBusLiteMessage &message) override { return m_f && m_f(message); }

private:
    std::function<bool(const DorvBusLiteMessage &)> m_f;
};

class RawMessageProcessor {
public:
    virtual ~RawMessageProcessor() = default;
    // The bytes of one marshalled message; false when they were not taken.
    virtual bool process(uint32_t count, const uint8_t *bytes) = 0;
};

// Serialises one message at a time and hands its bytes to the sink in one call.
class DorvBusLiteMarshaller {
public:
    explicit DorvBusLiteMarshaller(RawMessageProcessor *sink = nullptr) : m_sink(sink) {}
    void setSink(RawMessageProcessor *sink) { m_sink = sink; }
    // False when the payload is above the limit, there is no sink or the sink refused.
    bool marshall(const DorvBusLiteMessage &message);
    // Appends the message's bytes to out (no sink involved).
    static bool encode(const DorvBusLiteMessage &message, std::vector<uint8_t> &out);

private:
    RawMessageProcessor *m_sink;
    std::vector<uint8_t> m_bytes;
};

// Cuts byte blocks into messages; a message may span blocks. A header whose
// tag is not four letters or digits, or whose length is above the limit,
// breaks the stream: nothing after it can be trusted, later blocks are
// refused until reset.
class DorvBusLiteDeMarshaller {
public:
    enum class Status { Ok, Broken };
    explicit DorvBusLiteDeMarshaller(DorvBusLiteMessageProcessor *processor) : m_processor(processor) {}
    Status demarshall(const uint8_t *bytes, size_t count);
    Status demarshall(const std::vector<uint8_t> &bytes) { return demarshall(bytes.data(), bytes.size()); }
    void reset();
    bool broken() const { return m_broken; }
    const std::string &error() const { return m_error; }
    // Bytes of a message that has begun but not ended.
    size_t pendingBytes() const { return m_pending.size(); }
    uint64_t messages() const { return m_messages; }
    // Messages the processor did not take.
    uint64_t refused() const { return m_refused; }

private:
    // Checks a header; false (and broken) when it cannot start a message.
    bool header(const uint8_t *h, uint32_t &size);
    void deliver(const uint8_t *h, uint32_t size);

    DorvBusLiteMessageProcessor *m_processor;
    std::vector<uint8_t> m_pending;
    std::string m_error;
    bool m_broken = false;
    uint64_t m_messages = 0, m_refused = 0;
};

// A raw point of the stream: the phase in fine-phase steps (0: no
// measurement) and the reflectance word (bit 24 set: a colour in the low 24
// bits, else an intensity in the low 16).
struct ScanPtHwStage0 {
    static constexpr int FINE_PHASE_BITS_OUT = 16;
    uint32_t phase = 0;
    uint32_t reflectance = 0;
};

// Phase to distance: one full cycle of the 125 MHz modulation is
// c / (2 x 125 MHz) long and holds 2^FINE_PHASE_BITS_OUT fine-phase steps.
// A point's distance is (phase - reference phase of its row - offset) steps;
// a phase of 0 or a result not above 0 is no measurement (0).
class ScanPtPhaseToDistV5 {
public:
    static constexpr double CycleLength = 299792458.0 * 4e-9;
    static double fineStep() { return CycleLength / double(uint32_t(1) << ScanPtHwStage0::FINE_PHASE_BITS_OUT); }
    // The offset, in fine-phase steps, of a distance (truncated toward zero).
    static int32_t offsetForDistance(double metres);

    double distance(uint32_t phase, uint32_t row) const;
    int32_t phaseOffset() const { return m_offset; }
    void setPhaseOffset(int32_t steps) { m_offset = steps; }
    std::vector<int32_t> &referencePhases() { return m_reference; }
    const std::vector<int32_t> &referencePhases() const { return m_reference; }

private:
    int32_t m_offset = 0;
    std::vector<int32_t> m_reference;
};

// The intensity a reflectance word shows: its low 16 bits, or for a colour
// (bit 24) the mean of its channels scaled to the intensities' 0..2047.
inline uint16_t streamIntensity(uint32_t word)
{
    if (!(word & (uint32_t(1) << 24)))
        return uint16_t(word & 0xFFFF);
    return uint16_t(((word & 0xFF) + ((word >> 8) & 0xFF) + ((word >> 16) & 0xFF)) / 3 * 8);
}

// The parameter of a streamed scan's file that keeps the compensation data
// (the .kvc text) its recording applied to the decoded distances.
inline constexpr std::string_view kStreamCompensationKey = "distCalib";

// The line information of "MIF1".
struct BusLineInfo {
    int32_t line = 0;
    uint32_t points = 0;
    uint32_t sections = 0;
    // The scanner's measurement of its internal reference target with this
    // line, in fine-phase steps (0: none).
    uint32_t referencePhase = 0;
    double horizontal1 = 0, horizontal2 = 0;
    static bool decode(const DorvBusLiteMessage &m, BusLineInfo &out);
    void encode(std::vector<uint8_t> &payload) const;
};

// The header of "SEC1"; its points follow.
struct BusSectionHeader {
    int32_t line = 0;
    uint16_t index = 0;
    uint32_t firstRow = 0;
    uint32_t count = 0;
    // False when the message's size does not match its point count.
    static bool decode(const DorvBusLiteMessage &m, BusSectionHeader &out);
    static void encode(const BusSectionHeader &h, const ScanPtHwStage0 *points, std::vector<uint8_t> &payload);
};

// A whole hardware line gathered from its messages (live preview).
struct ScanLineHw {
    int32_t line = 0;
    uint32_t referencePhase = 0; // as BusLineInfo
    double horizontal1 = 0, horizontal2 = 0;
    std::vector<ScanPtHwStage0> points; // by row
};

// Gathers sections into lines. A line is queued when the next line starts
// or all its sections arrived; points outside the announced rows are dropped.
// A line holds the rows up to the last one its sections brought (rows in
// between that no section brought are zero).
class ScanlineParser : public DorvBusLiteMessageProcessor {
public:
    bool process(const DorvBusLiteMessage &message) override;
    std::deque<std::unique_ptr<ScanLineHw>> &lines() { return m_lines; }
    // Messages that did not decode.
    uint64_t malformed() const { return m_malformed; }

private:
    void queueOpenLine();
    std::unique_ptr<ScanLineHw> m_open;
    uint32_t m_openRows = 0; // rows the open line announced
    uint32_t m_sectionsLeft = 0;
    std::deque<std::unique_ptr<ScanLineHw>> m_lines;
    uint64_t m_malformed = 0;
};

// The reference phases of the live preview, one per row: each evaluated
// line moves every row's value toward the line's reference phase by
// `weight` (1: takes it; a line without a reference leaves them). The list
// grows to the longest line seen, new rows from 0.
class ReferenceMeasurementEvaluation {
public:
    const std::vector<double> &evaluateRefPhasesOfScanline(const ScanLineHw &line, double weight);
    const std::vector<double> &result() const { return m_result; }
    // Copies as many entries as both lists hold, each truncated toward zero
    // (held within the table's range).
    void copyInto(std::vector<int32_t> &table) const;

private:
    std::vector<double> m_result;
};

// A preview line as raw points (RawScanLinePt, 18 bytes, little-endian):
// distance i32 in 0.1 mm at 0 (0: none), intensity u16 at 4, phase u32 at
// 6, reflectance word u32 at 10, reference phase i32 at 14. The scanner's
// conversion value (its parameters) travels with the line as its user
// value, in thousandths.
struct ScanlineConverter {
    static constexpr size_t DistanceAt = 0, IntensityAt = 4, PhaseAt = 6, ReflectanceAt = 10, ReferenceAt = 14;
    static void convert(const ScanLineHw &line, RawScanLine &out, const ScanPtPhaseToDistV5 *converter,
                        const std::vector<int32_t> &referencePhases, double value);
    // The fields of a converted point.
    static int32_t distanceOf(const RawScanLinePt &p);
    static uint16_t intensityOf(const RawScanLinePt &p);
};

// One decoded section: points with their rows, calibrated distances
// (metres, 0 = none) and reflectance words, for one column.
struct ScanLineDistSection {
    int32_t column = 0;
    uint16_t index = 0; // 0: the first section of its line
    double horizontal1 = 0, horizontal2 = 0;
    std::vector<uint32_t> rows;
    std::vector<double> distances;
    std::vector<uint32_t> reflectances;
    size_t size() const { return rows.size(); }
    uint32_t getRow(size_t i) const { return rows[i]; }
    double getCalibratedDistanceAndRefl(size_t i, uint32_t &reflectance) const
    {
        reflectance = reflectances[i];
        return distances[i];
    }
};

// Decodes a stored stream, block by block, into distance sections (front =
// oldest). Counts the columns seen and the reflectance range.
class ScanDataStreamReader : private DorvBusLiteMessageProcessor {
public:
    ScanDataStreamReader() : m_demarshaller(this) {}
    // planned: the columns the file is to hold; firstColumn: the scan's column
    // of the file's first line (lines of a later file of a split scan
    // continue the numbering).
    void init(const ScanPtPhaseToDistV5 &converter, int32_t plannedColumns, int32_t firstColumn = 0);
    DorvBusLiteDeMarshaller::Status processStreamData(const std::vector<uint8_t> &block);
    bool hasSection() const { return !m_sections.empty(); }
    std::unique_ptr<ScanLineDistSection> takeSection();

    int32_t startColumnCounter() const { return m_startColumn; }
    // One past the highest column a section was decoded for.
    int32_t endColumnCounter() const { return m_endColumn; }
    int32_t plannedColumns() const { return m_planned; }
    // The lowest and highest intensity decoded (0, 0 before any).
    double lowerRange() const { return m_seenAny ? m_lower : 0.0; }
    double upperRange() const { return m_seenAny ? m_upper : 0.0; }
    uint64_t malformed() const { return m_malformed; }
    const DorvBusLiteDeMarshaller &demarshaller() const { return m_demarshaller; }

private:
    bool process(const DorvBusLiteMessage &message) override;

    DorvBusLiteDeMarshaller m_demarshaller;
    ScanPtPhaseToDistV5 m_converter;
    int32_t m_planned = 0, m_firstColumn = 0, m_startColumn = 0, m_endColumn = 0;
    BusLineInfo m_line;
    bool m_haveLine = false;
    double m_lower = 0, m_upper = 0;
    bool m_seenAny = false;
    uint64_t m_malformed = 0;
    std::deque<std::unique_ptr<ScanLineDistSection>> m_sections;
};

} // namespace Zyv4m8p0i23502t0
