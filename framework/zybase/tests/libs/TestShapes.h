#pragma once
// Classes registered by a test shared library.
#include <zybase/ZyClass.h>

class TestLibShape : public Zyv4m8p0i23502t0::BaseNode
{
    ZY_DECLARE_CLASS(TestLibShape)
};

class TestLibSquare : public TestLibShape
{
    ZY_DECLARE_CLASS(TestLibSquare)
};
