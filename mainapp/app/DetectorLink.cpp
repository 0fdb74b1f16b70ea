/*
 * Packs messages into fixed-size blocks, exchanges them with the detector over local sockets, and
 * takes in the blocks it sends. Outgoing calls first probe the detector's socket; registering may
 * also start the program and poll until it serves, so it can block for seconds, while
 * unregistering gives up when nobody answers. Incoming blocks are only checked for size and
 * queued, still undecoded, for the dispatcher.
 */
#include "DetectorLink.h"

#include <endpoint/LocalEndpoint.h>

#include <zybase/Uuid.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QUuid>
#include <QtEndian>

#include <cstring>

namespace DetectorBlock {

// The kind takes bytes 0 to 3, the sender 8 to 15 and the text 16 to 527 (16 + 2 * 256 = 528),
// each little-endian whatever the host's byte order.
QByteArray encode(const Message &message)
{
    QByteArray block(kSize, '\0');
    char *d = block.data();
    qToLittleEndian<qint32>(message.kind, d);
    qToLittleEndian<quint64>(message.sender, d + kSenderOffset);
    // A 300-unit text keeps its first 255; the last goes to offset 16 + 2 * 254 = 524, so bytes
    // 526 and 527 stay zero.
    const qsizetype units = std::min<qsizetype>(message.text.size(), kTextUnits - 1);
    for (qsizetype i = 0; i < units; ++i)
        qToLittleEndian<quint16>(message.text.at(i).unicode(), d + kTextOffset + 2 * i);
    return block; // the rest, with the closing zero, is zero already
}

std::optional<Message> decode(const QByteArray &block)
{
    // The reads below use fixed offsets, so this check is what keeps them within the block.
    if (block.size() != kSize)
        return std::nullopt;
    const char *d = block.constData();
    Message m;
    m.kind = qFromLittleEndian<qint32>(d);
    m.sender = qFromLittleEndian<quint64>(d + kSenderOffset);
    // Unit 255 counts as the closing zero whatever the sender put there.
    for (int i = 0; i < kTextUnits - 1; ++i) {
        const quint16 u = qFromLittleEndian<quint16>(d + kTextOffset + 2 * i);
        if (u == 0)
            break;
        m.text.append(QChar(u));
    }
    return m;
}

} // namespace DetectorBlock

namespace DetectorLink {

namespace {

QString detectorName()
{
    return QString::fromUtf16(kDetectorEndpoint);
}

// Answers 0 both for a failed delivery and for an accepted message whose result is 0; only
// *delivered, which must not be null, tells them apart.
std::int64_t send(DetectorBlock::Kind kind, std::uint64_t ownId, const QString &title, bool *delivered)
{
    const QByteArray block = DetectorBlock::encode({kind, ownId, title});
    const ZyPlatform::EndpointAnswer answer = ZyPlatform::sendToEndpoint(detectorName(), std::uint32_t(kind), block);
    *delivered = answer.delivered && answer.reply.status == ZyPlatform::EndpointStatus::Accepted;
    return *delivered ? answer.reply.result : 0;
}

} // namespace

bool detectorPresent()
{
    const QString path = ZyPlatform::endpointSocketPath(detectorName());
    if (path.isEmpty())
        return false;
    // A real connection is tried because a socket file can outlive the process that made it.
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool up = socket.waitForConnected(1000);
    socket.abort();
    return up;
}

bool findOrStartDetector(const QString &folder, int waitMs)
{
    if (detectorPresent())
        return true;
    if (folder.isEmpty())
        return false;
    const QString program = QDir(folder).filePath(QString::fromLatin1(kDetectorProgram));
    // Detached: the detector outlives this program and serves the others.
    if (!QProcess::startDetached(program, {QStringLiteral("-slave")}, folder))
        return false;
    // Starting takes a moment; its endpoint is looked for until the bound.
    QDeadlineTimer deadline(waitMs);
    // A probe can itself take up to a second, so the wait may run somewhat past the bound.
    while (!deadline.hasExpired()) {
        if (detectorPresent())
            return true;
        QThread::msleep(20);
    }
    // Catches a detector that came up during the last sleep, and is the only look after starting
    // when waitMs is 0.
    return detectorPresent();
}

std::uint64_t registerWithDetector(std::uint64_t ownId, const QString &title, const QString &folder)
{
    // The title is tested first, so an empty one starts no detector.
    if (title.isEmpty() || !findOrStartDetector(folder))
        return 0;
    bool delivered = false;
    return std::uint64_t(send(DetectorBlock::Register, ownId, title, &delivered));
}

bool unregisterFromDetector(std::uint64_t ownId, const QString &title)
{
    // A detector that is gone has nothing to forget: none is started for it.
    if (title.isEmpty() || !detectorPresent())
        return false;
    bool delivered = false;
    return send(DetectorBlock::Unregister, ownId, title, &delivered) != 0;
}

} // namespace DetectorLink

SDCardDetectionInterfaceWnd::SDCardDetectionInterfaceWnd(Dispatcher dispatcher, QObject *parent)
    : QObject(parent), m_dispatcher(std::move(dispatcher))
{
}

SDCardDetectionInterfaceWnd::~SDCardDetectionInterfaceWnd() = default;

bool SDCardDetectionInterfaceWnd::create()
{
    m_title = QUuid::createUuid().toString(QUuid::WithoutBraces);
    do
        m_id = QRandomGenerator::system()->generate64();
    while (m_id == 0);
    // The handler and the queued work hold copies instead of this object, since the work may run
    // after it is destroyed.
    Dispatcher dispatcher = m_dispatcher;
    m_server = std::make_unique<ZyPlatform::EndpointServer>(
        m_title, std::uint32_t(DetectorBlock::kSize),
        [dispatcher](std::uint32_t, const QByteArray &payload) {
            ZyPlatform::EndpointReply reply;
            if (payload.size() != DetectorBlock::kSize) {
                reply.status = ZyPlatform::EndpointStatus::Rejected;
                return reply;
            }
            // Never handled here: the receive may run inside a modal loop or
            // a long operation. The copy travels with the queued work.
            Zy::getDelayedOperations().delayOperation(
                Zy::makeFunctor([dispatcher, block = payload] {
                    if (dispatcher)
                        dispatcher(block);
                }),
                true, "App", 4096);
            // 1 says the block was queued, not that the dispatcher has handled it.
            reply.result = 1;
            return reply;
        });
    if (!m_server->listen()) {
        m_error = m_server->errorString();
        m_server.reset();
        return false;
    }
    return true;
}
