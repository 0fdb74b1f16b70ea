/*
 * Checks endpoint code from single frames up to real sockets. The first three suites hand bytes or
 * names straight to the reader, the reply codec and the name check, with no socket involved. The
 * fixture suites point the runtime folder at a temporary one and run an EndpointServer on the test
 * thread, so a client that expects an answer has to block on a second thread while this one turns
 * its event loop; sendServed() arranges that. Sends that no EndpointServer will pick up are made
 * directly on the test thread.
 */
#include <endpoint/LocalEndpoint.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

using namespace ZyPlatform;
using State = EndpointRequestReader::State;

namespace {

// Runs a blocking send on another thread while this thread's event loop serves
// the endpoint; the wait is bounded.
EndpointAnswer sendServed(std::function<EndpointAnswer()> send)
{
    // Declared before the future on purpose: a future from std::async waits for its thread when
    // destroyed, and locals go in reverse order, so the loop outlives the thread that refers to
    // it.
    QEventLoop loop;
    auto done = std::async(std::launch::async, [&] {
        EndpointAnswer a = send();
        // Queued, because the caller is another thread and because the send may end before exec()
        // has begun: a posted quit waits for the loop, while a direct quit() at that moment would
        // be lost.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        return a;
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Ends exec() after 20 seconds if the send has not returned by then, so the check below can
    // record a failure.
    guard.start(20000);
    loop.exec();
    // The quit is posted before the thread hands over its value, so the future may not be ready
    // yet when exec() returns; hence a wait and not an instant check.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return done.get();
}

// Each test gets its own runtime folder, so endpoints never meet across tests.
class EndpointEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        // Has to happen before a test asks for an endpoint path, since the folder of all endpoints
        // is derived from this variable.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_saved); }

    // Created and deleted with the fixture object, after TearDown(), so whatever a test leaves in
    // the folder goes with it.
    QTemporaryDir m_runtime;
    QByteArray m_saved;
};

// Builds the 12-byte request header by hand: magic, kind, size, both numbers lowest byte first, so
// size 3 becomes 03 00 00 00. The size is whatever the caller says, which lets a case declare a
// length that its payload does not have.
QByteArray header(const char magic[4], quint32 kind, quint32 size)
{
    QByteArray h(magic, 4);
    for (quint32 v : {kind, size})
        for (int i = 0; i < 4; ++i)
            h.append(char((v >> (8 * i)) & 0xFF));
    return h;
}

} // namespace

TEST(EndpointRequestReader, FramesAreReadOrRefusedWhateverTheirSplit)
{
    // Spelled out here and not taken from EndpointWire::requestMagic, so changing that constant
    // makes these cases fail.
    const char good[4] = {'Z', 'Y', 'E', '1'};
    const char bad[4] = {'Z', 'Y', 'E', '2'};
    struct Case
    {
        const char *what;
        QByteArray bytes;
        quint32 limit;
        State expected;
        QByteArray payload;
    };
    // The limit is compared with the declared size: with limit 4, size 4 passes and size 5 is
    // TooLarge. 0xFFFFFFFF exceeds both the reader's limit of 2^30 and the 16 MiB hard limit.
    // Truncated frames stay at NeedMore, since the reader cannot know whether more bytes will
    // come.
    const Case cases[] = {
        {"small frame", header(good, 7, 3) + "abc", 16, State::Complete, "abc"},
        {"empty payload", header(good, 7, 0), 16, State::Complete, ""},
        {"payload at the limit", header(good, 1, 4) + "wxyz", 4, State::Complete, "wxyz"},
        {"payload over the limit", header(good, 1, 5) + "vwxyz", 4, State::TooLarge, ""},
        {"huge declared size", header(good, 1, 0xFFFFFFFFu), 1u << 30, State::TooLarge, ""},
        {"wrong magic", header(bad, 1, 1) + "a", 16, State::Malformed, ""},
        {"trailing bytes", header(good, 1, 1) + "ab", 16, State::Malformed, ""},
        {"truncated payload", header(good, 1, 4) + "ab", 16, State::NeedMore, ""},
        {"truncated header", header(good, 1, 4).left(7), 16, State::NeedMore, ""},
    };
    for (const Case &c : cases) {
        // Whole, byte by byte, and in two uneven halves: the outcome is the same.
        for (int split : {0, 1, 5}) {
            SCOPED_TRACE(std::string(c.what) + " split " + std::to_string(split));
            EndpointRequestReader reader(c.limit);
            State s = State::NeedMore;
            if (split == 0) {
                s = reader.feed(c.bytes.constData(), std::size_t(c.bytes.size()));
            } else {
                // Feeding continues after a verdict and the last answer counts, so a reader that
                // has refused a frame must keep refusing it. The trailing-bytes case goes further:
                // fed singly, it is complete at byte 13 and must turn Malformed at byte 14. With
                // split 5, the 15-byte small frame has its last two header bytes and the whole
                // payload in one piece.
                for (qsizetype i = 0; i < c.bytes.size(); i += split)
                    s = reader.feed(c.bytes.constData() + i, std::size_t(std::min<qsizetype>(split, c.bytes.size() - i)));
            }
            EXPECT_EQ(s, c.expected);
            if (c.expected == State::Complete) {
                EXPECT_EQ(reader.payload(), c.payload);
                EXPECT_EQ(reader.wanted(), 0u);
            }
            // Holds for refused and unfinished frames too: the reader must not have stored more
            // than the limit on the way to its verdict.
            EXPECT_LE(reader.payload().size(), qsizetype(c.limit));
        }
    }
}

TEST(EndpointWire, RepliesRoundTripAndBrokenRepliesAreRejected)
{
    for (auto st : {EndpointStatus::Accepted, EndpointStatus::TooLarge, EndpointStatus::Malformed,
                    EndpointStatus::Rejected}) {
        // The result is negative and too large for 32 bits, so a codec that narrows it or loses
        // the sign fails here.
        const QByteArray b = encodeEndpointReply({st, -123456789012LL});
        ASSERT_EQ(b.size(), qsizetype(EndpointWire::replySize));
        const auto r = decodeEndpointReply(b.constData(), std::size_t(b.size()));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, st);
        EXPECT_EQ(r->result, -123456789012LL);
    }
    QByteArray good = encodeEndpointReply({EndpointStatus::Accepted, 0});
    QByteArray unknownStatus = good;
    // The status starts right after the four magic bytes; a 9 there gives a value outside the
    // known 0 to 3.
    unknownStatus[4] = 9;
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    // The first two are one byte short and one byte long: a reply must be exactly 16 bytes.
    for (const QByteArray &b : {good.left(15), good + "x", unknownStatus, badMagic})
        EXPECT_FALSE(decodeEndpointReply(b.constData(), std::size_t(b.size())));
}

TEST(EndpointNames, OnlyPlainShortNamesAreAccepted)
{
    for (const char *ok : {"C04B6A02-F94C-4e8c-BFDE-AAA95102D769", "a", "detector_1.x"})
        EXPECT_TRUE(isValidEndpointName(QString::fromLatin1(ok))) << ok;
    // The trailing newline matters for a check built on a regular expression, where "$" can also
    // match just before a final newline. The last entry is a letter, but not an ASCII one.
    for (const char *bad : {"", ".hidden", "../escape", "a/b", "sp ace", "x\n", "é"})
        EXPECT_FALSE(isValidEndpointName(QString::fromUtf8(bad))) << bad;
    // One character past the limit of 64.
    EXPECT_FALSE(isValidEndpointName(QString(65, QLatin1Char('a'))));
}

TEST_F(EndpointEnv, FolderIsPrivateAndUnsafeFoldersAreRefused)
{
    QString error;
    const QString dir = endpointDirectory(&error);
    ASSERT_FALSE(dir.isEmpty()) << error.toStdString();
    struct stat st{};
    // lstat() and not stat(), so a link in the folder's place would show up as a link and fail the
    // next check.
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opened up by someone: restricted again.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    EXPECT_EQ(endpointDirectory(&error), dir);
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link in its place is not followed.
    QTemporaryDir elsewhere;
    // The real folder has to go first, as a link cannot be created over an existing entry.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir));
    EXPECT_TRUE(endpointDirectory(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Removes the link itself and leaves its target alone, freeing the name for the mkdir() below.
    ASSERT_TRUE(QFile::remove(dir));

    // A folder of another user is refused (needs the right to give it away).
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(dir).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), 65534, 65534), 0);
        // Cleared so that the text checked next can come only from this call and not from the
        // refused link above.
        error.clear();
        EXPECT_TRUE(endpointDirectory(&error).isEmpty());
        EXPECT_TRUE(error.contains(QStringLiteral("another user"))) << error.toStdString();
    }
}

TEST_F(EndpointEnv, RequestsAreServedOrRefusedOverARealSocket)
{
    std::atomic<int> calls{0};
    // Needs no lock: the handler runs in this thread's event loop, and the sending thread does not
    // touch it.
    QByteArray seen;
    EndpointServer server(QStringLiteral("test-endpoint"), 64, [&](quint32 kind, const QByteArray &p) {
        ++calls;
        seen = p;
        if (p == "no")
            return EndpointReply{EndpointStatus::Rejected, 0};
        // Mixes kind and length into the result so one number proves both arrived: kind 3 with
        // "hello" gives 3 * 1000 + 5 = 3005.
        return EndpointReply{EndpointStatus::Accepted, qint64(kind) * 1000 + p.size()};
    });
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

    const QString name = server.name();
    const char good[4] = {'Z', 'Y', 'E', '1'};
    struct Case
    {
        const char *what;
        QByteArray raw;
        bool delivered;
        EndpointStatus status;
        qint64 result;
        int handlerCalls;
    };
    // Refusals still count as delivered, because a reply with a status came back. The handler
    // count separates the two sorts: "no" reaches the handler, which rejects it, while the server
    // settles the later cases itself. 65 bytes is one over the limit of 64. The lying size must be
    // refused from the header alone, as the promised bytes never come.
    const Case cases[] = {
        {"request", encodeEndpointRequest(3, "hello"), true, EndpointStatus::Accepted, 3005, 1},
        {"empty payload", encodeEndpointRequest(9, {}), true, EndpointStatus::Accepted, 9000, 1},
        {"refused content", encodeEndpointRequest(1, "no"), true, EndpointStatus::Rejected, 0, 1},
        {"oversized", encodeEndpointRequest(1, QByteArray(65, 'x')), true, EndpointStatus::TooLarge, 0, 0},
        {"oversized, far", encodeEndpointRequest(1, QByteArray(1 << 20, 'x')), true, EndpointStatus::TooLarge, 0, 0},
        {"garbage", QByteArray("GET / HTTP/1.0\r\n\r\n"), true, EndpointStatus::Malformed, 0, 0},
        {"trailing bytes", encodeEndpointRequest(1, "a") + "zz", true, EndpointStatus::Malformed, 0, 0},
        {"lying size", header(good, 1, 0xFFFFFFF0u) + "abc", true, EndpointStatus::TooLarge, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        calls = 0;
        const EndpointAnswer a = sendServed([&] { return sendRawToEndpoint(name, c.raw, 10000); });
        EXPECT_EQ(a.delivered, c.delivered) << a.error.toStdString();
        EXPECT_EQ(a.reply.status, c.status);
        EXPECT_EQ(a.reply.result, c.result);
        EXPECT_EQ(calls.load(), c.handlerCalls);
    }
    // A server that refused bad requests keeps serving good ones.
    const EndpointAnswer a = sendServed([&] { return sendToEndpoint(name, 2, "abcd"); });
    EXPECT_TRUE(a.delivered);
    EXPECT_EQ(a.reply.result, 2004);
    EXPECT_EQ(seen, "abcd");
}

TEST_F(EndpointEnv, StrangersAndStalledSendersAreDroppedWithoutCallingTheHandler)
{
    int calls = 0;
    EndpointServer server(QStringLiteral("guarded"), 64, [&](quint32, const QByteArray &) {
        ++calls;
        return EndpointReply{};
    });
    QStringList reasons;
    QObject::connect(&server, &EndpointServer::refused, [&](const QString &r) { reasons << r; });
    ASSERT_TRUE(server.listen());

    // Served only for another uid: we are a stranger now.
    server.setAllowedUid(::geteuid() + 1);
    EndpointAnswer a = sendServed([&] { return sendToEndpoint(server.name(), 1, "x"); });
    EXPECT_FALSE(a.delivered);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(reasons.join('|').contains(QStringLiteral("another user")));

    // Half a header, then silence: the server gives up and closes.
    server.setAllowedUid(::geteuid());
    // Far shorter than the client's 10 seconds, so it is the server that ends the exchange.
    server.setRequestTimeout(50);
    // Five of the twelve header bytes, with the right magic: the frame is unfinished but not
    // malformed, so only the timeout can end it.
    a = sendServed([&] { return sendRawToEndpoint(server.name(), QByteArray("ZYE1\x01", 5), 10000); });
    EXPECT_FALSE(a.delivered);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(reasons.join('|').contains(QStringLiteral("in time")));
}

TEST_F(EndpointEnv, OneLiveServerPerNameAndLeftoversAreReplaced)
{
    auto handler = [](quint32, const QByteArray &) { return EndpointReply{EndpointStatus::Accepted, 1}; };
    EndpointServer first(QStringLiteral("single"), 16, handler);
    ASSERT_TRUE(first.listen());
    // Both servers live in one process, so the exclusion must work between two objects as well as
    // between processes. A lock that belongs to the process, such as one from fcntl(F_SETLK),
    // would not tell them apart.
    EndpointServer second(QStringLiteral("single"), 16, handler);
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.errorString().contains(QStringLiteral("another process")));
    // The live server was not disturbed by the attempt.
    EXPECT_TRUE(sendServed([&] { return sendToEndpoint(first.name(), 1, {}); }).delivered);
    const QString path = first.socketPath();
    first.close();
    EXPECT_FALSE(sendToEndpoint(QStringLiteral("single"), 1, {}).delivered);

    // A dead process's socket file is still there: the next server takes over.
    {
        // bind() creates the socket file and closing the descriptor does not remove it, which is
        // the state a killed server leaves behind.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(path));
    // The same object that failed above is used again, so a refused listen() must leave it able to
    // try once more.
    EXPECT_TRUE(second.listen()) << second.errorString().toStdString();
    EXPECT_TRUE(sendServed([&] { return sendToEndpoint(second.name(), 1, {}); }).delivered);
}

TEST_F(EndpointEnv, BadNamesAndMissingServersGiveClearErrors)
{
    EndpointAnswer a = sendToEndpoint(QStringLiteral("../x"), 1, {});
    EXPECT_FALSE(a.delivered);
    EXPECT_TRUE(a.error.contains(QStringLiteral("invalid endpoint name")));
    a = sendToEndpoint(QStringLiteral("nobody-here"), 1, {});
    EXPECT_FALSE(a.delivered);
    EXPECT_TRUE(a.error.contains(QStringLiteral("nobody serves"))) << a.error.toStdString();
    // The empty handler is not reached, since the name is refused before anything listens.
    EndpointServer s(QStringLiteral("bad/name"), 16, {});
    EXPECT_FALSE(s.listen());
}

TEST_F(EndpointEnv, AFullListenQueueTimesOutRatherThanBlamingAnotherUser)
{
    QString error;
    // The path under which sendToEndpoint() will look, so a bare listener bound there takes the
    // server's place.
    const QString path = endpointSocketPath(QStringLiteral("full"), &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // On Linux a backlog of 0 still lets one connection wait; the loop below does not rely on that
    // number and tries up to 16 times.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Nobody accepts: connect until the queue refuses more.
    std::vector<int> queued;
    for (int i = 0; i < 16; ++i) {
        // Non-blocking, so connecting to a full queue fails at once with EAGAIN; a blocking socket
        // would wait here for an accept() that never comes.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            break;
    }
    // Reads the errno of the connect() that ended the loop, so no other call may come in between.
    // It proves the queue is really full before the send is tried.
    ASSERT_EQ(errno, EAGAIN);

    const EndpointAnswer a = sendToEndpoint(QStringLiteral("full"), 1, {}, 100);
    EXPECT_FALSE(a.delivered);
    EXPECT_TRUE(a.error.contains(QStringLiteral("timed out"))) << a.error.toStdString();
    for (int fd : queued)
        ::close(fd);
    ::close(listener);
}
