// Plays the SD-card detector for the program's tests (docs/detector-link.md).
//
//   fake-detector            scripted on stdin, one command a line:
//       notify KIND TEXT       a block from this detector to every registered program
//       forge KIND SENDER SIZE TEXT
//                              the same with another sender id ("self": ours)
//                              and the block cut or padded to SIZE bytes
//       list                   prints "registered: <titles>"
//       quit                   (or the end of stdin) ends it
//   fake-detector -slave     as the program starts it: no script; it ends
//                            when its last program unregistered, or after
//                            FAKE_DETECTOR_LIFETIME_MS (default 60000).
//
// Prints "fake-detector: ready <id>" once it serves, then one line per
// event: "registered <title>", "unregistered <title>", "sent <title> <status>
// <result>" (status: accepted, too-large, malformed, rejected, undelivered). With FAKE_DETECTOR_LOG set, the same lines (and "started
// <arguments>") are appended to that file.
#include <app/DetectorLink.h>
#include <endpoint/LocalEndpoint.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

QString statusWord(const ZyPlatform::EndpointAnswer &a)
{
    if (!a.delivered)
        return QStringLiteral("undelivered");
    switch (a.reply.status) {
    case ZyPlatform::EndpointStatus::Accepted: return QStringLiteral("accepted");
    case ZyPlatform::EndpointStatus::TooLarge: return QStringLiteral("too-large");
    case ZyPlatform::EndpointStatus::Malformed: return QStringLiteral("malformed");
    case ZyPlatform::EndpointStatus::Rejected: return QStringLiteral("rejected");
    }
    return QStringLiteral("unknown");
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    const QString log = qEnvironmentVariable("FAKE_DETECTOR_LOG");
    if (log.isEmpty())
        return;
    QFile f(log);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

class FakeDetector
{
public:
    explicit FakeDetector(bool slave) : m_slave(slave)
    {
        do
            m_id = QRandomGenerator::system()->generate64();
        while (m_id == 0);
    }

    bool start()
    {
        m_server = std::make_unique<ZyPlatform::EndpointServer>(
            QString::fromUtf16(DetectorLink::kDetectorEndpoint), std::uint32_t(DetectorBlock::kSize),
            [this](std::uint32_t kind, const QByteArray &payload) { return receive(kind, payload); });
        if (!m_server->listen()) {
            std::fprintf(stderr, "fake-detector: %s\n", qPrintable(m_server->errorString()));
            return false;
        }
        return true;
    }
    quint64 id() const { return m_id; }

    // Sends to every registered program; `size` -1 keeps the block whole.
    void send(std::int32_t kind, quint64 sender, int size, const QString &text)
    {
        QByteArray block = DetectorBlock::encode({kind, sender, text});
        if (size >= 0)
            block.resize(size, '\0');
        for (const QString &title : m_registered) {
            const ZyPlatform::EndpointAnswer a = ZyPlatform::sendToEndpoint(title, std::uint32_t(kind), block);
            say(QStringLiteral("sent %1 %2 %3").arg(title, statusWord(a)).arg(a.reply.result));
        }
    }
    const QStringList &registered() const { return m_registered; }

private:
    ZyPlatform::EndpointReply receive(std::uint32_t kind, const QByteArray &payload)
    {
        ZyPlatform::EndpointReply reply;
        const std::optional<DetectorBlock::Message> m = DetectorBlock::decode(payload);
        if (!m || std::uint32_t(m->kind) != kind || !ZyPlatform::isValidEndpointName(m->text)) {
            reply.status = ZyPlatform::EndpointStatus::Rejected;
            return reply;
        }
        if (m->kind == DetectorBlock::Register) {
            if (!m_registered.contains(m->text))
                m_registered.append(m->text);
            say(QStringLiteral("registered ") + m->text);
            reply.result = std::int64_t(m_id);
        } else if (m->kind == DetectorBlock::Unregister) {
            reply.result = m_registered.removeAll(m->text) > 0 ? 1 : 0;
            say(QStringLiteral("unregistered ") + m->text);
            if (m_slave && m_registered.isEmpty())
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        } else {
            reply.status = ZyPlatform::EndpointStatus::Rejected;
        }
        return reply;
    }

    bool m_slave;
    quint64 m_id = 0;
    QStringList m_registered;
    std::unique_ptr<ZyPlatform::EndpointServer> m_server;
};

void runCommand(FakeDetector &d, const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '));
    const QString cmd = words.value(0);
    bool ok = true;
    if (cmd == QLatin1String("quit")) {
        QCoreApplication::exit(0);
    } else if (cmd == QLatin1String("list")) {
        say(QStringLiteral("registered: ") + d.registered().join(QLatin1Char(' ')));
    } else if (cmd == QLatin1String("notify") && words.size() >= 2) {
        const int kind = words[1].toInt(&ok);
        if (ok)
            d.send(kind, d.id(), -1, words.mid(2).join(QLatin1Char(' ')));
    } else if (cmd == QLatin1String("forge") && words.size() >= 4) {
        bool okSender = true, okSize = true;
        const int kind = words[1].toInt(&ok);
        const quint64 sender = words[2] == QLatin1String("self") ? d.id() : words[2].toULongLong(&okSender);
        const int size = words[3].toInt(&okSize);
        ok = ok && okSender && okSize && size >= 0 && size <= 4096;
        if (ok)
            d.send(kind, sender, size, words.mid(4).join(QLatin1Char(' ')));
    } else {
        ok = false;
    }
    if (!ok)
        say(QStringLiteral("bad command: ") + line);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool slave = app.arguments().contains(QStringLiteral("-slave"));
    say(QStringLiteral("started ") + app.arguments().mid(1).join(QLatin1Char(' ')));
    FakeDetector detector(slave);
    if (!detector.start())
        return 1;
    say(QStringLiteral("fake-detector: ready %1").arg(detector.id()));

    std::unique_ptr<QSocketNotifier> input;
    QByteArray pending;
    if (slave) {
        bool ok = false;
        int lifetime = qEnvironmentVariableIntValue("FAKE_DETECTOR_LIFETIME_MS", &ok);
        QTimer::singleShot(ok && lifetime > 0 ? lifetime : 60000, &app, [] { QCoreApplication::exit(0); });
    } else {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&] {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                input->setEnabled(false);
                QCoreApplication::exit(0);
                return;
            }
            pending.append(buf, n);
            for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
                const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
                pending.remove(0, nl + 1);
                if (!line.isEmpty())
                    runCommand(detector, line);
            }
        });
    }
    return app.exec();
}
