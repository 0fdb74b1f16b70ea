/*
 * Gives the test program its resource module, registered as zylib_ui_tests.
 */
#include <zybase/Module.h>

ZY_DEFINE_RESOURCE_MODULE("zylib_ui_tests", "")
