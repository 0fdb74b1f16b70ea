#pragma once
// The scanner-parameter dialog of the framework and its pages. Each page
// edits scan-model records (framework/zylib/scan/ScanRecords.h) that its
// owner hands it with setParam; pages keep shared references to them, so
// pages handed the same record (the hardware) edit one object. getValues
// shows every page's records, setValues writes every page's fields back into
// them (pages without a window keep their records as they are).
//
// The dialog has OK, Cancel, Get and Set and a page area (control 36883);
// the owner adds the pages it shows in createPropertySheet, then runs the
// base's. Every page exists whether shown or not.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/scan/ScanRecords.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/PropBase.h>

#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// A page of scan records: load moves the records into the members and the
// controls, store takes the controls back into the members and the records.
// Fields can be locked: enableFields / enableRestrictedFields open the ones
// a page keeps for the scanner's operator.
class DlgScanPropPage : public PropBase {
    ZYLIB_CLASS(DlgScanPropPage)
public:
    DlgScanPropPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module);

    void load();
    // False when a text could not be read (the user was told; nothing stored).
    bool store();

    void enableFields(bool on);
    void enableRestrictedFields(bool on);
    bool fieldsEnabled() const { return m_fields; }
    bool restrictedFieldsEnabled() const { return m_restricted; }

protected:
    bool OnInitDialog() override;
    // Records -> members, members -> records.
    virtual void fromRecords() = 0;
    virtual void toRecords() = 0;
    // The controls the operator's switches open.
    virtual std::vector<int> lockedFields() const { return {}; }
    virtual std::vector<int> restrictedFields() const { return {}; }

private:
    void applyLocks();
    bool m_fields = false;
    bool m_restricted = false;
};

class DlgScanViewPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgScanViewPage)
public:
    enum : int { IdColumns = 36001, IdRows, IdHStart, IdHEnd, IdVStart, IdVEnd, IdFileSize };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScanViewDef> view, std::shared_ptr<ScannerHW> hw, std::shared_ptr<ScanStorage> storage,
                  std::shared_ptr<ScannerStatus> status);
    const std::shared_ptr<ScanViewDef> &getViewDef() const { return m_view; }
    const std::shared_ptr<ScannerStatus> &getScannerStatus() const { return m_status; }

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScanViewDef> m_view;
    std::shared_ptr<ScannerHW> m_hw;
    std::shared_ptr<ScanStorage> m_storage;
    std::shared_ptr<ScannerStatus> m_status;
    int m_columns = 0, m_rows = 0;
    double m_hStart = 0, m_hEnd = 0, m_vStart = 0, m_vEnd = 0; // degrees
    String m_fileSize;
};

class DlgScanStoragePage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgScanStoragePage)
public:
    enum : int { IdBaseName = 36011, IdScanNumber, IdRemoteFolder, IdLocalFolder, IdDescription, IdLinesPerFile,
                 IdTarget, IdFreeScanner };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScanStorage> storage, std::shared_ptr<ScannerHW> hw);
    const std::shared_ptr<ScanStorage> &getStorage() const { return m_storage; }
    // The scanner's free space for scans in MB, as its status reports it
    // (0: not known).
    double getFreeSpaceScanner() const { return m_freeScanner; }
    void setFreeSpaceScanner(double megabytes) { m_freeScanner = megabytes; }

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScanStorage> m_storage;
    std::shared_ptr<ScannerHW> m_hw;
    String m_baseName, m_remoteFolder, m_localFolder, m_description, m_free;
    int m_scanNumber = 0, m_linesPerFile = 0, m_target = 0;
    double m_freeScanner = 0;
};

class DlgScanOperationPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgScanOperationPage)
public:
    enum : int { IdProject = 36021, IdCompany, IdNote1 };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScanOperation> operation, std::shared_ptr<ScannerHW> hw);
    const std::shared_ptr<ScanOperation> &getOperation() const { return m_operation; }
    const std::shared_ptr<ScannerHW> &getHWParam() const { return m_hw; }

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScanOperation> m_operation;
    std::shared_ptr<ScannerHW> m_hw;
    ScanOperation m_values;
};

class DlgScanOperatorPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgScanOperatorPage)
public:
    enum : int { IdName = 36031, IdAddress, IdDescription };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScanOperator> op);
    const std::shared_ptr<ScanOperator> &getOperator() const { return m_operator; }

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScanOperator> m_operator;
    ScanOperator m_values;
};

// The scanner hardware: identity shown, trigger subsample with
// enableFields, oversampling with enableRestrictedFields.
class DlgHardwarePage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgHardwarePage)
public:
    enum : int { IdModel = 36041, IdSerial, IdFirmware, IdTriggerSubsample, IdOversample };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScannerHW> hw, std::shared_ptr<ScanStorage> storage);

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;
    std::vector<int> lockedFields() const override { return {IdTriggerSubsample}; }
    std::vector<int> restrictedFields() const override { return {IdOversample}; }

private:
    std::shared_ptr<ScannerHW> m_hw;
    std::shared_ptr<ScanStorage> m_storage;
    String m_model, m_serial, m_firmware;
    int m_trigger = 1, m_oversample = 1;
};

class DlgHardwareExPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgHardwareExPage)
public:
    enum : int { IdSensor = 36051, IdText, IdCalibDate, IdCompensation };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScannerHW> hw);

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;
    std::vector<int> lockedFields() const override { return {IdSensor, IdText, IdCalibDate}; }

private:
    std::shared_ptr<ScannerHW> m_hw;
    String m_sensor, m_text, m_calibDate, m_compensation;
};

// Values of the parameter set that have no record of their own, kept in a
// scratch set: the camera's (field 4, values 23-25) and the internal flags
// (main record, value 9).
struct ScanScratchValues {
    static constexpr int Main = 0, CameraField = 4, Exposure = 23, PicturesPerTurn = 24, CameraSerial = 25, InternalFlags = 9;
};

class DlgCameraPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgCameraPage)
public:
    enum : int { IdExposure = 36061, IdPictures, IdCameraSerial };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScannerParamText> scratch);
    const std::shared_ptr<ScannerParamText> &getScratch() const { return m_scratch; }

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScannerParamText> m_scratch;
    int m_exposure = 0, m_pictures = 0;
    int64_t m_serial = 0;
};

class DlgHardwareInternalsPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgHardwareInternalsPage)
public:
    enum : int { IdEncoderSteps = 36071, IdInternalFlags, IdRefDeviation };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScannerHW> hw, std::shared_ptr<ScanStorage> storage,
                  std::shared_ptr<ScannerParamText> scratch);
    const std::shared_ptr<ScannerParamText> &getScratch() const { return m_scratch; }

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;
    std::vector<int> lockedFields() const override { return {IdEncoderSteps, IdInternalFlags, IdRefDeviation}; }

private:
    std::shared_ptr<ScannerHW> m_hw;
    std::shared_ptr<ScanStorage> m_storage;
    std::shared_ptr<ScannerParamText> m_scratch;
    int m_encoderSteps = 0;
    int64_t m_flags = 0;
    double m_refDeviation = 0;
};

class DlgScanGeneralPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgScanGeneralPage)
public:
    enum : int { IdModel = 36081, IdSerial };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScannerHW> hw) { m_hw = std::move(hw); }

protected:
    void fromRecords() override;
    void toRecords() override {}
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScannerHW> m_hw;
    String m_model, m_serial;
};

class DlgScanStatusPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgScanStatusPage)
public:
    enum : int { IdName = 36091, IdTime };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScannerStatus> status) { m_status = std::move(status); }

protected:
    void fromRecords() override;
    void toRecords() override {}
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScannerStatus> m_status;
    String m_name, m_time;
};

class DlgScanningSettingsPage : public DlgScanPropPage {
    ZYLIB_CLASS(DlgScanningSettingsPage)
public:
    enum : int { IdTriggerSubsample = 36101, IdOversample };
    using DlgScanPropPage::DlgScanPropPage;
    void setParam(std::shared_ptr<ScannerHW> hw) { m_hw = std::move(hw); }

protected:
    void fromRecords() override;
    void toRecords() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    std::shared_ptr<ScannerHW> m_hw;
    int m_trigger = 1, m_oversample = 1;
};

class DlgScanProperties : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgScanProperties)
public:
    enum : int { IdPageArea = 36883 };
    DlgScanProperties(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgScanProperties() override;

    PropertySheet &sheet() { return m_sheet; }
    DlgScanViewPage &viewPage() { return m_view; }
    DlgScanStoragePage &storagePage() { return m_storage; }
    DlgScanOperationPage &operationPage() { return m_operation; }
    DlgScanOperatorPage &operatorPage() { return m_operator; }
    DlgHardwarePage &hardwarePage() { return m_hardware; }
    DlgHardwareExPage &hardwareExPage() { return m_hardwareEx; }
    DlgCameraPage &cameraPage() { return m_camera; }
    DlgHardwareInternalsPage &hardwareInternalsPage() { return m_internals; }
    DlgScanGeneralPage &generalPage() { return m_general; }
    DlgScanStatusPage &statusPage() { return m_status; }
    DlgScanningSettingsPage &scanningSettingsPage() { return m_scanning; }

protected:
    bool OnInitDialog() override;
    // Makes the sheet's window with the pages added so far.
    virtual bool createPropertySheet();
    void getValues() override;
    void setValues() override;
    std::vector<DlgScanPropPage *> allPages();

private:
    PropertySheet m_sheet;
    DlgScanViewPage m_view;
    DlgScanStoragePage m_storage;
    DlgScanOperationPage m_operation;
    DlgScanOperatorPage m_operator;
    DlgHardwarePage m_hardware;
    DlgHardwareExPage m_hardwareEx;
    DlgCameraPage m_camera;
    DlgHardwareInternalsPage m_internals;
    DlgScanGeneralPage m_general;
    DlgScanStatusPage m_status;
    DlgScanningSettingsPage m_scanning;
};

} // namespace Zyv4m8p0i23502t0
