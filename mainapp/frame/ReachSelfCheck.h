#pragma once
// The program's "reach" check of "-unittest": the names of the commands that
// are registered and bound in COMMANDS.XML of a loaded module but that no
// menu, shown toolbar or key of any UI mode reaches (docs/resources.md).
// `error` names a resource that cannot be read (the list is empty then).
#include <QString>
#include <QStringList>

QStringList unreachedCommands(QString &error);
