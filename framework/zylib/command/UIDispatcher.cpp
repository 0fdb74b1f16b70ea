#include <zylib/command/UIDispatcher.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/ZyClass.h>

#include <QXmlStreamReader>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

// ---- SymbolTable

int SymbolTable::parseHeaderText(const QByteArray &text)
{
    int n = 0;
    QString name;
    long value = 0;
    for (const QByteArray &raw : text.split('\n'))
        if (Module::parseDefine(QString::fromUtf8(raw), name, value)) {
            add(String(name), value);
            ++n;
        }
    return n;
}

long SymbolTable::lookup(const String &name) const
{
    auto it = m_values.find(name.toUpper());
    return it == m_values.end() ? -1 : it->second;
}

void SymbolTable::add(const String &name, long value)
{
    m_values[name.toUpper()] = value;
}

// ---- UIDispatcher

UIDispatcher &UIDispatcher::the()
{
    // Never destroyed: static commands unregister during exit.
    static auto *d = new UIDispatcher;
    return *d;
}

void UIDispatcher::registerCommand(Command *c)
{
    if (!c)
        return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_commands.push_back(c);
    m_byName.emplace(c->getName().toUpper(), c);
}

void UIDispatcher::unregisterCommand(Command *c)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_commands.erase(std::remove(m_commands.begin(), m_commands.end(), c), m_commands.end());
    for (auto it = m_byName.begin(); it != m_byName.end();)
        it = it->second == c ? m_byName.erase(it) : std::next(it);
}

Command *UIDispatcher::getCommand(const String &name) const
{
    if (name.isEmpty())
        return nullptr;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto range = m_byName.equal_range(name.toUpper());
    Command *exact = nullptr;
    Command *anyCase = nullptr;
    // The latest registration of a name wins (equal keys keep insertion order).
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->getName() == name)
            exact = it->second;
        anyCase = it->second;
    }
    return exact ? exact : anyCase;
}

Command *UIDispatcher::getCommand(int globalId) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_bindings.find(globalId);
    return it == m_bindings.end() ? nullptr : getCommand(it->second.name);
}

Command *UIDispatcher::getCommand(const Module *module, int localId) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto &b : m_bindings)
        if (b.second.module == module && b.second.localId == localId)
            return getCommand(b.second.name);
    return nullptr;
}

Command *UIDispatcher::getCommand(const String &action, const ZyClass *cls) const
{
    for (const ZyClass *c = cls; c; c = c->getParent())
        if (Command *cmd = getCommand(c->getName() + u":" + action))
            return cmd;
    return nullptr;
}

int UIDispatcher::getLocalID(int globalId) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_bindings.find(globalId);
    return it == m_bindings.end() ? -1 : it->second.localId;
}

int UIDispatcher::getGlobalID(const Command *c) const
{
    return c ? getGlobalID(c->getName()) : -1;
}

int UIDispatcher::getGlobalID(const String &name) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto &b : m_bindings)
        if (b.second.name.equalsIgnoreCase(name))
            return b.first;
    return -1;
}

int UIDispatcher::bindId(int localId, const String &name, const Module *module)
{
    if (localId <= 0 || localId > 0xFFFF || name.isEmpty())
        return -1;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_bindings.find(localId);
    if (it == m_bindings.end() || (it->second.module == module && it->second.localId == localId)) {
        if (it != m_bindings.end() && !it->second.name.equalsIgnoreCase(name))
            Log::write(Log::Warning, "UIDispatcher", __LINE__,
                       QStringLiteral("id %1 moves from %2 to %3").arg(localId).arg(it->second.name.toQString(),
                                                                                   name.toQString()));
        m_bindings[localId] = Binding{name, module, localId};
        return localId;
    }
    // Taken by another module: the highest free id of the command range.
    for (int id = LastCommandId; id >= FirstCommandId; --id)
        if (!m_bindings.count(id)) {
            m_bindings[id] = Binding{name, module, localId};
            return id;
        }
    return -1;
}

int UIDispatcher::loadBindings(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                               String *error)
{
    struct Pending {
        int id;
        String name;
    };
    std::vector<Pending> found;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QStringLiteral("Command"))
            continue;
        const QString name = r.attributes().value(QStringLiteral("Name")).toString().trimmed();
        const QString idText = r.attributes().value(QStringLiteral("Id")).toString().trimmed();
        if (name.isEmpty() || idText.isEmpty())
            continue;
        bool ok = false;
        long id = idText.toLong(&ok, 0);
        if (!ok)
            id = symbols.lookup(String(idText));
        if (id <= 0 || id > 0xFFFF) {
            // Undefined ids are tolerated: the command stays reachable by name.
            Log::write(Log::Warning, "UIDispatcher", __LINE__,
                       QStringLiteral("COMMANDS.XML: no id for %1 (%2)").arg(idText, name));
            continue;
        }
        found.push_back(Pending{int(id), String(name)});
    }
    if (r.hasError()) {
        if (error)
            *error = String(QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString()));
        return -1;
    }
    int bound = 0;
    for (const auto &p : found)
        if (bindId(p.id, p.name, module) > 0)
            ++bound;
    return bound;
}

int UIDispatcher::loadBindings(const Module *module, String *error)
{
    if (!module)
        return 0;
    auto xml = module->loadResource(QStringLiteral("COMMANDS.XML"), QStringLiteral("METADATA"));
    if (!xml)
        return 0;
    SymbolTable symbols;
    if (auto header = module->loadResource(QStringLiteral("resource.h"), QStringLiteral("METADATA")))
        symbols.parseHeaderText(*header);
    return loadBindings(*xml, symbols, module, error);
}

void UIDispatcher::removeBindings(const Module *module)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto it = m_bindings.begin(); it != m_bindings.end();)
        it = it->second.module == module ? m_bindings.erase(it) : std::next(it);
}

std::vector<Command *> UIDispatcher::commands() const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_commands;
}

} // namespace Zyv4m8p0i23502t0
