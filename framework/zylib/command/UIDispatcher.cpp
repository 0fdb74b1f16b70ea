/*
 * Commands are registered under their names, and COMMANDS.XML bindings map global ids to names. A
 * binding stores no Command pointer, so an id can be bound before its command is registered, and a
 * lookup by id ends in a lookup by name. loadAllBindings walks the modules, loadBindings parses
 * one text and hands its entries to bindId, which picks the global ids; SymbolTable supplies the
 * numbers of symbolic ids. One mutex guards the dispatcher's tables; it is recursive because
 * methods call each other while holding it.
 */
#include <zylib/command/MenuResource.h>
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
    // A name defined twice counts twice but keeps the later value: "A 1" followed by "a 2" returns
    // 2 and leaves one entry with the value 2.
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
    // loadBindings relies on -1 being outside the valid ids: its range test then drops the unknown
    // symbol.
    return it == m_values.end() ? -1 : it->second;
}

void SymbolTable::add(const String &name, long value)
{
    m_values[name.toUpper()] = value;
}

bool SymbolTable::containsValue(long value) const
{
    for (const auto &v : m_values)
        if (v.second == value)
            return true;
    return false;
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
    // This adds beside an existing entry of the same name instead of replacing it, so the earlier
    // command is found again once the later one unregisters.
    m_byName.emplace(c->getName().toUpper(), c);
}

void UIDispatcher::unregisterCommand(Command *c)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Both tables are matched by pointer and nothing is called on c, so this also works for a
    // command that is being destroyed. Repeated registrations of c all go at once.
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
    // With "Open" registered first and "OPEN" second, asking for "Open" finds the first, while
    // "open" has no exact match and gets the second.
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
    // The name is resolved anew at each call, so null means either an unbound id or a bound name
    // without a registered command.
    return it == m_bindings.end() ? nullptr : getCommand(it->second.name);
}

Command *UIDispatcher::getCommand(const Module *module, int localId) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // The map is keyed by global id, so a local id needs a scan. bindId keeps at most one binding
    // per module and local id, which makes the first hit the only one.
    for (const auto &b : m_bindings)
        if (b.second.module == module && b.second.localId == localId)
            return getCommand(b.second.name);
    return nullptr;
}

Command *UIDispatcher::getCommand(const String &action, const ZyClass *cls) const
{
    // For the action "Open" on a class B with parent A this tries "B:Open", then "A:Open", so a
    // derived class's command hides its parent's. A null class finds nothing.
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
    // Several ids may be bound to one name; the map's order makes the lowest global id the answer.
    for (const auto &b : m_bindings)
        if (b.second.name.equalsIgnoreCase(name))
            return b.first;
    return -1;
}

int UIDispatcher::getGlobalID(const Module *module, int localId) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto &b : m_bindings)
        if (b.second.module == module && b.second.localId == localId)
            return b.first;
    return -1;
}

int UIDispatcher::bindId(int localId, const String &name, const Module *module)
{
    if (localId <= 0 || localId > 0xFFFF || name.isEmpty())
        return -1;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Rebinding the same local id of the same module keeps its global id.
    for (auto &b : m_bindings)
        if (b.second.module == module && b.second.localId == localId) {
            // A change of letter case alone is not logged. The binding takes the new name either
            // way, and the global id already handed out now leads to that name.
            if (!b.second.name.equalsIgnoreCase(name))
                Log::write(Log::Warning, "UIDispatcher", __LINE__,
                           QStringLiteral("id %1 moves from %2 to %3")
                               .arg(localId)
                               .arg(b.second.name.toQString(), name.toQString()));
            b.second.name = name;
            return b.first;
        }
    const bool inRange = localId >= FirstCommandId && localId <= LastCommandId;
    // The test is against global ids, whoever holds them. If module A binds 41000 it keeps 41000;
    // module B binding 41000 then goes on to the search below and gets 57342 if that is free. A
    // local id of 100 is out of range and would get 57341 next.
    if (inRange && !m_bindings.count(localId)) {
        m_bindings[localId] = Binding{name, module, localId};
        return localId;
    }
    // Taken by another module, or outside the dispatched range: the highest
    // free id of the command range.
    for (int id = LastCommandId; id >= FirstCommandId; --id)
        if (!m_bindings.count(id)) {
            m_bindings[id] = Binding{name, module, localId};
            return id;
        }
    return -1;
}

int UIDispatcher::loadBindings(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                               String *error, QString *headerName)
{
    struct Pending {
        int id;
        String name;
    };
    // Entries are collected here and bound only after the whole text has parsed, so an error near
    // its end leaves the existing bindings untouched.
    std::vector<Pending> found;
    int priority = 100;
    bool sawRoot = false;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        // Nesting is not tracked: a command element counts at any depth below the root.
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = r.attributes();
        if (!sawRoot) {
            sawRoot = true;
            if (r.name() != QStringLiteral("commands")) {
                if (error)
                    *error = String(QStringLiteral("line %1: the root element is %2, not commands")
                                        .arg(r.lineNumber())
                                        .arg(r.name().toString()));
                return -1;
            }
            bool ok = false;
            // A missing or non-numeric priority leaves ok false and the default of 100 in place.
            const int p = attrs.value(QStringLiteral("priority")).toInt(&ok);
            if (ok)
                priority = p;
            continue;
        }
        if (r.name() == QStringLiteral("symbols")) {
            // The header's name is only reported. Symbolic ids are resolved from the table passed
            // in, so that must be filled before this call.
            if (headerName)
                *headerName = attrs.value(QStringLiteral("href")).toString().trimmed();
            continue;
        }
        if (r.name() != QStringLiteral("command"))
            continue;
        const QString name = attrs.value(QStringLiteral("object")).toString().trimmed();
        const QString idText = attrs.value(QStringLiteral("id")).toString().trimmed();
        if (name.isEmpty() || idText.isEmpty())
            continue;
        bool ok = false;
        // Base 0 honours prefixes: "0xA000" gives 40960 and "010" gives 8. Text that is no number
        // is then tried as a symbol.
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
    // The loop ends on a parse error as well as at the end of the text, so the two are told apart
    // only here.
    if (r.hasError() || !sawRoot) {
        if (error)
            *error = r.hasError() ? String(QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString()))
                                  : String(u"no root element");
        return -1;
    }
    int bound = 0;
    // Held until the priority is stored, so other threads see the module's bindings and its
    // priority appear together. Parsing is done before, without the lock.
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto &p : found)
        if (bindId(p.id, p.name, module) > 0)
            ++bound;
    // Recorded even when nothing was bound, so hasBindings answers true and loadAllBindings does
    // not read the module again.
    m_loaded[module] = priority;
    return bound;
}

int UIDispatcher::loadBindings(const Module *module, String *error)
{
    if (!module)
        return 0;
    auto xml = module->loadResource(QStringLiteral("COMMANDS.XML"), QStringLiteral("METADATA"));
    // A module without COMMANDS.XML is no error, and it is not recorded as loaded.
    if (!xml)
        return 0;
    return loadBindings(*xml, moduleSymbols(module), module, error);
}

int UIDispatcher::loadAllBindings()
{
    int n = 0;
    for (Module *m = Module::head(); m; m = m->next()) {
        // Modules that failed or have no COMMANDS.XML were not recorded, so a later call tries
        // them again.
        if (hasBindings(m))
            continue;
        String error;
        if (loadBindings(m, &error) < 0)
            Log::write(Log::Error, "UIDispatcher", __LINE__,
                       QStringLiteral("COMMANDS.XML of %1: %2").arg(m->getName(), error.toQString()));
        ++n;
    }
    return n;
}

bool UIDispatcher::hasBindings(const Module *module) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_loaded.count(module) != 0;
}

int UIDispatcher::getPriority(const Module *module) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_loaded.find(module);
    return it == m_loaded.end() ? 0 : it->second;
}

std::vector<int> UIDispatcher::boundIds() const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    std::vector<int> ids;
    for (const auto &b : m_bindings)
        ids.push_back(b.first);
    return ids;
}

String UIDispatcher::getBindingName(int globalId) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_bindings.find(globalId);
    return it == m_bindings.end() ? String() : it->second.name;
}

const Module *UIDispatcher::getModule(int globalId) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_bindings.find(globalId);
    return it == m_bindings.end() ? nullptr : it->second.module;
}

void UIDispatcher::removeBindings(const Module *module)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Dropping the record lets loadAllBindings read the module again. Its global ids become free
    // for bindId to give to others, while registered commands stay reachable by name.
    m_loaded.erase(module);
    for (auto it = m_bindings.begin(); it != m_bindings.end();)
        it = it->second.module == module ? m_bindings.erase(it) : std::next(it);
}

std::vector<Command *> UIDispatcher::commands() const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // The caller gets a copy in registration order, so later registrations do not disturb its
    // loop.
    return m_commands;
}

} // namespace Zyv4m8p0i23502t0
