// The library's own resource module (texts and class records of ZyLib).
#include <zybase/Module.h>

ZY_DEFINE_RESOURCE_MODULE("ZyLib", ":/zylib")
