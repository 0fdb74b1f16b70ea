#include <zybase/ZyClass.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;

// This program calls nothing of the shapes library and is linked with
// --as-needed: the library stays linked only because the build keeps it for
// its registrations, and its classes are known before main().
TEST(ZyBaseLinkedRegistrations, LibraryUsedOnlyForRegistrationsIsKept)
{
    Zy::ZyClass *square = Zy::ZyClass::lookup(Zy::String(u"TestLibSquare"));
    ASSERT_NE(square, nullptr);
    Zy::SmartPtr<Zy::BaseNode> obj(square->create());
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->getClassType()->getModule()->getName(), QStringLiteral("ZyBaseTestShapes"));
}
