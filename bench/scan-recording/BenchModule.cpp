#include <zybase/Module.h>

// The channel library names its classes in the module of whoever links it.
ZY_DEFINE_RESOURCE_MODULE("bench_scan_recording", "")
