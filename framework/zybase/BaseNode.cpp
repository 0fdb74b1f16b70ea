/*
 * Gives the root of reference-counted objects its class record, a function-local static built on
 * first use. Kind tests start from the virtual record, so a derived object answers with its own
 * class.
 */
#include <zybase/BaseNode.h>
#include <zybase/ZyClass.h>

namespace Zyv4m8p0i23502t0 {

BaseNode::~BaseNode() = default;

ZyClass *BaseNode::Class()
{
    class ClassCreator : public ZyClass
    {
    public:
        ClassCreator() : ZyClass(u"BaseNode", nullptr, getResourceModule()) {}
    };
    static ClassCreator s_record;
    return &s_record;
}

ZyClass *BaseNode::getClassType() const
{
    return Class();
}

bool BaseNode::isKindOf(const ZyClass *cls) const
{
    const ZyClass *mine = getClassType();
    return mine && cls && mine->isDerivedFrom(cls);
}

// Builds the record during static initialisation.
[[maybe_unused]] static ZyClass *const s_baseNodeRecord = BaseNode::Class();

} // namespace Zyv4m8p0i23502t0
