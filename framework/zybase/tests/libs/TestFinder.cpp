// A shared library that knows no class of the shapes library: it only asks
// the registry by name.
#include <zybase/ZyClass.h>

extern "C" ZYBASE_EXPORT int zyTestFinderCreate(const char16_t *name, char16_t *moduleName, int size)
{
    namespace Zy = Zyv4m8p0i23502t0;
    Zy::ZyClass *cls = Zy::ZyClass::lookup(Zy::String(name));
    if (!cls)
        return -1;
    if (cls->getModule() && moduleName && size > 0) {
        const QString m = cls->getModule()->getName().left(size - 1);
        for (int i = 0; i < m.size(); ++i)
            moduleName[i] = m[i].unicode();
        moduleName[m.size()] = 0;
    }
    Zy::SmartPtr<Zy::BaseNode> obj(Zy::ZyClass::createByName(Zy::String(name)));
    if (!obj)
        return 0;
    return obj->getClassType() == cls && cls->isDerivedFrom(Zy::ZyClass::lookup(Zy::String(u"TestLibShape"))) ? 1 : 2;
}
