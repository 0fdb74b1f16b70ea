/*
 * Declares two dual-style test interfaces, a small mode enum and two class ids. Callers use the
 * ids to create objects, then reach them through the interfaces. Swap ties the two interfaces
 * together, since it takes and returns an ICounter.
 */
#pragma once
// The interfaces of the test server, shared by the server and the tests.
#include <zycom/Com.h>

namespace zycomtest {
using namespace zycom;

enum Mode { ModeA = 0, ModeB = 1 };

// The declaration order fixes the vtable slots, so the server and the tests must be built from the
// same order.
struct ICounter : IDispatch {
  using Base = IDispatch;
  static constexpr IID iid = Guid::literal("{5C1B1B8E-2D3A-4E55-9F00-1C0FFEE00001}");
  virtual HRESULT get_Value(std::int32_t* v) = 0;
  virtual HRESULT put_Value(std::int32_t v) = 0;
};

struct ICalc : IDispatch {
  using Base = IDispatch;
  static constexpr IID iid = Guid::literal("{5C1B1B8E-2D3A-4E55-9F00-1C0FFEE00002}");
  virtual HRESULT Add(double a, double b, double* sum) = 0;            // retval
  virtual HRESULT Split(double v, std::int32_t* whole, double* rest) = 0; // two outs
  virtual HRESULT Name(BSTR prefix, BSTR* out) = 0;                     // retval string
  virtual HRESULT Swap(ICounter** counter) = 0;                         // in/out object
  virtual HRESULT get_Mode(Mode* m) = 0;
  virtual HRESULT put_Mode(Mode m) = 0;
  virtual HRESULT Flag(VARIANT_BOOL on, VARIANT_BOOL* was) = 0;
  virtual HRESULT Fail() = 0;                                          // throws inside
};

// Class ids name what to create, while the iids above name which interface to ask for.
inline constexpr CLSID CLSID_Calc = Guid::literal("{5C1B1B8E-2D3A-4E55-9F00-1C0FFEE000C1}");
inline constexpr CLSID CLSID_Counter = Guid::literal("{5C1B1B8E-2D3A-4E55-9F00-1C0FFEE000C2}");

} // namespace zycomtest
