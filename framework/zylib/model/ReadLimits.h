#pragma once
// Bounds of the model text reader. Each object inside another is a level of
// the reader's stack (Object::readFrom): a text nested deeper than any real
// model is refused (the read answers RC_WRONG_FORMAT) rather than let it
// overflow the stack; the refusal leaves kNestedTooDeeply among the read
// context's warnings, so the caller can say why.
#include <zylib/model/ModelFormat.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

inline constexpr int kMaxObjectDepth = 256;
inline constexpr const char16_t *kNestedTooDeeply = u"objects nested too deeply";

inline bool nestedTooDeeply(const ReadContextBase &ctx)
{
    return std::find(ctx.warnings.begin(), ctx.warnings.end(), String(kNestedTooDeeply)) != ctx.warnings.end();
}

} // namespace Zyv4m8p0i23502t0
