/*
 * Waits for raw scan line notices of a scanner channel and writes the announced lines to a file.
 * The base class registers with the notice attribute, filters the notifications and fetches the
 * channel's current line; the derived class handles the line and answers continue, finished or
 * aborted. Both endings take the same path: report the result, unregister, close the file and
 * leave the holder. Leaving the holder can drop the last outside reference, so it comes last.
 */
#include "RawScanLineObservers.h"

#include "ScannerCtrlObserver_common.h"

#include <ZyOpChannel_common.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ScannerActions.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(RawScanLineStorageObserverBase, Observer, u"RawScanLineStorageObserverBase")
ZY_IMPLEMENT_ABSTRACT_CLASS(RawScanLineWriteObserver, RawScanLineStorageObserverBase, u"RawScanLineWriteObserver")

namespace {
constexpr int NoticeToken = OpChannelNotices::TokNotice;

Attribute *noticeOf(AttrContainer *notices)
{
    return notices ? notices->getAttribute(NoticeToken) : nullptr;
}
} // namespace

RawScanLineStorageObserverBase::RawScanLineStorageObserverBase(OpChannel *channel)
{
    // Holds the looked-up channel until its notices have been taken. Only the notices are kept as
    // a member, so this observer does not keep the channel itself alive.
    std::shared_ptr<OpChannel> first;
    if (!channel) {
        first = firstOpChannel();
        channel = first.get();
    }
    if (channel) {
        m_channel = channel->getNotices();
        if (Attribute *a = noticeOf(m_channel.get()))
            a->addObserver(this, 50);
    }
}

// A copy observes nothing: registrations belong to the original.
RawScanLineStorageObserverBase::RawScanLineStorageObserverBase(const RawScanLineStorageObserverBase &) {}

RawScanLineStorageObserverBase::~RawScanLineStorageObserverBase()
{
    // Before the members the notifications use go.
    if (Attribute *a = noticeOf(m_channel.get()))
        a->rmObserver(this);
}

std::string RawScanLineStorageObserverBase::pointText(const RawScanLinePt &point)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Two digits and a blank for each byte: 18 bytes reserve 54 characters, of which 53 are used
    // because no blank precedes the first byte.
    s.reserve(sizeof point.bytes * 3);
    for (size_t i = 0; i < sizeof point.bytes; ++i) {
        if (i)
            s += ' ';
        // High half first, so the byte 0x2F gives "2F".
        s += digits[point.bytes[i] >> 4];
        s += digits[point.bytes[i] & 15];
    }
    return s;
}

int RawScanLineStorageObserverBase::changedNotify(Observer *changed, Observer *source)
{
    AllocMain lock(true);
    auto *attr = classCast<Attribute>(changed);
    if (!attr) {
        // The base class is called without the main lock, here and for notifications the filter
        // below turns away.
        lock.release();
        return Observer::changedNotify(changed, source);
    }
    AttrContainer *container = attr->getLocation(-1);
    if (!container)
        return NoContainer;
    auto *notices = classCast<OpChannelNotices>(container);
    // Three conditions must hold: the container is a channel's notices, the changed attribute is
    // the notice, and its text names a raw scan line. The other notices of the channel arrive on
    // the same attribute and go to the base class.
    if (!notices || attr->getNumber() != NoticeToken ||
        AttrStrings::token(attr->getValueString()) != AttrStrings::RawScanLine) {
        lock.release();
        return Observer::changedNotify(changed, source);
    }
    OpChannel *channel = notices->getChannel();
    // Kept while the line is processed: finishing may drop the last reference.
    SmartPtr<RawScanLineStorageObserverBase> keep(refCount() > 0 ? this : nullptr);
    // The result decides whether the observer lives on. After a finished or aborted line it has
    // been unregistered, so nothing below may count on further lines.
    switch (processScanLines(channel)) {
    case PROCESS_FINISHED:
        processFinished(channel);
        break;
    case PROCESS_ABORTED:
        processAborted(channel);
        break;
    case PROCESS_CONTINUE:
        break;
    }
    return Done;
}

void RawScanLineStorageObserverBase::stopStorage(OpChannel *)
{
    // The notices this observer registered with (the channel may be gone).
    if (Attribute *a = noticeOf(m_channel.get()))
        a->rmObserver(this);
}

RawScanLineStorageObserverBase::PROCESS_RESULT RawScanLineStorageObserverBase::processScanLines(OpChannel *channel)
{
    // The notices can outlive their channel; without a channel there is no line to fetch, and the
    // recording ends as aborted.
    if (!channel)
        return PROCESS_ABORTED;
    return processLine(channel->getCurrentRawScanLine());
}

// ---------------------------------------------------------------- writer

RawScanLineWriteObserver::RawScanLineWriteObserver(unsigned lines, const String &path, OpChannel *channel,
                                                   ScannerCtrlObserver *holder)
    : RawScanLineStorageObserverBase(channel), m_linesToWrite(lines),
      m_file(std::make_unique<std::ofstream>(path.toUtf8(), std::ios::out | std::ios::trunc | std::ios::binary))
{
    holdBy(holder);
}

// Takes a non-const reference because the file is moved out of the other writer. The counts come
// along, so the line numbering would go on where the other stopped.
RawScanLineWriteObserver::RawScanLineWriteObserver(RawScanLineWriteObserver &other)
    : RawScanLineStorageObserverBase(other), m_linesToWrite(other.m_linesToWrite),
      m_linesWritten(other.m_linesWritten), m_file(std::move(other.m_file)), m_holder(other.m_holder)
{
}

RawScanLineWriteObserver::~RawScanLineWriteObserver() = default;

void RawScanLineWriteObserver::holdBy(ScannerCtrlObserver *holder)
{
    if (holder == m_holder)
        return;
    // The new holder takes the writer before the previous one lets go, so a move between holders
    // does not leave it without a reference in between. m_holder is switched before removeWriter
    // because the object may be gone afterwards.
    if (holder)
        holder->addWriter(this);
    ScannerCtrlObserver *previous = m_holder;
    m_holder = holder;
    if (previous)
        previous->removeWriter(this); // may drop the last reference: nothing after it
}

RawScanLineStorageObserverBase::PROCESS_RESULT RawScanLineWriteObserver::processLine(const RawScanLine &line)
{
    if (m_linesWritten >= m_linesToWrite)
        return PROCESS_FINISHED;
    if (!m_file)
        return PROCESS_ABORTED;
    std::ofstream &out = *m_file;
    // One flush a line: the log is read while it grows, a line at a time.
    out << "// Scan line " << m_linesWritten << '\n';
    for (uint32_t i = 0; i < line.pointCount(); ++i)
        out << pointText(line.point(i)) << '\n';
    out.flush();
    ++m_linesWritten;
    return PROCESS_CONTINUE;
}

void RawScanLineWriteObserver::sendResult(const String &text)
{
    ScannerCtrlObserver::forwardListenerResult(text);
}

void RawScanLineWriteObserver::processFinished(OpChannel *channel)
{
    // The result is sent while the writer is still registered and held; cleanup must stay last
    // because it may give up the holder's reference.
    sendResult(ActionSaveRawDataScanLines::finishedRecord());
    stopStorage(channel);
    cleanup();
}

void RawScanLineWriteObserver::processAborted(OpChannel *channel)
{
    sendResult(ActionSaveRawDataScanLines::abortedRecord());
    stopStorage(channel);
    cleanup();
}

void RawScanLineWriteObserver::cleanup()
{
    // Closes the file before the holder is told, so the recording is complete on disk by then.
    m_file.reset();
    if (ScannerCtrlObserver *holder = m_holder) {
        // Cleared first, through a local copy, since no member may be touched once removeWriter
        // has returned.
        m_holder = nullptr;
        holder->removeWriter(this); // may drop the last reference
    }
}

} // namespace Zyv4m8p0i23502t0
