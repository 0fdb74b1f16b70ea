#pragma once
// A small menu bar for tests of menu paths and menu pictures.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace automationtest {

inline QAction *menuItem(QWidget *menu, const QString &text, int id)
{
    auto *a = new QAction(text, menu);
    a->setData(id);
    menu->addAction(a);
    return a;
}

// &File: &Open...<tab>Ctrl+O (101), Open (102), separator, E&xit (104);
// &Edit: &Select: All (103).
struct SampleMenu
{
    SampleMenu() : bar(std::make_unique<QMenuBar>())
    {
        file = bar->addMenu(QStringLiteral("&File"));
        menuItem(file, QStringLiteral("&Open...\tCtrl+O"), 101);
        menuItem(file, QStringLiteral("Open"), 102);
        file->addSeparator();
        menuItem(file, QStringLiteral("E&xit"), 104);
        QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
        select = edit->addMenu(QStringLiteral("&Select"));
        menuItem(select, QStringLiteral("All"), 103);
    }
    std::unique_ptr<QMenuBar> bar;
    QMenu *file = nullptr, *select = nullptr;
};

} // namespace automationtest
