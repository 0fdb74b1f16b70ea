#pragma once
// The command registry: commands by name, by numeric id (bound by a
// module's COMMANDS.XML, see docs/commands-xml.md), by module and local id,
// and by action and class ("<Class>:<action>", tried up the class chain).
// Program and plug-in ids share the range 40960..57342; a local id already
// bound to another command gets a free global id.
#include <zylib/command/Command.h>
#include <zylib/command/SymbolTable.h>

#include <QByteArray>

#include <map>
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ZyClass;

class UIDispatcher {
public:
    enum { FirstCommandId = 40960, LastCommandId = 57342 };

    static UIDispatcher &the();

    void registerCommand(Command *c);
    void unregisterCommand(Command *c);

    // Exact name first, then ignoring case. Null when none.
    Command *getCommand(const String &name) const;
    // The command bound to a global id; null when none.
    Command *getCommand(int globalId) const;
    Command *getCommand(const Module *module, int localId) const;
    // "<class name>:<action>" for the class and then its parents.
    Command *getCommand(const String &action, const ZyClass *cls) const;
    // The module-local id of a global id (-1 when unbound).
    int getLocalID(int globalId) const;
    // The global id bound to a command's name, -1 when none.
    int getGlobalID(const Command *c) const;
    int getGlobalID(const String &name) const;
    // Ids the user-interface toolkit handles itself (the 0xE000 block).
    static bool isBuildIn(int id) { return id >= 0xE000 && id <= 0xEFFF; }

    // Binds `localId` of `module` to a command name; answers the global id
    // (-1 when no id in the range is free or the id is outside 1..65535).
    int bindId(int localId, const String &name, const Module *module);
    // Reads a COMMANDS.XML text: every element Command with attributes Name
    // and Id (a number or a symbol of `symbols`). Answers the number of
    // bindings; -1 and `error` for malformed XML (nothing is bound then).
    int loadBindings(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                     String *error = nullptr);
    // Reads METADATA/COMMANDS.XML and METADATA/resource.h of the module.
    int loadBindings(const Module *module, String *error = nullptr);
    // Forgets the bindings of a module (plug-in unloaded).
    void removeBindings(const Module *module);

    std::vector<Command *> commands() const;

private:
    UIDispatcher() = default;
    struct Binding {
        String name;
        const Module *module;
        int localId;
    };
    mutable std::recursive_mutex m_mutex;
    std::multimap<String, Command *> m_byName; // upper-cased names
    std::vector<Command *> m_commands;
    std::map<int, Binding> m_bindings; // global id -> binding
};

} // namespace Zyv4m8p0i23502t0
