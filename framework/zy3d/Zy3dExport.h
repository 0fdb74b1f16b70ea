#pragma once
// Symbol visibility of the Zy3d shared library.
#if defined(ZY3D_BUILD)
#define ZY3D_EXPORT __attribute__((visibility("default")))
#else
#define ZY3D_EXPORT
#endif
namespace Zy3dv4m8p0i23502t0 {}
namespace Zy3d = Zy3dv4m8p0i23502t0;
