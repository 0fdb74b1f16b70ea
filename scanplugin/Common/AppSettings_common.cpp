/*
 * Keeps the scan settings as attributes of a record and turns changes to the connection into a
 * reconnection. The operation mode is the single trigger: a write to host or port makes
 * changedNotify() write the mode again, and that second notification leads to reconnect(). Setters
 * that change several values hold notifications back through m_quiet until the final mode write.
 * Reconnecting belongs to the main thread, so a mode change seen on another thread is queued and
 * replayed.
 */
#include "AppSettings_common.h"
#include "ZyScanAppInterf_common.h"

#include <zybase/Log.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(ConnectionParam, BaseNode, u"ConnectionParam")
ZY_IMPLEMENT_ABSTRACT_CLASS(ScanModeParam, BaseNode, u"ScanModeParam")
ZY_IMPLEMENT_CLASS(AppSettings, AttrContainer, u"AppSettings")

const AttrDefinition AppSettings::attrDefs[] = {
    {TokRemoteHost, u"RemoteHost", AttrTypeText, 1},
    {TokRemotePort, u"RemotePort", AttrTypeInt, 1},
    {TokMaxScans, u"MaxScans", AttrTypeInt, 1},
    {TokRemotePath, u"RemotePath", AttrTypeText, 1},
    {TokScanMode, u"ScanMode", AttrTypeInt, 1},
    {TokOperationMode, u"OperationMode", AttrTypeInt, 1},
    {TokParamBackupPath, u"ParamBackupPath", AttrTypeText, 1},
    {TokEnd, nullptr, AttrTypeEnd, 1},
};

// When initRecord() answers false, neither defaults nor observers are set.
void AppSettings::init(int createType, const AttrContainer *source)
{
    if (!initRecord(createType, source))
        return;
    // Each observer joins after its attribute got its default, so setting the
    // defaults starts no reconnection.
    const auto observe = [this](int token) {
        if (Attribute *a = getAttribute(token))
            a->addObserver(this, 50, 0, true);
    };
    setText(TokRemoteHost, String(u"localhost"));
    observe(TokRemoteHost);
    setInt(TokRemotePort, DefaultPort);
    observe(TokRemotePort);
    setInt(TokOperationMode, 1);
    observe(TokOperationMode);
    // This and the attributes below are not observed, so changing them does not touch the
    // connection.
    setInt(TokMaxScans, 2);
    setText(TokRemotePath, String::copyEmpty());
    setInt(TokScanMode, ScanModeParam::ViewScansWhileRecording | ScanModeParam::AdjustViewWhileRecording);
    setText(TokParamBackupPath, String::NIL);
}

// Answers 0 when the attribute cannot be had, which a caller cannot tell from a stored 0.
int AppSettings::intValue(int token) const
{
    auto *a = attr<IntAttr>(token);
    return a ? a->getValue() : 0;
}

String AppSettings::textValue(int token) const
{
    auto *a = attr<StringAttr>(token);
    return a ? a->getValue() : String::copyEmpty();
}

bool AppSettings::setInt(int token, int v)
{
    auto *a = attr<IntAttr>(token);
    return a && a->setValue(v);
}

bool AppSettings::setText(int token, const String &v)
{
    auto *a = attr<StringAttr>(token);
    return a && a->setValue(v);
}

void AppSettings::getConnectionParam(ConnectionParam *p) const
{
    if (!p)
        return;
    p->host = textValue(TokRemoteHost);
    p->port = intValue(TokRemotePort);
    p->operationMode = intValue(TokOperationMode);
}

void AppSettings::setConnectionParam(const ConnectionParam *p)
{
    if (!p)
        return;
    // Host and port are written quietly so that the one operation-mode write
    // below reconnects once, to both new values.
    bool changed = false;
    {
        Quiet quiet(*this);
        // A host that differs only in case counts as the same, so the stored spelling stays as it
        // was.
        if (!p->host.equalsIgnoreCase(textValue(TokRemoteHost))) {
            setText(TokRemoteHost, p->host);
            changed = true;
        }
        if (p->port != intValue(TokRemotePort)) {
            setInt(TokRemotePort, p->port);
            changed = true;
        }
    }
    // With only the host changed and mode 1 on both sides, this writes 1 over 1, and that write is
    // what reconnects. The block above has to end first, since changedNotify() ignores writes
    // while m_quiet is not 0.
    if (changed || p->operationMode != intValue(TokOperationMode))
        setInt(TokOperationMode, p->operationMode);
}

void AppSettings::getScanModeParam(ScanModeParam *p) const
{
    if (!p)
        return;
    p->maxScans = intValue(TokMaxScans);
    p->scanMode = intValue(TokScanMode);
}

void AppSettings::setScanModeParam(const ScanModeParam *p)
{
    if (!p)
        return;
    setInt(TokMaxScans, p->maxScans);
    setInt(TokScanMode, p->scanMode);
}

int AppSettings::changedNotify(Observer *changed, Observer *source)
{
    AllocMain lock(true, Models::instance()->context(-1));
    auto *attribute = classCast<Attribute>(changed);
    // Notifications about other objects, or made during a quiet block, skip the reconnection and
    // go straight to the base class.
    if (attribute && attribute->getLocation() == this && m_quiet == 0) {
        const int token = attribute->getNumber();
        // Setting bit 0 means that a new host or port also switches the connection on: mode 0
        // becomes 1, mode 2 becomes 3.
        if (token == TokRemoteHost || token == TokRemotePort) {
            // Writing the operation mode notifies again and reconnects; the
            // attribute notifies on every write, also an unchanged one.
            setInt(TokOperationMode, intValue(TokOperationMode) | 1);
        } else if (token == TokOperationMode) {
            if (!MainThreadIdContainer::isMainThread()) {
                // The holds keep the objects alive until the queued call runs. A source without
                // references is not wrapped, as dropping the hold could destroy it; the replay
                // then gets a null source.
                SmartPtr<AppSettings> self(this);
                SmartPtr<Attribute> attrHold(attribute);
                SmartPtr<Observer> sourceHold(source && source->refCount() > 0 ? source : nullptr);
                auto functor = makeFunctor([self, attrHold, sourceHold] {
                    self->changedNotify(attrHold.get(), sourceHold.get());
                });
                DelayedAppInterfaceOperations::the().delayOperation(functor, true, "AppSettings_common", __LINE__);
                // Leaves before the base class is told, because the replay runs this whole method
                // again and tells it then.
                return Observer::Done;
            }
            // Reads the mode afresh, so a replayed call acts on the value current at that moment
            // and not on the one that caused it.
            reconnect(intValue(TokOperationMode));
        }
    }
    // Released before the base class passes the change on, so that the lock taken here is not held
    // during that call.
    lock.release();
    return AttrContainer::changedNotify(changed, source);
}

void AppSettings::reconnect(int operationMode)
{
    ScanAppInterf *app = ScanAppInterf::the();
    // Settings that the application is not using, such as a second instance, change no connection
    // and save nothing.
    if (!app || app->getSettings() != this)
        return;
    // A scan under way is stopped at the scanner before its connection goes
    // (it would scan on), and the user is told the switch stopped it.
    app->stopOpenRecordings(true);
    ScanChannelControl &channels = app->channels();
    channels.unconnect();
    channels.removeAll();
    // Only bit 0 decides: modes 1 and 3 connect again, 0 and 2 stay disconnected. The old channels
    // are gone by now in either case.
    if (operationMode & 1) {
        app->updateOperationState(ScanAppInterf::EvActivated);
        app->updateConnectionState();
        // A negative port means the local scanner service, as at start-up.
        app->connectTo(intValue(TokRemotePort), textValue(TokRemoteHost));
    } else {
        app->updateOperationState(ScanAppInterf::EvDeactivated);
        app->updateConnectionState();
    }
    app->writeSettings();
}

} // namespace Zyv4m8p0i23502t0
