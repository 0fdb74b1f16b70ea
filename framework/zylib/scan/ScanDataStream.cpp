/*
 * Converts between the bytes of a scan-data stream, its messages, and the points and distances
 * they carry. The demarshaller cuts incoming blocks into messages and calls its processor
 * synchronously, so one block may trigger several process() calls before demarshall() returns.
 * ScanlineParser is the processor for the preview: its queued lines suit
 * ReferenceMeasurementEvaluation and ScanlineConverter. ScanDataStreamReader is its own processor
 * and queues distance sections until takeSection() fetches them. Both rely on a line information
 * arriving before the sections it describes, but treat a section without one differently.
 */
#include <zylib/scan/ScanDataStream.h>
#include <zylib/scan/PolarConverter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Zyv4m8p0i23502t0 {

namespace {

// Shifting the value out low byte first makes the stream little-endian whatever the host's byte
// order.
void putU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putF64(std::vector<uint8_t> &out, double v)
{
    uint64_t bits;
    // Copies the bit pattern, since a cast would convert the value and a pointer cast would break
    // aliasing rules.
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}

uint32_t getU32(const uint8_t *p)
{
    // Each byte is widened before its shift; otherwise p[3] << 24 could reach the sign bit of an
    // int. The caller guarantees four readable bytes.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

double getF64(const uint8_t *p)
{
    uint64_t bits = 0;
    // Starts at the highest byte, so p[0] ends up in the low bits, mirroring putF64.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

bool isTagChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

// ---------------------------------------------------------------- marshaller

bool DorvBusLiteMarshaller::encode(const DorvBusLiteMessage &m, std::vector<uint8_t> &out)
{
    // Checked before anything is appended, so a refused message leaves out as it was.
    if (m.size > BusStream::MaxPayload || (m.size && !m.payload))
        return false;
    out.insert(out.end(), m.type.begin(), m.type.end());
    putU32(out, m.size);
    if (m.size)
        out.insert(out.end(), m.payload, m.payload + m.size);
    return true;
}

bool DorvBusLiteMarshaller::marshall(const DorvBusLiteMessage &m)
{
    // The buffer is reused between calls, so the bytes the sink receives are overwritten by the
    // next marshall().
    m_bytes.clear();
    if (!m_sink || !encode(m, m_bytes))
        return false;
    return m_sink->process(uint32_t(m_bytes.size()), m_bytes.data());
}

// ---------------------------------------------------------------- demarshaller

void DorvBusLiteDeMarshaller::reset()
{
    // Drops a half-received message too, so the next block must start at a message header. The
    // message and refusal counters keep running.
    m_pending.clear();
    m_error.clear();
    m_broken = false;
}

bool DorvBusLiteDeMarshaller::header(const uint8_t *h, uint32_t &size)
{
    for (int i = 0; i < 4; ++i) {
        if (!isTagChar(h[i])) {
            // deliver() has not counted this message yet, hence the + 1: the first message of a
            // stream is reported as 1.
            m_error = "stream message " + std::to_string(m_messages + 1) + ": the type tag is not four letters or digits";
            m_broken = true;
            return false;
        }
    }
    size = getU32(h + 4);
    // Tested before the size is used, so a damaged length cannot make demarshall() collect up to 4
    // GB while waiting for the message's end.
    if (size > BusStream::MaxPayload) {
        m_error = "stream message " + std::to_string(m_messages + 1) + " announces " + std::to_string(size) +
                  " bytes (limit " + std::to_string(BusStream::MaxPayload) + ")";
        m_broken = true;
        return false;
    }
    return true;
}

void DorvBusLiteDeMarshaller::deliver(const uint8_t *h, uint32_t size)
{
    DorvBusLiteMessage m;
    std::memcpy(m.type.data(), h, 4);
    // The payload points into the caller's block or into m_pending, so a processor must copy what
    // it wants to keep after process() returns.
    m.payload = h + BusStream::HeaderSize;
    m.size = size;
    ++m_messages;
    // A refusal is counted but does not stop the stream; the next message is still delivered.
    if (!m_processor || !m_processor->process(m))
        ++m_refused;
}

// Messages completed before a bad header have already been delivered when Broken is returned. For
// example, a 40-byte message arriving as 5 and 35 bytes is held after the first call; the second
// adds 3 bytes to finish the header, then the 32 payload bytes, and delivers it.
DorvBusLiteDeMarshaller::Status DorvBusLiteDeMarshaller::demarshall(const uint8_t *bytes, size_t count)
{
    if (m_broken)
        return Status::Broken;
    size_t pos = 0;
    // a message begun in an earlier block: complete it from this one
    while (!m_pending.empty() && pos < count) {
        if (m_pending.size() < BusStream::HeaderSize) {
            const size_t take = std::min(BusStream::HeaderSize - m_pending.size(), count - pos);
            m_pending.insert(m_pending.end(), bytes + pos, bytes + pos + take);
            pos += take;
            if (m_pending.size() < BusStream::HeaderSize)
                break;
        }
        // The size is not stored between calls, so the header is read again from m_pending for
        // each further block.
        uint32_t size = 0;
        if (!header(m_pending.data(), size)) {
            m_pending.clear();
            return Status::Broken;
        }
        // Without a payload this is 0, so the message is delivered as soon as its header is
        // complete.
        const size_t want = BusStream::HeaderSize + size - m_pending.size();
        const size_t take = std::min(want, count - pos);
        m_pending.insert(m_pending.end(), bytes + pos, bytes + pos + take);
        pos += take;
        // The block is used up here, so pos equals count and the code below leaves m_pending
        // untouched.
        if (take < want)
            break;
        deliver(m_pending.data(), size);
        m_pending.clear();
    }
    // whole messages straight from the block, without a copy
    while (count - pos >= BusStream::HeaderSize) {
        uint32_t size = 0;
        if (!header(bytes + pos, size))
            return Status::Broken;
        // Subtracting the header first cannot underflow, because the loop condition guarantees
        // that many bytes.
        if (count - pos - BusStream::HeaderSize < size)
            break;
        deliver(bytes + pos, size);
        pos += BusStream::HeaderSize + size;
    }
    // Reached with bytes left over only when m_pending is empty, so assign() overwrites no earlier
    // fragment.
    if (pos < count)
        m_pending.assign(bytes + pos, bytes + count);
    return Status::Ok;
}

// ---------------------------------------------------------------- phase to distance

int32_t ScanPtPhaseToDistV5::offsetForDistance(double metres)
{
    // With steps of about 0.0000183 m, 1.0 m gives 54651.14 and thus 54651.
    const double steps = std::trunc(metres / fineStep());
    if (!std::isfinite(steps))
        return 0;
    // Clamped while still a double, because casting an out-of-range double to an integer is
    // undefined.
    return int32_t(std::clamp(steps, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// Phase 70000 with reference 1000 and offset 3464 leaves 65536 steps, one full cycle of about
// 1.199 m. Rows beyond the reference table use reference 0.
double ScanPtPhaseToDistV5::distance(uint32_t phase, uint32_t row) const
{
    if (phase == 0)
        return 0.0;
    const int64_t reference = row < m_reference.size() ? m_reference[row] : 0;
    // 64-bit arithmetic keeps the difference of an unsigned phase and two signed values from
    // wrapping.
    const int64_t steps = int64_t(phase) - reference - m_offset;
    return steps > 0 ? double(steps) * fineStep() : 0.0;
}

// ---------------------------------------------------------------- line content

bool BusLineInfo::decode(const DorvBusLiteMessage &m, BusLineInfo &out)
{
    // The exact size covers the four 4-byte and two 8-byte fields read below; on a mismatch out is
    // unchanged.
    if (m.size != BusStream::LineInfoSize)
        return false;
    const uint8_t *p = m.payload;
    out.line = int32_t(getU32(p));
    out.points = getU32(p + 4);
    out.sections = getU32(p + 8);
    out.referencePhase = getU32(p + 12);
    out.horizontal1 = getF64(p + 16);
    out.horizontal2 = getF64(p + 24);
    return true;
}

void BusLineInfo::encode(std::vector<uint8_t> &payload) const
{
    payload.clear();
    putU32(payload, uint32_t(line));
    putU32(payload, points);
    putU32(payload, sections);
    putU32(payload, referencePhase);
    putF64(payload, horizontal1);
    putF64(payload, horizontal2);
}

bool BusSectionHeader::decode(const DorvBusLiteMessage &m, BusSectionHeader &out)
{
    if (m.size < BusStream::SectionHeaderSize)
        return false;
    const uint8_t *p = m.payload;
    out.line = int32_t(getU32(p));
    // encode() writes the index as four bytes; the upper two are ignored here.
    out.index = uint16_t(p[4] | (p[5] << 8));
    out.firstRow = getU32(p + 8);
    out.count = getU32(p + 12);
    // Three points need exactly 16 + 3 * 8 = 40 bytes. Since out is already filled when this
    // fails, callers must not use it after false.
    return out.count <= BusStream::MaxSectionPoints &&
           uint64_t(m.size) == BusStream::SectionHeaderSize + uint64_t(out.count) * BusStream::PointSize;
}

// points must hold at least h.count entries.
void BusSectionHeader::encode(const BusSectionHeader &h, const ScanPtHwStage0 *points, std::vector<uint8_t> &payload)
{
    payload.clear();
    payload.reserve(BusStream::SectionHeaderSize + size_t(h.count) * BusStream::PointSize);
    putU32(payload, uint32_t(h.line));
    putU32(payload, h.index);
    putU32(payload, h.firstRow);
    putU32(payload, h.count);
    for (uint32_t i = 0; i < h.count; ++i) {
        putU32(payload, points[i].phase);
        putU32(payload, points[i].reflectance);
    }
}

// ---------------------------------------------------------------- parser

void ScanlineParser::queueOpenLine()
{
    // The move leaves m_open null, so sections that arrive late for this line are ignored by
    // process().
    if (m_open)
        m_lines.push_back(std::move(m_open));
    m_sectionsLeft = 0;
}

bool ScanlineParser::process(const DorvBusLiteMessage &m)
{
    if (m.isLineInfo()) {
        BusLineInfo info;
        if (!BusLineInfo::decode(m, info)) {
            ++m_malformed;
            return false;
        }
        // A new line information also queues a line whose sections are still incomplete, so one
        // lost section does not hold up the preview.
        queueOpenLine();
        m_open = std::make_unique<ScanLineHw>();
        m_open->line = info.line;
        m_open->referencePhase = info.referencePhase;
        m_open->horizontal1 = info.horizontal1;
        m_open->horizontal2 = info.horizontal2;
        // Rows are allocated as sections bring them: a 32-byte announcement
        // alone must not cost the memory of the rows it claims.
        m_openRows = std::min<uint32_t>(info.points, BusStream::MaxSectionPoints);
        m_sectionsLeft = info.sections;
        // No section will come to complete such a line, so it is queued at once without points.
        if (m_sectionsLeft == 0)
            queueOpenLine();
        return true;
    }
    if (!m.is(BusStream::SectionTag))
        return true; // other messages carry nothing for the preview
    BusSectionHeader h;
    if (!BusSectionHeader::decode(m, h)) {
        ++m_malformed;
        return false;
    }
    if (!m_open || h.line != m_open->line)
        return true; // a section of a line whose start was not seen
    const uint8_t *p = m.payload + BusStream::SectionHeaderSize;
    // With 120 rows announced, a section of 50 points from row 100 fills rows 100 to 119 and its
    // other 30 points are dropped. The 64-bit sum cannot wrap.
    const uint64_t end = std::min<uint64_t>(uint64_t(h.firstRow) + h.count, m_openRows);
    if (h.firstRow < end && end > m_open->points.size())
        m_open->points.resize(size_t(end));
    for (uint64_t row = h.firstRow; row < end; ++row, p += BusStream::PointSize)
        m_open->points[size_t(row)] = {getU32(p), getU32(p + 4)};
    // Counts sections by arrival, whether or not their points fell inside the announced rows.
    if (m_sectionsLeft > 0 && --m_sectionsLeft == 0)
        queueOpenLine();
    return true;
}

// ---------------------------------------------------------------- live preview

const std::vector<double> &ReferenceMeasurementEvaluation::evaluateRefPhasesOfScanline(const ScanLineHw &line,
                                                                                       double weight)
{
    if (m_result.size() < line.points.size())
        m_result.resize(line.points.size(), 0.0);
    if (line.referencePhase == 0 || !std::isfinite(weight))
        return m_result;
    // With weight 0.25 and target 2000, a row at 1000 moves to 1250 and a new row at 0 moves to
    // 500. Rows beyond this line's length move as well.
    const double w = std::clamp(weight, 0.0, 1.0), target = line.referencePhase;
    for (double &v : m_result)
        v += w * (target - v);
    return m_result;
}

void ReferenceMeasurementEvaluation::copyInto(std::vector<int32_t> &table) const
{
    // The table is not resized; entries beyond the results keep their values.
    const size_t n = std::min(table.size(), m_result.size());
    for (size_t i = 0; i < n; ++i)
        table[i] = int32_t(std::clamp(std::trunc(m_result[i]), double(std::numeric_limits<int32_t>::min()),
                                      double(std::numeric_limits<int32_t>::max())));
}

void ScanlineConverter::convert(const ScanLineHw &line, RawScanLine &out, const ScanPtPhaseToDistV5 *converter,
                                const std::vector<int32_t> &referencePhases, double value)
{
    const uint32_t n = uint32_t(line.points.size());
    out.resize(n);
    out.setLineNumber(line.line);
    out.setHorizontal(line.horizontal1, line.horizontal2);
    // Stands in for a null converter: offset 0 and no reference phases.
    const ScanPtPhaseToDistV5 plain;
    const ScanPtPhaseToDistV5 &c = converter ? *converter : plain;
    for (uint32_t i = 0; i < n; ++i) {
        const ScanPtHwStage0 &hw = line.points[i];
        const int32_t d = metresToDistanceUnits(c.distance(hw.phase, i));
        const uint16_t in = streamIntensity(hw.reflectance);
        // Only recorded in the point; the distance above uses the converter's own reference table.
        const int32_t ref = i < referencePhases.size() ? referencePhases[i] : 0;
        RawScanLinePt p;
        // Fields are packed at offsets such as 6 and 10, so they are copied bytewise rather than
        // written through typed pointers.
        std::memcpy(p.bytes + DistanceAt, &d, 4);
        std::memcpy(p.bytes + IntensityAt, &in, 2);
        std::memcpy(p.bytes + PhaseAt, &hw.phase, 4);
        std::memcpy(p.bytes + ReflectanceAt, &hw.reflectance, 4);
        std::memcpy(p.bytes + ReferenceAt, &ref, 4);
        out.setPoint(i, p);
    }
    const double thousandths = std::round(value * 1000.0);
    // 1.5 becomes 1500; a value that is not finite becomes 0.
    out.userValue = std::isfinite(thousandths) ? int32_t(std::clamp(thousandths, -2147483648.0, 2147483647.0)) : 0;
}

int32_t ScanlineConverter::distanceOf(const RawScanLinePt &p)
{
    int32_t d;
    std::memcpy(&d, p.bytes + DistanceAt, 4);
    return d;
}

uint16_t ScanlineConverter::intensityOf(const RawScanLinePt &p)
{
    uint16_t v;
    std::memcpy(&v, p.bytes + IntensityAt, 2);
    return v;
}

// ---------------------------------------------------------------- stream reader

void ScanDataStreamReader::init(const ScanPtPhaseToDistV5 &converter, int32_t plannedColumns, int32_t firstColumn)
{
    m_demarshaller.reset();
    m_converter = converter;
    m_planned = plannedColumns;
    m_firstColumn = firstColumn;
    m_startColumn = m_endColumn = 0;
    m_haveLine = false;
    m_seenAny = false;
    m_lower = m_upper = 0;
    m_malformed = 0;
    m_sections.clear();
}

// Sections decoded before a break stay queued, so they can still be taken when this returns
// Broken.
DorvBusLiteDeMarshaller::Status ScanDataStreamReader::processStreamData(const std::vector<uint8_t> &block)
{
    return m_demarshaller.demarshall(block);
}

std::unique_ptr<ScanLineDistSection> ScanDataStreamReader::takeSection()
{
    if (m_sections.empty())
        return nullptr;
    auto s = std::move(m_sections.front());
    m_sections.pop_front();
    return s;
}

bool ScanDataStreamReader::process(const DorvBusLiteMessage &m)
{
    if (m.isLineInfo()) {
        if (!BusLineInfo::decode(m, m_line)) {
            ++m_malformed;
            // Keeps later sections from picking up the previous line's horizontal values; they are
            // still decoded, with zeros instead.
            m_haveLine = false;
            return false;
        }
        m_haveLine = true;
        return true;
    }
    if (!m.is(BusStream::SectionTag))
        return true;
    BusSectionHeader h;
    if (!BusSectionHeader::decode(m, h)) {
        ++m_malformed;
        return false;
    }
    const int64_t column = int64_t(h.line) - m_firstColumn;
    if (column < 0 || column > std::numeric_limits<int32_t>::max() - 1) {
        ++m_malformed;
        return false;
    }
    auto s = std::make_unique<ScanLineDistSection>();
    s->column = int32_t(column);
    s->index = h.index;
    if (m_haveLine && m_line.line == h.line) {
        s->horizontal1 = m_line.horizontal1;
        s->horizontal2 = m_line.horizontal2;
    }
    s->rows.resize(h.count);
    s->distances.resize(h.count);
    s->reflectances.resize(h.count);
    const uint8_t *p = m.payload + BusStream::SectionHeaderSize;
    for (uint32_t i = 0; i < h.count; ++i, p += BusStream::PointSize) {
        const uint64_t row = uint64_t(h.firstRow) + i;
        // Rows past the 32-bit range stay at the maximum instead of wrapping round to low rows.
        s->rows[i] = row > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(row);
        s->distances[i] = m_converter.distance(getU32(p), s->rows[i]);
        const uint32_t refl = getU32(p + 4);
        s->reflectances[i] = refl;
        // Colour words are left out of the intensity range, while points without a distance still
        // count.
        if (!(refl & (uint32_t(1) << 24))) {
            const double v = refl & 0xFFFF;
            m_lower = m_seenAny ? std::min(m_lower, v) : v;
            m_upper = m_seenAny ? std::max(m_upper, v) : v;
            m_seenAny = true;
        }
    }
    // Both are 0 only before the first section, as the end is at least 1 afterwards. A first
    // section at column 12 thus gives 12 and 13; without this the start would stay 0.
    if (m_startColumn == 0 && m_endColumn == 0)
        m_startColumn = s->column;
    m_startColumn = std::min(m_startColumn, s->column);
    m_endColumn = std::max(m_endColumn, s->column + 1);
    m_sections.push_back(std::move(s));
    return true;
}

} // namespace Zyv4m8p0i23502t0
