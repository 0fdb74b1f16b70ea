#pragma once
// The automatic-name mark of a model object: object flag 16, kept with the
// other object flags ("objflags" of the model text form). Set where the
// program names an object itself (a detection, fit or pick, a create
// command); a user's rename of a registration target in the workspace tree
// clears it, so that code which renames automatically named objects leaves
// the user's name alone. Caller holds the model lock.
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

constexpr unsigned ObjFlagAutomaticName = 0x10;

inline bool hasAutomaticName(const Object &obj)
{
    return obj.hasObjFlag(ObjFlagAutomaticName);
}

inline void setAutomaticName(Object &obj, bool on)
{
    obj.setObjFlags(on ? obj.getObjFlags() | ObjFlagAutomaticName : obj.getObjFlags() & ~ObjFlagAutomaticName);
}

} // namespace Zyv4m8p0i23502t0
