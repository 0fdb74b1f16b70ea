/*
 * Fills a scan's records and its point grid, both for a recording in progress and for a scan read
 * back from its file. For a recording, setScannerParam has to come before readyForLines, because
 * the grid and the column table take their size from the view definition it derives; columns and
 * points are then stored by index. For a file, restoreRecords rebuilds the records from the
 * parameter text kept under ParamKey and leaves the grid's size and angles as loaded. An index
 * outside the table or grid changes nothing.
 */
#include <zylib/scan/Scan2DataR.h>

#include <zylib/scan/FileError.h>

#include <algorithm>
#include <cstring>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Scan2DataR, PointSet, u"Scan2DataR")

Scan2DataCalib::Scan2DataCalib(std::shared_ptr<const ScanDataRowToThetaConverter> rowToTheta, std::uint32_t count,
                               std::uint32_t columns)
    : m_rowToTheta(std::move(rowToTheta)), m_count(count), m_columns(columns)
{
}

// Hardware without a converter leaves the present one in place, so theta() keeps its row angles
// instead of falling back to 0.
void Scan2DataCalib::adjustParamTo(const ScannerHW &hw)
{
    if (hw.rowToTheta)
        m_rowToTheta = hw.rowToTheta;
}

// Replaces the grid's four angles along with the parameters, which is why restoreRecords saves
// them before this call and puts them back after it.
int Scan2DataR::setScannerParam(const ScannerParamText &p)
{
    m_param = p;
    m_viewDef = ScanViewDef::from(p);
    rowStartAngle = m_viewDef.rowStartAngle;
    rowEndAngle = m_viewDef.rowEndAngle;
    colStartAngle = m_viewDef.horizontalStart;
    colEndAngle = m_viewDef.horizontalEnd;
    return 0;
}

int Scan2DataR::setHardware(const ScannerHW &hw)
{
    m_hw = hw;
    return 0;
}

int Scan2DataR::setScannerStatus(const ScannerStatus &s)
{
    m_status = s;
    return 0;
}

int Scan2DataR::setOperator(const ScanOperator &o)
{
    m_operator = o;
    return 0;
}

int Scan2DataR::setOperation(const ScanOperation &o)
{
    m_operation = o;
    return 0;
}

int Scan2DataR::readyForLines()
{
    // A negative count becomes 0 before the cast; -1 would otherwise turn into 4294967295 columns.
    const auto cols = std::uint32_t(std::max(0, m_viewDef.columns));
    const auto rows = std::uint32_t(std::max(0, m_viewDef.rows));
    try {
        allocate(cols, rows, FieldDistance | FieldIntensity);
        m_columns.assign(cols, ColumnRecord {});
    } catch (const FileError &e) {
        return e.code();
    } catch (const std::bad_alloc &) {
        return FileCode::NoMemory;
    }
    // every cell is written while the scan is recorded: its pages are taken
    // now, while the scanner starts, rather than line by line
    commitMemory();
    validateData(true);
    return 0;
}

// An empty table refuses every index, so the table must have been sized before the first column
// arrives.
bool Scan2DataR::setColumnData(int index, const unsigned char data[20])
{
    if (index < 0 || size_t(index) >= m_columns.size())
        return false;
    std::memcpy(m_columns[size_t(index)].columnData, data, 20);
    return true;
}

bool Scan2DataR::setColumnAngles(int index, double angle1, double step1, double angle2, double step2)
{
    if (index < 0 || size_t(index) >= m_columns.size())
        return false;
    ColumnRecord &r = m_columns[size_t(index)];
    r.angle1 = angle1;
    r.step1 = step1;
    r.angle2 = angle2;
    r.step2 = step2;
    return true;
}

std::optional<ScannerParamText> Scan2DataR::storedScannerParam(const std::map<std::string, std::string> &params,
                                                               std::string *why)
{
    const auto it = params.find(ParamKey);
    if (it == params.end()) {
        if (why) *why = "the file keeps no scanner parameters";
        return std::nullopt;
    }
    return ScannerParamText::parse(it->second, why);
}

bool Scan2DataR::restoreRecords(std::string *why)
{
    const auto p = storedScannerParam(params, why);
    if (!p) return false;
    // the grid's angles are the file's; the parameters' view definition may
    // describe the whole scan of which this file holds a part
    const double rs = rowStartAngle, re = rowEndAngle, cs = colStartAngle, ce = colEndAngle;
    setScannerParam(*p);
    rowStartAngle = rs;
    rowEndAngle = re;
    colStartAngle = cs;
    colEndAngle = ce;
    const ScannerHW hw = ScannerHW::from(*p);
    setHardware(hw);
    setScannerStatus(ScannerStatus::from(*p));
    setOperator(ScanOperator::from(*p));
    setOperation(ScanOperation::from(*p));
    // The count comes from the view definition set above, the columns from the grid: a file
    // holding 200 columns of a 1000-column scan gets a calibration for 200.
    auto calib = std::make_unique<Scan2DataCalib>(hw.getRowToThetaConverter(), m_viewDef.count,
                                                  std::uint32_t(std::max(sizeCols(), 0)));
    calib->setFlag(2);
    calib->adjustParamTo(hw);
    setCalib(std::move(calib));
    // the scanner's column data the file keeps with each line (the angles
    // stay with the line records)
    m_columns.assign(std::size_t(std::max(sizeCols(), 0)), ColumnRecord {});
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        std::memcpy(m_columns[c].columnData, lineRecord(std::uint32_t(c)).columnData, 20);
    // Only this bit is added; the other bits of the flag word stay.
    m_flagWord |= RecordedFlag;
    return true;
}

// Each field is stored only if the grid has it, so a grid without intensity still takes the
// distance.
void Scan2DataR::setPoint(int col, int row, std::int32_t distance, std::uint16_t intensity)
{
    if (col < 0 || row < 0 || col >= sizeCols() || row >= sizeRows())
        return;
    if (std::int32_t *d = this->distance(std::uint32_t(col)))
        d[row] = distance;
    if (std::uint16_t *i = this->intensity(std::uint32_t(col)))
        i[row] = intensity;
}

} // namespace Zyv4m8p0i23502t0
