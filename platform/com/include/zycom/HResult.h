#pragma once
// Result codes of the COM layer. Values are the well-known ones, so texts and
// numbers that clients log or compare mean the same as elsewhere.
#include <cstdint>
#include <string>

namespace zycom {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using VARTYPE = std::uint16_t;
// A type of its own (not a plain int16) so that dispatch tables can tell a
// boolean from a short.
enum VARIANT_BOOL : std::int16_t {};
constexpr VARIANT_BOOL VARIANT_TRUE = VARIANT_BOOL(-1);
constexpr VARIANT_BOOL VARIANT_FALSE = VARIANT_BOOL(0);

constexpr HRESULT hr(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002u);
constexpr HRESULT E_POINTER = hr(0x80004003u);
constexpr HRESULT E_ABORT = hr(0x80004004u);
constexpr HRESULT E_FAIL = hr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = hr(0x80070005u);
constexpr HRESULT E_HANDLE = hr(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hr(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154u);
constexpr HRESULT REGDB_E_WRITEREGDB = hr(0x80040151u);
constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150u);
constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9u);
constexpr HRESULT MK_E_UNAVAILABLE = hr(0x800401E3u);   // no running object of that class
constexpr HRESULT RPC_E_DISCONNECTED = hr(0x80010108u); // the other process has gone
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = hr(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = hr(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000Fu);

constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
constexpr bool FAILED(HRESULT h) { return h < 0; }

// "E_POINTER (0x80004003)" for the known codes, the number alone otherwise.
std::string hresultText(HRESULT h);

} // namespace zycom
