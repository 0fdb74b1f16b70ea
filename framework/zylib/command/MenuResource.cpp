/*
 * Turns XML from module resources into menu trees, accelerator tables and toolbar descriptions
 * that carry global command ids. A caller gets the symbol table from moduleSymbols and passes it
 * to a parser, where resolveId makes a local number of an id text and globalIdOf maps that number
 * through the dispatcher. The three parsers fill a local result first, so malformed XML leaves the
 * caller's output untouched. Menu trees are then combined with mergeMenu and cleaned with
 * tidySeparators, in that order, because merging can bring separators together. The symbol tables
 * are shared through a cache guarded by a mutex.
 */
#include <zylib/command/MenuResource.h>
#include <zylib/command/SymbolTable.h>
#include <zylib/command/UIDispatcher.h>

#include <zybase/Log.h>

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <map>
#include <optional>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {

// Cuts the shortcut part first, then the mnemonics. "Save && E&xit\tCtrl+Q" loses the tab and what
// follows, and ends as "Save & Exit".
QString stripMnemonic(QString text)
{
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    // A doubled "&" stands for a literal one. It is parked as \x01 while the single marks are
    // removed and then put back; without the detour both characters would vanish.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
}

// Popups meet by visible name, so "&File" and "FILE" are the same menu although their mnemonics
// and case differ.
bool samePopup(const MenuNode &a, const MenuNode &b)
{
    return a.kind == MenuNode::Popup && b.kind == MenuNode::Popup &&
           a.plainText().compare(b.plainText(), Qt::CaseInsensitive) == 0;
}

// All placeholder items share one id, so the text decides which anchor is meant.
bool samePlaceholder(const MenuNode &a, const MenuNode &b)
{
    return a.kind == MenuNode::Item && b.kind == MenuNode::Item && a.isPlaceholder() && b.isPlaceholder() &&
           a.plainText().compare(b.plainText(), Qt::CaseInsensitive) == 0;
}

// A number (decimal or 0x hex) or a symbol of the table; 0 when unknown.
int resolveId(const QString &text, const SymbolTable &symbols)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    // Base 0 lets the prefix choose the number system: "0x10" gives 16, "16" gives 16 and "010" is
    // read as octal 8. Text that is no complete number falls through to the symbol table.
    long v = t.toLong(&ok, 0);
    if (!ok)
        v = symbols.lookup(String(t));
    // Ids are kept within 1 to 65535. A negative lookup result, zero or a larger value such as
    // 70000 becomes 0, which callers treat as unresolved.
    return v > 0 && v <= 0xFFFF ? int(v) : 0;
}

// Reads the children of the element the reader stands on and returns once that element's end tag
// is consumed. Each branch has to consume its own element completely, or the loop would take
// nested elements for siblings. Unknown elements are skipped with their content, so they do not
// make the file invalid.
bool readMenuChildren(QXmlStreamReader &r, const SymbolTable &symbols, const Module *module, MenuNode &parent)
{
    while (r.readNextStartElement()) {
        MenuNode n;
        n.module = module;
        const auto a = r.attributes();
        if (r.name() == QStringLiteral("separator")) {
            n.kind = MenuNode::Separator;
            r.skipCurrentElement();
        } else if (r.name() == QStringLiteral("popup")) {
            n.kind = MenuNode::Popup;
            n.text = a.value(QStringLiteral("text")).toString();
            // The recursive call reads up to the popup's end tag, so no skipCurrentElement follows
            // here as it does in the other branches. An error inside the popup ends the whole
            // parse.
            if (!readMenuChildren(r, symbols, module, n))
                return false;
        } else if (r.name() == QStringLiteral("item")) {
            n.text = a.value(QStringLiteral("text")).toString();
            const QString idText = a.value(QStringLiteral("id")).toString();
            n.localId = resolveId(idText, symbols);
            // An unknown id is only logged. The item stays in the tree with id 0, since globalIdOf
            // returns values that are not positive unchanged.
            if (n.localId == 0)
                Log::write(Log::Warning, "ResourceAssembler", __LINE__,
                           QStringLiteral("menu item %1: unknown id %2").arg(n.text, idText));
            n.id = globalIdOf(module, n.localId);
            n.grayed = a.value(QStringLiteral("grayed")) == QStringLiteral("1");
            n.checked = a.value(QStringLiteral("checked")) == QStringLiteral("1");
            r.skipCurrentElement();
        } else {
            r.skipCurrentElement();
            continue;
        }
        parent.children.push_back(std::move(n));
    }
    // The loop ends both at the closing tag and on malformed XML; only the error state tells the
    // two apart.
    return !r.hasError();
}

QString xmlError(const QXmlStreamReader &r)
{
    return QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString());
}

// On success the reader stands on the root's start tag, so callers can still read the root's
// attributes before they go on to its children. The error text is optional; a null pointer just
// drops it.
bool openRoot(QXmlStreamReader &r, const char *root, QString *error)
{
    if (!r.readNextStartElement()) {
        if (error)
            *error = r.hasError() ? xmlError(r) : QStringLiteral("empty document");
        return false;
    }
    if (r.name() != QLatin1String(root)) {
        if (error)
            *error = QStringLiteral("root element %1, expected %2").arg(r.name().toString(), QLatin1String(root));
        return false;
    }
    return true;
}

// Index of the base child that a fragment placeholder meets, -1 when none.
int findPlaceholder(const MenuNode &base, const MenuNode &placeholder)
{
    for (size_t i = 0; i < base.children.size(); ++i)
        if (samePlaceholder(base.children[i], placeholder))
            return int(i);
    return -1;
}

} // namespace

// A popup needs only the leading "#", but an item must also have the reserved id. An item "#1"
// bound to a real command therefore stays an ordinary item. The test on the global id works
// because globalIdOf passes PlaceholderId through unchanged.
bool MenuNode::isPlaceholder() const
{
    if (kind == Popup)
        return text.startsWith(QLatin1Char('#'));
    return kind == Item && id == PlaceholderId && text.startsWith(QLatin1Char('#'));
}

QString MenuNode::plainText() const
{
    return stripMnemonic(text);
}

// Looks at the descendants, not at the node itself. The result points into the tree, so a change
// to the children vectors, such as a merge, can leave it dangling.
const MenuNode *MenuNode::findItem(int globalId) const
{
    for (const MenuNode &c : children) {
        if (c.kind == Item && c.id == globalId)
            return &c;
        if (c.kind == Popup)
            if (const MenuNode *n = c.findItem(globalId))
                return n;
    }
    return nullptr;
}

// Searches the direct children only, unlike findItem. The given name must already be free of "&",
// because only the node's text is stripped.
const MenuNode *MenuNode::findPopup(const QString &plainName) const
{
    for (const MenuNode &c : children)
        if (c.kind == Popup && c.plainText().compare(plainName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool parseMenuResource(const QByteArray &xml, const SymbolTable &symbols, const Module *module, MenuNode &out,
                       QString *error)
{
    QXmlStreamReader r(xml);
    if (!openRoot(r, "menu", error))
        return false;
    MenuNode root;
    // The root is marked as a popup because a node starts out as an item; its text is the menu's
    // name attribute.
    root.kind = MenuNode::Popup;
    root.module = module;
    root.text = r.attributes().value(QStringLiteral("name")).toString();
    if (!readMenuChildren(r, symbols, module, root)) {
        if (error)
            *error = xmlError(r);
        return false;
    }
    // Assigned only after the whole file was read, so a failure keeps the caller's previous menu.
    out = std::move(root);
    return true;
}

// Works on an index rather than an iterator because every insertion into the vector can invalidate
// iterators. For base [A, #X, B] and fragment [N, #X, M] the index starts at 1, N goes in there
// and the index becomes 2. The placeholder is then found at 2, so M goes in at 3, which gives [A,
// N, #X, M, B].
void mergeMenu(MenuNode &base, const MenuNode &fragment)
{
    // Where the next fragment item goes: -1 appends; otherwise the index in
    // base to insert at (moves on with every insertion). Items in front of
    // the fragment's first placeholder that the base has go in front of the
    // base's placeholder.
    int insertAt = -1;
    // Only the first placeholder item of the fragment matters for the start. If the base lacks it,
    // the index is -1 and the leading items are appended.
    for (const MenuNode &f : fragment.children)
        if (f.kind == MenuNode::Item && f.isPlaceholder()) {
            insertAt = findPlaceholder(base, f);
            break;
        }
    for (const MenuNode &f : fragment.children) {
        if (f.kind == MenuNode::Popup) {
            auto it = std::find_if(base.children.begin(), base.children.end(),
                                   [&](const MenuNode &b) { return samePopup(b, f); });
            if (it != base.children.end()) {
                // A popup that exists on both sides is merged one level down, with its own
                // insertion index. The index of this level stays as it was.
                mergeMenu(*it, f);
                continue;
            }
            if (insertAt >= 0) {
                base.children.insert(base.children.begin() + insertAt++, f);
                continue;
            }
            // A new popup goes in front of "Help".
            auto help = std::find_if(base.children.begin(), base.children.end(), [](const MenuNode &b) {
                return b.kind == MenuNode::Popup &&
                       b.plainText().compare(QStringLiteral("Help"), Qt::CaseInsensitive) == 0;
            });
            // Without a "Help" popup the search yields end(), so the new popup is appended.
            base.children.insert(help, f);
            continue;
        }
        if (f.kind == MenuNode::Item && f.isPlaceholder()) {
            // The base's placeholder is looked up again because earlier insertions may have moved
            // it. The fragment's placeholder itself is not copied; when the base has no match, it
            // is dropped and the items after it are appended.
            const int at = findPlaceholder(base, f);
            insertAt = at >= 0 ? at + 1 : -1;
            continue;
        }
        if (insertAt >= 0)
            base.children.insert(base.children.begin() + insertAt++, f);
        else
            base.children.push_back(f);
    }
}

// Submenus are cleaned first, then this level is rebuilt in a second list. [#A, sep, Open, sep,
// #B, sep, Close, sep] becomes [#A, Open, sep, #B, Close], because placeholders do not count as
// something visible between separators.
void tidySeparators(MenuNode &menu)
{
    std::vector<MenuNode> out;
    for (MenuNode &c : menu.children) {
        if (c.kind == MenuNode::Popup)
            tidySeparators(c);
        if (c.kind == MenuNode::Separator) {
            // No separator first, after a placeholder-only start, or twice.
            bool visibleBefore = false;
            // Walks back to the nearest entry that is no placeholder. Finding none, or finding a
            // separator, means the current separator would lead the menu or double another one.
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (it->isPlaceholder())
                    continue;
                visibleBefore = it->kind != MenuNode::Separator;
                break;
            }
            if (!visibleBefore)
                continue;
        }
        out.push_back(std::move(c));
    }
    // Removes a trailing separator even when placeholders stand behind it, which is why the last
    // element alone is not enough to look at.
    while (!out.empty()) {
        auto last = std::find_if(out.rbegin(), out.rend(), [](const MenuNode &n) { return !n.isPlaceholder(); });
        if (last == out.rend() || last->kind != MenuNode::Separator)
            break;
        // A reverse iterator's base() points one element further on, so stepping once more gives
        // the forward iterator of the separator itself.
        out.erase(std::next(last).base());
    }
    menu.children = std::move(out);
}

// An empty key or an id that is not positive is ignored. A repeated key keeps its place in the
// list and only changes its command, and that place matters because getShortcut shows the first
// key of an id.
void AcceleratorTable::add(const QKeySequence &key, int id)
{
    if (key.isEmpty() || id <= 0)
        return;
    // One command per key: a later table entry for the same key wins.
    for (AcceleratorEntry &e : m_entries)
        if (e.key == key) {
            e.id = id;
            return;
        }
    m_entries.push_back(AcceleratorEntry{key, id});
}

std::vector<QKeySequence> AcceleratorTable::keysOf(int id) const
{
    std::vector<QKeySequence> keys;
    for (const AcceleratorEntry &e : m_entries)
        if (e.id == id)
            keys.push_back(e.key);
    return keys;
}

String AcceleratorTable::getShortcut(int id, const void *, const void *) const
{
    for (const AcceleratorEntry &e : m_entries)
        if (e.id == id)
            return String(e.key.toString(QKeySequence::NativeText));
    return String();
}

bool parseAcceleratorResource(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                              AcceleratorTable &out, QString *error)
{
    QXmlStreamReader r(xml);
    if (!openRoot(r, "accelerators", error))
        return false;
    // Entries are collected apart, so a file that turns out malformed halfway adds nothing to the
    // caller's table.
    AcceleratorTable table;
    while (r.readNextStartElement()) {
        if (r.name() == QStringLiteral("accel")) {
            const auto a = r.attributes();
            QKeySequence key(a.value(QStringLiteral("key")).toString(), QKeySequence::PortableText);
            // One unrecognised key discards the whole sequence. Resetting it also ends the loop,
            // as the count of an empty sequence is 0.
            for (int k = 0; k < key.count(); ++k)
                if (key[k].key() == Qt::Key_unknown)
                    key = QKeySequence();
            const int local = resolveId(a.value(QStringLiteral("id")).toString(), symbols);
            if (key.isEmpty() || local == 0)
                Log::write(Log::Warning, "ResourceAssembler", __LINE__,
                           QStringLiteral("accelerator %1: unknown key or id").arg(a.value(QStringLiteral("key"))));
            else
                table.add(key, globalIdOf(module, local));
        }
        r.skipCurrentElement();
    }
    if (r.hasError()) {
        if (error)
            *error = xmlError(r);
        return false;
    }
    // Goes through add, so that entries of this file replace those already in the caller's table
    // for the same key.
    for (const AcceleratorEntry &e : table.entries())
        out.add(e.key, e.id);
    return true;
}

// Separators and buttons are kept in file order, other elements are skipped. An unresolved id
// leaves a button with id 0 in the list, without a log entry.
bool parseToolBarResource(const QByteArray &xml, const SymbolTable &symbols, const Module *module,
                          ToolBarResource &out, QString *error)
{
    QXmlStreamReader r(xml);
    if (!openRoot(r, "toolbar", error))
        return false;
    ToolBarResource tb;
    tb.module = module;
    tb.name = r.attributes().value(QStringLiteral("name")).toString();
    while (r.readNextStartElement()) {
        ToolBarButton b;
        if (r.name() == QStringLiteral("separator")) {
            b.separator = true;
        } else if (r.name() == QStringLiteral("button")) {
            const auto a = r.attributes();
            b.localId = resolveId(a.value(QStringLiteral("id")).toString(), symbols);
            b.id = globalIdOf(module, b.localId);
            const QString icon = a.value(QStringLiteral("icon")).toString();
            // Icons live in the module's own icons folder; no other path is taken.
            if (!icon.isEmpty() && module && !icon.contains(QLatin1Char('/')))
                b.icon = module->resourcePrefix() + QStringLiteral("/icons/") + icon;
            b.menu = a.value(QStringLiteral("menu")).toString();
        } else {
            r.skipCurrentElement();
            continue;
        }
        r.skipCurrentElement();
        tb.buttons.push_back(b);
    }
    if (r.hasError()) {
        if (error)
            *error = xmlError(r);
        return false;
    }
    out = std::move(tb);
    return true;
}

// Ids that are not positive, the toolkit's own ids and the placeholder id never reach the
// dispatcher's lookup. For the rest an unbound id falls back to the local number, so the result is
// positive whenever the input is.
int globalIdOf(const Module *module, int localId)
{
    if (localId <= 0 || UIDispatcher::isBuildIn(localId) || localId == PlaceholderId)
        return localId;
    const int id = UIDispatcher::the().getGlobalID(module, localId);
    return id > 0 ? id : localId;
}

// The text is written only on success. The fallback is asked with the global number itself, and
// also when the binding's own module has no string or an empty one.
bool loadSupportText(int globalId, const Module *fallback, String &text)
{
    const Module *module = UIDispatcher::the().getModule(globalId);
    const int local = UIDispatcher::the().getLocalID(globalId);
    std::optional<QString> s;
    if (module && local > 0)
        s = module->loadString(unsigned(local));
    if ((!s || s->isEmpty()) && fallback)
        s = fallback->loadString(unsigned(globalId));
    if (!s || s->isEmpty())
        return false;
    text = String(*s);
    return true;
}

// Goes through the command elements in file order, so the numbers depend on that order. If the
// header already uses 65535, the first undefined identifier gets 65534 and the next one continues
// below it. Must run after the header is parsed, or the new numbers could collide with the
// header's.
void numberUndefinedIdentifiers(const QByteArray &commandsXml, SymbolTable &symbols)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    long next = 0xFFFF;
    QXmlStreamReader r(commandsXml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QStringLiteral("command"))
            continue;
        const QString id = r.attributes().value(QStringLiteral("id")).toString().trimmed();
        // Plain numbers do not match the pattern and need no symbol. An identifier that occurs
        // twice is found in the table the second time and keeps its first number.
        if (!identifier.match(id).hasMatch() || symbols.lookup(String(id)) >= 0)
            continue;
        // Local numbers from the top down, clear of the header's.
        while (next > 0 && symbols.containsValue(next))
            --next;
        if (next <= 0)
            return;
        symbols.add(String(id), next--);
    }
}

// The returned reference stays valid when further modules are added, because inserting into a
// std::map does not move its entries. A null module gets a shared empty table.
const SymbolTable &moduleSymbols(const Module *module)
{
    static std::mutex mutex;
    // By address and name: a plug-in's module unloaded and another loaded at
    // the same address do not share an entry.
    static std::map<std::pair<const Module *, QString>, SymbolTable> cache;
    static const SymbolTable empty;
    if (!module)
        return empty;
    // Held during loading as well, so two threads asking for the same module cannot both build its
    // table.
    std::lock_guard<std::mutex> g(mutex);
    const auto key = std::make_pair(module, module->getName());
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    QString header;
    const auto xml = module->loadResource(QStringLiteral("COMMANDS.XML"), QStringLiteral("METADATA"));
    if (xml) {
        QXmlStreamReader r(*xml);
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QStringLiteral("symbols")) {
                header = r.attributes().value(QStringLiteral("href")).toString().trimmed();
                break;
            }
    }
    // Only a file of the module's own METADATA folder is read.
    if (header.isEmpty() || header.contains(QLatin1Char('/')) || header.contains(QLatin1Char('\\')))
        header = QStringLiteral("resource.h");
    SymbolTable symbols;
    // The name is tried as written, then in lower and in upper case, and the first file found ends
    // the search. If none exists the table starts empty, and that result is cached too.
    for (const QString &name : {header, header.toLower(), header.toUpper()})
        if (auto text = module->loadResource(name, QStringLiteral("METADATA"))) {
            symbols.parseHeaderText(*text);
            break;
        }
    if (xml)
        numberUndefinedIdentifiers(*xml, symbols);
    return cache.emplace(key, std::move(symbols)).first->second;
}

// The extension is added after the upper-casing and therefore stays in lower case.
QString resourceFileName(const QString &name)
{
    QString n = name.toUpper();
    n.replace(QLatin1Char('#'), QLatin1Char('-'));
    return n + QStringLiteral(".xml");
}

} // namespace Zyv4m8p0i23502t0
