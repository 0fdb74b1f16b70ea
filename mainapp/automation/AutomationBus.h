#pragma once
// Exports the automation objects on a D-Bus connection (the session bus).
// Every object lives at its own path (/Application, /StringPairDictionary/3,
// ...) and answers the one generic interface org.dorv.ZyPlova.Dispatch:
//   GetIDsOfNames(as names) -> (i hresult, ai dispids)
//   Invoke(i dispid, i kind, av args) -> (i hresult, v value)
//   AddRef() -> (i hresult, u count), Release() -> (i hresult, u count)
//   GetTypeInfoCount() -> (i hresult, u count)
//   GetTypeInfo(u index) -> (i hresult, s name, s iid, s help, s library)
// Arguments are given in natural order (a put's value last). An object in a
// result is answered as its path and counts one reference for the caller;
// references are kept per (object, caller's unique bus name) and dropped by
// Release or when the caller leaves the bus. docs/automation.md is the
// protocol's full description.

#include <zycom/Variant.h>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QSet>
#include <QPointer>

#include <functional>

class QDBusServiceWatcher;

namespace Automation {

inline constexpr char kDispatchInterface[] = "org.dorv.ZyPlova.Dispatch";
inline constexpr char kClassFactoryInterface[] = "org.dorv.ZyPlova.ClassFactory";

class AutomationBus : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit AutomationBus(QDBusConnection connection, QObject *parent = nullptr);
    ~AutomationBus() override;

    // Serves every path of the connection; false when another object is there.
    bool start();
    // Stops serving and lets go of every object.
    void stop();

    // An object the server itself holds at a fixed path (the running
    // instance's /Application); clients may use it without holding it.
    bool pin(const QString &path, zycom::IDispatch *object);
    void unpin(const QString &path);

    // The class object at /ClassObject: CreateInstance() -> (i hresult, o path)
    // makes an object for the caller. `used` runs after the first creation.
    using Creator = std::function<zycom::HRESULT(zycom::ComPtr<zycom::IDispatch> *object)>;
    void setClassObject(Creator create, std::function<void()> used);
    void removeClassObject();

    // The object at a path (null when none), and the references clients hold.
    zycom::ComPtr<zycom::IDispatch> objectAt(const QString &path) const;
    int clientReferences(const QString &path) const;
    int exportedCount() const { return int(m_entries.size()); }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    struct Entry
    {
        zycom::ComPtr<zycom::IDispatch> object;
        zycom::IUnknown *identity = nullptr;
        QString kind;
        bool pinned = false;
        QHash<QString, int> clients;
    };

    void clientGone(const QString &client);
    bool callerAllowed(const QString &client);
    QString answerObject(zycom::IUnknown *object, const QString &client);
    void dropIfUnused(const QString &path);
    static QString kindOf(zycom::IUnknown *object);

    QDBusMessage invoke(const QDBusMessage &message, Entry &entry);
    QDBusMessage idsOfNames(const QDBusMessage &message, Entry &entry);
    QDBusMessage typeInfo(const QDBusMessage &message, const Entry &entry);
    QDBusMessage addRef(const QDBusMessage &message, const QString &path, int delta);
    QDBusMessage createInstance(const QDBusMessage &message);

    QDBusConnection m_connection;
    bool m_started = false;
    QHash<QString, Entry> m_entries;
    QHash<zycom::IUnknown *, QString> m_paths;
    QHash<QString, quint64> m_serials;
    QDBusServiceWatcher *m_watcher = nullptr;
    QSet<QString> m_allowed; // callers whose user was checked
    Creator m_create;
    std::function<void()> m_classObjectUsed;
};

} // namespace Automation
