#pragma once
// Carries out the framework actions addressed to the scanner. A raiser writes
// an action key (AttrStrings) into attribute 1 of the current scanner
// parameters, with the action's parameters (ScannerActions.h) attached as an
// InfoStringMap; the observer turns it into scanner operations, commands sent
// through the channels, reply listeners and raw scan-line writers. Results
// come back on attribute 2 of the same parameters: listener results are
// copied there by this observer, raw scan-line writers write theirs
// themselves.
//
// changedNotify answers Done when the action was carried out or queued,
// NotDone when it was not (missing or refused parameters), NoContainer for
// an attribute without a container; other notices go to the base observer.
#include <zybase/String.h>
#include <zylib/model/Observer.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Attribute;
class ChannelContainer;
class InfoStringMap;
class RawScanLineWriteObserver;

class ScannerCtrlObserver : public Observer {
    ZYLIB_CLASS(ScannerCtrlObserver)
public:
    // The source name of the observer's log lines.
    static constexpr const char *LogSource = "ScannerCtrlObserver_common";
    static constexpr int PortTimeOutSeconds = 5;
    static constexpr int PortListenerExtraSeconds = 15;
    static constexpr double ModuleParamTimeOutSeconds = 30.0;
    static constexpr std::chrono::milliseconds ImportSettleTime {10000};

    ScannerCtrlObserver();
    ~ScannerCtrlObserver() override;

    int changedNotify(Observer *changed, Observer *source) override;
    int actionsSeen() const { return m_actions.load(); }

    // The raw scan-line writers this observer keeps alive while they record.
    void addWriter(RawScanLineWriteObserver *writer);
    void removeWriter(RawScanLineWriteObserver *writer);
    size_t numWriters() const;

    // How long a parameter import lets the scanner settle before the set is
    // sent (events are processed meanwhile).
    void setImportSettleTime(std::chrono::milliseconds t) { m_settle = t; }
    bool isImportRunning() const { return m_importRunning.load(); }

    // Where raw scan lines are recorded when the action names no file: the
    // user's scan data folder (created when missing).
    static String defaultRawLinePath();
    // A text that may stand in double quotes of a command argument: no
    // double quote, no ";)" and no control character.
    static bool isQuotableText(const String &text);
    // One command as the channel sends it: "Name" or "Name (arguments)".
    static bool isSingleCommand(const String &text);
    // Writes a result into attribute 2 of the current scanner parameters
    // (nothing without them); the raiser of the action hears it there.
    static void forwardListenerResult(const String &text);

protected:
    bool execRequestModuleParam(const InfoStringMap &map);
    bool execPortCtrl(const InfoStringMap &map);
    void execRawDataScanning(const InfoStringMap *map);
    void execSaveRawDataScanLines(const InfoStringMap *map);
    bool execImportScannerParam(const InfoStringMap &map);
    void sendChannelCommand(const String &text);

private:
    int dispatch(Attribute *attr, Observer *changed, Observer *source);
    int importScannerParam(const InfoStringMap *map, bool deferrable);
    ChannelContainer *channels() const;

    std::atomic<int> m_actions {0};
    mutable std::mutex m_writersMutex;
    std::vector<SmartPtr<RawScanLineWriteObserver>> m_writers;
    std::chrono::milliseconds m_settle {ImportSettleTime};
    std::atomic<bool> m_importRunning {false};
};

} // namespace Zyv4m8p0i23502t0
