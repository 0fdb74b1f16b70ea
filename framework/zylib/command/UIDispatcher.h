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
    // The global id a module's local id was bound to, -1 when none.
    int getGlobalID(const Module *module, int localId) const;
    // Ids the user-interface toolkit handles itself (the 0xE000 block).
    static bool isBuildIn(int id) { return id >= 0xE000 && id <= 0xEFFF; }

    // Binds `localId` of `module` to a command name; answers the global id
    // (-1 when no id in the range is free or the id is outside 1..65535).
    // A local id inside the command range stays the global id unless another
    // module holds it; any other local id gets the highest free id of the
    // range, so every bound command can be dispatched.
    int bindId(int localId, const String &name, const Module *module);
    // Reads a COMMANDS.XML text (docs/commands-xml.md): root `commands`
    // (attribute `priority`), elements `command` with `id` (a number or a
    // symbol of `symbols`, any case) and `object` (the command name).
    // Answers the number of bindings; -1 and `error` for malformed XML or
    // another root (nothing is bound then). `headerName`, when given, is set
    // to the `href` of the `symbols` element.
    int loadBindings(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                     String *error = nullptr, QString *headerName = nullptr);
    // Reads METADATA/COMMANDS.XML of the module and the symbol header that
    // its `symbols` element names (METADATA/resource.h by default).
    int loadBindings(const Module *module, String *error = nullptr);
    // Loads the bindings of every module of the process list not loaded yet
    // (program and plug-ins); answers how many modules were read.
    int loadAllBindings();
    bool hasBindings(const Module *module) const;
    // The `priority` of a module's COMMANDS.XML (100 when it gave none; 0
    // for a module without bindings). Menus of modules merge in descending
    // priority.
    int getPriority(const Module *module) const;
    // Forgets the bindings of a module (plug-in unloaded).
    void removeBindings(const Module *module);
    // Every bound global id, ascending.
    std::vector<int> boundIds() const;
    // The command name bound to a global id (empty when unbound), whether or
    // not a command of that name exists.
    String getBindingName(int globalId) const;
    // The module of the binding of a global id (null when unbound).
    const Module *getModule(int globalId) const;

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
    std::map<const Module *, int> m_loaded; // module -> priority of its COMMANDS.XML
};

} // namespace Zyv4m8p0i23502t0
