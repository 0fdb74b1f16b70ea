/*
 * Serves three dialogs that work with the scanner's channels. The version texts are collected
 * once, when their dialog opens. A GPS reading takes two separate steps: requestReading() only
 * sends the command, and the lines appear later, when the host object's notice attribute changes
 * and changedNotify() calls getValues(). The angles are checked completely before one command text
 * is built and sent to the channels in turn. Model data is read under AllocMain, and the version
 * objects under their own mutex.
 */
#include "DlgSmallScanner.h"

#include <Common/ZyScanAppInterf_common.h>
#include <ZyOpChannel_common.h>
#include <recording/GPSData.h>

#include <zybase/Version.h>
#include <zylib/channel/ChannelConnector.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgAboutBox, DlgBase, u"DlgAboutBox")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgGPS, DlgBase, u"DlgGPS")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgSetAngles, DlgBase, u"DlgSetAngles")

namespace {
enum : unsigned { IDS_SCANNER_BUSY = 16437, IDS_REMOTE_UNCONNECTED = 16439, IDS_REMOTE_NOT_AVAILABLE = 16440,
                  IDS_BAD_ANGLE = 16502 };
// The name the scanner's software goes by in the About box.
constexpr const char16_t *RemoteSoftwareName = u"Kelvor";
} // namespace

// ---------------------------------------------------------------- About

DlgAboutBox::DlgAboutBox(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
}

void DlgAboutBox::readVersions()
{
    String program, channel;
    {
        // The numbers are copied out in a short scope, so the lock is free while the channels are
        // looked up; it is taken again for the remote versions.
        std::lock_guard lock(Version::versionProtect());
        program = Version::current().getReleaseNumbers();
        channel = SockChannel::getLocalCommVersion().getReleaseNumbers();
    }
    m_pluginVersion = String(u"Dorv ScanPlugin") + String(u" Version ") + program;
    m_channelVersion = String(u"[ Channel Version ") + channel + String(u" ]");
    // Set before the channel is looked up, so the early return below leaves the "unconnected" text
    // and an empty channel version.
    m_remoteVersion = text(IDS_REMOTE_UNCONNECTED);
    m_remoteChannelVersion = String();
    ChannelContainer *c = channels();
    const std::shared_ptr<OpChannel> op = c ? firstOpChannel(*c) : nullptr;
    if (!op)
        return;
    std::lock_guard lock(Version::versionProtect());
    // A connected scanner whose version is not known gets a text of its own, different from the
    // unconnected one. With release numbers 1.2.3 the line reads "Remote: Kelvor Version 1.2.3".
    if (const auto app = op->getRemoteAppVersion())
        m_remoteVersion = String(u"Remote: ") + String(RemoteSoftwareName) + String(u" Version ") +
                          app->getReleaseNumbers();
    else
        m_remoteVersion = text(IDS_REMOTE_NOT_AVAILABLE);
    // Without this version the text stays empty, as set above.
    if (const auto comm = op->getRemoteCommVersion())
        m_remoteChannelVersion = String(u"[ Channel Version ") + comm->getReleaseNumbers() + String(u" ]");
}

bool DlgAboutBox::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    // Must precede UpdateData(false), which puts these texts into the controls.
    readVersions();
    UpdateData(false);
    return true;
}

void DlgAboutBox::DoDataExchange(DataExchange &dx)
{
    dx.text(IdPluginVersion, m_pluginVersion);
    dx.text(IdChannelVersion, m_channelVersion);
    dx.text(IdRemoteVersion, m_remoteVersion);
    dx.text(IdRemoteChannelVersion, m_remoteChannelVersion);
}

// ---------------------------------------------------------------- GPS

DlgGPS::DlgGPS(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
    if (auto *update = item<QAbstractButton>(IdUpdate))
        connect(update, &QAbstractButton::clicked, this, [this] { requestReading(); });
    // The Update button follows the scanner's state while the dialog is open.
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { updateEnabled(); });
    // A change of state shows on the button about half a second later at most. The timer is a
    // child of the dialog and is deleted with it.
    timer->start(500);
}

DlgGPS::~DlgGPS()
{
    // The host object may outlive the dialog, so its notice attribute must not keep a pointer to
    // this observer.
    if (Object *host = getObject())
        if (Attribute *notice = host->noticeAttr())
            notice->rmObserver(this);
}

QListWidget *DlgGPS::list() const { return item<QListWidget>(IdList); }

QStringList DlgGPS::lines() const
{
    QStringList out;
    if (QListWidget *l = list())
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
    return out;
}

void DlgGPS::setObject(Object *object)
{
    // Done before the base class takes the new object, while getObject() still gives the old one.
    // Setting the same object again removes and adds the observer, so it is registered just once.
    if (Object *old = getObject())
        if (Attribute *notice = old->noticeAttr())
            notice->rmObserver(this);
    ScanPluginDlg::setObject(object);
    if (object)
        if (Attribute *notice = object->noticeAttr())
            notice->addObserver(this, 100);
}

bool DlgGPS::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    UpdateData(false);
    updateEnabled();
    return true;
}

void DlgGPS::DoDataExchange(DataExchange &)
{
    // The hint goes only into an empty list, so a later exchange does not add it to a reading.
    if (QListWidget *l = list(); l && l->count() == 0)
        l->addItem(QStringLiteral("Press 'Update' to perform sensor reading."));
}

void DlgGPS::updateEnabled()
{
    ScanAppInterf *app = ScanAppInterf::the();
    ChannelContainer *c = channels();
    // Needs an idle scanner and a current channel; without the application interface or the
    // channel container the button is disabled.
    const bool enabled = app && app->getOperationState() == ScanAppInterf::StateIdle && c && c->getChannel();
    if (QWidget *update = control(IdUpdate))
        update->setEnabled(enabled);
}

int DlgGPS::changedNotify(Observer *changed, Observer *source)
{
    // The code below changes widgets, which Qt allows only on the main thread; calls from other
    // threads are left to the base class.
    if (!MainThreadIdContainer::isMainThread())
        return ScanPluginDlg::changedNotify(changed, source);
    Object *host = getObject();
    // Only the host's own notice with the value ReasonChanged refills the list; other
    // notifications go to the base class.
    if (host && changed == host->noticeAttr() &&
        host->noticeAttr()->getValue() == AttrStrings::key(ReasonChanged)) {
        getValues();
        return 0;
    }
    return ScanPluginDlg::changedNotify(changed, source);
}

void DlgGPS::getValues()
{
    QListWidget *l = list();
    Object *host = getObject();
    if (!l || !host)
        return;
    AllocMain lock(true);
    auto *gps = classCast<GPSData>(host->getField(GPSData::HostField));
    // Leaves before the list is cleared, so without GPS data the present lines, such as the
    // waiting text, stay.
    if (!gps)
        return;
    l->clear();
    // A null line becomes an empty row instead of being dropped, so the rows keep the order and
    // number of the lines.
    if (auto *lines = gps->attr<TextListAttr>(GPSData::TokLines))
        for (const String &line : lines->getValue())
            l->addItem(line.isNull() ? QString() : line.toQString());
}

// Returns as soon as the command is sent, without waiting for the reading. If sendString() throws,
// the assignment is not reached and the result stays false.
bool DlgGPS::requestReading()
{
    ChannelContainer *c = channels();
    std::shared_ptr<SockChannel> channel = c ? c->getChannel() : nullptr;
    if (!channel)
        return false;
    RootObject *root = ScanAppInterf::the() ? ScanAppInterf::the()->getModelRoot() : nullptr;
    bool sent = false;
    bool raised = false;
    {
        HandleExceptions scope(root, true);
        // The bare word: the scanner knows this command without "()".
        scope.run([&] { sent = channel->sendString("GPSMeasure", true, 1); });
        raised = scope.hasException();
    }
    // The old lines give way to the waiting text only after a send without an exception; otherwise
    // the last reading stays visible.
    if (sent && !raised)
        if (QListWidget *l = list()) {
            l->clear();
            l->addItem(QStringLiteral("Updating GPS sensor reading..."));
            l->addItem(QStringLiteral("Please wait!"));
        }
    return sent;
}

// ---------------------------------------------------------------- angles

DlgSetAngles::DlgSetAngles(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
    if (auto *apply = item<QAbstractButton>(IdApply))
        connect(apply, &QAbstractButton::clicked, this, [this] { OnSet(); });
}

std::string DlgSetAngles::setAnglesText(double horizontal, double vertical)
{
    String text(u"SetAngles (");
    text << horizontal << u";" << vertical << u";1;true;true;)";
    return text.toUtf8();
}

bool DlgSetAngles::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    getValues();
    return true;
}

void DlgSetAngles::DoDataExchange(DataExchange &dx)
{
    dx.text(IdHorizontal, m_horizontal);
    dx.text(IdVertical, m_vertical);
}

// Refuses in order: a failed exchange, a scanner that is not idle, then the first bad angle.
// Nothing is sent until all three checks have passed.
void DlgSetAngles::setValues()
{
    if (!UpdateData(true))
        return;
    AllocMain lock(true);
    ScanAppInterf *app = ScanAppInterf::the();
    // A missing application interface is reported as busy too.
    if (!app || app->getOperationState() != ScanAppInterf::StateIdle) {
        SmartPtr<ChannelException> busy(new ChannelException(BusyCode));
        busy->setInfo(text(IDS_SCANNER_BUSY));
        // Released by hand, so the lock is not held while the message is reported; the same goes
        // for the angle message below.
        lock.release();
        busy->report();
        return;
    }
    // An empty text is 0; a text that is no number is refused, not sent as 0.
    double angles[2] = {0, 0};
    const String *texts[2] = {&m_horizontal, &m_vertical};
    for (int i = 0; i < 2; ++i) {
        // Trimmed first, so a text of blanks alone counts as empty and gives 0.
        const QString t = texts[i]->toQString().trimmed();
        bool ok = true;
        if (!t.isEmpty())
            angles[i] = t.toDouble(&ok);
        if (!ok || !std::isfinite(angles[i])) {
            lock.release();
            SyncMessageBoxUserInform(text(IDS_BAD_ANGLE), MB_OK | MB_ICONWARNING);
            // The focus goes to the field at fault; if both are bad, that is the horizontal one,
            // as the loop stops there.
            if (QWidget *edit = control(i == 0 ? IdHorizontal : IdVertical))
                edit->setFocus();
            return;
        }
    }
    const std::string command = setAnglesText(angles[0], angles[1]);
    ChannelContainer *c = channels();
    // The count is taken once and is 0 without a container. nextChannel() has to run even after a
    // null channel, or the remaining rounds would stay on that same entry.
    for (int n = c ? c->getNumChannels() : 0; n > 0; --n) {
        if (std::shared_ptr<SockChannel> channel = c->getChannel())
            channel->sendString(command, true, 1);
        c->nextChannel();
    }
}

} // namespace Zyv4m8p0i23502t0
