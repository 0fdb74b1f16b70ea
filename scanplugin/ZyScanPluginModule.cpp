// The plug-in's resource module: its string table and resources.
#include <zybase/Module.h>

ZY_DEFINE_RESOURCE_MODULE("ZyScanPlugin", ":/zyscanplugin")
