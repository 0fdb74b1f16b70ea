/*
 * Exports COM automation objects on D-Bus as a tree of paths and forwards method calls to them.
 * handleMessage() is the way in: it checks the caller, finds the entry for the path and passes the
 * message to the method that answers it. Objects returned to a client go through answerObject(),
 * which gives them a path and counts a reference for that client. m_entries (path to object) and
 * m_paths (object identity to path) describe the same set and have to change together. An entry
 * lives while it is pinned or a client holds a reference, and clientGone() clears up after clients
 * that leave the bus.
 */
#include "AutomationBus.h"

#include "ArgumentCodec.h"
#include "TypeLibrary.h"

#include <zybase/Log.h>
#include <zycom/Dispatch.h>
#include <zycom/SafeArray.h>
#include <zycom/TypeInfo.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSet>

#include <unistd.h>

using namespace zycom;

namespace Automation {

namespace {

const QString kClassObjectPath = QStringLiteral("/ClassObject");

// For calls of the wrong form. A failure reported by the object itself travels as an HRESULT in a
// normal reply instead.
QDBusMessage badCall(const QDBusMessage &m, const QString &why)
{
    return m.createErrorReply(QDBusError::InvalidArgs, why);
}

// COM guarantees that asking an object for IUnknown gives the same pointer whichever interface one
// starts from, so the result can serve as a table key. Null gives null.
ComPtr<IUnknown> identityOf(IUnknown *object)
{
    ComPtr<IUnknown> id;
    if (object)
        object->QueryInterface(IID_IUnknown, id.putVoid());
    return id;
}

// This text is for browsers and is not used to check calls, so the signatures have to be kept in
// step by hand with the replies built below. Each method answers its HRESULT first.
QString dispatchInterfaceXml()
{
    return QStringLiteral(
               "  <interface name=\"%1\">\n"
               "    <method name=\"GetIDsOfNames\">\n"
               "      <arg name=\"names\" type=\"as\" direction=\"in\"/>\n"
               "      <arg name=\"hresult\" type=\"i\" direction=\"out\"/>\n"
               "      <arg name=\"dispids\" type=\"ai\" direction=\"out\"/>\n"
               "    </method>\n"
               "    <method name=\"Invoke\">\n"
               "      <arg name=\"dispid\" type=\"i\" direction=\"in\"/>\n"
               "      <arg name=\"kind\" type=\"i\" direction=\"in\"/>\n"
               "      <arg name=\"args\" type=\"av\" direction=\"in\"/>\n"
               "      <arg name=\"hresult\" type=\"i\" direction=\"out\"/>\n"
               "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
               "    </method>\n"
               "    <method name=\"AddRef\">\n"
               "      <arg name=\"hresult\" type=\"i\" direction=\"out\"/>\n"
               "      <arg name=\"count\" type=\"u\" direction=\"out\"/>\n"
               "    </method>\n"
               "    <method name=\"Release\">\n"
               "      <arg name=\"hresult\" type=\"i\" direction=\"out\"/>\n"
               "      <arg name=\"count\" type=\"u\" direction=\"out\"/>\n"
               "    </method>\n"
               "    <method name=\"GetTypeInfoCount\">\n"
               "      <arg name=\"hresult\" type=\"i\" direction=\"out\"/>\n"
               "      <arg name=\"count\" type=\"u\" direction=\"out\"/>\n"
               "    </method>\n"
               "    <method name=\"GetTypeInfo\">\n"
               "      <arg name=\"index\" type=\"u\" direction=\"in\"/>\n"
               "      <arg name=\"hresult\" type=\"i\" direction=\"out\"/>\n"
               "      <arg name=\"name\" type=\"s\" direction=\"out\"/>\n"
               "      <arg name=\"iid\" type=\"s\" direction=\"out\"/>\n"
               "      <arg name=\"help\" type=\"s\" direction=\"out\"/>\n"
               "      <arg name=\"library\" type=\"s\" direction=\"out\"/>\n"
               "    </method>\n"
               "  </interface>\n")
        .arg(QLatin1String(kDispatchInterface));
}

} // namespace

AutomationBus::AutomationBus(QDBusConnection connection, QObject *parent)
    : QDBusVirtualObject(parent), m_connection(std::move(connection))
{
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(m_connection);
    // Only names that disappear matter here, as that is when a client's references have to be
    // dropped.
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &name) { clientGone(name); });
}

AutomationBus::~AutomationBus() { stop(); }

bool AutomationBus::start()
{
    if (m_started)
        return true;
    // With SubPath one registration covers the whole tree, so objects can come and go without
    // being registered one by one.
    m_started = m_connection.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    return m_started;
}

// Ends the export before the objects go, so that no new call reaches a half-emptied table. The
// destructor calls it too, and a second run finds nothing to do.
void AutomationBus::stop()
{
    if (m_started)
        m_connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    m_started = false;
    m_create = nullptr;
    m_classObjectUsed = nullptr;
    // Objects are let go after the tables are empty: their destructors may
    // call back into the server.
    QHash<QString, Entry> entries;
    // A destructor that calls back finds empty tables and not a hash in the middle of being
    // cleared. The objects are released by entries.clear() at the end.
    entries.swap(m_entries);
    m_paths.clear();
    for (const QString &s : m_watcher->watchedServices())
        m_watcher->removeWatchedService(s);
    entries.clear();
}

// Puts an object at a fixed path where it stays without client references. Refused for null, for a
// path in use, and for an object that already has a path, since m_paths can hold just one per
// identity.
bool AutomationBus::pin(const QString &path, IDispatch *object)
{
    ComPtr<IUnknown> id = identityOf(object);
    if (!id || m_entries.contains(path) || m_paths.contains(id.get()))
        return false;
    Entry e;
    e.object = ComPtr<IDispatch>(object);
    // A bare pointer without a reference of its own; it stays valid because the entry's object
    // reference keeps the same COM object alive.
    e.identity = id.get();
    e.kind = kindOf(object);
    e.pinned = true;
    m_paths.insert(e.identity, path);
    m_entries.insert(path, std::move(e));
    return true;
}

// Only takes the pin away. While a client still counts a reference the entry stays, and pin()
// refuses that path until the last one is gone. An unknown path is ignored.
void AutomationBus::unpin(const QString &path)
{
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    it->pinned = false;
    dropIfUnused(path);
}

// "create" makes the object for a CreateInstance call, and "used" runs after the first success,
// when the creator has already been withdrawn.
void AutomationBus::setClassObject(Creator create, std::function<void()> used)
{
    m_create = std::move(create);
    m_classObjectUsed = std::move(used);
}

void AutomationBus::removeClassObject()
{
    m_create = nullptr;
    m_classObjectUsed = nullptr;
}

// The returned pointer holds a reference, so the object outlives the removal of its entry for as
// long as the caller needs it.
ComPtr<IDispatch> AutomationBus::objectAt(const QString &path) const
{
    const auto it = m_entries.constFind(path);
    return it == m_entries.cend() ? ComPtr<IDispatch>() : it->object;
}

// Adds up the counts of all clients: one holding two references and another holding one give 3. A
// pin is not counted.
int AutomationBus::clientReferences(const QString &path) const
{
    int n = 0;
    const auto it = m_entries.constFind(path);
    if (it != m_entries.cend())
        for (int c : it->clients)
            n += c;
    return n;
}

QString AutomationBus::kindOf(IUnknown *object)
{
    // The most derived interface of the library the object answers names its
    // path; the table lists derived interfaces after their bases.
    const auto &itfs = typeLibrary().interfaces;
    // Walking backwards meets derived interfaces before their bases, so the first match is the
    // most specific one.
    for (auto it = itfs.rbegin(); it != itfs.rend(); ++it) {
        if (it->dispinterface)
            continue;
        void *p = nullptr;
        if (object->QueryInterface(it->iid, &p) == S_OK) {
            static_cast<IUnknown *>(p)->Release();
            // Drops the leading letter, so IApplication gives "Application". introspect() puts the
            // "I" back to find the interface again.
            return it->name.mid(1);
        }
    }
    return QStringLiteral("Object");
}

// Each call counts one more reference for the client, even for an object it already holds. If the
// same object is answered twice, both replies carry the same path and the client has to call
// Release twice. Null, or an object without IDispatch, is answered as "/" and counts nothing.
QString AutomationBus::answerObject(IUnknown *object, const QString &client)
{
    ComPtr<IUnknown> id = identityOf(object);
    if (!id)
        return QStringLiteral("/");
    QString path = m_paths.value(id.get());
    if (path.isEmpty()) {
        ComPtr<IDispatch> d;
        if (object->QueryInterface(IID_IDispatch, d.putVoid()) != S_OK)
            return QStringLiteral("/");
        Entry e;
        e.object = d;
        e.identity = id.get();
        e.kind = kindOf(object);
        // Numbers run separately for each kind and start at 1, as in /Application/1. They are not
        // reused after an entry is dropped, so an old path held by a client does not lead to a
        // different object.
        path = QStringLiteral("/%1/%2").arg(e.kind).arg(++m_serials[e.kind]);
        m_paths.insert(e.identity, path);
        m_entries.insert(path, std::move(e));
    }
    m_entries[path].clients[client] += 1;
    // A client has to be watched from its first reference on, or its entries would outlive it.
    if (!m_watcher->watchedServices().contains(client))
        m_watcher->addWatchedService(client);
    return path;
}

// Called after each step that can take away a pin or a reference. It does nothing for an unknown
// path or an entry still in use.
void AutomationBus::dropIfUnused(const QString &path)
{
    auto it = m_entries.find(path);
    if (it == m_entries.end() || it->pinned || !it->clients.isEmpty())
        return;
    // The entry is moved out and both tables are updated before the object is released. Code run
    // by its destructor then sees consistent tables, and the identity leaves m_paths before its
    // address can be used by a new object.
    Entry gone = std::move(*it);
    m_entries.erase(it);
    m_paths.remove(gone.identity);
    gone.object.reset(); // may destroy the object, whose destructor may call back
}

bool AutomationBus::callerAllowed(const QString &client)
{
    // The session bus is the user's own; a bus opened to others (a TCP
    // address) must still not let them in.
    if (m_allowed.contains(client))
        return true;
    // This asks the bus daemon and waits for the answer, which is why accepted names are
    // remembered in m_allowed. A failed query counts as a refusal.
    const QDBusReply<uint> uid = m_connection.interface()->serviceUid(client);
    if (!uid.isValid() || uid.value() != ::getuid()) {
        Zy::Log::write(Zy::Log::Error, "Automation", __LINE__,
                       QStringLiteral("Automation call from %1 refused: not this user's").arg(client));
        return false;
    }
    m_allowed.insert(client);
    // Watched even without references, so that clientGone() removes the remembered name when the
    // connection ends.
    if (!m_watcher->watchedServices().contains(client))
        m_watcher->addWatchedService(client);
    return true;
}

// Stands in for the Release calls of a client that ended or crashed without making them.
void AutomationBus::clientGone(const QString &client)
{
    m_allowed.remove(client);
    m_watcher->removeWatchedService(client);
    // Paths are collected first, because dropIfUnused() erases from the table that the loop walks,
    // and a destructor may change it as well.
    QStringList held;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->clients.remove(client))
            held << it.key();
    for (const QString &path : held)
        dropIfUnused(path);
}

QString AutomationBus::introspect(const QString &path) const
{
    // The class object is listed only while a creator is set; after its single use the path
    // describes nothing.
    if (path == kClassObjectPath)
        return m_create ? QStringLiteral("  <interface name=\"%1\">\n"
                                         "    <method name=\"CreateInstance\">\n"
                                         "      <arg name=\"hresult\" type=\"i\" direction=\"out\"/>\n"
                                         "      <arg name=\"object\" type=\"o\" direction=\"out\"/>\n"
                                         "    </method>\n"
                                         "  </interface>\n")
                              .arg(QLatin1String(kClassFactoryInterface))
                        : QString();
    const auto it = m_entries.constFind(path);
    if (it != m_entries.cend()) {
        QString xml = dispatchInterfaceXml();
        // Kinds without an interface in the library, such as the fallback "Object", get the
        // dispatch methods alone.
        if (const InterfaceInfo *itf = findInterface(QLatin1Char('I') + it->kind))
            xml += describeInterfaceXml(*itf);
        return xml;
    }
    // Inner nodes list their children, so a browser can walk the tree.
    const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    // A set, because several entries can share a first element: with /Application, /Application/1
    // and /Document in the table, the root lists Application and Document once each.
    QSet<QString> children;
    for (auto e = m_entries.cbegin(); e != m_entries.cend(); ++e)
        if (e.key().startsWith(prefix))
            children.insert(e.key().mid(prefix.size()).section(QLatin1Char('/'), 0, 0));
    if (m_create && path == QLatin1String("/"))
        children.insert(kClassObjectPath.mid(1));
    QString xml;
    for (const QString &c : children)
        xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(c);
    return xml;
}

// Returning true means a reply has been sent; false leaves the bus library to answer with its own
// error. The caller is checked before the path is looked at, so a refused caller learns nothing
// about which objects exist.
bool AutomationBus::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString path = message.path();
    const QString member = message.member();
    if (!callerAllowed(message.service())) {
        connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                                 QStringLiteral("Only the user running the program may drive it")));
        return true;
    }
    QDBusMessage reply;
    // D-Bus allows a call without an interface name, so an empty one is accepted here and for the
    // entries below. Once the creator is gone, the path falls through to the table and is not
    // found there.
    if (path == kClassObjectPath && m_create &&
        (message.interface().isEmpty() || message.interface() == QLatin1String(kClassFactoryInterface)) &&
        member == QLatin1String("CreateInstance")) {
        reply = createInstance(message);
    } else {
        auto it = m_entries.find(path);
        if (it == m_entries.end())
            return false; // "no such object" from the bus library
        // Other interfaces, among them the standard ones, are left to the bus library.
        if (!message.interface().isEmpty() && message.interface() != QLatin1String(kDispatchInterface))
            return false;
        if (member == QLatin1String("Invoke"))
            reply = invoke(message, *it);
        else if (member == QLatin1String("GetIDsOfNames"))
            reply = idsOfNames(message, *it);
        else if (member == QLatin1String("AddRef"))
            reply = addRef(message, path, +1);
        else if (member == QLatin1String("Release"))
            reply = addRef(message, path, -1);
        else if (member == QLatin1String("GetTypeInfoCount")) {
            std::uint32_t n = 0;
            const HRESULT h = it->object->GetTypeInfoCount(&n);
            reply = message.createReply(QVariantList{int(h), uint(n)});
        } else if (member == QLatin1String("GetTypeInfo"))
            reply = typeInfo(message, *it);
        else
            return false;
    }
    connection.send(reply);
    return true;
}

// Either all four texts are filled or all stay empty, and the HRESULT tells which step failed
// first.
QDBusMessage AutomationBus::typeInfo(const QDBusMessage &message, const Entry &entry)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() != 1 || args[0].metaType() != QMetaType::fromType<uint>())
        return badCall(message, QStringLiteral("GetTypeInfo takes one unsigned index"));
    // What the type information says of the interface and its library.
    QString name, iid, help, library;
    ComPtr<ITypeInfo> info;
    HRESULT h = entry.object->GetTypeInfo(args[0].toUInt(), 0x409, info.put());
    if (SUCCEEDED(h) && info) {
        Bstr n, d;
        TYPEATTR attr;
        ComPtr<ITypeLib> lib;
        TLIBATTR libAttr;
        Bstr libName;
        // Each step needs the one before it, and the chain stops at the first failure with its
        // code in h. MEMBERID_NIL asks for the interface's own documentation and -1 for that of
        // the library.
        if (SUCCEEDED(h = info->GetDocumentation(MEMBERID_NIL, n.put(), d.put())) &&
            SUCCEEDED(h = info->GetTypeAttr(&attr)) && SUCCEEDED(h = info->GetContainingTypeLib(lib.put(), nullptr)) &&
            SUCCEEDED(h = lib->GetLibAttr(&libAttr)) && SUCCEEDED(h = lib->GetDocumentation(-1, libName.put(), nullptr))) {
            name = QString::fromStdString(n.toUtf8());
            help = QString::fromStdString(d.toUtf8());
            iid = QString::fromStdString(attr.guid.toString());
            library = QStringLiteral("%1 %2 %3.%4")
                          .arg(QString::fromStdString(libName.toUtf8()), QString::fromStdString(libAttr.guid.toString()))
                          .arg(libAttr.wMajorVerNum)
                          .arg(libAttr.wMinorVerNum);
        }
    }
    return message.createReply(QVariantList{int(h), name, iid, help, library});
}

// handleMessage() calls this only while m_create is set.
QDBusMessage AutomationBus::createInstance(const QDBusMessage &message)
{
    ComPtr<IDispatch> object;
    // The local pointer keeps the new object alive until answerObject() has stored its own
    // reference and counted one for the client.
    const HRESULT h = m_create(&object);
    QString path = QStringLiteral("/");
    if (SUCCEEDED(h) && object)
        path = answerObject(object.get(), message.service());
    // The class object serves one activation; later ones start another process.
    if (SUCCEEDED(h) && m_classObjectUsed) {
        // Moved to a local first and the creator cleared, so that a further CreateInstance is no
        // longer served by the time the callback gives up the bus name. A failed creation skips
        // this, and the class object stays available for another try.
        auto used = std::move(m_classObjectUsed);
        m_create = nullptr;
        used();
    }
    return message.createReply(QVariantList{int(h), QVariant::fromValue(QDBusObjectPath(path))});
}

// Serves both AddRef (+1) and Release (-1) and changes the client's count, not the COM object's. A
// client can release just what it holds itself: from a count of 2 the replies are 1, then 0, and a
// third Release gets E_FAIL or, if the entry has gone, an error from the bus library.
QDBusMessage AutomationBus::addRef(const QDBusMessage &message, const QString &path, int delta)
{
    if (!message.signature().isEmpty())
        return badCall(message, QStringLiteral("%1 takes no arguments").arg(message.member()));
    Entry &e = m_entries[path];
    const QString client = message.service();
    // Creates a zero count for a client not seen before; that row is removed again below if it is
    // still zero.
    int &count = e.clients[client];
    HRESULT h = S_OK;
    if (delta > 0) {
        ++count;
        if (!m_watcher->watchedServices().contains(client))
            m_watcher->addWatchedService(client);
    } else if (count > 0) {
        --count;
    } else {
        h = E_FAIL; // this caller holds no reference to the object
    }
    // Copied because "count" refers into the hash and is no longer valid once the row is removed.
    const uint left = uint(count);
    if (count == 0)
        e.clients.remove(client);
    const QDBusMessage reply = message.createReply(QVariantList{int(h), left});
    // Comes last, since it may remove the entry to which "e" refers.
    dropIfUnused(path);
    return reply;
}

// The first name is the member and the others are its parameters, following the rules of
// IDispatch::GetIDsOfNames.
QDBusMessage AutomationBus::idsOfNames(const QDBusMessage &message, Entry &entry)
{
    if (message.signature() != QLatin1String("as"))
        return badCall(message, QStringLiteral("GetIDsOfNames expects (as), not (%1)").arg(message.signature()));
    const QStringList names = message.arguments().value(0).toStringList();
    if (names.isEmpty())
        return message.createReply(QVariantList{int(E_INVALIDARG), QVariant::fromValue(QList<int>())});
    std::vector<std::u16string> texts;
    std::vector<OLECHAR *> ptrs;
    for (const QString &n : names)
        texts.push_back(n.toStdU16String());
    // The pointers are taken in a second loop, after the vector has stopped growing. Growth moves
    // the strings, and a short string keeps its characters inside itself, so earlier pointers
    // would dangle.
    for (auto &t : texts)
        ptrs.push_back(t.data());
    // Preset to unknown, so the reply holds one number for each name.
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    ComPtr<IDispatch> keep = entry.object; // the call may drop the entry
    const HRESULT h = keep->GetIDsOfNames(IID_NULL, ptrs.data(), std::uint32_t(ptrs.size()), 0, ids.data());
    return message.createReply(QVariantList{int(h), QVariant::fromValue(QList<int>(ids.begin(), ids.end()))});
}

// Decodes the arguments, makes the call and encodes the result. Apart from malformed calls the
// reply is always an HRESULT and one value: the result, an empty list when there is none, or the
// index of the argument at fault.
QDBusMessage AutomationBus::invoke(const QDBusMessage &message, Entry &entry)
{
    if (message.signature() != QLatin1String("iiav"))
        return badCall(message, QStringLiteral("Invoke expects (iiav), not (%1)").arg(message.signature()));
    const QVariantList in = message.arguments();
    const DISPID id = in.value(0).toInt();
    const int kind = in.value(1).toInt();
    if (kind != DISPATCH_METHOD && kind != DISPATCH_PROPERTYGET && kind != DISPATCH_PROPERTYPUT &&
        kind != (DISPATCH_METHOD | DISPATCH_PROPERTYGET))
        return badCall(message, QStringLiteral("Invoke: kind %1 is none of 1 (method), 2 (get), 3, 4 (put)").arg(kind));

    const QString client = message.service();
    // Clients can pass objects only by a path in the table, whether or not they hold a reference
    // to it. "/" stands for no object and is not an error.
    auto resolve = [this](const QString &p, ComPtr<IDispatch> *object) -> HRESULT {
        if (p == QLatin1String("/")) {
            object->reset();
            return S_OK;
        }
        *object = objectAt(p);
        return *object ? S_OK : E_INVALIDARG;
    };
    // The arguments: one variant each, natural order.
    const QVariant raw = in.value(2);
    // The array may arrive still marshalled or already as a list, so both forms are accepted.
    const QVariantList items =
        raw.metaType() == QMetaType::fromType<QDBusArgument>() ? qdbus_cast<QVariantList>(raw) : raw.toList();
    std::vector<Variant> args;
    std::uint32_t bad = 0;
    bool argumentFailed = false;
    HRESULT h = S_OK;
    for (const QVariant &item : items) {
        Variant v;
        // The assignment goes to the outer h, so the code is still there for the reply after the
        // break.
        if (h = decodeArgument(item, resolve, v); FAILED(h)) {
            argumentFailed = true;
            break;
        }
        args.push_back(std::move(v));
        // Counts the arguments decoded so far, which is also the index of the next one: if the
        // third fails, "bad" is 2.
        ++bad;
    }
    Variant result;
    if (!argumentFailed) {
        ComPtr<IDispatch> keep = entry.object; // the call may drop the entry
        // Set to a value that is no index; if it is unchanged after the call, no argument was to
        // blame and h alone tells the outcome.
        bad = std::uint32_t(-1);
        h = dispatchCallId(keep.get(), id, std::uint16_t(kind), args, &result, &bad);
        argumentFailed = bad != std::uint32_t(-1);
    }
    QVariant value;
    if (argumentFailed) {
        value = uint(bad); // which argument, in natural order
    } else if (!encodeResult(result.raw(), [&](IUnknown *o) { return answerObject(o, client); }, value)) {
        Zy::Log::write(Zy::Log::Error, "Automation", __LINE__,
                       QStringLiteral("A result of member %1 has no bus form (type %2)").arg(id).arg(result.type()));
        // Replaces the call's own code, because the member did run but its result cannot be
        // delivered.
        h = DISP_E_BADVARTYPE;
        value = QVariantList();
    }
    // The extra wrapper gives the value the type "v" that the interface promises, whatever it
    // holds.
    return message.createReply(QVariantList{int(h), QVariant::fromValue(QDBusVariant(value))});
}

} // namespace Automation
