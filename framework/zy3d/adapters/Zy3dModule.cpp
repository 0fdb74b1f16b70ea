// The library's own resource module (its dialog forms and class records).
#include <zybase/Module.h>

ZY_DEFINE_RESOURCE_MODULE("Zy3d", ":/zy3d")
