// Until the model area defines the library module.
#include <zybase/Module.h>

ZY_DEFINE_RESOURCE_MODULE("ZyLib", ":/zylib")
