/*
 * Holds the layouters' type record and a kind test that goes through the virtual getClassType(),
 * so a derived record counts; a null class answers false.
 */
#include "BaseLayouter.h"

#include <zybase/Module.h>
#include <zybase/ZyClass.h>

namespace Zyv4m8p0i23502t0 {

BaseLayouter::~BaseLayouter() = default;

ZyClass *BaseLayouter::Class()
{
    static ZyClass record(u"BaseLayouter", nullptr, getResourceModule());
    return &record;
}

ZyClass *BaseLayouter::getClassType() const
{
    return Class();
}

bool BaseLayouter::isKindOf(const ZyClass *cls) const
{
    const ZyClass *mine = getClassType();
    return mine && cls && mine->isDerivedFrom(cls);
}

} // namespace Zyv4m8p0i23502t0
