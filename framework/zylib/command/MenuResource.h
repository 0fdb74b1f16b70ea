#pragma once
// Menu, accelerator and toolbar resources as data (docs/resources.md): read
// from a module's XML files, ids resolved to global command ids, merged
// across modules and UI-mode variants. No widgets here; ResourceAssembler
// turns the result into menus, toolbars and shortcuts.
#include <zybase/Module.h>
#include <zybase/String.h>

#include <QByteArray>
#include <QKeySequence>
#include <QString>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class SymbolTable;

// Placeholders ("#TOOLBARS", section headings "#Object") carry this id.
enum : int { PlaceholderId = 57343 };

struct MenuNode {
    enum Kind { Item, Separator, Popup };
    Kind kind = Item;
    QString text;       // as written, with "&" mnemonics
    int localId = 0;    // the module's own id
    int id = 0;         // the global id (UIDispatcher), or a toolkit id
    const Module *module = nullptr;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuNode> children;

    // An item whose text starts with "#" and whose id is PlaceholderId, or a
    // popup named "#...": a merge anchor, never shown as an item.
    bool isPlaceholder() const;
    // The text without "&" and without a "\t" shortcut part.
    QString plainText() const;
    // Depth-first search for an item with a global id; null when absent.
    const MenuNode *findItem(int globalId) const;
    const MenuNode *findPopup(const QString &plainName) const;
};

// Parses a menu file. False and `error` for malformed XML.
bool parseMenuResource(const QByteArray &xml, const SymbolTable &symbols, const Module *module, MenuNode &out,
                       QString *error = nullptr);

// Merges `fragment` into `base`: popups meet by name (without "&", any
// case); items that the fragment lists behind a placeholder go behind the
// base's placeholder of that text, in front of what was merged there before
// them; other items are appended. A new top-level popup goes in front of the
// base's "Help" popup. Separators are tidied afterwards (none leading,
// trailing or doubled).
void mergeMenu(MenuNode &base, const MenuNode &fragment);
void tidySeparators(MenuNode &menu);

struct AcceleratorEntry {
    QKeySequence key;
    int id = 0; // global
};

// One accelerator table: keys to global ids, display texts of shortcuts.
class AcceleratorTable {
public:
    void add(const QKeySequence &key, int id);
    void clear() { m_entries.clear(); }
    const std::vector<AcceleratorEntry> &entries() const { return m_entries; }
    std::vector<QKeySequence> keysOf(int id) const;
    // The display text of the first shortcut of `id` ("Ctrl+S"), or empty.
    // `window` and `extra` select a table in the framework's calling
    // convention; there is one table per frame here.
    String getShortcut(int id, const void *window = nullptr, const void *extra = nullptr) const;
    int size() const { return int(m_entries.size()); }

private:
    std::vector<AcceleratorEntry> m_entries;
};

bool parseAcceleratorResource(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                              AcceleratorTable &out, QString *error = nullptr);

struct ToolBarButton {
    bool separator = false;
    int localId = 0;
    int id = 0; // global
    QString icon; // resource path (":/prefix/icons/x.svg"), empty for none
    QString menu; // name of the menu resource the button drops down, empty for none
};

struct ToolBarResource {
    QString name;
    const Module *module = nullptr;
    std::vector<ToolBarButton> buttons;
};

bool parseToolBarResource(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                          ToolBarResource &out, QString *error = nullptr);

// Global id of a module's local id as the dispatcher bound it; ids of the
// toolkit's own block and unbound ids stay as they are.
int globalIdOf(const Module *module, int localId);
// The support text of a global id: the string resource of the binding's
// local id in the binding's module ("prompt\ntooltip"); for an unbound id
// (toolkit ids) the string `id` of `fallback`. False when there is none.
bool loadSupportText(int globalId, const Module *fallback, String &text);
// A module's symbol table (METADATA/resource.h, or the header its
// COMMANDS.XML names); cached per module.
const SymbolTable &moduleSymbols(const Module *module);
// Identifiers that a COMMANDS.XML binds but its header does not define get
// module-local numbers of their own (from 65535 down, clear of the
// header's), so their commands stay reachable through the identifier's name
// in menus, toolbars and accelerators. moduleSymbols applies it.
void numberUndefinedIdentifiers(const QByteArray &commandsXml, SymbolTable &symbols);
// Resource file name of a named resource: upper case, "#" becomes "-"
// ("ToolBar#Measurement" -> "TOOLBAR-MEASUREMENT.xml").
QString resourceFileName(const QString &name);

} // namespace Zyv4m8p0i23502t0
