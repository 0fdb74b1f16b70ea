#pragma once
// The scanner's parameter set as the plug-in holds it: attribute 1 carries
// actions addressed to the scanner (an action key), attribute 2 the notices
// and results (a reason key); the parameter values themselves are kept as
// the record the scanner sends.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>
#include <zylib/scan/ScanRecords.h>

namespace Zyv4m8p0i23502t0 {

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

    // The scan model's records, read from and written into the values.
    ScannerHW getHWParam() const { return ScannerHW::from(m_values); }
    void setHWParam(const ScannerHW &hw) { hw.writeTo(m_values); }
    ScanStorage getStorage() const { return ScanStorage::from(m_values); }
    void setStorage(const ScanStorage &s) { s.writeTo(m_values); }
    ScanViewDef getViewDef() const { return ScanViewDef::from(m_values); }
    void setViewDef(const ScanViewDef &v) { v.writeTo(m_values); }
    ScannerStatus getScannerStatus() const { return ScannerStatus::from(m_values); }
    void setScannerStatus(const ScannerStatus &s) { s.writeTo(m_values); }
    ScanOperator getOperator() const { return ScanOperator::from(m_values); }
    void setOperator(const ScanOperator &o) { o.writeTo(m_values); }
    ScanOperation getOperation() const { return ScanOperation::from(m_values); }
    void setOperation(const ScanOperation &o) { o.writeTo(m_values); }

    // The observer named by the first component of `path` (an attribute
    // name, ignoring case); null when there is none.
    Observer *inqObserver(const String &path);

protected:
    void initAttributes() override;

private:
    ScannerParamText m_values;
};

} // namespace Zyv4m8p0i23502t0
