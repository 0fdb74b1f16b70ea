#pragma once
// The texts a program's windows give assistive technology (a screen reader),
// read from outside over the accessibility bus (AT-SPI): the names of every
// accessible of the program's tree, as a label's text, or their
// descriptions, as a widget's tooltip. The program runs with
// accessibility on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as under a screen
// reader) on the session bus `sessionAddress`, which starts the
// accessibility bus when first asked for it.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRect>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace zytest {

class AccessibleTexts
{
public:
    explicit AccessibleTexts(const QString &sessionAddress)
    {
        QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("zytest-session"));
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage reply = session.call(ask, QDBus::Block, 30000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_address = reply.arguments().at(0).toString();
        QDBusConnection::disconnectFromBus(QStringLiteral("zytest-session"));
        if (!m_address.isEmpty())
            m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("zytest-a11y"));
    }
    ~AccessibleTexts() { QDBusConnection::disconnectFromBus(QStringLiteral("zytest-a11y")); }
    AccessibleTexts(const AccessibleTexts &) = delete;
    AccessibleTexts &operator=(const AccessibleTexts &) = delete;

    bool connected() const { return m_bus.isConnected(); }

    // The names of the accessibles of the applications named `application`
    // (the program's name as it gives it), depth first; empty when none is
    // registered (yet).
    QStringList names(const QString &application) { return texts(application, QStringLiteral("Name")); }
    // The same for their descriptions (a widget's tooltip, where it has no
    // description of its own).
    QStringList descriptions(const QString &application) { return texts(application, QStringLiteral("Description")); }

    // Where on the screen the first accessible named `name` whose role reads
    // `role` ("tree item", "push button", ...; empty: any) lies; empty when
    // none does.
    QRect screenRectOf(const QString &application, const QString &name, const QString &role)
    {
        int budget = 20000;
        QRect found;
        for (const auto &[service, path] :
             children(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")))
            if (found.isEmpty() && text(service, path, QStringLiteral("Name")) == application)
                find(service, path, name, role, found, budget, 0);
        return found;
    }

private:
    using Node = std::pair<QString, QString>; // bus name, object path

    void find(const QString &service, const QString &path, const QString &wanted, const QString &role, QRect &found,
              int &budget, int depth)
    {
        if (!found.isEmpty() || --budget < 0 || depth > 40)
            return;
        if (text(service, path, QStringLiteral("Name")) == wanted) {
            const QDBusMessage r =
                call(service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
            if (role.isEmpty()
                || (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() && r.arguments().at(0).toString() == role)) {
                // Screen coordinates (type 0).
                const QDBusMessage e = call(service, path, QStringLiteral("org.a11y.atspi.Component"),
                                            QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
                if (e.type() == QDBusMessage::ReplyMessage && !e.arguments().isEmpty()) {
                    const QDBusArgument box = e.arguments().at(0).value<QDBusArgument>();
                    int x = 0, y = 0, w = 0, h = 0;
                    box.beginStructure();
                    box >> x >> y >> w >> h;
                    box.endStructure();
                    found = QRect(x, y, w, h);
                    return;
                }
            }
        }
        for (const auto &[s, p] : children(service, path))
            find(s, p, wanted, role, found, budget, depth + 1);
    }

    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return m_bus.call(m, QDBus::Block, 10000);
    }
    QStringList texts(const QString &application, const QString &property)
    {
        QStringList out;
        int budget = 20000; // accessibles visited at most
        for (const auto &[service, path] :
             children(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")))
            if (text(service, path, QStringLiteral("Name")) == application)
                walk(service, path, property, out, budget, 0);
        return out;
    }
    QString text(const QString &service, const QString &path, const QString &property)
    {
        const QDBusMessage r = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), property});
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return QString();
        return r.arguments().at(0).value<QDBusVariant>().variant().toString();
    }
    std::vector<Node> children(const QString &service, const QString &path)
    {
        std::vector<Node> out;
        const QDBusMessage r =
            call(service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return out;
        const QDBusArgument list = r.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString s;
            QDBusObjectPath p;
            list.beginStructure();
            list >> s >> p;
            list.endStructure();
            out.emplace_back(s, p.path());
        }
        list.endArray();
        return out;
    }
    void walk(const QString &service, const QString &path, const QString &property, QStringList &out, int &budget,
              int depth)
    {
        if (--budget < 0 || depth > 40)
            return;
        if (const QString t = text(service, path, property); !t.isEmpty())
            out << t;
        for (const auto &[s, p] : children(service, path))
            walk(s, p, property, out, budget, depth + 1);
    }

    QString m_address;
    QDBusConnection m_bus {QStringLiteral("zytest-none")};
};

} // namespace zytest
