#pragma once
// Common definitions of the framework base library.

#define ZYBASE_EXPORT __attribute__((visibility("default")))
#define ZYBASE_HIDDEN __attribute__((visibility("hidden")))

namespace Zyv4m8p0i23502t0 {
}
namespace Zy = Zyv4m8p0i23502t0;
