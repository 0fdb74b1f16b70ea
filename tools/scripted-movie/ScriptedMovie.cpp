/*
 * Plays the movie's side of the bridge: a request arrives as XML, is parsed into Value objects,
 * answered from the JSON script, and turned back into XML. One set of JSON markers ("$instance",
 * "$function", "$queue") stands for references between these stages, so a value can be stored,
 * queued and sent later without losing what it refers to. The script has to be loaded first,
 * because the answers rest on its classes and on the instances made from them. Answering changes
 * state: it can create instances, consume queue entries and record which classes the program has
 * already been told about. Calls in the other direction are built as text and leave through the
 * flashCall signal.
 */
#include "ScriptedMovie.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>

#include <cmath>

// A value as the movie reads it from the program's XML.
struct ScriptedMovie::Value {
    // Tells which of the fields below hold data; the others keep their defaults. Undefined is the
    // default, so a missing argument and an element of unknown name look the same.
    enum Kind { Undefined, Null, String, Number, Bool, Array, Object, Instance, Function } kind = Undefined;
    QString text;   // String; the id of an Instance or Function
    double number = 0;
    bool flag = false;
    std::vector<Value> items;
    std::map<QString, Value> entries;

    // Converts recursively. JSON has no reference type, so an Instance or Function becomes an
    // object with a single marker key, for example "$instance" with text "7", which serialize()
    // recognises and turns back into a reference. An Undefined entry of an Object disappears,
    // because QJsonObject drops a key given an undefined value.
    QJsonValue toJson() const
    {
        switch (kind) {
        case Undefined: return QJsonValue(QJsonValue::Undefined);
        case Null: return QJsonValue(QJsonValue::Null);
        case String: return text;
        case Number: return number;
        case Bool: return flag;
        case Array: {
            QJsonArray a;
            for (const Value &v : items)
                a.append(v.toJson());
            return a;
        }
        case Object: {
            QJsonObject o;
            for (const auto &[k, v] : entries)
                o.insert(k, v.toJson());
            return o;
        }
        case Instance: return QJsonObject{{QStringLiteral("$instance"), text}};
        case Function: return QJsonObject{{QStringLiteral("$function"), text}};
        }
        return {};
    }
};

namespace {

using Value = ScriptedMovie::Value;

// Whole numbers are written without exponent or fraction, so 7.0 gives "7", the form newInstance()
// uses for its ids; lookups by a number from a request depend on that match. The limit 9e15 lies
// just below 2^53, up to which a double holds every integer exactly. Other values get 17
// significant digits, enough to read the same double back.
QString numberText(double d)
{
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
        return QString::number(qlonglong(d));
    return QString::number(d, 'g', 17);
}

// Escapes the double quote as well as the angle brackets and the ampersand, so the result fits
// both element text and the quoted id attribute in prop().
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Only the id is escaped; valueXml goes in as it is and must already be well-formed XML. Both
// texts are passed to one arg() call, so a "%2" inside the id is not taken for a placeholder.
QString prop(const QString &id, const QString &valueXml)
{
    return QStringLiteral("<property id=\"%1\">%2</property>").arg(escaped(id), valueXml);
}

QString numberElement(const QString &text)
{
    return QStringLiteral("<number>") + text + QStringLiteral("</number>");
}

// The position in the list becomes the property id, so a list of two names gets the ids "0" and
// "1". An empty list gives an empty array element.
QString stringArray(const QStringList &list)
{
    QString s = QStringLiteral("<array>");
    for (int i = 0; i < list.size(); ++i)
        s += prop(QString::number(i), QStringLiteral("<string>") + escaped(list[i]) + QStringLiteral("</string>"));
    return s + QStringLiteral("</array>");
}

// Reads the value element the reader stands on (a StartElement) up to its end.
Value readValue(QXmlStreamReader &xml)
{
    // Each branch has to consume its element up to the end tag; otherwise the caller's
    // readNextStartElement() would go on inside this value instead of at its next sibling.
    Value v;
    const QString name = xml.name().toString();
    if (name == u"string") {
        v.kind = Value::String;
        v.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    } else if (name == u"number" || name == u"int") {
        v.kind = Value::Number;
        v.number = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toDouble();
    } else if (name == u"true" || name == u"false") {
        v.kind = Value::Bool;
        v.flag = name == u"true";
        xml.skipCurrentElement();
    } else if (name == u"null") {
        v.kind = Value::Null;
        xml.skipCurrentElement();
    } else if (name == u"array" || name == u"object") {
        // Both containers are filled because array and object share the same property layout, and
        // the choice between them is made after the loop.
        std::map<QString, Value> entries;
        std::vector<Value> items;
        while (xml.readNextStartElement()) {
            const QString id = xml.attributes().value(QStringLiteral("id")).toString();
            Value item;
            bool has = false;
            while (xml.readNextStartElement()) {
                // The first child element is the property's value. Further ones are skipped, so
                // that the reader still arrives at the end of the property.
                if (!has) {
                    item = readValue(xml);
                    has = true;
                } else {
                    xml.skipCurrentElement();
                }
            }
            // Array items follow document order, not their ids, and a property without a value
            // still takes a place as Undefined. For objects, emplace keeps the first of two
            // entries with the same id.
            items.push_back(item);
            entries.emplace(id, item);
        }
        if (name == u"array") {
            v.kind = Value::Array;
            v.items = std::move(items);
        } else {
            const auto type = entries.find(QStringLiteral("type"));
            const auto value = entries.find(QStringLiteral("value"));
            // An object with a numeric "type" and a "value" is a typed wrapper: 1 is an instance,
            // 3 a function and 4 a plain object carried in "value". Type 1 with value 7 thus
            // becomes an Instance with text "7". Any other code falls through and the object is
            // kept with both entries.
            if (type != entries.end() && type->second.kind == Value::Number && value != entries.end()) {
                const int code = int(type->second.number);
                if (code == 1 || code == 3) {
                    v.kind = code == 1 ? Value::Instance : Value::Function;
                    v.text = numberText(value->second.number);
                    return v;
                }
                if (code == 4)
                    return value->second;
            }
            v.kind = Value::Object;
            v.entries = std::move(entries);
        }
    } else {
        xml.skipCurrentElement();
    }
    return v;
}

} // namespace

ScriptedMovie::ScriptedMovie(QObject *parent) : FlashControl(parent) {}
ScriptedMovie::~ScriptedMovie() = default;

bool ScriptedMovie::loadMovie(int, const QString &url)
{
    // The url is opened as a local file path, and the layer number has no effect. m_url changes
    // only after the script was accepted, so a failed load leaves loadedUrl() at the previous
    // movie.
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot open movie %1: %2").arg(url, file.errorString());
        return false;
    }
    if (!loadScript(QString::fromUtf8(file.readAll())))
        return false;
    m_url = url;
    return true;
}

bool ScriptedMovie::loadScript(const QString &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    // Catches text that does not parse as well as valid JSON whose top level is an array. The
    // state of an earlier script is still untouched at this point.
    if (!doc.isObject()) {
        m_error = QStringLiteral("Script is not a JSON object: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject script = doc.object();
    m_bridgeName = script.value(QStringLiteral("bridge")).toString(QStringLiteral("flash"));
    m_rootClass = script.value(QStringLiteral("root")).toString();
    m_nextId = script.value(QStringLiteral("firstInstanceId")).toInteger(0);
    // Ids, class descriptions and the root belong to the previous script and must go together; a
    // class left in m_described would never be described to the program again. Queues and the
    // request log are kept across loads.
    m_classes.clear();
    m_instances.clear();
    m_described.clear();
    m_rootId.clear();
    const QJsonObject classes = script.value(QStringLiteral("classes")).toObject();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        ClassDef def;
        for (const QJsonValue &a : c.value(QStringLiteral("accessors")).toArray())
            def.accessors << a.toString();
        for (const QJsonValue &m : c.value(QStringLiteral("methods")).toArray())
            def.methods << m.toString();
        def.properties = c.value(QStringLiteral("properties")).toObject();
        def.handlers = c.value(QStringLiteral("handlers")).toObject();
        def.singleton = c.value(QStringLiteral("singleton")).toBool();
        m_classes.emplace(it.key(), std::move(def));
    }
    // Checked only after the classes are read, since the root has to be one of them. A script
    // without a root is accepted; getRoot then answers an error.
    if (!m_rootClass.isEmpty() && !m_classes.count(m_rootClass)) {
        m_error = QStringLiteral("Root class %1 is not described").arg(m_rootClass);
        return false;
    }
    // Queued, so the announcement goes out from the event loop after loading has returned, and a
    // receiver that answers it with requests finds the script complete.
    if (script.value(QStringLiteral("announceOnLoad")).toBool())
        QMetaObject::invokeMethod(this, &ScriptedMovie::announce, Qt::QueuedConnection);
    return true;
}

std::optional<QString> ScriptedMovie::callFunction(const QString &request)
{
    // Logged before parsing, so requests() also shows the malformed ones.
    m_requests << request;
    QXmlStreamReader xml(request);
    QString function;
    std::vector<Value> args;
    if (xml.readNextStartElement() && xml.name() == u"invoke") {
        function = xml.attributes().value(QStringLiteral("name")).toString();
        while (xml.readNextStartElement()) {
            if (xml.name() == u"arguments") {
                while (xml.readNextStartElement())
                    args.push_back(readValue(xml));
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // An empty function name also covers a document whose outer element is not an invoke, as the
    // name is read only from that element.
    if (xml.hasError() || function.isEmpty())
        return errorAnswer(QStringLiteral("Malformed request: ") + xml.errorString());
    // Two kinds of failure are kept apart: an error answer is still a reply with text, while
    // failed makes the call return no value at all.
    bool failed = false;
    QString reply = answer(function, args, failed);
    if (failed)
        return std::nullopt;
    return reply;
}

QString ScriptedMovie::errorAnswer(const QString &text)
{
    return QStringLiteral("<string>__FLASHERROR__||") + escaped(text) + QStringLiteral("</string>");
}

QString ScriptedMovie::answer(const QString &function, const std::vector<Value> &args, bool &failed)
{
    // An argument past the end reads as an Undefined Value with empty text and number 0, so the
    // branches below need no bounds checks of their own.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : Value{}; };
    if (function == u"getRoot") {
        if (m_rootClass.isEmpty())
            return errorAnswer(QStringLiteral("The movie has no root object"));
        // The root is created by the first getRoot and its id remembered, so later calls answer
        // the same object.
        if (m_rootId.isEmpty())
            m_rootId = newInstance(m_rootClass);
        return instanceAnswer(m_rootId);
    }
    if (function == u"create" || function == u"classRef") {
        const QString className = arg(0).text;
        // The class must be known before an instance is made, because instanceAnswer() looks its
        // description up with at(), which throws for a missing key.
        if (!m_classes.count(className))
            return errorAnswer(QStringLiteral("Class not found: ") + className);
        return instanceAnswer(newInstance(className));
    }
    if (function == u"getPropFromAS" || function == u"setPropInAS") {
        const QString id = numberText(arg(0).number);
        const QString prop = arg(1).text;
        const auto it = m_instances.find(id);
        if (it == m_instances.end())
            return errorAnswer(QStringLiteral("No instance ") + id);
        Instance &inst = it->second;
        if (function == u"setPropInAS") {
            const Value v = arg(2);
            // A property lives in one of two maps: references in instanceProps, everything else in
            // properties. Setting one erases the other, since reading looks at the references
            // first: without the erase, an instance replaced by the number 5 would still be
            // answered as the instance.
            if (v.kind == Value::Instance) {
                inst.instanceProps[prop] = v.text;
                inst.properties.erase(prop);
            } else {
                inst.properties[prop] = v.toJson();
                inst.instanceProps.erase(prop);
            }
            return QStringLiteral("<undefined/>");
        }
        if (const auto ref = inst.instanceProps.find(prop); ref != inst.instanceProps.end())
            return instanceAnswer(ref->second);
        // The stored value is serialized on each read, so a property holding a "$queue" marker
        // shows the queue as it is at that moment.
        if (const auto p = inst.properties.find(prop); p != inst.properties.end())
            return serialize(p->second, id);
        return QStringLiteral("<undefined/>");
    }
    if (function == u"invokeASMethod") {
        // The method's arguments come as one array in the third argument. If it is absent or not
        // an array, items is empty and the method runs without arguments.
        const Value list = arg(2);
        return invokeMethod(numberText(arg(0).number), arg(1).text, list.items, failed);
    }
    return errorAnswer(QStringLiteral("Unknown function ") + function);
}

QString ScriptedMovie::invokeMethod(const QString &id, const QString &method, const std::vector<Value> &args,
                                    bool &failed)
{
    const auto it = m_instances.find(id);
    if (it == m_instances.end())
        return errorAnswer(QStringLiteral("No instance ") + id);
    // at() throws for a class without a description, so a "$new" in the script may name only
    // classes listed under "classes".
    const ClassDef &def = m_classes.at(it->second.className);
    // The "methods" list decides what can be called; a handler under a name not listed there is
    // not reached.
    if (!def.methods.contains(method))
        return errorAnswer(QStringLiteral("No method %1 in %2").arg(method, it->second.className));

    // "return", "pop" and "reply" only set the reply and let the following actions run, so the
    // last of them wins. "error", "fail" and a callback on a non-function end the handler at once,
    // while the effects of earlier actions remain. Each action object does one thing, chosen by
    // the first key that matches in the order tested here.
    QString reply = QStringLiteral("<undefined/>");
    for (const QJsonValue &step : def.handlers.value(method).toArray()) {
        const QJsonObject action = step.toObject();
        if (action.contains(QStringLiteral("return"))) {
            QString instance;
            const QJsonValue v = resolve(action.value(QStringLiteral("return")), args, id, &instance);
            reply = instance.isEmpty() ? serialize(v, id) : instanceAnswer(instance);
        } else if (action.contains(QStringLiteral("error"))) {
            return errorAnswer(action.value(QStringLiteral("error")).toString());
        } else if (action.contains(QStringLiteral("callback"))) {
            // The callback is emitted during this step, before later actions run and before the
            // method's own reply is returned.
            const size_t n = size_t(action.value(QStringLiteral("callback")).toInt());
            if (n < args.size() && args[n].kind == Value::Function)
                invokeCallback(args[n].text, resolve(action.value(QStringLiteral("value")), args, id, nullptr));
            else
                return errorAnswer(QStringLiteral("Argument %1 is not a function").arg(n));
        } else if (action.contains(QStringLiteral("set"))) {
            // With a null instance pointer, a reference is stored as its "$instance" marker, which
            // serialize() later turns into an instance answer.
            m_instances[id].properties[action.value(QStringLiteral("set")).toString()] =
                resolve(action.value(QStringLiteral("value")), args, id, nullptr);
        } else if (action.contains(QStringLiteral("push"))) {
            m_queues[action.value(QStringLiteral("push")).toString()].append(
                resolve(action.value(QStringLiteral("value")), args, id, nullptr));
        } else if (action.contains(QStringLiteral("pop"))) {
            QList<QJsonValue> &q = m_queues[action.value(QStringLiteral("pop")).toString()];
            if (q.isEmpty()) {
                reply = QStringLiteral("<undefined/>");
            } else {
                QString instance;
                // Queued values are resolved when popped, against the arguments of the popping
                // call: a queued "$arg0" gives the first argument of this call. An entry is
                // removed before it is answered.
                const QJsonValue v = resolve(q.takeFirst(), args, id, &instance);
                reply = instance.isEmpty() ? serialize(v, id) : instanceAnswer(instance);
            }
        } else if (action.contains(QStringLiteral("reply"))) {
            reply = action.value(QStringLiteral("reply")).toString();
        } else if (action.value(QStringLiteral("fail")).toBool()) {
            failed = true;
            return {};
        }
    }
    return reply;
}

QJsonValue ScriptedMovie::resolve(const QJsonValue &v, const std::vector<Value> &args, const QString &thisId,
                                  QString *instance)
{
    // Only the value itself is examined; placeholders nested inside an array or a plain object are
    // returned unchanged. The instance pointer may be null; otherwise it receives the id when the
    // result is an instance and is left alone when not.
    if (v.isString()) {
        const QString s = v.toString();
        // Has to be tested before the "$arg" prefix below, which "$args" also matches.
        if (s == u"$args") {
            QJsonArray a;
            for (const Value &arg : args)
                a.append(arg.toJson());
            return a;
        }
        if (s == u"$this") {
            if (instance)
                *instance = thisId;
            return QJsonObject{{QStringLiteral("$instance"), thisId}};
        }
        if (s.startsWith(u"$arg")) {
            // The digits after the four characters of "$arg" are a zero-based index: "$arg1" with
            // the arguments 5 and "x" gives "x". An index past the end gives undefined.
            const size_t n = size_t(s.mid(4).toInt());
            if (n >= args.size())
                return QJsonValue(QJsonValue::Undefined);
            if (args[n].kind == Value::Instance && instance)
                *instance = args[n].text;
            return args[n].toJson();
        }
        return v;
    }
    if (v.isObject() && v.toObject().contains(QStringLiteral("$new"))) {
        const QString id = newInstance(v.toObject().value(QStringLiteral("$new")).toString());
        // These properties are applied after the class defaults and replace those of the same
        // name. For a singleton they are written to the shared instance.
        const QJsonObject props = v.toObject().value(QStringLiteral("properties")).toObject();
        for (auto it = props.begin(); it != props.end(); ++it)
            m_instances[id].properties[it.key()] = it.value();
        if (instance)
            *instance = id;
        return QJsonObject{{QStringLiteral("$instance"), id}};
    }
    return v;
}

QString ScriptedMovie::newInstance(const QString &className)
{
    // An existing singleton is returned before an id is taken, so repeated requests do not advance
    // the numbering.
    if (const auto c = m_classes.find(className); c != m_classes.end() && c->second.singleton)
        for (const auto &[existing, inst] : m_instances)
            if (inst.className == className)
                return existing;
    const QString id = QString::number(m_nextId++);
    Instance inst;
    inst.className = className;
    if (const auto c = m_classes.find(className); c != m_classes.end())
        for (auto it = c->second.properties.begin(); it != c->second.properties.end(); ++it)
            inst.properties[it.key()] = it.value();
    // Stored before the nested instances are made, so a singleton that refers to its own class
    // finds itself here. A class that is not a singleton must not contain itself through "$new",
    // directly or through others, or the recursion would not end. The outer object gets the lower
    // id, for example 0 with its first nested instance at 1.
    m_instances.emplace(id, std::move(inst));
    // A property {"$new": "Class"} holds an instance of its own.
    const auto c = m_classes.find(className);
    // Walks the class definition rather than the instance's own map, because the loop erases
    // entries from the latter as it moves them to instanceProps.
    if (c != m_classes.end())
        for (auto it = c->second.properties.begin(); it != c->second.properties.end(); ++it)
            if (it.value().isObject() && it.value().toObject().contains(QStringLiteral("$new"))) {
                const QString nested = newInstance(it.value().toObject().value(QStringLiteral("$new")).toString());
                m_instances[id].instanceProps[it.key()] = nested;
                m_instances[id].properties.erase(it.key());
            }
    return id;
}

QString ScriptedMovie::instanceAnswer(const QString &id)
{
    const auto it = m_instances.find(id);
    if (it == m_instances.end())
        return errorAnswer(QStringLiteral("No instance ") + id);
    const QString &cls = it->second.className;
    QString xml = QStringLiteral("<object>") + prop(QStringLiteral("type"), numberElement(QStringLiteral("1")))
                  + prop(QStringLiteral("value"), numberElement(id));
    // The accessors and methods of a class are sent with the first answer that mentions it after a
    // load, and left out afterwards. Building an answer therefore has a side effect: if it is
    // thrown away, later ones no longer carry the description.
    if (!m_described[cls]) {
        m_described[cls] = true;
        const ClassDef &def = m_classes.at(cls);
        const QString descriptor = QStringLiteral("<object>")
                                   + prop(QStringLiteral("name"), QStringLiteral("<string>") + escaped(cls)
                                                                          + QStringLiteral("</string>"))
                                   + prop(QStringLiteral("accessors"), stringArray(def.accessors))
                                   + prop(QStringLiteral("methods"), stringArray(def.methods))
                                   + QStringLiteral("</object>");
        xml += prop(QStringLiteral("newTypes"),
                        QStringLiteral("<array>") + prop(QStringLiteral("0"), descriptor) + QStringLiteral("</array>"));
    }
    // Sent with every instance answer, unlike the description: it maps the id to its class name,
    // so id 7 of class Root gives a property "7" holding "Root".
    xml += prop(QStringLiteral("newRefs"),
                    QStringLiteral("<object>")
                        + prop(id, QStringLiteral("<string>") + escaped(cls) + QStringLiteral("</string>"))
                        + QStringLiteral("</object>"));
    return xml + QStringLiteral("</object>");
}

QString ScriptedMovie::serialize(const QJsonValue &value, const QString &thisId)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("<null/>");
    case QJsonValue::Undefined: return QStringLiteral("<undefined/>");
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("<true/>") : QStringLiteral("<false/>");
    case QJsonValue::Double: return numberElement(numberText(value.toDouble()));
    case QJsonValue::String:
        return QStringLiteral("<string>") + escaped(value.toString()) + QStringLiteral("</string>");
    case QJsonValue::Array: {
        QString xml = QStringLiteral("<array>");
        const QJsonArray a = value.toArray();
        for (int i = 0; i < a.size(); ++i)
            xml += prop(QString::number(i), serialize(a[i], thisId));
        return xml + QStringLiteral("</array>");
    }
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        // The marker keys are tested before the object is treated as plain data, so they are
        // reserved names in scripts.
        if (o.contains(QStringLiteral("$instance")))
            return instanceAnswer(o.value(QStringLiteral("$instance")).toString());
        if (o.contains(QStringLiteral("$queue"))) {
            QJsonArray items;
            // Reads a copy of the queue; unlike the "pop" action, this leaves the entries in
            // place.
            for (const QJsonValue &item : queue(o.value(QStringLiteral("$queue")).toString()))
                items.append(item);
            return serialize(items, thisId);
        }
        if (o.contains(QStringLiteral("$function")))
            return QStringLiteral("<object>") + prop(QStringLiteral("type"), numberElement(QStringLiteral("3")))
                   + prop(QStringLiteral("value"), numberElement(o.value(QStringLiteral("$function")).toString()))
                   + QStringLiteral("</object>");
        // Plain objects are wrapped as type 4 with the entries inside "value", the form
        // readValue() unwraps. Nested objects pass through here again and get wrappers of their
        // own.
        QString inner = QStringLiteral("<object>");
        for (auto it = o.begin(); it != o.end(); ++it)
            inner += prop(it.key(), serialize(it.value(), thisId));
        inner += QStringLiteral("</object>");
        return QStringLiteral("<object>") + prop(QStringLiteral("type"), numberElement(QStringLiteral("4")))
               + prop(QStringLiteral("value"), inner) + QStringLiteral("</object>");
    }
    }
    return QStringLiteral("<undefined/>");
}

void ScriptedMovie::announce()
{
    // The bridge name is the only entry of the argument array. Before a script is loaded it is the
    // default "flash".
    emit flashCall(QStringLiteral("<invoke name=\"FABridge__bridgeInitialized\" returntype=\"xml\"><arguments><array>")
                   + prop(QStringLiteral("0"), QStringLiteral("<string>") + escaped(m_bridgeName)
                                                       + QStringLiteral("</string>"))
                   + QStringLiteral("</array></arguments></invoke>"));
}

void ScriptedMovie::invokeCallback(const QString &functionId, const QJsonValue &value)
{
    // The array is positional: the function id at 0, the value at 1. The id is written as a number
    // without escaping, so it has to be numeric text, as readValue() produces it.
    emit flashCall(QStringLiteral("<invoke name=\"FABridge__invokeJSFunction\" returntype=\"xml\"><arguments><array>")
                   + prop(QStringLiteral("0"), numberElement(functionId))
                   + prop(QStringLiteral("1"), serialize(value)) + QStringLiteral("</array></arguments></invoke>"));
}

void ScriptedMovie::keepAlive()
{
    emit flashCall(QStringLiteral("<invoke name=\"FABridge__keepAlive\" returntype=\"xml\"><arguments></arguments></invoke>"));
}

void ScriptedMovie::sendDownloadChunk(const QString &base64, int declaredLength)
{
    // The length is sent as given and not compared with the data, so a caller can declare a size
    // that differs from the chunk. The data is not escaped; the base64 alphabet has no characters
    // special to XML.
    emit flashCall(QStringLiteral("<invoke name=\"FABridge__download\" returntype=\"xml\"><arguments>")
                   + numberElement(QString::number(declaredLength)) + QStringLiteral("<string>") + base64
                   + QStringLiteral("</string></arguments></invoke>"));
}

void ScriptedMovie::sendRaw(const QString &request)
{
    // Passed on without any check or escaping, so malformed calls can be sent as well.
    emit flashCall(request);
}

QList<QJsonValue> ScriptedMovie::queue(const QString &name) const
{
    // Uses find instead of the subscript operator, so asking for an unknown queue does not create
    // it.
    const auto it = m_queues.find(name);
    return it == m_queues.end() ? QList<QJsonValue>{} : it->second;
}

QJsonValue ScriptedMovie::property(const QString &instanceId, const QString &name) const
{
    const auto it = m_instances.find(instanceId);
    if (it == m_instances.end())
        return QJsonValue(QJsonValue::Undefined);
    // Looks at plain properties only and returns them as stored, with markers unexpanded. A
    // property that was set to an instance reads as undefined here; instanceProperty() gives its
    // id.
    const auto p = it->second.properties.find(name);
    return p == it->second.properties.end() ? QJsonValue(QJsonValue::Undefined) : p->second;
}

void ScriptedMovie::pushToQueue(const QString &name, const QJsonValue &value)
{
    // Creates the queue on first use. The value is stored unresolved, so a placeholder such as
    // "$this" takes its meaning from the call that pops it.
    m_queues[name].append(value);
}

QString ScriptedMovie::instanceProperty(const QString &instanceId, const QString &name) const
{
    const auto it = m_instances.find(instanceId);
    if (it == m_instances.end())
        return {};
    const auto p = it->second.instanceProps.find(name);
    return p == it->second.instanceProps.end() ? QString() : p->second;
}

QString ScriptedMovie::rootId() const
{
    // Empty after a load until the first getRoot; creating an instance of the root class by other
    // means does not set it.
    return m_rootId;
}
