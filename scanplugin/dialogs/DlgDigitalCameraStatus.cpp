/*
 * Shows the camera status record it observes and turns button clicks into requests to the scanner
 * application. A change notice on the record reaches changedNotify, which on the main thread calls
 * getValues; that copies the status under the model lock, refills the lists and pushes the texts
 * to the controls with UpdateData(false). Check compares a fresh copy with a fixed table and
 * reports the differences as exceptions on the model root. A timer keeps four buttons in step with
 * the scanner's state, apart from the notices.
 */
#include "DlgDigitalCameraStatus.h"

#include <Common/PTPDeviceStatus.h>
#include <Common/ZyScanAppInterf_common.h>
#include <ScanChannelHost.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>

#include <map>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgDigitalCameraStatus, DlgBase, u"DlgDigitalCameraStatus")

namespace {
// String resource ids. The check-settings text serves twice: for a property the camera does not
// report, and as the fallback of messageId.
enum : unsigned { IDS_CAMERA_CHECK_SETTINGS = 16487, IDS_CAMERA_MODEL_UNSUPPORTED = 16488,
                  IDS_CAMERA_WRITE_COMMENT = 16503 };
const char *const NikonManufacturer = "Nikon Corporation";
constexpr int WhiteBalanceProperty = 0x5005;
constexpr int ColourTemperatureProperty = 0xD01E;
// A value of property 0x5005, not a property code; whiteBalanceItem maps the same value to item 8.
constexpr int WhiteBalanceTemperature = 0x8012;

// White-balance value -> item of the white-balance list.
int whiteBalanceItem(int value)
{
    // The result is a position in the list, so the items of the dialog template must keep this
    // order: value 4 selects item 3, 0x8012 selects item 8. The values do not ascend with the
    // items. For -1 getValues leaves the list hidden.
    switch (value) {
    case 2: return 0;      // Automatic
    case 6: return 1;      // Incandescent
    case 5: return 2;      // Fluorescent
    case 4: return 3;      // Direct Sunlight
    case 7: return 4;      // Flash
    case 0x8010: return 5; // Cloudy
    case 0x8011: return 6; // Shade
    case 0x8013: return 7; // Preset
    case 0x8012: return 8; // Temperature
    default: return -1;
    }
}

// A property value read as a decimal integer.
std::optional<int> decimal(const std::optional<std::string> &text)
{
    // An absent text and one that is not a number give the same empty result, so callers need one
    // test. toInt reads base 10: "32786" gives 0x8012, while "0x8012" gives nothing.
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int v = QString::fromStdString(*text).trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}
} // namespace

const std::vector<CameraModelRecommendations> &DlgDigitalCameraStatus::recommendations()
{
    // A function-local static: built once, safely from any thread.
    static const std::vector<CameraModelRecommendations> table = [] {
        // The models differ in image size and compression only, so just these are passed in.
        // Values stay text because checkCamera compares them as text. The last number of an entry
        // decides the severity: only 0x5001 has a non-zero one. The order of the entries is the
        // order of the findings.
        auto record = [](const char *model, const char *size, const char *compression) {
            return CameraModelRecommendations {NikonManufacturer, model,
                                               {{0x5001, "20", 3, 1},
                                                {0x5003, size, 0, 0},
                                                {0x5004, compression, 0, 0},
                                                {0x5005, "2", 0, 0},
                                                {0x5008, "1050", 0, 0},
                                                {0x500E, "1", 0, 0},
                                                {0x500A, "1", 0, 0}}};
        };
        return std::vector<CameraModelRecommendations> {record("D70", "3008x2000", "4"),
                                                        record("D200", "3872x2592", "3")};
    }();
    return table;
}

unsigned DlgDigitalCameraStatus::messageId(int code)
{
    // Each code used in the recommendations has its own message here. A code added there without
    // an entry here still gets a text, the general one.
    static const std::map<int, unsigned> messages = {{0x5001, 16491}, {0x5008, 16489}, {0x500E, 16490},
                                                     {0x500C, 16492}, {0x5005, 16493}, {0x5003, 16494},
                                                     {0x5004, 16495}, {0x500A, 16497}};
    const auto it = messages.find(code);
    return it == messages.end() ? IDS_CAMERA_CHECK_SETTINGS : it->second;
}

std::vector<std::pair<int, String>> DlgDigitalCameraStatus::checkCamera(const PTPDeviceStatusText &camera)
{
    std::vector<std::pair<int, String>> found;
    // The first record that fits decides, and the function returns from inside the loop; an empty
    // result then means that every recommended value was met.
    for (const CameraModelRecommendations &record : recommendations()) {
        // Both texts must be equal to the last character, so a difference in case or a trailing
        // blank makes the model count as unsupported.
        if (record.manufacturer != camera.manufacturer || record.model != camera.model)
            continue;
        // An entry gives at most one finding. A property that is not reported is serious whatever
        // its param4 is. With "1" reported for 0x5001, where "20" is recommended, the result is
        // code 155 with message 16491; a wrong 0x5005 gives 152 with 16493.
        for (const PIMAPropertyRecommendation &entry : record.entries) {
            const std::string *value = camera.value(entry.code);
            if (!value)
                found.emplace_back(CodeSerious, text(IDS_CAMERA_CHECK_SETTINGS));
            else if (*value != entry.getStringValue())
                found.emplace_back(entry.param4 ? CodeSerious : CodeMismatch, text(messageId(entry.code)));
        }
        return found;
    }
    // Reached only when no record fitted, so this finding never stands beside others.
    found.emplace_back(CodeMismatch, text(IDS_CAMERA_MODEL_UNSUPPORTED));
    return found;
}

DlgDigitalCameraStatus::DlgDigitalCameraStatus(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                               int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
    // A button the template lacks is passed over. With the dialog as context object, Qt drops the
    // connection when the dialog is destroyed.
    auto wire = [this](int id, auto handler) {
        if (auto *b = item<QAbstractButton>(id))
            connect(b, &QAbstractButton::clicked, this, handler);
    };
    // Nothing is read back here; the display changes once the status record raises its notice.
    wire(IdUpdate, [] {
        if (ScanAppInterf *app = ScanAppInterf::the())
            app->requestDigitalCameraStatus();
    });
    wire(IdSend, [this] { sendComment(); });
    wire(IdCheck, [this] { check(); });
    wire(IdTakePicture, [this] { takePicture(); });
    // QComboBox::activated fires on a user's choice only, so getValues can clear and refill the
    // lists without calling showPropertyValue for each step.
    for (int id : {IdProperty, IdWhiteBalance, IdTemperature})
        if (auto *c = item<QComboBox>(id))
            connect(c, &QComboBox::activated, this, [this] { showPropertyValue(); });
    // The buttons follow the scanner's state while the dialog is open.
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { updateEnabled(); });
    timer->start(500);
    // Sets the buttons at once; the timer's first pass comes only after half a second.
    updateEnabled();
    if (ScanAppInterf *app = ScanAppInterf::the())
        app->requestDigitalCameraStatus();
}

DlgDigitalCameraStatus::~DlgDigitalCameraStatus()
{
    // Takes the dialog off the record's observer list. The record may have other owners and live
    // on, and would then notify a destroyed dialog.
    setStatusRecord(nullptr);
}

QComboBox *DlgDigitalCameraStatus::propertyList() const { return item<QComboBox>(IdProperty); }
QComboBox *DlgDigitalCameraStatus::whiteBalanceList() const { return item<QComboBox>(IdWhiteBalance); }
QComboBox *DlgDigitalCameraStatus::temperatureList() const { return item<QComboBox>(IdTemperature); }

void DlgDigitalCameraStatus::setStatusRecord(PTPDeviceStatus *record)
{
    // The old record is left before the assignment, which may release the last reference to it.
    // Setting the same record again removes and adds the dialog once, so it is not registered
    // twice.
    if (m_status)
        m_status->noticeAttr()->rmObserver(this);
    m_status = record;
    if (m_status)
        m_status->noticeAttr()->addObserver(this, 100);
}

int DlgDigitalCameraStatus::changedNotify(Observer *changed, Observer *source)
{
    // Widgets may be touched on the main thread only, so a notice from another thread goes to the
    // base class before the record is looked at.
    if (!MainThreadIdContainer::isMainThread())
        return ScanPluginDlg::changedNotify(changed, source);
    PTPDeviceStatus *s = status();
    // The notice must come from the current record's attribute and carry the changed key; other
    // notices go on to the base class.
    if (s && changed == s->noticeAttr() && s->noticeAttr()->getValue() == AttrStrings::key(ReasonChanged)) {
        getValues();
        return 0;
    }
    return ScanPluginDlg::changedNotify(changed, source);
}

bool DlgDigitalCameraStatus::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    getValues();
    return true;
}

void DlgDigitalCameraStatus::DoDataExchange(DataExchange &dx)
{
    dx.text(IdManufacturer, m_manufacturer);
    dx.text(IdModel, m_model);
    dx.text(IdValue, m_value);
}

void DlgDigitalCameraStatus::getValues()
{
    PTPDeviceStatus *s = status();
    // Without a record or a window the members keep their texts, and only the UpdateData at the
    // end runs.
    if (s && isWindowCreated()) {
        AllocMain lock(true);
        // One copy serves manufacturer, model and the list of codes, so they belong to the same
        // status.
        const PTPDeviceStatusText camera = s->getStatus();
        m_manufacturer = String::fromUtf8(camera.manufacturer);
        m_model = String::fromUtf8(camera.model);
        if (QComboBox *list = propertyList()) {
            // The list is rebuilt from scratch and the first code selected, so an earlier choice
            // is not kept. The item shows the code in hexadecimal and carries the number as its
            // data; only the digits are put in upper case, which leaves the "0x" prefix as it is.
            list->clear();
            for (int code : camera.supported)
                list->addItem(QStringLiteral("0x") + QString::number(code, 16).toUpper(), code);
            list->setCurrentIndex(list->count() ? 0 : -1);
        }
        QComboBox *balance = whiteBalanceList();
        QComboBox *temperature = temperatureList();
        // Both lists start hidden, and are shown again only if the branches below find a value
        // that fits.
        if (balance)
            balance->hide();
        if (temperature)
            temperature->hide();
        if (camera.manufacturer == NikonManufacturer && balance) {
            const auto value = decimal(s->getPropertyValue(WhiteBalanceProperty));
            const int index = value ? whiteBalanceItem(*value) : -1;
            if (index >= 0) {
                balance->setCurrentIndex(index);
                balance->show();
            }
            // An empty optional is unequal to any number, so an unreadable white balance does not
            // open the temperature list.
            if (camera.model == "D200" && value == WhiteBalanceTemperature && temperature) {
                const auto t = decimal(s->getPropertyValue(ColourTemperatureProperty));
                // The property's value is itself the item index and must lie within the list: with
                // 10 items, 9 is shown and 10 leaves the list hidden.
                if (t && *t >= 0 && *t < temperature->count()) {
                    temperature->setCurrentIndex(*t);
                    temperature->show();
                }
            }
        }
        // Selecting the first item in code did not fire activated, so its value is fetched here.
        if (QComboBox *list = propertyList(); list && list->currentIndex() >= 0)
            if (const auto v = camera.value(list->currentData().toInt()))
                m_value = String::fromUtf8(*v);
    }
    UpdateData(false);
}

void DlgDigitalCameraStatus::showPropertyValue()
{
    PTPDeviceStatus *s = status();
    QComboBox *list = propertyList();
    // Whichever of the three lists was used, the value shown is that of the code selected in the
    // property list.
    if (s && list && list->currentIndex() >= 0)
        if (const auto v = s->getPropertyValue(list->currentData().toInt()))
            m_value = String::fromUtf8(*v);
    UpdateData(false);
}

void DlgDigitalCameraStatus::updateEnabled()
{
    ScanAppInterf *app = ScanAppInterf::the();
    ChannelContainer *c = channels();
    // The tests run from left to right, so the application and the channel container are known to
    // exist before they are asked. Any state other than idle disables all four buttons.
    const bool enabled = app && c && c->getNumChannels() > 0 &&
                         app->getOperationState() == ScanAppInterf::StateIdle && c->getChannel() != nullptr;
    for (int id : {IdUpdate, IdSend, IdCheck, IdTakePicture})
        if (QWidget *b = control(id))
            b->setEnabled(enabled);
}

void DlgDigitalCameraStatus::check()
{
    ScanAppInterf *app = ScanAppInterf::the();
    RootObject *root = app ? app->getModelRoot() : nullptr;
    if (!root)
        return;
    if (PTPDeviceStatus *s = status()) {
        AllocMain lock(true);
        // The findings own their texts, so they do not depend on the status copy, which is a
        // temporary.
        for (const auto &[code, message] : checkCamera(s->getStatus())) {
            SmartPtr<Exception> e(new Exception(code));
            e->setInfo(message);
            root->addException(e.get());
        }
    }
    // Runs after the block has released the model lock, and also when there was no record or no
    // finding.
    root->reportExceptions();
}

bool DlgDigitalCameraStatus::sendComment()
{
    // The write changes the camera: the user confirms it first.
    if (SyncMessageBoxUserDecide(text(IDS_CAMERA_WRITE_COMMENT), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    RecordText written;
    written.name = "PTPDevicePropertyContainer";
    // The code goes out as decimal text: 0xD090 becomes "53392".
    written.entries.emplace_back(std::to_string(CommentProperty), std::string(CommentText));
    ScanAppInterf *app = ScanAppInterf::the();
    // False stands for a missing application as well as for a failed write, just as it does for a
    // declined question.
    return app && app->writeDigitalCameraProperties(written.write());
}

void DlgDigitalCameraStatus::takePicture()
{
    if (ScanAppInterf *app = ScanAppInterf::the())
        app->requestDigitalCameraPicture(true);
}

} // namespace Zyv4m8p0i23502t0
