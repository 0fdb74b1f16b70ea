/*
 * Holds the plugin's connection to the scanner together in one process-wide object, from loading
 * the settings to closing the channels. init() builds the models, reads the settings through a
 * registry agent and schedules a timer; when it fires, startChannels() opens the contact channel,
 * installs the channel factory and, if the operation mode allows it, connects. Requests to the
 * scanner are passed on to a separate request object. Channel counts and scan events drive an
 * atomic operation state, while network profiles and the use instruction share one mutex. exit()
 * goes the other way: timer, channels, then settings.
 */
#include "ZyScanAppInterf_common.h"
#include "../recording/InclinometerCalibProgress.h"
#include "../recording/GPSData.h"
#include "../recording/InclinometerMeasure.h"
#include "../recording/InclinationRunCompensationV6.h"
#include "../dialogs/ScannerDialogs.h"
#include "PTPDeviceStatus.h"
#include "NetworkProfiles.h"
#include "ScanAppChannelHost.h"
#include <zylib/scan/Scan2DataDistCalib.h>

#include <zybase/Log.h>
#include <zylib/app/AttrRegistry.h>
#include <zylib/channel/BroadCastChannels.h>
#include <zylib/channel/HeardScanners.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>

#include <ZyOpChannel_common.h>
#include <ZyScanAppInterf_requests.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

namespace {
// Set by the constructor and cleared by the destructor. It is atomic, so the() needs no lock.
std::atomic<ScanAppInterf *> g_instance {nullptr};
constexpr const char *kSource = "ZyScanAppInterf_common";
} // namespace

// ---- ConnectorChannelControl

namespace {
// Keeps the scanners heard, for the scanner selection.
class ContactChannelClient : public HeardScanners {
public:
    // The base call does the keeping; without it an announcement would be logged but never reach
    // the list for the scanner selection.
    void contact(const ScannerContact &c) override
    {
        Log::write(Log::Detail, kSource, __LINE__,
                   QStringLiteral("Scanner %1 announced at %2 port %3")
                       .arg(QString::fromStdString(c.name), QString::fromStdString(c.address))
                       .arg(c.port));
        HeardScanners::contact(c);
    }
};
} // namespace

// Made by the first openContactChannel() and kept when the channel closes, so a later open uses
// the same client again.
struct ConnectorChannelControl::Contact {
    BroadCastChannels channel;
    std::shared_ptr<ContactChannelClient> client = std::make_shared<ContactChannelClient>();
};

std::vector<ScannerContact> ConnectorChannelControl::heardScanners() const
{
    return m_contact ? m_contact->client->heard() : std::vector<ScannerContact> {};
}

ConnectorChannelControl::ConnectorChannelControl(ChannelConnector &connector) : m_connector(connector)
{
}

ConnectorChannelControl::~ConnectorChannelControl() = default;

// An open channel stays as it is: a second call with another port or address returns true and
// changes nothing. contactPort() tells which port is really in use. After a failed open the
// Contact remains, so calling again simply retries.
bool ConnectorChannelControl::openContactChannel(int port, const std::string &bindAddress)
{
    if (!m_contact)
        m_contact = std::make_unique<Contact>();
    if (m_contact->channel.isOpen())
        return true;
    if (!m_contact->channel.open(m_contact->client, port, bindAddress)) {
        Log::write(Log::Warning, kSource, __LINE__,
                   QStringLiteral("Cannot open the scanner contact channel on port %1").arg(port));
        return false;
    }
    return true;
}

void ConnectorChannelControl::closeContactChannel()
{
    if (m_contact)
        m_contact->channel.close();
}

// Gives the port actually bound, not the one asked for, and 0 while the channel is closed or was
// never opened.
int ConnectorChannelControl::contactPort() const
{
    return m_contact && m_contact->channel.isOpen() ? m_contact->channel.boundPort() : 0;
}

void ConnectorChannelControl::setChannelFactory(std::shared_ptr<ChannelFactory> factory)
{
    m_connector.setChannelFactory(std::move(factory));
}

bool ConnectorChannelControl::connectToPort(int port, const std::string &host)
{
    return m_connector.connectToPort(port, host);
}

// The connector gives up the caller's model locks while it waits.
void ConnectorChannelControl::unconnect()
{
    m_connector.unconnect();
}

void ConnectorChannelControl::removeAll()
{
    m_connector.removeAll();
}
int ConnectorChannelControl::numChannels() const { return m_connector.getNumChannels(); }

// ---- DelayStartChannels

DelayStartChannels::DelayStartChannels(bool connectAnyHost, int intervalMs)
    : Timer(intervalMs, false), m_connectAnyHost(connectAnyHost)
{
    // The interval is logged in seconds: 1500 ms appears as 1.5.
    Log::write(Log::Trace, kSource, 67,
               QStringLiteral("DelayStartChannels constructor, interval = %1").arg(intervalMs / 1000.0));
}

// Looks the interface up through the() when the timer fires instead of keeping a pointer, so a
// timer that outlasts the interface finds null and does nothing.
void DelayStartChannels::onTimer()
{
    Log::write(Log::Trace, kSource, 78, "DelayStartChannels::call");
    unschedule(); // fires once
    if (ScanAppInterf *app = ScanAppInterf::the())
        app->startChannels(m_connectAnyHost);
}

// ---- ScanAppInterf

String ScanAppInterf::settingsKey()
{
    return String(u"Software\\Dorv\\") + pluginName() + u"\\Settings";
}

ScanAppInterf *ScanAppInterf::the()
{
    return g_instance.load();
}

// A null channel control selects the default connector-based one. The request object is built from
// a reference to *m_requestHost, so m_requestHost must stay declared before m_requests in the
// class: members are initialised in declaration order.
ScanAppInterf::ScanAppInterf(std::unique_ptr<ScanChannelControl> channels)
    : m_channels(channels ? std::move(channels) : std::make_unique<ConnectorChannelControl>()),
      m_dialogs(std::make_unique<ScannerDialogs>()), m_requestHost(std::make_shared<ScanAppChannelHost>()),
      m_requests(std::make_unique<ScanAppRequests>(*m_requestHost, ChannelConnector::the())),
      m_controlObserver(new ScannerCtrlObserver)
{
    // A later instance takes the place of an earlier one here; startChannels() and
    // prepareChannels() of the earlier one then return at once because the() != this.
    g_instance = this;
}

ScanAppInterf::~ScanAppInterf()
{
    // The channels this interface set up serve it from their own threads:
    // they end before anything of it goes (exit() has normally done so).
    if (m_channelsPrepared)
        stopChannels();
    // Clears the global only if it still names this object, so a newer instance stays registered.
    // The exchange takes the expected value by reference, hence the local variable.
    ScanAppInterf *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    if (m_startTimer)
        m_startTimer->unschedule();
    setScannerParam(nullptr);
    m_frames.clear();
}

// Creates the host on first use. It is put together in a local pointer and stored in m_gpsHost
// last, so the member never holds a host without its GPS data.
Object *ScanAppInterf::getGPSMeasureHost()
{
    // Under the model lock, like every user of the host.
    if (!m_gpsHost) {
        SmartPtr<Object> host(new Object());
        host->init(0, nullptr);
        host->setName(String(u"GPSMeasureHost"));
        SmartPtr<GPSData> gps(new GPSData());
        gps->init(0, nullptr);
        host->setField(GPSData::HostField, gps.get());
        m_gpsHost = host;
    }
    return m_gpsHost.get();
}

// Does not create anything: the result is null until getGPSMeasureHost() has been called.
GPSData *ScanAppInterf::getGPSData() const
{
    return m_gpsHost ? classCast<GPSData>(m_gpsHost->getField(GPSData::HostField)) : nullptr;
}

bool ScanAppInterf::requestParam() { return m_requests->requestParam(); }
bool ScanAppInterf::requestModuleParam(int module, int index) { return m_requests->requestModuleParam(module, index); }
bool ScanAppInterf::sendParameter(const std::optional<ScannerParamText> &parameters,
                                  const std::optional<ScannerParamText> &instruction)
{
    return m_requests->sendParameter(parameters, instruction);
}
int ScanAppInterf::ensureScanDirectory(const std::optional<ScannerParamText> &parameters, bool mayPrompt)
{
    return m_requests->ensureScanDirectory(parameters, mayPrompt);
}
bool ScanAppInterf::requestNetworkProfiles() { return m_requests->requestNetworkProfiles(); }
bool ScanAppInterf::sendNetworkProfiles(const std::optional<NetworkProfilesText> &profiles)
{
    return m_requests->sendNetworkProfiles(profiles);
}
// A null argument is ignored, so this call cannot leave the interface without dialogs.
void ScanAppInterf::setDialogs(std::unique_ptr<ScannerDialogs> dialogs)
{
    if (dialogs)
        m_dialogs = std::move(dialogs);
}

void ScanAppInterf::startDataTransfer(const DataTransferRequest &request) { m_requests->startDataTransfer(request); }
bool ScanAppInterf::requestDigitalCameraStatus() { return m_requests->requestDigitalCameraStatus(); }
bool ScanAppInterf::requestDigitalCameraPicture(bool on) { return m_requests->requestDigitalCameraPicture(on); }
bool ScanAppInterf::writeDigitalCameraProperties(const std::string &properties)
{
    return m_requests->writeDigitalCameraProperties(properties);
}

// Null before init(). The unchecked cast relies on init() storing an InclinometerMeasure in this
// member.
InclinometerMeasure *ScanAppInterf::getInclinometerMeasure() const
{
    return static_cast<InclinometerMeasure *>(m_inclMeasure.get());
}

InclinometerCalibProgress *ScanAppInterf::getInclinometerCalibProgress() const
{
    return static_cast<InclinometerCalibProgress *>(m_inclCalibProgress.get());
}

bool ScanAppInterf::init(bool connectAnyHost)
{
    // A second init starts over: a start still pending holds itself while it
    // is scheduled, so it is called off before it is replaced.
    if (m_startTimer) {
        m_startTimer->unschedule();
        m_startTimer = nullptr;
    }
    m_regAgent = new RegKeysAgent(settingsKey(), false);

    m_settings = new AppSettings();
    m_settings->init(0, nullptr);
    SmartPtr<ScannerParam> parameters(new ScannerParam());
    parameters->init(0, nullptr);
    m_moduleStatus = new ScannerModuleStatus();
    m_moduleStatus->init(0, nullptr);
    auto *measure = new InclinometerMeasure();
    m_inclMeasure = measure;
    measure->init(0, nullptr);
    auto *progress = new InclinometerCalibProgress();
    m_inclCalibProgress = progress;
    progress->init(0, nullptr);

    // First start (or the key lost its host): the key receives every default
    // it does not hold; values it already holds stay.
    const bool firstStart = !m_regAgent->queryValue(String(u"RemoteHost")).isValid();
    // Reading must come before writing: on a first start the write then stores the values just
    // read along with the defaults. The other way round, defaults would overwrite what the key
    // already holds.
    readSettings();
    if (firstStart)
        writeSettings();

    m_paramBackupPath = m_settings->textValue(AppSettings::TokParamBackupPath);
    // Also takes the observer off the parameters of an earlier init() before they are replaced.
    setScannerParam(parameters.get());

    m_inclinationRun = new InclinationRunCompensationV6(*this);

    m_startTimer = new DelayStartChannels(connectAnyHost);
    m_startTimer->schedule();

    updateConnectionState();
    return true;
}

InclinationRunCompensationV6 *ScanAppInterf::getInclinationRun() const
{
    return static_cast<InclinationRunCompensationV6 *>(m_inclinationRun.get());
}

void ScanAppInterf::exit()
{
    if (InclinationRunCompensationV6 *run = getInclinationRun())
        run->cancel();
    // Called off before the channels stop, because startChannels() tests m_channelsPrepared but
    // not m_channelsStopped: a timer firing later could still open channels.
    if (m_startTimer) {
        m_startTimer->unschedule();
        m_startTimer = nullptr;
    }
    // A reply being handled may still write the settings (the scan folder):
    // the channels end before the settings are written and released.
    stopChannels();
    writeSettings();
    m_regAgent = nullptr;
    setScannerParam(nullptr);
    m_settings = nullptr;
}

// Works once, so the destructor may call it again after exit(). Recordings are stopped while the
// connection still exists, and the channels are removed only after the connection thread has been
// joined.
void ScanAppInterf::stopChannels()
{
    if (m_channelsStopped)
        return;
    m_channelsStopped = true;
    m_channels->closeContactChannel();
    stopOpenRecordings();
    m_channels->unconnect(); // joins the connection thread
    m_channels->removeAll();
}

// Unlike stopChannels(), this leaves the contact channel open and m_channelsStopped unset, so
// scanners are still heard and a new connection can be made.
void ScanAppInterf::closeConnection()
{
    // The scanner hears of the end of a recording before the connection ends.
    stopOpenRecordings();
    m_channels->unconnect();
    m_channels->removeAll();
    // Frames leave the list themselves when destroyed; walk a copy.
    const std::vector<PluginFrame *> frames = m_frames;
    // Frames close in reverse order of registration: A, B, C are destroyed as C, B, A.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        (*it)->destroyWindow();
}

// The list holds plain pointers and owns nothing, so a frame must unregister before it is freed.
// Null and a frame already listed are refused with false.
bool ScanAppInterf::registerFrame(PluginFrame *frame)
{
    if (!frame || std::find(m_frames.begin(), m_frames.end(), frame) != m_frames.end())
        return false;
    m_frames.push_back(frame);
    return true;
}

void ScanAppInterf::unregisterFrame(PluginFrame *frame)
{
    m_frames.erase(std::remove(m_frames.begin(), m_frames.end(), frame), m_frames.end());
}

// A negative port means the local scanner service: the host is then ignored and LocalPort on
// localhost is used. Port 0 is passed on unchanged.
bool ScanAppInterf::connectTo(int port, const String &host)
{
    if (port < 0)
        return m_channels->connectToPort(LocalPort, "localhost");
    return m_channels->connectToPort(port, host.toUtf8());
}

// Does its work once, since prepareChannels() sets the flag tested here. If the channels were
// prepared earlier by a direct call, this returns without connecting. With no stored port, -1
// stays and connectTo() picks LocalPort.
void ScanAppInterf::startChannels(bool connectAnyHost)
{
    if (the() != this || m_channelsPrepared)
        return;
    prepareChannels();
    String host(u"localhost");
    int port = -1;
    int mode = 0;
    if (m_settings) {
        if (m_settings->getAttribute(AppSettings::TokRemoteHost))
            host = m_settings->textValue(AppSettings::TokRemoteHost);
        if (m_settings->getAttribute(AppSettings::TokRemotePort))
            port = m_settings->intValue(AppSettings::TokRemotePort);
        mode = m_settings->intValue(AppSettings::TokOperationMode);
    }
    // Bit 0 of the mode allows connecting: mode 3 does, mode 2 does not. A host other than
    // localhost also needs connectAnyHost. Without settings the mode stays 0 and nothing connects.
    if ((mode & 1) && (connectAnyHost || host.equalsIgnoreCase(String(u"localhost"))))
        connectTo(port, host); // the channel layer reports the outcome later
}

void ScanAppInterf::prepareChannels()
{
    if (the() != this || m_channelsPrepared)
        return;
    m_channelsPrepared = true;
    // A blank value, even one of spaces only, is trimmed to empty and gives way to
    // DefaultContactAddress.
    String address = m_regAgent ? m_regAgent->queryKey(String(u"ContactBindAddress")).trim() : String();
    m_channels->openContactChannel(ContactPort, address.isEmpty() ? std::string(DefaultContactAddress) : address.toUtf8());
    // Installed even if the contact channel could not be opened, and before startChannels()
    // connects, so that new connections get their channels from this factory.
    m_channels->setChannelFactory(createChannelFactory());
}

std::shared_ptr<ChannelFactory> ScanAppInterf::createChannelFactory()
{
    return std::make_shared<HostedOpChannelFactory>(std::make_shared<ScanAppChannelHost>());
}

bool ScanAppInterf::readSettings()
{
    if (!m_settings || !m_regAgent)
        return false;
    {
        // Values are taken in without the settings' own reaction: the
        // operation mode is acted on below, nothing reconnects while reading.
        AppSettings::Quiet quiet(*m_settings);
        AttrReadRegistry(m_regAgent->readList()).run(*m_settings);
    }
    // Only a clear bit 0 raises an event; a set bit leaves the state alone.
    if (!(m_settings->intValue(AppSettings::TokOperationMode) & 1))
        updateOperationState(EvDeactivated);
    return true;
}

// False means there were no settings or no registry agent. A count of written values below the
// last built-in token is logged, yet the result is still true.
bool ScanAppInterf::writeSettings()
{
    if (!m_settings || !m_regAgent)
        return false;
    const int written = AttrWriteRegistry(m_regAgent->writeList()).run(*m_settings);
    if (written < m_settings->getLastHardCodedAttrToken())
        Log::write(Log::Error, kSource, __LINE__,
                   QStringLiteral("Cannot write the settings to %1").arg(m_regAgent->getKeyPath().toQString()));
    return true;
}

// Channels raise an event only from StateDisconnected, so a further channel does not disturb a
// test or scan. A count of 0 disconnects from whatever state there is.
void ScanAppInterf::updateConnectionState()
{
    const int n = m_channels->numChannels();
    if (n > 0 && getOperationState() == StateDisconnected)
        updateOperationState(EvChannelsPresent);
    else if (n == 0)
        updateOperationState(EvNoChannels);
}

// Computes the next state without storing it. An event that does not fit leaves the state
// unchanged: EvScanEnded while testing stays StateTesting. EvNoChannels and EvDeactivated apply
// from every state.
int ScanAppInterf::nextState(int state, int event)
{
    switch (event) {
    case EvChannelsPresent: return state == StateDisconnected ? StateConnecting : state;
    case EvConnectionEstablished:
        return state == StateConnecting || state == StateDisconnected ? StateIdle : state;
    case EvNoChannels: return StateDisconnected;
    case EvDeactivated: return StateDeactivated;
    case EvActivated: return state;
    case EvTestStarted: return state == StateIdle ? StateTesting : state;
    case EvTestEnded: return state == StateTesting ? StateIdle : state;
    case EvScanStarted: return state == StateIdle ? StateScanning : state;
    case EvScanEnded: return state == StateScanning ? StateIdle : state;
    default: return state;
    }
}

bool ScanAppInterf::updateOperationState(int event)
{
    // The range test relies on EvChannelsPresent being the lowest event value and EvScanEnded the
    // highest; a new event must lie between them or move a bound.
    if (event < EvChannelsPresent || event > EvScanEnded) {
        Log::write(Log::Warning, kSource, __LINE__, QStringLiteral("Unknown operation-state event %1 ignored").arg(event));
        return false;
    }
    int state = m_state.load();
    // A failed exchange reloads state, so the transition is worked out again from the current
    // value. If EvScanStarted saw StateIdle but another thread stored StateDisconnected first, the
    // retry keeps StateDisconnected instead of overwriting it with StateScanning.
    while (!m_state.compare_exchange_weak(state, nextState(state, event))) {
    }
    return true;
}

void ScanAppInterf::beginScan()
{
    // A scan start forces scanning from any state.
    m_state = StateScanning;
}

// If the connection was lost during the scan, the state stays StateDisconnected, but the count
// still rises and the notice is still sent. The notice goes last, so its observers find the state
// already updated.
void ScanAppInterf::endScan()
{
    ++m_scansEnded; // before idle: whoever sees idle also sees the count
    updateOperationState(EvScanEnded);
    if (m_scannerParam)
        if (StringAttr *notice = m_scannerParam->noticeAttr())
            notice->setValue(AttrStrings::key(ScanEndedKey));
}

// Stores the value directly, with neither a range test nor the rules of nextState().
void ScanAppInterf::forceOperationState(int state)
{
    m_state = state;
}

// The observer is removed before the assignment, which may release the old parameters. Null only
// detaches.
void ScanAppInterf::setScannerParam(ScannerParam *parameters)
{
    if (m_scannerParam)
        if (Attribute *a = m_scannerParam->getAttribute1())
            a->rmObserver(m_controlObserver.get());
    m_scannerParam = parameters;
    if (m_scannerParam)
        if (Attribute *a = m_scannerParam->getAttribute1())
            a->addObserver(m_controlObserver.get(), 50, 0, true);
}

// Returns a copy, so the caller can use it after the lock is released while another thread
// replaces the profiles.
std::optional<NetworkProfilesText> ScanAppInterf::getNetworkProfiles() const
{
    std::lock_guard g(m_profilesMutex);
    if (!m_networkProfiles)
        return std::nullopt;
    return *m_networkProfiles;
}

void ScanAppInterf::setNetworkProfiles(const NetworkProfilesText &profiles)
{
    std::lock_guard g(m_profilesMutex);
    m_networkProfiles = std::make_unique<NetworkProfilesText>(profiles);
}

std::optional<ScannerParamText> ScanAppInterf::getParamUseInstruction() const
{
    std::lock_guard g(m_profilesMutex);
    return m_paramUseInstruction;
}

void ScanAppInterf::setParamUseInstruction(const ScannerParamText &instruction)
{
    std::lock_guard g(m_profilesMutex);
    m_paramUseInstruction = instruction;
}

NetworkProfiles *ScanAppInterf::getNetworkProfilesRecord()
{
    std::lock_guard g(m_profilesMutex);
    if (!m_profilesRecord) {
        m_profilesRecord = new NetworkProfiles();
        m_profilesRecord->init(0, nullptr);
    }
    return m_profilesRecord.get();
}

void ScanAppInterf::signalNetworkProfiles(bool notify)
{
    // Each getter takes and releases the mutex itself. It is therefore not held when the notice is
    // set below, and observers may call getNetworkProfiles(). Without profiles, the host name
    // becomes empty.
    NetworkProfiles *record = getNetworkProfilesRecord();
    const auto profiles = getNetworkProfiles();
    if (auto *host = record->attr<StringAttr>(NetworkProfiles::TokHostName))
        host->storeQuietly(String::fromUtf8(profiles ? profiles->hostName : std::string()));
    if (notify)
        record->noticeAttr()->setValue(AttrStrings::key(ReasonChanged));
}

// Drops what belonged to the previous connection: getNetworkProfiles() is empty until new profiles
// are set. The use instruction stays, and the profiles record keeps its host name until the next
// signalNetworkProfiles().
void ScanAppInterf::resetConnectionData()
{
    ++m_connections;
    ensureDigitalCameraStatus(nullptr);
    std::lock_guard g(m_profilesMutex);
    m_networkProfiles.reset();
}

} // namespace Zyv4m8p0i23502t0
