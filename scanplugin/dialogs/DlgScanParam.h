#pragma once
// "Scan:Parameters": the scanner's parameter set on the framework's
// parameter pages. Get asks the scanner for its set; Set sends the edited
// set and stays open; OK sends it and closes when the scanner answers. While
// it waits for the scanner (its parameters or the acknowledgement) the
// dialog shows the wait cursor. A set the scanner sends while the user edits
// is not shown over the edits: Set and OK then ask first whether to take it.
// Sending warns (and still sends) when the scan would not fit on the scanner
// or on this computer.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/Exception.h>
#include <zylib/ui/DlgScanProperties.h>

#include <memory>

namespace Zyv4m8p0i23502t0 {
class ScannerParam;
}

class DlgScanParam : public Zyv4m8p0i23502t0::DlgScanProperties
{
    Q_OBJECT
    ZYLIB_CLASS(DlgScanParam)
public:
    enum : unsigned { IdsScannerParam = 16485, IdsQueryReplaceParameter = 16429 };
    // The scanner's answers on the parameter set's notice attribute.
    enum : int { KeyParameters = 36, KeyAcknowledged = 93 };
    // Warnings of a scan that may not fit: on the scanner, on this computer.
    enum : int { CodeScannerSpace = 156, CodeComputerSpace = 157 };

    DlgScanParam(QWidget *parent, const Zyv4m8p0i23502t0::DlgTemplate &tmpl, const Zyv4m8p0i23502t0::Module *module,
                 int sizePercent = 100);
    ~DlgScanParam() override;

    bool isRemoteChangePending() const { return m_remoteChange; }
    bool isWaiting() const { return hasWaitCursor(); }

    // The free-space warnings of a set about to be sent, as exceptions
    // (code, size and space in MB as "%.2f"); the scanner's free space and
    // this computer's are given.
    static std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Exception>>
    spaceWarnings(int target, double scannerFree, double scannerSize, double computerFree, double computerSize,
                  int oversample);

    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;

protected:
    bool OnInitDialog() override;
    bool createPropertySheet() override;
    void OnOK() override;
    bool onGet() override;
    bool onSet() override;
    void getValues() override;
    void setValues() override;

private:
    // Asks 16429; true when the user took the scanner's set (pages refilled).
    bool askReplace();
    void observe(Zyv4m8p0i23502t0::ScannerParam *parameters);
    void stopObserving();
    // The scanner answered (user-interface thread).
    void scannerAnswered(int key);

    bool m_remoteChange = false;
    bool m_closeOnAnswer = false;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScannerParam> m_observed;
    std::shared_ptr<Zyv4m8p0i23502t0::ScannerHW> m_hw;
    std::shared_ptr<Zyv4m8p0i23502t0::ScanViewDef> m_view;
    std::shared_ptr<Zyv4m8p0i23502t0::ScannerStatus> m_status;
    std::shared_ptr<Zyv4m8p0i23502t0::ScanStorage> m_storage;
    std::shared_ptr<Zyv4m8p0i23502t0::ScanOperator> m_operator;
    std::shared_ptr<Zyv4m8p0i23502t0::ScanOperation> m_operation;
    std::shared_ptr<Zyv4m8p0i23502t0::ScannerParamText> m_scratch;
};
