#pragma once
// "Digital Camera": what the scanner reports of the digital camera on top of
// it (manufacturer, model, supported device properties and their values),
// the white balance of Nikon cameras in words, a check of the settings
// against the recommended ones of known models, writing the comment property
// and taking a picture. Every stored status reply (attribute 2 of the
// status record set to key 36) refills the dialog.
#include "ScanPluginDlg.h"

#include <Common/PTPDeviceStatus.h>

#include <string>
#include <vector>

class QComboBox;

namespace Zyv4m8p0i23502t0 {


// A recommended value of one camera property.
struct PIMAPropertyRecommendation {
    int code;
    std::string value;
    unsigned param3; // kept as the table gives it
    unsigned param4; // non-zero: a mismatch is serious (Exception 155)
    const std::string &getStringValue() const { return value; }
};

struct CameraModelRecommendations {
    std::string manufacturer, model;
    std::vector<PIMAPropertyRecommendation> entries;
};

class DlgDigitalCameraStatus : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgDigitalCameraStatus)
public:
    enum : int { IdProperty = 37015, IdValue = 36948, IdWhiteBalance = 37016, IdTemperature = 37017,
                 IdManufacturer = 37018, IdModel = 37019, IdUpdate = 37004, IdSend = 37005, IdCheck = 37007,
                 IdTakePicture = 37020 };
    enum : int { CodeMismatch = 152, CodeSerious = 155 };
    // The vendor's comment property and the text Send writes into it.
    static constexpr int CommentProperty = 0xD090;
    static constexpr const char *CommentText = "Dies ist ein Kommentar";

    DlgDigitalCameraStatus(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgDigitalCameraStatus() override;

    // The camera status record the dialog shows and observes (null: none).
    void setStatusRecord(PTPDeviceStatus *record);
    PTPDeviceStatus *status() const { return m_status.get(); }
    int changedNotify(Observer *changed, Observer *source) override;

    // The process-wide tables (built once, on first use, from any thread).
    static const std::vector<CameraModelRecommendations> &recommendations();
    // Property code -> string id of its message.
    static unsigned messageId(int code);
    // What Check finds for a camera: (code 152 or 155, message) in table
    // order; one 152 "Model is not supported" for an unknown model.
    static std::vector<std::pair<int, String>> checkCamera(const PTPDeviceStatusText &camera);

    // The actions of the buttons (callable from code).
    void check();
    bool sendComment();
    void takePicture();

    String manufacturer() const { return m_manufacturer; }
    String model() const { return m_model; }
    String propertyValue() const { return m_value; }
    QComboBox *propertyList() const;
    QComboBox *whiteBalanceList() const;
    QComboBox *temperatureList() const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    void getValues() override;

private:
    void showPropertyValue();
    void updateEnabled();

    SmartPtr<PTPDeviceStatus> m_status;
    String m_manufacturer, m_model, m_value;
};

} // namespace Zyv4m8p0i23502t0
