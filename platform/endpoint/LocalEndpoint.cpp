/*
 * Carries single request and reply exchanges between processes of one user over Unix sockets. A
 * name is turned into a socket path inside a private folder, for server and sender alike. The
 * server holds a lock for the name, gathers each connection's bytes in a reader until a frame is
 * complete, calls the handler and sends back one fixed-size reply before closing. The sender works
 * without an event loop, using a non-blocking socket and one deadline for the whole exchange. Both
 * ends check the other's user id before any payload is exchanged.
 */
#include "LocalEndpoint.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ZyPlatform {

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Callers may pass null when they do not want the text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Uid of the process at the other end of a connected local socket.
bool peerUid(int fd, uid_t *uid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    *uid = cred.uid;
    return true;
}

} // namespace

QString endpointStatusText(EndpointStatus status)
{
    // There is no default case, so compilers can warn when a new status is not handled; the return
    // below serves values outside the enum.
    switch (status) {
    case EndpointStatus::Accepted: return QStringLiteral("accepted");
    case EndpointStatus::TooLarge: return QStringLiteral("refused: payload too large");
    case EndpointStatus::Malformed: return QStringLiteral("refused: malformed request");
    case EndpointStatus::Rejected: return QStringLiteral("refused by the receiver");
    }
    return QStringLiteral("unknown status");
}

// ---------------------------------------------------------------------------

EndpointRequestReader::EndpointRequestReader(std::uint32_t maxPayload)
    : m_maxPayload(std::min(maxPayload, EndpointWire::hardPayloadLimit))
{
}

std::size_t EndpointRequestReader::wanted() const
{
    // Counts the bytes up to the end of the current part only, first the header and then the
    // payload. It is 0 once the frame is complete or refused.
    if (m_state != State::NeedMore)
        return 0;
    if (m_headerFill < EndpointWire::requestHeaderSize)
        return EndpointWire::requestHeaderSize - m_headerFill;
    return m_size - std::size_t(m_payload.size());
}

EndpointRequestReader::State EndpointRequestReader::feed(const char *data, std::size_t size)
{
    // Both refusals are final: further bytes are ignored and the same state comes back.
    if (m_state == State::TooLarge || m_state == State::Malformed)
        return m_state;
    if (m_state == State::Complete) {
        // One request per connection is the rule, so even a single byte after a complete frame
        // turns it into a malformed one. An empty feed changes nothing.
        if (size > 0)
            m_state = State::Malformed;
        return m_state;
    }
    // The header may arrive in pieces of any size, so it is collected in m_header and judged only
    // when full. Bytes left over in the same call go on to the payload step below.
    while (size > 0 && m_headerFill < EndpointWire::requestHeaderSize) {
        const std::size_t n = std::min(size, EndpointWire::requestHeaderSize - m_headerFill);
        std::memcpy(m_header + m_headerFill, data, n);
        m_headerFill += n;
        data += n;
        size -= n;
        if (m_headerFill == EndpointWire::requestHeaderSize) {
            if (std::memcmp(m_header, EndpointWire::requestMagic, 4) != 0) {
                m_state = State::Malformed;
                return m_state;
            }
            m_kind = qFromLittleEndian<quint32>(m_header + 4);
            m_size = qFromLittleEndian<quint32>(m_header + 8);
            // Checked before the reserve, so a sender cannot make us allocate more than the limit
            // just by announcing a large size. A payload of exactly the limit is still accepted.
            if (m_size > m_maxPayload) {
                m_state = State::TooLarge;
                return m_state;
            }
            m_payload.reserve(qsizetype(m_size));
        }
    }
    if (m_headerFill < EndpointWire::requestHeaderSize)
        return m_state;
    // With 5 bytes announced and 3 stored, 2 are missing: feeding 2 completes the frame, feeding 3
    // makes it malformed without storing them.
    const std::size_t missing = m_size - std::size_t(m_payload.size());
    if (size > missing) {
        m_state = State::Malformed;
        return m_state;
    }
    m_payload.append(data, qsizetype(size));
    // A request with no payload completes here in the same call that fills its header, because 0
    // equals 0 after an empty append.
    if (std::size_t(m_payload.size()) == m_size)
        m_state = State::Complete;
    return m_state;
}

// Lays out the magic at offset 0, the kind at 4 and the payload size at 8, both little-endian,
// which is what the reader's feed expects. The size field has 32 bits, so the payload must be
// smaller than 4 GiB.
QByteArray encodeEndpointRequest(std::uint32_t kind, const QByteArray &payload)
{
    QByteArray out(qsizetype(EndpointWire::requestHeaderSize), Qt::Uninitialized);
    std::memcpy(out.data(), EndpointWire::requestMagic, 4);
    qToLittleEndian<quint32>(kind, out.data() + 4);
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), out.data() + 8);
    out.append(payload);
    return out;
}

QByteArray encodeEndpointReply(const EndpointReply &reply)
{
    QByteArray out(qsizetype(EndpointWire::replySize), Qt::Uninitialized);
    std::memcpy(out.data(), EndpointWire::replyMagic, 4);
    qToLittleEndian<quint32>(static_cast<quint32>(reply.status), out.data() + 4);
    qToLittleEndian<qint64>(reply.result, out.data() + 8);
    return out;
}

std::optional<EndpointReply> decodeEndpointReply(const char *data, std::size_t size)
{
    // The length is compared first, so a short buffer is never looked at and the fixed offsets
    // below stay inside it.
    if (size != EndpointWire::replySize || std::memcmp(data, EndpointWire::replyMagic, 4) != 0)
        return std::nullopt;
    const std::uint32_t status = qFromLittleEndian<quint32>(data + 4);
    // Rejected serves as the highest known status. A status added after it must move this bound,
    // or its replies are treated as malformed.
    if (status > static_cast<std::uint32_t>(EndpointStatus::Rejected))
        return std::nullopt;
    return EndpointReply{static_cast<EndpointStatus>(status), qFromLittleEndian<qint64>(data + 8)};
}

// ---------------------------------------------------------------------------

bool isValidEndpointName(const QString &name)
{
    // The name becomes a file name inside the endpoint folder. Refusing a leading dot excludes "."
    // and "..", and the character set below excludes the slash, so "../x" cannot lead out of the
    // folder.
    if (name.isEmpty() || name.size() > 64 || name.front() == QLatin1Char('.'))
        return false;
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString ensurePrivateFolder(const QString &path, QString *error)
{
    const QByteArray dir = QFile::encodeName(path);
    // An existing folder is fine at this point because the checks below apply to it as well. Only
    // the last path component is created, so its parent must exist.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("cannot create the folder %1: %2").arg(path, errnoText(errno)));
        return {};
    }
    // Open without following a link, then judge what was opened.
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("the folder %1 is not a plain folder: %2").arg(path, errnoText(errno)));
        return {};
    }
    struct stat st{};
    // Type, owner and mode are read from the open descriptor and not from the path, so swapping
    // the path in between cannot change what is judged. Ownership comes before the mode, since a
    // folder of another user must be refused whatever its mode. A folder of ours with mode 0755
    // has 055 left after the mask and is restricted to 0700.
    const bool statOk = ::fstat(fd, &st) == 0;
    QString fault;
    if (!statOk || !S_ISDIR(st.st_mode))
        fault = QStringLiteral("is not a folder");
    else if (st.st_uid != ::geteuid())
        fault = QStringLiteral("belongs to another user");
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        fault = QStringLiteral("is open to other users and cannot be restricted");
    ::close(fd);
    if (!fault.isEmpty()) {
        setError(error, QStringLiteral("the folder %1 %2").arg(path, fault));
        return {};
    }
    return path;
}

QString endpointDirectory(QString *error)
{
    // A relative XDG_RUNTIME_DIR is ignored, because it would mean different folders for processes
    // with different working directories. The fallback carries the user id, for example
    // /tmp/zy-endpoints-1000, so users do not compete for one folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray dir;
    if (!runtime.isEmpty() && runtime.startsWith('/'))
        dir = runtime + "/zy-endpoints";
    else
        dir = "/tmp/zy-endpoints-" + QByteArray::number(static_cast<qulonglong>(::geteuid()));
    return ensurePrivateFolder(QFile::decodeName(dir), error);
}

QString endpointSocketPath(const QString &name, QString *error)
{
    if (!isValidEndpointName(name)) {
        setError(error, QStringLiteral("invalid endpoint name \"%1\"").arg(name));
        return {};
    }
    const QString dir = endpointDirectory(error);
    if (dir.isEmpty())
        return {};
    const QString path = dir + QLatin1Char('/') + name;
    // Counts encoded bytes, not characters, plus the closing zero. With the 108 bytes Linux has
    // for sun_path, 107 are usable. The sender's copy into sun_path relies on this check.
    if (QFile::encodeName(path).size() + 1 > qsizetype(sizeof(sockaddr_un::sun_path))) {
        setError(error, QStringLiteral("the endpoint path %1 is too long for a local socket").arg(path));
        return {};
    }
    return path;
}

// ---------------------------------------------------------------------------

struct EndpointServer::Connection
{
    // State of one client from accept to drop. The server's list owns this entry, while socket and
    // timer are released separately in close and drop. Once done is set, a reply has been issued
    // and later input is ignored.
    explicit Connection(std::uint32_t maxPayload) : reader(maxPayload) {}
    quint64 id = 0;
    QLocalSocket *socket = nullptr;
    QTimer *deadline = nullptr;
    EndpointRequestReader reader;
    bool done = false;
};

EndpointServer::EndpointServer(const QString &name, std::uint32_t maxPayload, Handler handler,
                               QObject *parent)
    : QObject(parent),
      m_name(name),
      m_maxPayload(std::min(maxPayload, EndpointWire::hardPayloadLimit)),
      m_handler(std::move(handler)),
      m_allowedUid(::geteuid())
{
}

EndpointServer::~EndpointServer()
{
    close();
}

bool EndpointServer::isListening() const
{
    return m_server && m_server->isListening();
}

bool EndpointServer::listen()
{
    // Starting from a closed state allows listen to be called again; it also releases a lock this
    // object still holds, which would otherwise block the attempt below.
    close();
    m_error.clear();
    m_socketPath = endpointSocketPath(m_name, &m_error);
    if (m_socketPath.isEmpty())
        return false;

    // The lock file decides who owns the name; the socket is only replaced by
    // its holder, so a live server is never unlinked by a second one.
    m_lockPath = m_socketPath + QStringLiteral(".lock");
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    m_lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_lockPath, errnoText(errno));
        return false;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Kept aside because closing the descriptor may overwrite errno.
        const int err = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        m_error = err == EWOULDBLOCK
                      ? QStringLiteral("the endpoint \"%1\" is served by another process").arg(m_name)
                      : QStringLiteral("cannot lock %1: %2").arg(m_lockPath, errnoText(err));
        return false;
    }
    ::unlink(QFile::encodeName(m_socketPath).constData());

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // The text must be taken before close, which deletes m_server. close leaves m_error alone,
        // so the caller can still read it.
        m_error = QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server->errorString());
        close();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &EndpointServer::onNewConnection);
    return true;
}

void EndpointServer::close()
{
    for (auto &c : m_connections) {
        if (c->socket) {
            // Disconnecting first keeps abort from triggering the disconnected handler, which
            // would call drop and erase from the list while this loop walks over it.
            c->socket->disconnect(this);
            c->socket->abort();
            c->socket->deleteLater();
        }
        delete c->deadline;
    }
    m_connections.clear();
    if (m_server) {
        // QLocalServer removes its socket file on close.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Released last, after the socket file is gone. If the lock went first, another process could
    // start listening on the name and then lose its new socket file to our cleanup. The lock file
    // itself stays on disk.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

void EndpointServer::onNewConnection()
{
    // Several clients may be waiting behind one signal, so the queue is emptied. m_server is
    // tested on every round because a receiver of refused may close the server.
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        uid_t uid = 0;
        const int fd = int(socket->socketDescriptor());
        // A failed credential lookup is treated like a foreign user. This comes before the
        // connection count, so strangers never take up a slot.
        if (!peerUid(fd, &uid) || uid != m_allowedUid) {
            socket->abort();
            socket->deleteLater();
            emit refused(QStringLiteral("connection from another user refused"));
            continue;
        }
        // With a maximum of 4, the fifth simultaneous client is cut off without a reply. Entries
        // that have answered but are not dropped yet still count.
        if (int(m_connections.size()) >= m_maxConnections) {
            socket->abort();
            socket->deleteLater();
            emit refused(QStringLiteral("too many connections"));
            continue;
        }
        auto conn = std::make_unique<Connection>(m_maxPayload);
        Connection *c = conn.get();
        // The lambdas below capture this number and look the entry up again, because the
        // connection may be gone by the time a signal arrives. Numbers count upwards, so a late
        // signal does not hit a newer client.
        const quint64 id = c->id = ++m_nextId;
        c->socket = socket;
        // Qt reads no more from the kernel than this ahead of us.
        socket->setReadBufferSize(qint64(1) << 16);
        c->deadline = new QTimer;
        c->deadline->setSingleShot(true);
        connect(c->deadline, &QTimer::timeout, this, [this, id] {
            if (Connection *c = find(id))
                drop(c, QStringLiteral("request not completed in time"));
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, id] {
            if (Connection *c = find(id))
                onReadyRead(c);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] {
            if (Connection *c = find(id))
                drop(c, c->done ? QString() : QStringLiteral("connection closed before a complete request"));
        });
        // The entry must be in the list before any data is handled, because find searches there.
        // Moving the unique_ptr leaves the object in place, so c remains valid.
        m_connections.push_back(std::move(conn));
        c->deadline->start(m_requestTimeoutMs);
        // Bytes that came in before readyRead was connected raise no new signal and would
        // otherwise wait until the deadline. The timer is started first because this call may
        // already finish and drop the connection.
        if (socket->bytesAvailable() > 0)
            onReadyRead(c);
    }
}

void EndpointServer::onReadyRead(Connection *c)
{
    if (c->done)
        return;
    while (c->socket->bytesAvailable() > 0) {
        // Read no more than the frame can still take (plus one byte to notice
        // trailing garbage), so an oversized sender never fills our memory.
        const qint64 want = qint64(std::max<std::size_t>(c->reader.wanted(), 1));
        // Reads at most 64 KiB a turn: a payload of 100000 bytes takes at least two reads, up to
        // 65536 and then the remaining 34464. The first read is limited to the header.
        QByteArray chunk = c->socket->read(std::min<qint64>(want, 1 << 16));
        if (chunk.isEmpty())
            break;
        const auto state = c->reader.feed(chunk.constData(), std::size_t(chunk.size()));
        if (state == EndpointRequestReader::State::TooLarge) {
            emit refused(QStringLiteral("payload of %1 bytes is over the limit of %2")
                             .arg(c->reader.declaredSize())
                             .arg(m_maxPayload));
            finish(c, {EndpointStatus::TooLarge, 0});
            return;
        }
        if (state == EndpointRequestReader::State::Malformed) {
            emit refused(QStringLiteral("malformed request"));
            finish(c, {EndpointStatus::Malformed, 0});
            return;
        }
        if (state == EndpointRequestReader::State::Complete) {
            // A complete frame followed by more bytes already here is malformed.
            if (c->socket->bytesAvailable() > 0) {
                emit refused(QStringLiteral("malformed request"));
                finish(c, {EndpointStatus::Malformed, 0});
                return;
            }
            EndpointReply reply{EndpointStatus::Rejected, 0};
            const quint64 id = c->id;
            const std::uint32_t kind = c->reader.kind();
            // The time limit covers receiving the request only, so a slow handler does not run
            // into it.
            c->deadline->stop();
            // An exception must not travel through Qt's signal delivery. The client gets Rejected
            // with result 0, the same answer as when no handler is set.
            try {
                if (m_handler)
                    reply = m_handler(kind, c->reader.payload());
            } catch (...) {
                reply = {EndpointStatus::Rejected, 0};
            }
            emit served(kind, reply.status);
            // The handler may have run the event loop, which may have dropped us.
            if (Connection *again = find(id))
                finish(again, reply);
            return;
        }
    }
}

void EndpointServer::finish(Connection *c, const EndpointReply &reply)
{
    // Set before the socket is touched: the disconnect below can call back at once, and done tells
    // that handler that the closing is expected and needs no refused signal.
    c->done = true;
    c->deadline->stop();
    // Copied out because the entry may be destroyed during the disconnect. The socket pointer
    // outlives it, since drop only schedules the socket for deletion.
    const quint64 id = c->id;
    QLocalSocket *socket = c->socket;
    socket->write(encodeEndpointReply(reply));
    socket->flush();
    // Closes once the reply is written. 'disconnected' may come at once and
    // drop the entry; otherwise it comes later, or we drop it on the next turn.
    socket->disconnectFromServer();
    // An entry that is still listed although its socket is already unconnected may get no further
    // signal. It is dropped on the next turn, by number, in case something else removes it first.
    if (find(id) && socket->state() == QLocalSocket::UnconnectedState) {
        QTimer::singleShot(0, this, [this, id] {
            if (Connection *c = find(id))
                drop(c, QString());
        });
    }
}

EndpointServer::Connection *EndpointServer::find(quint64 id) const
{
    // Returns null for a connection that is already gone, which callers treat as nothing left to
    // do.
    for (const auto &c : m_connections)
        if (c->id == id)
            return c.get();
    return nullptr;
}

void EndpointServer::drop(Connection *c, const QString &reason)
{
    // Compares addresses only, so an entry that is no longer listed is ignored without being read.
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [c](const auto &p) { return p.get() == c; });
    if (it == m_connections.end())
        return;
    if (!reason.isEmpty())
        emit refused(reason);
    // As in close, the signals are cut first, here so that abort does not lead back into drop.
    // Socket and timer are deleted later because drop may be running inside a signal of either
    // one.
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
    c->deadline->stop();
    c->deadline->deleteLater();
    // Destroys the entry, so callers must not use c afterwards.
    m_connections.erase(it);
}

// ---------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    // Rounds down to whole milliseconds: 0.9 ms left counts as 0, and a passed deadline gives 0
    // instead of a negative value, which poll would take as no time limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        // Also true when poll reports an error or a hang-up; the caller's next socket call then
        // shows what happened.
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        // After a signal the wait resumes with the time left, not with the full timeout again.
        if (errno != EINTR)
            return false;
    }
}

} // namespace

// Sends the bytes as they are, without checking that they form a request. Every failure leaves a
// text in answer.error and returns early.
EndpointAnswer sendRawToEndpoint(const QString &name, const QByteArray &bytes, int timeoutMs)
{
    EndpointAnswer answer;
    const QString path = endpointSocketPath(name, &answer.error);
    if (path.isEmpty())
        return answer;
    // One deadline covers connecting, sending and receiving together, so the steps do not each get
    // the full timeout. A negative timeout counts as 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        answer.error = QStringLiteral("cannot create a socket: %1").arg(errnoText(errno));
        return answer;
    }
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The length was checked when the path was made, and the zeroed address supplies the closing
    // zero.
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(addr.sun_path, encoded.constData(), std::size_t(encoded.size()));
    // A Unix socket whose listen queue is full answers EAGAIN at once and
    // never signals when there is room again: try again until the deadline.
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    while (rc != 0 && (errno == EAGAIN || errno == EINTR)) {
        const int left = remainingMs(deadline);
        if (left == 0)
            break;
        ::poll(nullptr, 0, std::min(left, 10));
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    // When an interrupted connect completed in the background, the repeated call reports EISCONN,
    // which is a success here.
    if (rc != 0 && errno == EISCONN)
        rc = 0;
    if (rc != 0) {
        if (errno == EAGAIN || errno == EINTR) {
            answer.error = QStringLiteral("timed out connecting to \"%1\"").arg(name);
            return answer;
        }
        if (errno != EINPROGRESS && errno != EALREADY) {
            answer.error = (errno == ENOENT || errno == ECONNREFUSED)
                               ? QStringLiteral("nobody serves the endpoint \"%1\"").arg(name)
                               : QStringLiteral("cannot connect to \"%1\": %2").arg(name, errnoText(errno));
            return answer;
        }
        if (!waitFor(fd, POLLOUT, deadline)) {
            answer.error = QStringLiteral("timed out connecting to \"%1\"").arg(name);
            return answer;
        }
        // Being writable only says that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int soErr = 0;
        socklen_t len = sizeof soErr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
        if (soErr != 0) {
            answer.error = QStringLiteral("cannot connect to \"%1\": %2").arg(name, errnoText(soErr));
            return answer;
        }
    }
    uid_t uid = 0;
    if (!peerUid(fd, &uid) || uid != ::geteuid()) {
        answer.error = QStringLiteral("the endpoint \"%1\" is served by another user").arg(name);
        return answer;
    }

    qsizetype sent = 0;
    bool peerClosed = false;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by
        // default end the process. A send may take only part of the data, so the loop continues
        // from sent.
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                answer.error = QStringLiteral("timed out sending to \"%1\"").arg(name);
                return answer;
            }
            continue;
        }
        // The receiver may have stopped reading to refuse us; its reply can
        // still be waiting to be read.
        peerClosed = true;
        break;
    }

    char reply[EndpointWire::replySize];
    std::size_t got = 0;
    // The reply may arrive in pieces. End of stream or a hard error leaves the loop early, and the
    // decoder then refuses the short length.
    while (got < sizeof reply) {
        const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLIN, deadline)) {
                answer.error = QStringLiteral("timed out waiting for the answer of \"%1\"").arg(name);
                return answer;
            }
            continue;
        }
        break;
    }
    const auto decoded = decodeEndpointReply(reply, got);
    if (!decoded) {
        answer.error = got == 0 ? QStringLiteral("\"%1\" closed the connection without answering%2")
                                      .arg(name, peerClosed ? QStringLiteral(" (it stopped reading)") : QString())
                                : QStringLiteral("\"%1\" answered with a malformed reply").arg(name);
        return answer;
    }
    // Means that a well-formed reply came back, not that the request was accepted: a refusal such
    // as TooLarge also sets it, so callers must look at the status as well.
    answer.delivered = true;
    answer.reply = *decoded;
    return answer;
}

EndpointAnswer sendToEndpoint(const QString &name, std::uint32_t kind, const QByteArray &payload,
                              int timeoutMs)
{
    // No server limit can exceed this one, so a larger payload is refused before connecting. It
    // also keeps the size within the 32-bit field of the header.
    if (std::uint64_t(payload.size()) > EndpointWire::hardPayloadLimit) {
        EndpointAnswer answer;
        answer.error = QStringLiteral("payload of %1 bytes is over the limit of every endpoint").arg(payload.size());
        return answer;
    }
    return sendRawToEndpoint(name, encodeEndpointRequest(kind, payload), timeoutMs);
}

} // namespace ZyPlatform
