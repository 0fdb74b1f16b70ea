#pragma once
// Observers that store the raw scan lines a scanner channel announces
// (AttrStrings::RawScanLine on the channel's notices). The write observer
// records a given number of lines into a text file:
//
//   // Scan line 0
//   <one line per point>
//   // Scan line 1
//   ...
//
// each point as its 18 bytes in two-digit upper-case hexadecimal separated by
// blanks, lines ending in LF, flushed after each line. It reports
// ActionSaveRawDataScanLines::finishedRecord on attribute 2 of the current
// scanner parameters when one more line arrives after the last one it wrote,
// or abortedRecord when it has no file to write to.
#include <zybase/String.h>
#include <zylib/model/Observer.h>
#include <zylib/scan/ScanLine.h>

#include <fstream>
#include <memory>

class OpChannel;

namespace Zyv4m8p0i23502t0 {

class ScannerCtrlObserver;

class RawScanLineStorageObserverBase : public Observer {
    ZYLIB_CLASS(RawScanLineStorageObserverBase)
public:
    enum PROCESS_RESULT { PROCESS_CONTINUE = 0, PROCESS_FINISHED = 1, PROCESS_ABORTED = 2 };

    // Watches `channel` (null: the connector's first scanner channel; none:
    // it stays unregistered and is never told).
    explicit RawScanLineStorageObserverBase(OpChannel *channel = nullptr);
    RawScanLineStorageObserverBase(const RawScanLineStorageObserverBase &other);
    RawScanLineStorageObserverBase &operator=(const RawScanLineStorageObserverBase &) { return *this; }
    ~RawScanLineStorageObserverBase() override;

    int changedNotify(Observer *changed, Observer *source) override;
    bool isWatching() const { return m_channel.get() != nullptr; }

    // The text form of one raw point.
    static std::string pointText(const RawScanLinePt &point);

protected:
    void stopStorage(OpChannel *channel);
    PROCESS_RESULT processScanLines(OpChannel *channel);
    virtual PROCESS_RESULT processLine(const RawScanLine &line) = 0;
    virtual void processAborted(OpChannel *channel) = 0;
    virtual void processFinished(OpChannel *channel) = 0;

private:
    SmartPtr<AttrContainer> m_channel; // the channel's notices
};

class RawScanLineWriteObserver : public RawScanLineStorageObserverBase {
    ZYLIB_CLASS(RawScanLineWriteObserver)
public:
    explicit RawScanLineWriteObserver(unsigned lines = 1, const String &path = String(u"scanLines.log"),
                                      OpChannel *channel = nullptr, ScannerCtrlObserver *holder = nullptr);
    // Takes over the file of `other`, which then aborts on its next line.
    RawScanLineWriteObserver(RawScanLineWriteObserver &other);
    ~RawScanLineWriteObserver() override;

    unsigned linesToWrite() const { return m_linesToWrite; }
    unsigned linesWritten() const { return m_linesWritten; }
    bool hasFile() const { return bool(m_file); }
    ScannerCtrlObserver *holder() const { return m_holder; }

protected:
    void holdBy(ScannerCtrlObserver *holder);
    PROCESS_RESULT processLine(const RawScanLine &line) override;
    void processAborted(OpChannel *channel) override;
    void processFinished(OpChannel *channel) override;
    void cleanup();
    void sendResult(const String &text);

private:
    unsigned m_linesToWrite;
    unsigned m_linesWritten = 0;
    std::unique_ptr<std::ofstream> m_file;
    ScannerCtrlObserver *m_holder = nullptr;
};

} // namespace Zyv4m8p0i23502t0
