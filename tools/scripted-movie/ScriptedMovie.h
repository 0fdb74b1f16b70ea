#pragma once
// A Flash movie played from a script: the bridge's peer where no Flash
// player exists. It is a FlashControl that speaks FABridge over real
// ExternalInterface XML: it reads the program's requests with its own XML
// reader (not the program's), answers getRoot, create, classRef,
// getPropFromAS, setPropInAS and invokeASMethod from a script of ActionScript
// classes, instances, queues and handlers, and calls the program through
// flashCall: announcements, callbacks, keep-alives, download chunks, errors.
//
// The script is JSON, loaded by loadMovie (a file path) or loadScript:
//
//   { "bridge": "flash",               name announced by FABridge__bridgeInitialized
//     "announceOnLoad": true,          announce from the event loop after loading
//     "firstInstanceId": 0,            ids of new instances count from here
//     "root": "Root",                  class of the root object
//     "classes": {
//       "Root": { "accessors": ["title"], "methods": ["echo"],
//                 "properties": { "title": "Hello" },
//                 "handlers": { "echo": [ { "return": "$arg0" } ] } } } }
//
// A class with "singleton": true has one instance: every create, classRef
// and {"$new"} of it answers the same one (a Flex client, say).
//
// A handler is a list of actions run in order; a method without a handler
// answers undefined. Actions:
//   {"return": V}              answer V ("$arg0".. an argument, "$args" all of
//                              them as an array, "$this" the instance,
//                              {"$new": "Class"} a new instance)
//   {"error": "text"}          answer the FABridge error "__FLASHERROR__||text"
//   {"callback": N, "value": V} call the program function passed as argument N
//   {"set": "prop", "value": V} set a property of the instance
//   {"push": "queue", "value": V} append V to a named queue
//   {"pop": "queue"}           answer the first value of a named queue and
//                              remove it (undefined when it is empty)
//   {"reply": "<xml>"}         answer this raw text
//
// Values: {"$new": "Class", "properties": {...}} is a new instance with
// those properties; a class property {"$new": "Class"} gives every instance
// its own instance there; a property {"$queue": "name"} reads as the named
// queue's values, as an array.
//   {"fail": true}             the call itself fails (no answer at all)
//
// Used on the user-interface thread only, like every Flash control.

#include <flash/FlashControl.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

class ScriptedMovie : public FlashControl
{
    Q_OBJECT
public:
    explicit ScriptedMovie(QObject *parent = nullptr);
    ~ScriptedMovie() override;

    // FlashControl: loadMovie reads the script from the file `url`.
    bool loadMovie(int layer, const QString &url) override;
    void setFlashVars(const QString &vars) override { m_flashVars = vars; }
    QString flashVars() const override { return m_flashVars; }
    std::optional<QString> callFunction(const QString &request) override;

    // Loads a script given as JSON text; false (with error()) when it is not one.
    bool loadScript(const QString &json);
    QString error() const { return m_error; }
    QString loadedUrl() const { return m_url; }

    // Calls into the program (each emits flashCall once).
    void announce();
    void invokeCallback(const QString &functionId, const QJsonValue &value);
    void keepAlive();
    void sendDownloadChunk(const QString &base64, int declaredLength);
    void sendRaw(const QString &request);

    // What the program did: every request received, in order; the named
    // queues; an instance's property.
    const QStringList &requests() const { return m_requests; }
    QList<QJsonValue> queue(const QString &name) const;
    QJsonValue property(const QString &instanceId, const QString &name) const;
    // The id of the instance a property holds ("" when none).
    QString instanceProperty(const QString &instanceId, const QString &name) const;
    void pushToQueue(const QString &name, const QJsonValue &value);
    QString rootId() const;
    int instanceCount() const { return int(m_instances.size()); }

    // An answer text the movie would give for `value` (the XML of one value).
    QString serialize(const QJsonValue &value, const QString &thisId = {});

public:
    struct Value;

private:
    struct ClassDef {
        QStringList accessors;
        QStringList methods;
        QJsonObject properties;
        QJsonObject handlers;
        bool singleton = false;
    };
    struct Instance {
        QString className;
        std::map<QString, QJsonValue> properties;
        std::map<QString, QString> instanceProps; // property -> instance id
    };

    QString answer(const QString &function, const std::vector<Value> &args, bool &failed);
    QString invokeMethod(const QString &id, const QString &method, const std::vector<Value> &args, bool &failed);
    QString newInstance(const QString &className);
    QString instanceAnswer(const QString &id);
    QString valueAnswer(const Value &v);
    QJsonValue resolve(const QJsonValue &v, const std::vector<Value> &args, const QString &thisId, QString *instance);
    static QString errorAnswer(const QString &text);

    QString m_flashVars;
    QString m_url;
    QString m_error;
    QString m_bridgeName = QStringLiteral("flash");
    QString m_rootClass;
    QString m_rootId;
    long long m_nextId = 0;
    std::map<QString, ClassDef> m_classes;
    std::map<QString, Instance> m_instances;
    std::map<QString, bool> m_described;
    std::map<QString, QList<QJsonValue>> m_queues;
    QStringList m_requests;
};
