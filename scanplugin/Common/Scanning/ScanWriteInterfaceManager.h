#pragma once
// The writers of a channel's recording: the plug-in's scan-file writer
// (Scan2DataWriteInterfExt: the framework writer with the scan data it
// fills and the state of the recording) and the channel's list of them
// (ScanWriteInterfaceManager): the last writer is the current one (the file
// being written), the first the oldest. The channel's thread adds and
// closes writers; the live-preview timer of streamed scans takes them from
// the front on the user-interface thread, so the list is guarded.
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/scan/Scan2DataWriteInterf.h>

#include <zybase/BaseNode.h>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <string>

class Scan2DataWriteInterfExt : public Zyv4m8p0i23502t0::Scan2DataWriteInterf {
public:
    Scan2DataWriteInterfExt();

    bool completed = false;
    const int instanceNumber;
    bool continuation = false;
    bool lastFile = true;
    bool progressRequested = false;
    std::string progressTitle;
    int progressTotal = 0;
    int progressCurrent = 0;

    // A streamed file's first line: the scan's line number of its first
    // line information (the lines of a split scan's later files continue
    // the numbering).
    std::atomic<int> firstLine {0};
    // The file takes a scan-data stream, shown by the live-preview timer.
    // Set by the channel's thread after the writer is in the list (and after
    // what the timer reads of it): the timer looks at it first.
    std::atomic<bool> streamed {false};

    // The number of the file this writer writes (Scan<number>), -1 before
    // one is open: what the scanner is told when the file is accepted.
    int scanNumber = -1;
    // The user stopped this scan and is being asked whether to keep it: the
    // scanner's report of the stopped scan asks nothing more (the answer
    // keeps or drops it).
    std::atomic<bool> stoppedByUser {false};

    // Column mode (0 to 3) and value of the scan's lines.
    int columnMode = 2;
    double columnValue = 0;

    void setScanData(Zyv4m8p0i23502t0::Scan2DataR *data);
    Zyv4m8p0i23502t0::Scan2DataR *getScanData() const { return m_scanData.get(); }
    // Copies of the scan data's records; nothing without scan data.
    std::optional<Zyv4m8p0i23502t0::ScannerHW> getScannerHW() const;
    std::optional<Zyv4m8p0i23502t0::ScannerStatus> getScannerStatus() const;
    std::vector<Zyv4m8p0i23502t0::ColumnRecord> *getColumnTable() const;
    // Keeps the calibration and hands it to the scan data, if any.
    void setDistCalib(Zyv4m8p0i23502t0::Scan2DataDistCalib *c);
    Zyv4m8p0i23502t0::Scan2DataDistCalib *getDistCalib() const { return m_distCalib.get(); }
    void releaseStreamReference() { m_streamReference = nullptr; }

    // Number the next writer takes (the first is 1).
    static int lastInstanceNumber() { return s_counter.load(); }

private:
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Scan2DataR> m_scanData;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Scan2DataDistCalib> m_distCalib;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> m_streamReference;
    static std::atomic<int> s_counter;
};

class ScanWriteInterfaceManager {
public:
    using WriterPtr = Zyv4m8p0i23502t0::SmartPtr<Scan2DataWriteInterfExt>;

    // A new writer at the end: the current one.
    Scan2DataWriteInterfExt *createWriter();
    // Closes the current writer's file (close, then its info): 26 without
    // writers; without keep the writer leaves the list.
    int closeWriter(bool keep);
    // 3 without writers or before one was created; else marks the current
    // writer completed.
    int closeScanDataStream();
    std::optional<Zyv4m8p0i23502t0::ScannerStatus> getScannerStatus() const;
    // The current writer's scan data takes the record: 26 without scan data.
    int setHardware(const Zyv4m8p0i23502t0::ScannerHW &hw);
    void setProgressInfo(const std::string &title, int total, int current);
    // Empties the list (every writer released) and clears the created mark.
    void reset();
    // The oldest writer, once its file is all shown: its scan is released
    // (below); then it leaves the list.
    void finishWriter(const Scan2DataWriteInterfExt *writer);
    // Every line of a recorded scan is in: its points stop being the
    // recording thread's alone (the user's commands and views may use them)
    // and its tree object tells its observers (ScanFinished). Takes the
    // model lock.
    static void releaseRecordedScan(Zyv4m8p0i23502t0::Scan2DataR *sd);

    bool empty() const;
    size_t size() const;
    bool writerCreated() const { return m_created; }
    Scan2DataWriteInterfExt *current() const;
    Scan2DataWriteInterfExt *oldest() const;
    // The oldest writer, held: it stays valid when it leaves the list.
    WriterPtr oldestRef() const;

private:
    bool m_created = false;
    mutable std::mutex m_mutex;
    std::list<WriterPtr> m_writers;
};
