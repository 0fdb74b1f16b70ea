// automation-client: drives the main program through its automation objects
// on the session bus. One connection for the whole run, so the references it
// is answered stay held until it releases them, quits or is killed.
//
// Commands (one a line on standard input; each answer is one line):
//   names                         the program's bus names, space-separated
//   use SERVICE                   the bus name later calls go to
//   create                        the class object's CreateInstance (the bus
//                                 starts the program when needed): HR PATH
//                                 UNIQUE; later calls go to UNIQUE, the
//                                 program that answered
//   has NAME                      1 when NAME has an owner on the bus, else 0
//   wait NAME / wait-gone NAME    waits until NAME has an owner / has none
//                                 (at most 60 s, times ZY_TEST_TIMEOUT_SCALE):
//                                 1 when it came to pass, else 0
//   ids PATH NAME...              GetIDsOfNames: HR ID...
//   typeinfo PATH INDEX           GetTypeInfo: HR NAME IID HELP LIBRARY
//   get PATH MEMBER [ARG...]      Invoke of a property get: HR VALUE
//   put PATH MEMBER ARG...        Invoke of a property put (value last): HR VALUE
//   call PATH MEMBER [ARG...]     Invoke of a method: HR VALUE
//   invoke PATH DISPID KIND [ARG...]   Invoke by number
//   send PATH DISPID KIND [ARG...]     the same Invoke, without waiting for
//                                 its answer: "sent" once the program holds
//                                 it (a Peer.Ping sent after it on this
//                                 connection was answered: the bus delivers
//                                 one connection's messages in order, and the
//                                 program's bus thread answers pings while
//                                 its user-interface thread is busy)
//   answer                        the answer of the last call sent: HR VALUE
//   items PATH                    a list's Count, then its item(i) for each
//                                 index: HR ITEM...; an item is its value
//                                 (o:/Frame/1) or the result code of a
//                                 failed item (0x80004005)
//   release PATH / addref PATH    HR COUNT
//   quit
// With --gui (a display is needed) also:
//   clipboard FILE                the clipboard's picture saved as PNG: W H,
//                                 or "none" (tried for up to 30 s)
//   screen FILE                   the whole screen saved as PNG: W H
//   window X Y W H RRGGBB         shows a window of this client filled with
//                                 the colour at (X, Y): "ok" once it is drawn
// Arguments: i:42  u:7  d:1.5  b:1  s:text  o:/Path/1  a:ITEM,ITEM (an array
// of variants, items without blanks or commas; "a:" alone is empty);
// p:Text%20with%20blanks (a text, percent-encoded as in URLs).
// Values: the same notation; HR is the result code as 0xXXXXXXXX; a failed
// bus call answers "error NAME: TEXT".
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString kDispatch = QStringLiteral("org.dorv.ZyPlova.Dispatch");

QString hr(int h) { return QStringLiteral("0x%1").arg(uint(h), 8, 16, QLatin1Char('0')); }

QString format(const QVariant &v);

QString formatArgument(const QDBusArgument &arg)
{
    QStringList items;
    if (arg.currentType() != QDBusArgument::ArrayType)
        return QStringLiteral("?");
    arg.beginArray();
    while (!arg.atEnd())
        items << format(arg.asVariant());
    arg.endArray();
    return QStringLiteral("[%1]").arg(items.join(QLatin1Char(',')));
}

QString format(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QDBusVariant>())
        return format(v.value<QDBusVariant>().variant());
    if (v.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return QStringLiteral("o:") + v.value<QDBusObjectPath>().path();
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        return formatArgument(v.value<QDBusArgument>());
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("b:%1").arg(v.toBool() ? 1 : 0);
    case QMetaType::Int:
        return QStringLiteral("i:%1").arg(v.toInt());
    case QMetaType::UInt:
        return QStringLiteral("u:%1").arg(v.toUInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("x:%1").arg(v.toString());
    case QMetaType::Double:
        return QStringLiteral("d:%1").arg(v.toDouble());
    case QMetaType::QString:
        return QStringLiteral("s:") + v.toString();
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &e : v.toList())
            items << format(e);
        return QStringLiteral("[%1]").arg(items.join(QLatin1Char(',')));
    }
    default:
        return QStringLiteral("?");
    }
}

bool parseValue(const QString &text, QVariant &out)
{
    const QString body = text.mid(2);
    bool ok = true;
    if (text.startsWith(QLatin1String("i:")))
        out = body.toInt(&ok);
    else if (text.startsWith(QLatin1String("u:")))
        out = body.toUInt(&ok);
    else if (text.startsWith(QLatin1String("d:")))
        out = body.toDouble(&ok);
    else if (text.startsWith(QLatin1String("b:")))
        out = body.toInt(&ok) != 0;
    else if (text.startsWith(QLatin1String("s:")))
        out = body;
    else if (text.startsWith(QLatin1String("p:")))
        out = QString::fromUtf8(QByteArray::fromPercentEncoding(body.toUtf8()));
    else if (text.startsWith(QLatin1String("o:")))
        out = QVariant::fromValue(QDBusObjectPath(body));
    else if (text.startsWith(QLatin1String("a:"))) {
        QVariantList items;
        for (const QString &item : body.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QVariant v;
            if (!parseValue(item, v))
                return false;
            items << v;
        }
        out = items;
    } else
        return false;
    return ok;
}

// A window of another program, as far as the main program is concerned.
class ColourWindow : public QRasterWindow
{
public:
    explicit ColourWindow(const QColor &colour) : m_colour(colour) {}
    bool painted = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), m_colour);
        painted = true;
    }

private:
    QColor m_colour;
};

// Runs events until `done` or `ms` have passed.
template <class F> bool spinUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

QString savedSize(const QImage &image, const QString &file)
{
    if (image.isNull() || !image.save(file, "PNG"))
        return QStringLiteral("none");
    return QStringLiteral("%1 %2").arg(image.width()).arg(image.height());
}

class Client
{
public:
    explicit Client(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QString run(const QStringList &words)
    {
        const QString cmd = words.value(0);
        if (cmd == QLatin1String("clipboard") || cmd == QLatin1String("screen") || cmd == QLatin1String("window")) {
            if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                return QStringLiteral("error usage: %1 needs --gui").arg(cmd);
            if (cmd == QLatin1String("clipboard") && words.size() == 2)
                return clipboardImage(words[1]);
            if (cmd == QLatin1String("screen") && words.size() == 2) {
                QScreen *screen = QGuiApplication::primaryScreen();
                return screen ? savedSize(screen->grabWindow(0).toImage(), words[1]) : QStringLiteral("none");
            }
            if (cmd == QLatin1String("window") && words.size() == 6)
                return showWindow(words);
        }
        if (cmd == QLatin1String("names"))
            return names();
        if (cmd == QLatin1String("use") && words.size() == 2) {
            m_service = words[1];
            return QStringLiteral("ok");
        }
        if (cmd == QLatin1String("create")) {
            QString unique;
            QString out = callOut(QDBusMessage::createMethodCall(m_service, QStringLiteral("/ClassObject"),
                                                                 QStringLiteral("org.dorv.ZyPlova.ClassFactory"),
                                                                 QStringLiteral("CreateInstance")),
                                  &unique);
            if (!unique.isEmpty()) {
                m_service = unique; // the class object serves one activation only
                out += QLatin1Char(' ') + unique;
            }
            return out;
        }
        if ((cmd == QLatin1String("wait") || cmd == QLatin1String("wait-gone")) && words.size() == 2)
            return waitFor(words[1], cmd == QLatin1String("wait")) ? QStringLiteral("1") : QStringLiteral("0");
        if (cmd == QLatin1String("has") && words.size() == 2)
            return m_bus.interface()->isServiceRegistered(words[1]).value() ? QStringLiteral("1") : QStringLiteral("0");
        if ((cmd == QLatin1String("release") || cmd == QLatin1String("addref")) && words.size() == 2)
            return callOut(QDBusMessage::createMethodCall(m_service, words[1], kDispatch,
                                                          cmd == QLatin1String("release") ? QStringLiteral("Release")
                                                                                          : QStringLiteral("AddRef")));
        if (cmd == QLatin1String("typeinfo") && words.size() == 3) {
            QDBusMessage m = QDBusMessage::createMethodCall(m_service, words[1], kDispatch, QStringLiteral("GetTypeInfo"));
            m << words[2].toUInt();
            return callOut(m);
        }
        if (cmd == QLatin1String("ids") && words.size() >= 3) {
            QDBusMessage m = QDBusMessage::createMethodCall(m_service, words[1], kDispatch, QStringLiteral("GetIDsOfNames"));
            m << QStringList(words.mid(2));
            return callOut(m);
        }
        if ((cmd == QLatin1String("get") || cmd == QLatin1String("put") || cmd == QLatin1String("call")) && words.size() >= 3) {
            const int kind = cmd == QLatin1String("call") ? 1 : cmd == QLatin1String("get") ? 2 : 4;
            QDBusMessage m = QDBusMessage::createMethodCall(m_service, words[1], kDispatch, QStringLiteral("GetIDsOfNames"));
            m << QStringList{words[2]};
            const QDBusMessage r = m_bus.call(m);
            if (r.type() != QDBusMessage::ReplyMessage)
                return QStringLiteral("error %1: %2").arg(r.errorName(), r.errorMessage());
            const int h = r.arguments().value(0).toInt();
            const QList<int> ids = qdbus_cast<QList<int>>(r.arguments().value(1));
            if (h != 0 || ids.isEmpty())
                return hr(h);
            return invoke(words[1], ids[0], kind, words.mid(3));
        }
        if (cmd == QLatin1String("items") && words.size() == 2)
            return items(words[1]);
        if (cmd == QLatin1String("invoke") && words.size() >= 4)
            return invoke(words[1], words[2].toInt(), words[3].toInt(), words.mid(4));
        if (cmd == QLatin1String("send") && words.size() >= 4)
            return send(words[1], words[2].toInt(), words[3].toInt(), words.mid(4));
        if (cmd == QLatin1String("answer") && words.size() == 1)
            return answer();
        return QStringLiteral("error usage: %1").arg(words.join(QLatin1Char(' ')));
    }

private:
    QString items(const QString &list)
    {
        const QString count = run({QStringLiteral("get"), list, QStringLiteral("Count")});
        const QStringList parts = count.split(QLatin1Char(' '));
        if (parts.size() != 2 || parts[0] != hr(0) || !parts[1].startsWith(QLatin1String("i:")))
            return count;
        QStringList out{hr(0)};
        for (int i = 0, n = parts[1].mid(2).toInt(); i < n; ++i) {
            const QStringList item =
                run({QStringLiteral("get"), list, QStringLiteral("item"), QStringLiteral("i:%1").arg(i)}).split(QLatin1Char(' '));
            out << (item.value(0) == hr(0) ? item.value(1) : item.value(0));
        }
        return out.join(QLatin1Char(' '));
    }

    bool waitFor(const QString &name, bool owned)
    {
        auto done = [&] { return m_bus.interface()->isServiceRegistered(name).value() == owned; };
        QDBusServiceWatcher watcher(name, m_bus,
                                    owned ? QDBusServiceWatcher::WatchForRegistration : QDBusServiceWatcher::WatchForUnregistration);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
        // A minute, stretched as the tests' own bounds are under the sanitizers.
        QTimer::singleShot(60000 * std::max(1, qEnvironmentVariableIntValue("ZY_TEST_TIMEOUT_SCALE")), &loop,
                           &QEventLoop::quit);
        if (!done()) // asked after the watcher is in place: no change is missed
            loop.exec();
        return done();
    }

    QString names()
    {
        QStringList mine;
        const QStringList all = m_bus.interface()->registeredServiceNames().value();
        for (const QString &n : all)
            if (n.startsWith(QLatin1String("org.dorv.ZyPlova.")))
                mine << n;
        mine.sort();
        return mine.join(QLatin1Char(' '));
    }

    // The Invoke message, or an "error ..." answer in `error`.
    QDBusMessage invokeMessage(const QString &path, int id, int kind, const QStringList &args, QString &error)
    {
        QVariantList values;
        for (const QString &a : args) {
            QVariant v;
            if (!parseValue(a, v)) {
                error = QStringLiteral("error argument: %1").arg(a);
                return {};
            }
            values << v;
        }
        QDBusMessage m = QDBusMessage::createMethodCall(m_service, path, kDispatch, QStringLiteral("Invoke"));
        m << id << kind << QVariant::fromValue(values);
        return m;
    }

    QString invoke(const QString &path, int id, int kind, const QStringList &args)
    {
        QString error;
        const QDBusMessage m = invokeMessage(path, id, kind, args, error);
        return error.isEmpty() ? callOut(m) : error;
    }

    QString send(const QString &path, int id, int kind, const QStringList &args)
    {
        if (m_sent)
            return QStringLiteral("error usage: the call sent before has no answer yet");
        QString error;
        const QDBusMessage m = invokeMessage(path, id, kind, args, error);
        if (!error.isEmpty())
            return error;
        m_sent = std::make_unique<QDBusPendingCall>(m_bus.asyncCall(m, callBound()));
        const QDBusMessage ping = QDBusMessage::createMethodCall(m_service, QStringLiteral("/"),
                                                                 QStringLiteral("org.freedesktop.DBus.Peer"),
                                                                 QStringLiteral("Ping"));
        const QDBusMessage r = m_bus.call(ping, QDBus::Block, callBound());
        if (r.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error %1: %2").arg(r.errorName(), r.errorMessage());
        return QStringLiteral("sent");
    }

    QString answer()
    {
        if (!m_sent)
            return QStringLiteral("error usage: no call was sent");
        const std::unique_ptr<QDBusPendingCall> call = std::move(m_sent);
        call->waitForFinished();
        return answerOf(call->reply());
    }

    QString callOut(const QDBusMessage &m, QString *sender = nullptr)
    {
        const QDBusMessage r = m_bus.call(m, QDBus::Block, callBound());
        if (sender && r.type() == QDBusMessage::ReplyMessage)
            *sender = r.service();
        return answerOf(r);
    }

    static QString answerOf(const QDBusMessage &r)
    {
        if (r.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error %1: %2").arg(r.errorName(), r.errorMessage());
        QStringList out{hr(r.arguments().value(0).toInt())};
        for (const QVariant &v : r.arguments().mid(1)) {
            if (v.metaType() == QMetaType::fromType<QDBusArgument>() && v.value<QDBusArgument>().currentSignature() == QLatin1String("ai")) {
                for (int id : qdbus_cast<QList<int>>(v))
                    out << QString::number(id);
            } else {
                out << format(v);
            }
        }
        return out.join(QLatin1Char(' '));
    }

    QString clipboardImage(const QString &file)
    {
        // The owner hands the picture over through the display; a busy
        // owner may miss one request.
        QImage image;
        spinUntil(
            [&] {
                image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
                return !image.isNull();
            },
            30000);
        return savedSize(image, file);
    }

    QString showWindow(const QStringList &words)
    {
        const QColor colour(QLatin1Char('#') + words[5]);
        if (!colour.isValid())
            return QStringLiteral("error argument: %1").arg(words[5]);
        auto *w = new ColourWindow(colour);
        m_windows.emplace_back(w);
        w->setFlags(Qt::Window | Qt::FramelessWindowHint);
        w->setGeometry(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        w->show();
        return spinUntil([w] { return w->isExposed() && w->painted; }, 30000) ? QStringLiteral("ok")
                                                                              : QStringLiteral("error not shown");
    }

    // A minute for a call's answer, stretched under the sanitizers as above.
    static int callBound() { return 60000 * std::max(1, qEnvironmentVariableIntValue("ZY_TEST_TIMEOUT_SCALE")); }

    QDBusConnection m_bus;
    QString m_service;
    std::unique_ptr<QDBusPendingCall> m_sent; // the call of "send", until "answer"
    std::vector<std::unique_ptr<ColourWindow>> m_windows;
};

} // namespace

int main(int argc, char **argv)
{
    bool gui = false;
    for (int i = 1; i < argc; ++i)
        gui = gui || std::string(argv[i]) == "--gui";
    std::unique_ptr<QCoreApplication> app;
    if (gui)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "automation-client: no session bus\n");
        return 2;
    }
    Client client(bus);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        if (words[0] == QLatin1String("quit"))
            break;
        std::cout << client.run(words).toStdString() << std::endl;
    }
    return 0;
}
