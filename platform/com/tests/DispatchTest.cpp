#include "TestServerFixture.h"

using namespace zycom;
using namespace zycomtest;

using Dispatch = TestServerFixture;

TEST_F(Dispatch, CallsMembersByNameWithConvertedArguments) {
  auto calc = create<ICalc>(CLSID_Calc);
  ASSERT_TRUE(calc);
  Variant r;
  // Strings and numbers convert to the parameter types; the retval comes back.
  EXPECT_EQ(dispatchCall(calc.get(), "add", DISPATCH_METHOD, {Variant("1.25"), Variant(std::int32_t(2))}, &r), S_OK);
  EXPECT_EQ(r.type(), VT_R8);
  EXPECT_EQ(r.toDouble(), 3.25);
  EXPECT_EQ(dispatchCall(calc.get(), "NAME", DISPATCH_METHOD, {Variant("x")}, &r), S_OK);
  EXPECT_EQ(r.toUtf8(), "x-calc");
  // Booleans are VT_BOOL, enumerations VT_I4.
  EXPECT_EQ(dispatchCall(calc.get(), "Flag", DISPATCH_METHOD, {Variant(true)}, &r), S_OK);
  EXPECT_EQ(r.type(), VT_BOOL);
  EXPECT_EQ(r.toBool(), false);
  EXPECT_EQ(dispatchCall(calc.get(), "Flag", DISPATCH_METHOD, {Variant(false)}, &r), S_OK);
  EXPECT_EQ(r.toBool(), true);
  EXPECT_EQ(dispatchCall(calc.get(), "Mode", DISPATCH_PROPERTYPUT, {Variant(std::int32_t(ModeB))}), S_OK);
  EXPECT_EQ(dispatchCall(calc.get(), "Mode", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.type(), VT_I4);
  EXPECT_EQ(r.toInt64(), ModeB);
}

TEST_F(Dispatch, RefusesWrongCallsWithTheirCodes) {
  auto calc = create<ICalc>(CLSID_Calc);
  ASSERT_TRUE(calc);
  Variant r;
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::vector<Variant> args;
    HRESULT status;
  } cases[] = {
      {"Add", DISPATCH_METHOD, {Variant(1.0)}, DISP_E_BADPARAMCOUNT},
      {"Add", DISPATCH_METHOD, {Variant(1.0), Variant("zwei")}, DISP_E_TYPEMISMATCH},
      {"Nope", DISPATCH_METHOD, {}, DISP_E_UNKNOWNNAME},
      {"Add", DISPATCH_PROPERTYPUT, {Variant(1.0)}, DISP_E_MEMBERNOTFOUND},
      {"Fail", DISPATCH_METHOD, {}, DISP_E_EXCEPTION},
      {"Mode", DISPATCH_PROPERTYPUT, {Variant("x")}, DISP_E_TYPEMISMATCH},
  };
  for (auto& c : cases)
    EXPECT_EQ(dispatchCall(calc.get(), c.name, c.flags, c.args, &r), c.status) << c.name;

  // The index of the failing argument is reported, counted from the last.
  OLECHAR name[] = u"Add";
  OLECHAR* names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(calc->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  Variant args[2] = {Variant(1.0), Variant("bad")}; // last argument first: b = 1.0, a = "bad"
  VARIANT raw[2] = {args[0].raw(), args[1].raw()};
  DISPPARAMS dp{raw, nullptr, 2, 0};
  std::uint32_t argErr = 99;
  EXPECT_EQ(calc->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, r.put(), nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  EXPECT_EQ(calc->Invoke(id, Guid::create(), 0, DISPATCH_METHOD, &dp, r.put(), nullptr, &argErr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, WritesOutParametersByReference) {
  auto calc = create<ICalc>(CLSID_Calc);
  ASSERT_TRUE(calc);
  // Direct references of the parameter's own type.
  std::int32_t whole = 0;
  double rest = 0;
  VARIANT a[3];
  for (auto& v : a)
    VariantInit(&v);
  a[0].vt = VT_BYREF | VT_R8;
  a[0].pdblVal = &rest;
  a[1].vt = VT_BYREF | VT_I4;
  a[1].plVal = &whole;
  a[2].vt = VT_R8;
  a[2].dblVal = 7.75;
  DISPPARAMS dp{a, nullptr, 3, 0};
  ASSERT_EQ(calc->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(whole, 7);
  EXPECT_EQ(rest, 0.75);

  // References to VARIANTs, as script clients pass them.
  Variant w, r;
  a[0].vt = VT_BYREF | VT_VARIANT;
  a[0].pvarVal = r.ptr();
  a[1].vt = VT_BYREF | VT_VARIANT;
  a[1].pvarVal = w.ptr();
  ASSERT_EQ(calc->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(w.type(), VT_I4);
  EXPECT_EQ(w.toInt64(), 7);
  EXPECT_EQ(r.toDouble(), 0.75);

  // A wrong reference type is a type mismatch, and nothing is written.
  float f = 0;
  a[0].vt = VT_BYREF | VT_R4;
  a[0].pfltVal = &f;
  EXPECT_EQ(calc->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), DISP_E_TYPEMISMATCH);
}

TEST_F(Dispatch, InOutObjectIsReleasedAndReplaced) {
  auto calc = create<ICalc>(CLSID_Calc);
  auto counter = create<ICounter>(CLSID_Counter);
  ASSERT_TRUE(calc && counter);
  counter->put_Value(41);
  // Through a VARIANT reference: the callee gets the caller's object, may
  // release it and hands back a new one.
  Variant slot(static_cast<IDispatch*>(counter.get()));
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BYREF | VT_VARIANT;
  a.pvarVal = slot.ptr();
  DISPPARAMS dp{&a, nullptr, 1, 0};
  ASSERT_EQ(calc->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  auto fresh = slot.toDispatch().query<ICounter>();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), counter.get());
  std::int32_t v = 0;
  fresh->get_Value(&v);
  EXPECT_EQ(v, 42);
  // The caller's own reference survived: counter is still usable.
  counter->get_Value(&v);
  EXPECT_EQ(v, 41);
  // Directly through the C++ interface.
  ICounter* raw = nullptr;
  ASSERT_EQ(calc->Swap(&raw), S_OK);
  ASSERT_NE(raw, nullptr);
  raw->get_Value(&v);
  EXPECT_EQ(v, 0);
  raw->Release();
}
