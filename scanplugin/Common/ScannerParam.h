#pragma once
// The scanner's parameter set as the plug-in holds it: attribute 1 carries
// actions addressed to the scanner (an action key), attribute 2 the notices
// and results (a reason key); the parameter values themselves are kept as
// the record the scanner sends.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

namespace Zyv4m8p0i23502t0 {

// The scanner's hardware record as far as the plug-in writes it: the name of
// the compensation data in use and the result of the reference-distance check.
struct ScannerHW {
    String compensationName;
    double referenceDistanceDeviation = 0; // mm
    String referenceComment;
};

class ScannerParam : public AttrContainer {
    ZYLIB_CLASS(ScannerParam)
public:
    enum Token { TokAction = 1, TokNotice = 2 };
    // The main record's value holding the scanner's compensation (.kvc text).
    static constexpr int CalibToken = 40;

    ScannerParam() = default;
    void init(int createType = 0, const AttrContainer *source = nullptr) override;
    ScannerParam *duplicate(int createType) const;

    StringAttr *actionAttr() const { return attr<StringAttr>(TokAction); }
    StringAttr *noticeAttr() const { return attr<StringAttr>(TokNotice); }

    const ScannerParamText &values() const { return m_values; }
    void setValues(const ScannerParamText &v) { m_values = v; }

    // A copy of the hardware record; setHWParam replaces it whole.
    ScannerHW getHWParam() const { return m_hw; }
    void setHWParam(const ScannerHW &hw) { m_hw = hw; }

    // The observer named by the first component of `path` (an attribute
    // name, ignoring case); null when there is none.
    Observer *inqObserver(const String &path);

protected:
    void initAttributes() override;

private:
    ScannerParamText m_values;
    ScannerHW m_hw;
};

} // namespace Zyv4m8p0i23502t0
