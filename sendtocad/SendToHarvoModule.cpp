// The plug-in's resource module: strings, menus, toolbar, cursors, COMMANDS.XML.
#include <zybase/Module.h>

ZY_DEFINE_RESOURCE_MODULE("SendToHarvoPlugin", ":/sendtoharvo")
