// Named local endpoints: one process listens under a name in a per-user runtime
// folder, other processes of the same user hand it a message (a kind and a
// bounded payload) and get a status and a result back. Takes the place of a
// hidden window found by its title and sent WM_COPYDATA. The bytes on the wire
// are described in docs/local-endpoints.md.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace ZyPlatform {

namespace EndpointWire {
inline constexpr char requestMagic[4] = {'Z', 'Y', 'E', '1'};
inline constexpr char replyMagic[4] = {'Z', 'Y', 'R', '1'};
inline constexpr std::size_t requestHeaderSize = 12;
inline constexpr std::size_t replySize = 16;
// No endpoint accepts more than this, whatever its own limit says.
inline constexpr std::uint32_t hardPayloadLimit = 16u * 1024u * 1024u;
inline constexpr std::uint32_t defaultPayloadLimit = 64u * 1024u;
} // namespace EndpointWire

enum class EndpointStatus : std::uint32_t {
    Accepted = 0, // the receiver took the message; result is its answer
    TooLarge = 1, // the payload is longer than the receiver accepts
    Malformed = 2, // the bytes were not one well-formed request
    Rejected = 3, // well-formed, but the receiver refused its content
};

struct EndpointReply
{
    EndpointStatus status = EndpointStatus::Accepted;
    std::int64_t result = 0;
};

QString endpointStatusText(EndpointStatus status);

// Reads one request frame from bytes arriving in pieces. Stops at the first
// fault; never buffers more than the header plus the allowed payload.
class EndpointRequestReader
{
public:
    enum class State { NeedMore, Complete, TooLarge, Malformed };

    explicit EndpointRequestReader(std::uint32_t maxPayload);

    // Takes bytes; answers the state after them. Bytes after a complete frame
    // make the frame malformed (one request per connection).
    State feed(const char *data, std::size_t size);
    State state() const { return m_state; }
    // How many more bytes the frame needs at most (0 once it is decided).
    std::size_t wanted() const;

    std::uint32_t kind() const { return m_kind; }
    std::uint32_t declaredSize() const { return m_size; }
    const QByteArray &payload() const { return m_payload; }

private:
    std::uint32_t m_maxPayload;
    State m_state = State::NeedMore;
    char m_header[EndpointWire::requestHeaderSize] = {};
    std::size_t m_headerFill = 0;
    std::uint32_t m_kind = 0;
    std::uint32_t m_size = 0;
    QByteArray m_payload;
};

QByteArray encodeEndpointRequest(std::uint32_t kind, const QByteArray &payload);
QByteArray encodeEndpointReply(const EndpointReply &reply);
// Exactly replySize bytes with the right magic and a known status, or nothing.
std::optional<EndpointReply> decodeEndpointReply(const char *data, std::size_t size);

// Letters, digits, '.', '_' and '-', 1 to 64 characters, not starting with '.'.
bool isValidEndpointName(const QString &name);

// The per-user folder of all endpoints: $XDG_RUNTIME_DIR/zy-endpoints (or
// /tmp/zy-endpoints-<uid> without a runtime folder), created 0700 and checked
// to be a real folder owned by this user. Empty with *error set on failure.
QString endpointDirectory(QString *error = nullptr);
// Makes `path` (its parent must exist) a folder only this user may enter:
// created 0700, or an existing one opened without following links, checked
// to be a real folder owned by this user and narrowed to 0700. Answers the
// path, or empty with *error set.
QString ensurePrivateFolder(const QString &path, QString *error = nullptr);
QString endpointSocketPath(const QString &name, QString *error = nullptr);

// The listening side. Runs on the thread that owns it (its event loop); the
// handler is called there, one request at a time.
class EndpointServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<EndpointReply(std::uint32_t kind, const QByteArray &payload)>;

    EndpointServer(const QString &name, std::uint32_t maxPayload, Handler handler,
                   QObject *parent = nullptr);
    ~EndpointServer() override;

    // Fails when the name is invalid, the folder is unsafe, or another live
    // process serves the name already. A socket left behind by a dead process
    // is replaced.
    bool listen();
    void close();
    bool isListening() const;
    QString errorString() const { return m_error; }
    QString socketPath() const { return m_socketPath; }
    QString name() const { return m_name; }

    // Only peers running as this user are served; the default is our own.
    void setAllowedUid(uid_t uid) { m_allowedUid = uid; }
    // A connection that has not delivered its request by then is dropped.
    void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }

signals:
    // A connection or request was refused (wrong user, malformed, too large,
    // too many connections, too slow); for logs and tests.
    void refused(const QString &reason);
    // A request reached the handler and was answered.
    void served(std::uint32_t kind, EndpointStatus status);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection *c);
    void finish(Connection *c, const EndpointReply &reply);
    void drop(Connection *c, const QString &reason);
    Connection *find(quint64 id) const;

    QString m_name;
    std::uint32_t m_maxPayload;
    Handler m_handler;
    uid_t m_allowedUid;
    int m_requestTimeoutMs = 5000;
    int m_maxConnections = 32;
    QString m_error;
    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    quint64 m_nextId = 0;
    QLocalServer *m_server = nullptr;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

struct EndpointAnswer
{
    bool delivered = false; // a reply came back (see reply.status)
    EndpointReply reply;
    QString error; // why nothing came back, when delivered is false
};

// Sends one request and waits for the reply, at most timeoutMs in all. Plain
// blocking socket calls: usable from any thread, no event loop needed. The
// listener must run as this user.
EndpointAnswer sendToEndpoint(const QString &name, std::uint32_t kind, const QByteArray &payload,
                              int timeoutMs = 5000);
// The same with bytes written as they are (for peers that build frames
// themselves, and to try a receiver with broken frames).
EndpointAnswer sendRawToEndpoint(const QString &name, const QByteArray &bytes, int timeoutMs = 5000);

} // namespace ZyPlatform
