/*
 * Registers the class with Object as its base, under its text name.
 */
#include <zylib/model/FileDataObject.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(FileDataObject, Object, u"FileDataObject")

} // namespace Zyv4m8p0i23502t0
