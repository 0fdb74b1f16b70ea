/*
 * Builds menu bars, context menus, toolbars and accelerator tables from the resource files of the
 * loaded modules. For menus and accelerators, mergeSources fixes the order of modules and UI-mode
 * variants, and the files found are merged in that order; a toolbar comes from the first module
 * that has it. Menu text then has its variables replaced, and fillMenu and actionFor turn the
 * nodes into Qt actions. With a CommandActions object the actions come from there and are updated
 * when a menu opens; without one they are created and evaluated on the spot. A global preparer
 * runs once per assembler, before its UI modes are first read.
 */
#include <zylib/command/CommandActions.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/SymbolTable.h>
#include <zylib/command/UIDispatcher.h>

#include <zybase/Log.h>
#include <zybase/ZyClass.h>
#include <zylib/model/Object.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>
#include <QXmlStreamReader>

#include <algorithm>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {

// Guards the preparer below, which all assemblers share.
std::mutex g_preparerMutex;
ResourceAssembler::Preparer g_preparer;

// The program's module first, then the others by descending priority of
// their COMMANDS.XML, then in list order.
std::vector<const Module *> orderedModules(const Module *first)
{
    std::vector<const Module *> mods;
    for (const Module *m = Module::head(); m; m = m->next())
        if (m != first)
            mods.push_back(m);
    // The stable sort keeps modules of equal priority in list order, so merge results do not
    // change from run to run.
    std::stable_sort(mods.begin(), mods.end(), [](const Module *a, const Module *b) {
        return UIDispatcher::the().getPriority(a) > UIDispatcher::the().getPriority(b);
    });
    if (first)
        mods.insert(mods.begin(), first);
    return mods;
}

// A missing file is normal and stays silent, since most combinations of module and mode need not
// have one; a malformed file is logged. In both cases the output is left as it was.
bool readMenuFile(const Module *m, const QString &name, MenuNode &out)
{
    auto xml = m->loadResource(resourceFileName(name), QStringLiteral("menus"));
    if (!xml)
        return false;
    QString error;
    if (!parseMenuResource(*xml, moduleSymbols(m), m, out, &error)) {
        Log::write(Log::Error, "ResourceAssembler", __LINE__,
                   QStringLiteral("menu %1 of %2: %3").arg(name, m->getName(), error));
        return false;
    }
    return true;
}

void substituteAll(MenuNode &n, const ResourceAssembler &ra)
{
    n.text = ra.substitute(n.text);
    for (MenuNode &c : n.children)
        substituteAll(c, ra);
}

} // namespace

ResourceAssembler::ResourceAssembler(QWidget *window, StateContext *state, bool, const Module *module)
    : m_window(window), m_state(state), m_module(module)
{
}

// Affects assemblers that have not been prepared yet; one that has already run its preparer does
// not run the new one.
void ResourceAssembler::setPreparer(Preparer p)
{
    std::lock_guard<std::mutex> g(g_preparerMutex);
    g_preparer = std::move(p);
}

void ResourceAssembler::prepare()
{
    if (m_prepared)
        return;
    // Set before the call, because the preparer may use getUIMode on this object, which comes back
    // here and would otherwise recurse.
    m_prepared = true;
    // Copied under the lock and called outside it, so a preparer that calls setPreparer does not
    // block on the mutex.
    Preparer p;
    {
        std::lock_guard<std::mutex> g(g_preparerMutex);
        p = g_preparer;
    }
    if (p)
        p(*this);
}

// A query may be the first use of the assembler, so it runs the pending preparation even though
// the method is const.
bool ResourceAssembler::getUIMode(const QString &mode) const
{
    const_cast<ResourceAssembler *>(this)->prepare();
    return m_modes.contains(mode.toUpper());
}

// Modes are stored in upper case, which makes them independent of spelling and gives mergeSources
// one form to sort. An empty mode is refused because it would lead to a source name ending in a
// bare "-".
void ResourceAssembler::setUIMode(const QString &mode, bool on)
{
    if (mode.isEmpty())
        return;
    if (on)
        m_modes.insert(mode.toUpper());
    else
        m_modes.remove(mode.toUpper());
}

void ResourceAssembler::setUIOption(int option, bool on)
{
    if (on)
        m_options.insert(option);
    else
        m_options.remove(option);
}

bool ResourceAssembler::getUIOption(int option) const
{
    return m_options.contains(option);
}

// Names come in file order and duplicates are kept. A malformed file yields the names read up to
// the error.
QStringList ResourceAssembler::knownUIModes(const Module *module)
{
    QStringList modes;
    if (!module)
        return modes;
    auto xml = module->loadResource(QStringLiteral("UIMODES.XML"), QStringLiteral("METADATA"));
    if (!xml)
        return modes;
    QXmlStreamReader r(*xml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QStringLiteral("mode")) {
            const QString name = r.attributes().value(QStringLiteral("name")).toString().trimmed();
            if (!name.isEmpty())
                modes << name;
        }
    return modes;
}

// Keys are stored in upper case, as substitute also upper-cases the names it finds; $(doc) and
// $(DOC) are the same variable.
void ResourceAssembler::setUIVariable(const QString &name, const String &value)
{
    m_vars[name.toUpper()] = value;
}

String ResourceAssembler::getUIVariable(const QString &name) const
{
    return m_vars.value(name.toUpper());
}

// Copies the text between the matches and puts the values in their place. Inserted values are not
// searched again, so a "$(" inside a value stays as it is.
QString ResourceAssembler::substitute(const QString &text) const
{
    if (!text.contains(QStringLiteral("$(")))
        return text;
    static const QRegularExpression var(QStringLiteral("\\$\\(([A-Za-z0-9_]+)\\)"));
    QString out;
    qsizetype last = 0;
    auto it = var.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1).toUpper();
        last = m.capturedEnd();
        // Unknown variables stay as written, so a missing one shows.
        if (!m_vars.contains(name)) {
            out += m.captured(0);
            continue;
        }
        const QString value = m_vars.value(name).toQString();
        // An empty name leaves no empty quotes behind: "Delete ''" reads "Delete".
        if (value.isEmpty() && out.endsWith(QLatin1Char('\'')) && text.mid(last, 1) == QLatin1String("'")) {
            out.chop(1);
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            ++last;
            continue;
        }
        out += value;
    }
    out += text.mid(last);
    return out;
}

// Lists file names to try, whether or not they exist. With modules P and Q, modes A and B and the
// name MAIN, the order is P MAIN, P MAIN-A, P MAIN-B, then the same three for Q.
std::vector<std::pair<const Module *, QString>> ResourceAssembler::mergeSources(const QString &name) const
{
    const_cast<ResourceAssembler *>(this)->prepare();
    QStringList modes = m_modes.values();
    // The set has no defined order; sorting makes the merge order repeatable.
    modes.sort();
    std::vector<std::pair<const Module *, QString>> out;
    for (const Module *m : orderedModules(m_module)) {
        out.emplace_back(m, name);
        for (const QString &mode : modes)
            out.emplace_back(m, name + QLatin1Char('-') + mode);
    }
    return out;
}

// The first file found becomes the base and later ones are merged into it, so the source order
// shapes the layout. When no file is found the result has no children, which is what callers test.
MenuNode ResourceAssembler::loadMenu(const QString &name, bool tidy) const
{
    MenuNode result;
    bool have = false;
    for (const auto &[m, n] : mergeSources(name)) {
        MenuNode part;
        if (!readMenuFile(m, n, part))
            continue;
        if (!have) {
            result = std::move(part);
            have = true;
        } else {
            mergeMenu(result, part);
        }
    }
    if (have) {
        if (tidy)
            tidySeparators(result);
        // Done last, so merging compares popup names and placeholders with their variables still
        // as written.
        substituteAll(result, *this);
    }
    return result;
}

// An empty or missing menu returns before the bar is touched, so the existing menus survive a
// failed assembly.
bool ResourceAssembler::assembleMenuBar(QMenuBar *bar, const QString &name, bool, int)
{
    if (!bar)
        return false;
    const MenuNode menu = loadMenu(name);
    if (menu.children.empty())
        return false;
    // Menus made by an earlier assembly go with their actions.
    const auto old = bar->actions();
    bar->clear();
    // Only menus owned by this bar are removed. Deletion is deferred, so a menu whose own action
    // triggered this call still exists until control returns to the event loop.
    for (QAction *a : old)
        if (QMenu *m = a->menu<QMenu *>(); m && m->parent() == bar)
            m->deleteLater();
    for (const MenuNode &top : menu.children) {
        if (top.kind == MenuNode::Popup && !top.isPlaceholder()) {
            QMenu *m = new QMenu(top.text, bar);
            fillMenu(m, top);
            bar->addMenu(m);
        } else if (top.kind == MenuNode::Item && !top.isPlaceholder()) {
            bar->addAction(actionFor(top.id, top.text, bar));
        }
    }
    return true;
}

// Adds to what the menu already holds; nothing is cleared. Submenus are filled by recursion, and a
// placeholder popup recurses into the same menu.
void ResourceAssembler::fillMenu(QMenu *menu, const MenuNode &node)
{
    for (const MenuNode &c : node.children) {
        switch (c.kind) {
        case MenuNode::Separator:
            menu->addSeparator();
            break;
        case MenuNode::Popup:
            if (c.isPlaceholder()) {
                // A named section: its items stand in the menu itself.
                fillMenu(menu, c);
            } else {
                QMenu *sub = menu->addMenu(c.text);
                fillMenu(sub, c);
            }
            break;
        case MenuNode::Item:
            // Such an item only marks a merge position and has done its work by now.
            if (c.isPlaceholder())
                break;
            QAction *a = actionFor(c.id, c.text, menu);
            menu->addAction(a);
            break;
        }
    }
    if (m_actions) {
        CommandActions *actions = m_actions;
        // The menu as context object ends the connection when the menu is destroyed. The actions
        // pointer is captured as it is, so that object must stay alive as long as the menu can
        // open.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [actions, menu] { actions->update(menu->actions()); });
    } else {
        // A menu of its own actions (context menus): evaluated once, now.
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && !a->menu<QMenu *>())
                CommandActions::applyEvaluation(a, a->data().toInt(), m_state, false);
    }
}

// With a CommandActions object the action is its own, and the owner is not used. Otherwise the new
// action belongs to the owner and carries the command id as data, where fillMenu and setButtonIcon
// read it back.
QAction *ResourceAssembler::actionFor(int id, const QString &text, QObject *owner)
{
    QAction *a = nullptr;
    if (m_actions) {
        a = m_actions->action(id, text);
    } else {
        a = new QAction(text, owner);
        a->setData(id);
        String support;
        if (loadSupportResource(support, id)) {
            // "Saves the file\nSave" gives the status tip "Saves the file" and the tooltip "Save".
            // With a single line, that line serves as both.
            const QStringList parts = support.toQString().split(QLatin1Char('\n'));
            a->setStatusTip(parts.value(0));
            a->setToolTip(parts.value(1, parts.value(0)));
        }
    }
    return a;
}

// A given name takes precedence. Without one the menu follows the class of the first object, and
// objects of the context are preferred to the selection.
bool ResourceAssembler::assembleContextMenu(QMenu *menu, const QString &name, bool, int, bool withSpecial)
{
    if (!menu)
        return false;
    MenuNode merged;
    if (!name.isEmpty()) {
        merged = loadMenu(name);
    } else if (m_state) {
        const auto &objs = m_state->getContextObjects().empty() ? m_state->getSelectedObjects()
                                                                : m_state->getContextObjects();
        if (!objs.empty() && objs.front()) {
            // The class menu of the object and those of its base classes.
            bool have = false;
            // Starts at the object's own class, so its menu is the base and the menus of its
            // ancestors are merged into it.
            for (const ZyClass *cls = objs.front()->getClassType(); cls; cls = cls->getParent()) {
                // Loaded untidied, because separators at an edge may come to stand between items
                // once the next class is merged. The tidying follows after the last class.
                MenuNode part = loadMenu(cls->getName().toQString(), false);
                if (part.children.empty())
                    continue;
                if (!have) {
                    merged = std::move(part);
                    have = true;
                } else {
                    mergeMenu(merged, part);
                }
            }
            if (have)
                tidySeparators(merged);
        }
    }
    if (merged.children.empty())
        return false;
    // The first popup ("Common", or the object's own name) is the menu;
    // "Special" joins as a submenu when asked for.
    const MenuNode *common = nullptr;
    const MenuNode *special = nullptr;
    for (const MenuNode &c : merged.children)
        if (c.kind == MenuNode::Popup) {
            if (c.plainText().compare(QStringLiteral("Special"), Qt::CaseInsensitive) == 0)
                special = &c;
            else if (!common)
                common = &c;
        }
    // The popup's contents go straight into the menu, not one level below it. A resource without
    // such a popup is used from its root.
    if (common)
        fillMenu(menu, *common);
    else
        fillMenu(menu, merged);
    if (withSpecial && special && !special->children.empty()) {
        QMenu *sub = menu->addMenu(special->text);
        fillMenu(sub, *special);
    }
    return !menu->actions().isEmpty();
}

// Sources are parsed into the same table, where a later entry for a key replaces an earlier one.
// If MAIN and MAIN-A of one module both bind Ctrl+S, the mode's binding replaces the plain one.
// The table is cleared even when no source is found.
bool ResourceAssembler::assembleAccelerators(AcceleratorTable &table, const QString &name, bool, int) const
{
    table.clear();
    bool have = false;
    for (const auto &[m, n] : mergeSources(name)) {
        auto xml = m->loadResource(resourceFileName(n), QStringLiteral("accelerators"));
        if (!xml)
            continue;
        QString error;
        if (!parseAcceleratorResource(*xml, moduleSymbols(m), m, table, &error)) {
            Log::write(Log::Error, "ResourceAssembler", __LINE__,
                       QStringLiteral("accelerators %1 of %2: %3").arg(n, m->getName(), error));
            // A malformed file adds nothing, as the parser hands over its entries only at the end;
            // the remaining sources still count.
            continue;
        }
        have = true;
    }
    return have;
}

// Toolbars are not merged: the first module in order that has the file decides, and mode variants
// are not consulted. A malformed file ends the search with false instead of going on to the next
// module.
bool ResourceAssembler::assembleToolBar(QToolBar *toolBar, const QString &name, bool, int)
{
    if (!toolBar)
        return false;
    prepare();
    for (const Module *m : orderedModules(m_module)) {
        auto xml = m->loadResource(resourceFileName(name), QStringLiteral("toolbars"));
        if (!xml)
            continue;
        ToolBarResource tb;
        QString error;
        if (!parseToolBarResource(*xml, moduleSymbols(m), m, tb, &error)) {
            Log::write(Log::Error, "ResourceAssembler", __LINE__,
                       QStringLiteral("toolbar %1 of %2: %3").arg(name, m->getName(), error));
            return false;
        }
        // Cleared only after a successful parse, so a broken file leaves the current buttons in
        // place.
        toolBar->clear();
        for (const ToolBarButton &b : tb.buttons) {
            if (b.separator) {
                toolBar->addSeparator();
                continue;
            }
            QAction *a = actionFor(b.id, QString(), toolBar);
            // A shared action may already have its icon from elsewhere; it is kept.
            if (a->icon().isNull() && !b.icon.isEmpty())
                setButtonIcon(a, b.icon);
            toolBar->addAction(a);
            if (b.menu.isEmpty())
                continue;
            // The menu belongs to the button, not to the action, which
            // menus share.
            const MenuNode node = loadMenu(b.menu);
            // The button exists only once the action has been added to the toolbar, so this lookup
            // has to come after addAction.
            auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(a));
            if (node.children.empty() || !button) {
                Log::write(Log::Error, "ResourceAssembler", __LINE__,
                           QStringLiteral("toolbar %1: no drop-down menu %2").arg(name, b.menu));
                // The button stays usable as a plain one; only its menu is left out.
                continue;
            }
            // Parented to the button, so that the menu is destroyed together with it.
            auto *menu = new QMenu(button);
            fillMenu(menu, node);
            button->setMenu(menu);
            // Splits the button: a click on the main part triggers the action, the arrow opens the
            // menu.
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
        return true;
    }
    return false;
}

// Completes a toolbar whose actions already carry command ids as data. Tooltips and icons are
// filled in where they are lacking, nothing is added or removed. Returns true when at least one
// action has a positive id, even if nothing had to be changed.
bool ResourceAssembler::assembleExistingToolBar(QToolBar *toolBar, bool, int)
{
    if (!toolBar)
        return false;
    prepare();
    const auto actions = toolBar->actions();
    bool any = false;
    for (QAction *a : actions) {
        if (a->isSeparator())
            continue;
        const int id = a->data().toInt();
        if (id <= 0)
            continue;
        any = true;
        String support;
        // QAction derives a tooltip from its text when none was set, so equality with the text is
        // taken as having none of its own.
        if (a->toolTip().isEmpty() || a->toolTip() == a->text())
            if (loadSupportResource(support, id))
                a->setToolTip(support.toQString().section(QLatin1Char('\n'), 1, 1));
        if (!a->icon().isNull())
            continue;
        // The icon of the first toolbar resource that shows the id.
        for (const Module *m : orderedModules(m_module)) {
            const QDir dir(m->resourcePrefix() + QStringLiteral("/toolbars"));
            // Sorted by name so that the first match is the same each time.
            for (const QString &file : dir.entryList(QDir::Files, QDir::Name)) {
                QFile f(dir.filePath(file));
                ToolBarResource tb;
                // Files that cannot be opened or parsed are passed over without a log entry, as
                // this is only a search for a picture.
                if (!f.open(QIODevice::ReadOnly) || !parseToolBarResource(f.readAll(), moduleSymbols(m), m, tb))
                    continue;
                // The loops run on after a match; the isNull test keeps the first one. The
                // replacement picture for a missing file also counts as an icon and ends the
                // search.
                for (const ToolBarButton &b : tb.buttons)
                    if (!b.separator && b.id == id && !b.icon.isEmpty() && a->icon().isNull())
                        setButtonIcon(a, b.icon);
            }
        }
    }
    return any;
}

bool ResourceAssembler::loadSupportResource(String &text, const Command *command) const
{
    if (!command)
        return false;
    return loadSupportResource(text, command->getID());
}

// The program's module is the fallback, so it can supply the strings of ids that no module has
// bound.
bool ResourceAssembler::loadSupportResource(String &text, int globalId) const
{
    return loadSupportText(globalId, m_module, text);
}

namespace {

// Dynamic property with which setButtonIcon marks an action and hasMissingIcon recognises it.
const char *const MissingIconProperty = "zyMissingIcon";

// True when the picture has at least one pixel that is not fully transparent.
bool drawsSomething(const QIcon &icon)
{
    // Converted to a format with an alpha channel so that qAlpha is meaningful. A picture that
    // failed to load gives an image of size 0, the loops do not run and the answer is false.
    const QImage img = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return true;
    return false;
}

// Draws a framed question mark at four sizes, so the icon need not be scaled up from a small one
// in larger toolbars.
QIcon missingIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen grows with the size, and the frame is inset by half its width so the stroke is
        // not clipped. At 24 pixels the pen is 2 wide and the frame runs from 1 to 23, which
        // covers exactly 0 to 24.
        const qreal pen = side / 12.0;
        p.setPen(QPen(QColor(0xc6, 0x28, 0x28), pen));
        p.drawRect(QRectF(pen / 2, pen / 2, side - pen, side - pen));
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(side * 3 / 4);
        p.setFont(f);
        p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QStringLiteral("?"));
        // The painter must let go of the pixmap before it is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

// Loads a picture and checks that it exists and is not fully transparent, since either case would
// leave an invisible button. On failure the action gets a visible replacement and a mark instead.
void ResourceAssembler::setButtonIcon(QAction *action, const QString &path)
{
    if (!action)
        return;
    QIcon icon(path);
    if (QFile::exists(path) && drawsSomething(icon)) {
        action->setIcon(icon);
        // An invalid QVariant removes the property, so an action that was marked earlier and now
        // has a good picture is no longer reported.
        action->setProperty(MissingIconProperty, QVariant());
        return;
    }
    Log::write(Log::Error, "ResourceAssembler", __LINE__,
               QStringLiteral("button %1: picture %2 is missing or draws nothing").arg(action->data().toInt()).arg(path));
    action->setIcon(missingIcon());
    action->setProperty(MissingIconProperty, true);
}

// An action that was never marked has no such property, which reads as false; so does a null
// action.
bool ResourceAssembler::hasMissingIcon(const QAction *action)
{
    return action && action->property(MissingIconProperty).toBool();
}

} // namespace Zyv4m8p0i23502t0
