#pragma once
// The live preview of a streamed scan. The channel's thread only stores the
// scan-data stream in the scan files (one writer per file, queued in the
// channel's writer manager); once a second this timer, on the
// user-interface thread, reads what the oldest file received since the last
// time back from the file, decodes its lines into the scan data and draws
// them into the scan's live pictures. When a file's stream has ended (the
// file was closed) the pictures are drawn again from the scan data and the
// writer leaves the queue. With more than two files waiting, the oldest one
// not yet begun is dropped unseen, so the display never falls more than two
// files behind the scanner.
#include "ScanWriteInterfaceManager.h"

#include <zylib/exec/Timer.h>
#include <zylib/scan/ScanDataStream.h>
#include <zylib/ui/ScanPicture.h>

#include <zybase/BaseNode.h>

#include <cstdint>
#include <mutex>
#include <vector>

class OpChannel;

class RemoteOnlineVisTimer : public Zyv4m8p0i23502t0::Timer {
public:
    static constexpr int IntervalMs = 1000;
    // Bytes read back from a file at a time, through one buffer.
    static constexpr size_t BlockBytes = 0x20000;

    explicit RemoteOnlineVisTimer(OpChannel *channel);
    ~RemoteOnlineVisTimer() override;

    // The owning channel goes: the callback does nothing from now on (waits
    // for a running one).
    void detach();

    // The callback (also callable directly, e.g. by a test).
    void onTimer() override;
    // Clears the channel's progress display, then stops the timer.
    void unschedule() override;

    // The writer last set up (-1 before any).
    int lastWriterNumber() const { return m_lastWriterNumber; }
    // References held on the busy mark: 1 between callbacks.
    int busyReferences() const { return m_busyNode->refCount(); }
    // Errors met reading files back (each writer reports once).
    int readErrors() const { return m_readErrors; }

private:
    // Holds a reference on the busy mark for its scope (every return path).
    class BusyReference {
    public:
        explicit BusyReference(Zyv4m8p0i23502t0::BaseNode *node) : m_node(node) { m_node->addRef(); }
        ~BusyReference() { m_node->release(); }
        BusyReference(const BusyReference &) = delete;
        BusyReference &operator=(const BusyReference &) = delete;
        // Another callback runs further up the stack.
        bool nested() const { return m_node->refCount() > 2; }

    private:
        Zyv4m8p0i23502t0::BaseNode *m_node;
    };

    void beginWriter(Scan2DataWriteInterfExt *w);
    void initReader(Scan2DataWriteInterfExt *w);
    // The file's stream has ended: its pictures drawn whole from the data.
    void endWriter(Scan2DataWriteInterfExt *w);
    // A file dropped unseen.
    void dropWriter(Scan2DataWriteInterfExt *w);
    // Reads the stream back and shows its complete lines.
    void readStream(Scan2DataWriteInterfExt *w, Zyv4m8p0i23502t0::ScanDataInputStream &stream);
    void appendScanLineQuasor(const Zyv4m8p0i23502t0::ScanLineHw &hw, Scan2DataWriteInterfExt *w,
                              const std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture>> &pictures);
    void reportReadError(int code, const std::string &path, const std::string &why);

    std::mutex m_ownerMutex; // held while a callback uses the channel
    OpChannel *m_channel;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> m_busyNode;
    int m_lastWriterNumber = -1;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Scan2DataR> m_lastScan;
    bool m_streamFailed = false; // this writer's stream cannot be read on
    int m_shownLines = 0;        // of this writer's file: one past the last line placed
    int m_readErrors = 0;
    std::vector<uint8_t> m_blockBuffer;
    Zyv4m8p0i23502t0::ScanlineParser m_parser;
    Zyv4m8p0i23502t0::DorvBusLiteDeMarshaller m_demarshaller {&m_parser};
    Zyv4m8p0i23502t0::ScanPtPhaseToDistV5 m_phaseToDistance;
};
