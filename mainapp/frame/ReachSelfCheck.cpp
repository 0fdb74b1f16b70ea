#include "ReachSelfCheck.h"

// Which bound commands a user can reach at all: every menu (the main menu,
// its mode variants, context and drop-down menus), every toolbar that a menu
// item shows (its pane command, "Plova:ToolBar#Measurement" for the toolbar
// "ToolBar#Measurement") and every key, read from the resources of every
// loaded module whatever UI modes are on. A command that is registered and
// bound but on none of them runs only through the automation bus.
#include <zybase/Module.h>
#include <zylib/command/MenuResource.h>
#include <zylib/command/UIDispatcher.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

using namespace Zy;

namespace {

QByteArray readResource(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList resourceFiles(const Module *m, const char *kind)
{
    QStringList out;
    const QDir dir(m->resourcePrefix() + QLatin1Char('/') + QLatin1String(kind));
    for (const QString &file : dir.entryList(QDir::Files, QDir::Name))
        out << dir.filePath(file);
    return out;
}

void collectMenuIds(const MenuNode &node, QSet<int> &ids)
{
    if (node.kind == MenuNode::Item && node.id > 0 && !node.isPlaceholder())
        ids.insert(node.id);
    for (const MenuNode &c : node.children)
        collectMenuIds(c, ids);
}

} // namespace

QStringList unreachedCommands(QString &error)
{
    UIDispatcher &ui = UIDispatcher::the();
    ui.loadAllBindings();
    QSet<int> reached;
    std::vector<ToolBarResource> toolBars;
    for (const Module *m = Module::head(); m; m = m->next()) {
        if (m->resourcePrefix().isEmpty())
            continue;
        const SymbolTable &symbols = moduleSymbols(m);
        QString why;
        for (const QString &path : resourceFiles(m, "menus")) {
            MenuNode menu;
            if (!parseMenuResource(readResource(path), symbols, m, menu, &why)) {
                error = path + QStringLiteral(": ") + why;
                return {};
            }
            collectMenuIds(menu, reached);
        }
        for (const QString &path : resourceFiles(m, "accelerators")) {
            AcceleratorTable keys;
            if (!parseAcceleratorResource(readResource(path), symbols, m, keys, &why)) {
                error = path + QStringLiteral(": ") + why;
                return {};
            }
            for (const AcceleratorEntry &e : keys.entries())
                reached.insert(e.id);
        }
        for (const QString &path : resourceFiles(m, "toolbars")) {
            ToolBarResource tb;
            if (!parseToolBarResource(readResource(path), symbols, m, tb, &why)) {
                error = path + QStringLiteral(": ") + why;
                return {};
            }
            toolBars.push_back(std::move(tb));
        }
    }
    // A toolbar is there when a menu item shows it.
    QSet<QString> shownToolBars;
    for (int id : reached)
        if (const String name = ui.getBindingName(id); !name.isEmpty())
            shownToolBars.insert(name.toQString().section(QLatin1Char(':'), 1).toUpper());
    for (const ToolBarResource &tb : toolBars)
        if (shownToolBars.contains(tb.name.toUpper()))
            for (const ToolBarButton &b : tb.buttons)
                if (!b.separator && b.id > 0)
                    reached.insert(b.id);

    // A command bound to several ids is reached through any of them.
    QSet<QString> reachedNames;
    for (int id : reached)
        reachedNames.insert(ui.getBindingName(id).toQString());
    QStringList out;
    for (int id : ui.boundIds())
        if (const QString name = ui.getBindingName(id).toQString(); !reachedNames.contains(name) && ui.getCommand(id))
            out << name;
    out.removeDuplicates();
    std::sort(out.begin(), out.end());
    return out;
}
