#pragma once
// A recorded scan: the point grid with the scan's records (parameters,
// hardware, status, operator, operation, view definition), its calibrations
// and the table of per-column angle records that the recording fills line
// by line.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/scan/ScanRecords.h>

#include <zybase/String.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// One record per image column: a leading value, the two horizontal-angle
// pairs and the scanner's column data.
struct ColumnRecord {
    double lead = 0;
    double angle1 = 0, step1 = 0, angle2 = 0, step2 = 0;
    unsigned char columnData[20] = {};
};

// Vertical calibration of a scan: row-to-theta conversion for its grid.
class Scan2DataCalib {
public:
    Scan2DataCalib(std::shared_ptr<const ScanDataRowToThetaConverter> rowToTheta, std::uint32_t count,
                   std::uint32_t columns);
    void setFlag(int flag) { m_flags |= flag; }
    int flags() const { return m_flags; }
    // Takes the row angles of the hardware's converter.
    void adjustParamTo(const ScannerHW &hw);
    double theta(double row) const { return m_rowToTheta ? m_rowToTheta->theta(row) : 0.0; }
    std::uint32_t count() const { return m_count; }
    std::uint32_t columns() const { return m_columns; }

private:
    std::shared_ptr<const ScanDataRowToThetaConverter> m_rowToTheta;
    std::uint32_t m_count, m_columns;
    int m_flags = 0;
};

class Scan2DataR : public PointSet {
    ZY_DECLARE_CLASS(Scan2DataR)
public:
    static constexpr std::uint16_t RecordedFlag = 0x1000;
    // The scan file's parameter under which a recording keeps the scanner
    // parameters it used, and the one with its column mode.
    static constexpr const char *ParamKey = "scannerParam";
    static constexpr const char *ColumnModeKey = "columnMode";

    Scan2DataR() = default;

    const String &getName() const { return m_name; }
    void setName(const String &n) { m_name = n; }
    std::uint16_t flagWord() const { return m_flagWord; }
    void setFlagWord(std::uint16_t w) { m_flagWord = w; }

    // The records; each setter answers a result code (0).
    int setScannerParam(const ScannerParamText &p);
    const ScannerParamText &getScannerParam() const { return m_param; }
    void setDataMode(int mode) { m_dataMode = mode; }
    int getDataMode() const { return m_dataMode; }
    int setHardware(const ScannerHW &hw);
    const ScannerHW &getHardware() const { return m_hw; }
    int setScannerStatus(const ScannerStatus &s);
    const ScannerStatus &getScannerStatus() const { return m_status; }
    int setOperator(const ScanOperator &o);
    const ScanOperator &getOperator() const { return m_operator; }
    int setOperation(const ScanOperation &o);
    const ScanOperation &getOperation() const { return m_operation; }
    const ScanViewDef &getViewDef() const { return m_viewDef; }
    ScanViewDef &viewDef() { return m_viewDef; }
    void setCalib(std::unique_ptr<Scan2DataCalib> c) { m_calib = std::move(c); }
    const Scan2DataCalib *getCalib() const { return m_calib.get(); }
    void setDistCalib(Scan2DataDistCalib *c) { m_distCalib = c; }
    Scan2DataDistCalib *getDistCalib() const { return m_distCalib.get(); }

    // Columns of the scan as the view definition gives them.
    int columnCount() const { return m_viewDef.columns; }
    int rowCount() const { return m_viewDef.rows; }

    // Readies the scan for the lines to come: an empty grid of the view
    // definition's size (distance and intensity) and an empty column table.
    // 0, or 12 when the grid does not fit in memory.
    int readyForLines();

    // Column table.
    std::vector<ColumnRecord> &columnTable() { return m_columns; }
    const std::vector<ColumnRecord> &columnTable() const { return m_columns; }
    bool setColumnData(int index, const unsigned char data[20]);
    bool setColumnAngles(int index, double angle1, double step1, double angle2, double step2);

    // A recorded scan read back from its file: the records (parameters,
    // hardware, status, operator, operation, view definition, vertical
    // calibration) come from the scanner parameters the recording stored in
    // `params`; the grid and its angles stay the file's. False, with the
    // records untouched, when `params` hold no readable scanner parameters.
    bool restoreRecords(std::string *why = nullptr);
    // The scanner parameters a scan file's parameters hold, when readable.
    static std::optional<ScannerParamText> storedScannerParam(const std::map<std::string, std::string> &params,
                                                               std::string *why = nullptr);

    // Point store: out-of-range positions are dropped (reads give zeros).
    void setPoint(int col, int row, std::int32_t distance, std::uint16_t intensity);

private:
    String m_name;
    std::uint16_t m_flagWord = 0;
    ScannerParamText m_param;
    int m_dataMode = 0;
    ScannerHW m_hw;
    ScannerStatus m_status;
    ScanOperator m_operator;
    ScanOperation m_operation;
    ScanViewDef m_viewDef;
    std::unique_ptr<Scan2DataCalib> m_calib;
    SmartPtr<Scan2DataDistCalib> m_distCalib;
    std::vector<ColumnRecord> m_columns;
};

} // namespace Zyv4m8p0i23502t0
