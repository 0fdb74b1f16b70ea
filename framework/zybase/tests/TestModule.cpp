// The test program's own resource module.
#include <zybase/Module.h>

ZY_DEFINE_RESOURCE_MODULE("ZyBaseTests", ":/zybasetest")
