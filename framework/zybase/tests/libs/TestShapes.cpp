/*
 * Implements an abstract shape and a concrete square derived from it, and names their resource
 * module.
 */
#include "TestShapes.h"

#include <zybase/Registration.h>

ZY_DEFINE_RESOURCE_MODULE("ZyBaseTestShapes", "")

ZY_IMPLEMENT_ABSTRACT_CLASS(TestLibShape, Zyv4m8p0i23502t0::BaseNode, u"TestLibShape")
ZY_IMPLEMENT_CLASS(TestLibSquare, TestLibShape, u"TestLibSquare")

ZY_REGISTRATION_ANCHOR(ZyBaseTestShapes)
