#include <zybase/ZyClass.h>

#include <gtest/gtest.h>

#include <QLibrary>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int zyTestFinderCreate(const char16_t *name, char16_t *moduleName, int size);

// The shapes library is neither linked nor referenced by this program: it is
// loaded like a plug-in, and another library finds its classes by name.
TEST(ZyBaseClassAcrossLibraries, ClassOfOneLibraryFoundByNameFromAnother)
{
    char16_t module[64] = {};
    EXPECT_EQ(zyTestFinderCreate(u"TestLibSquare", module, 64), -1);

    const QString dir = qEnvironmentVariable("ZY_TEST_LIB_DIR");
    ASSERT_FALSE(dir.isEmpty());
    QLibrary lib(dir + QStringLiteral("/libzybase_test_shapes.so"));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();

    EXPECT_EQ(zyTestFinderCreate(u"TestLibSquare", module, 64), 1);
    EXPECT_EQ(Zy::String(module), u"ZyBaseTestShapes");
    EXPECT_EQ(zyTestFinderCreate(u"TestLibShape", nullptr, 0), 0); // abstract: known, not created
    Zy::ZyClass *square = Zy::ZyClass::lookup(Zy::String(u"TestLibSquare"));
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->getParent()->getName(), u"TestLibShape");
    EXPECT_EQ(square->getParent()->getParent(), Zy::BaseNode::Class());
}
