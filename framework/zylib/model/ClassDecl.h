#pragma once
// Run-time class records of the model classes: ZYLIB_CLASS in the class body
// (it leaves the body in private access), ZY_IMPLEMENT_CLASS or
// ZY_IMPLEMENT_ABSTRACT_CLASS once in a source.
#include <zybase/ZyClass.h>

#define ZYLIB_CLASS(Cls) ZY_DECLARE_CLASS(Cls)
