#pragma once
// The commands of the 3-D view, the quick view's selection tools and the
// camera, made once at start-up in one fixed order (before the application
// object starts) and kept until the process ends. Menus, toolbars and keys
// reach them by name through COMMANDS.XML; commands that run another command
// (the navigation toggles) hold it directly.
#include <zylib/command/Command.h>

#include <vector>

namespace Commands {

// Makes the "CApp3dView" class record (unless it exists) and every command
// of the table, once; later calls answer the same table. Safe to call from
// a static initialiser: it uses only the Command constructor and the
// program's resource module.
const std::vector<::Zyv4m8p0i23502t0::Command *> &createView3dCommands();

} // namespace Commands
