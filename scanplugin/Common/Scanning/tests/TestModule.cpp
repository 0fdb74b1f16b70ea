#include <zybase/Module.h>

// The channel library names its classes in the module of whoever links it.
ZY_DEFINE_RESOURCE_MODULE("zyscan_channel_test", "")
