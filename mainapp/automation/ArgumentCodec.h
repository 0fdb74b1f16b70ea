#pragma once
// Values between the session bus and dispatch calls. Arguments arrive as
// D-Bus variants: booleans, integers, doubles, strings, object paths (an
// automation object; "/" is no object) and arrays of these, nested up to
// kMaxDepth. Results go back the same way; an empty result travels as an
// empty array of variants. Anything else is refused with a clear code, never
// guessed at.

#include <zycom/Variant.h>

#include <QString>
#include <QVariant>

#include <functional>

namespace Automation {

inline constexpr int kMaxDepth = 16;

// Finds the object at a path: S_OK with the object (null for "/"), or
// E_INVALIDARG for a path that names no object.
using ObjectResolver = std::function<zycom::HRESULT(const QString &path, zycom::ComPtr<zycom::IDispatch> *object)>;
// The path under which an object is answered (adds the caller's reference).
using ObjectNamer = std::function<QString(zycom::IUnknown *object)>;

// One argument; S_OK, DISP_E_BADVARTYPE for a type without a meaning here,
// E_INVALIDARG for nesting deeper than kMaxDepth or an unknown object path.
zycom::HRESULT decodeArgument(const QVariant &in, const ObjectResolver &resolve, zycom::Variant &out, int depth = 0);
// A result; false for a value type that has no bus form.
bool encodeResult(const zycom::VARIANT &in, const ObjectNamer &name, QVariant &out, int depth = 0);

} // namespace Automation
