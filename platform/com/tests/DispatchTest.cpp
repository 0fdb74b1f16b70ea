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

// Type information comes from the libraries the process holds: none at
// first; then one describing ICalc answers with its members, help strings
// and library attributes, and its section of the registration file leads
// LoadRegTypeLib back to it; let go, the object has none again. The
// library's objects are not the program's.
TEST_F(Dispatch, TypeInformationFromTheLibrariesTheProcessHolds) {
  auto calc = create<ICalc>(CLSID_Calc);
  ASSERT_TRUE(calc);
  std::uint32_t n = 9;
  EXPECT_EQ(calc->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(calc->GetTypeInfo(0, 0, info.put()), DISP_E_BADINDEX);

  constexpr Guid libid = Guid::literal("{5C1B1B8E-2D3A-4E55-9F00-1C0FFEE000B1}");
  LibraryDescription description{"CalcLib", libid, 2, 3, 0x407, "Calculator library",
                                 {{"ICalc", ICalc::iid, "the calculator",
                                   {{1, "Add", DISPATCH_METHOD, 2, true, "adds"},
                                    {6, "Mode", DISPATCH_PROPERTYGET, 0, true, "mode"}}}}};
  const long programLocks = module::lockCount().load();
  ComPtr<ITypeLib> lib = createTypeLib(description);
  ASSERT_TRUE(lib);
  ASSERT_EQ(registerTypeLibInProcess(lib.get()), S_OK);
  // The library's objects count in the library's module, never in the
  // program's: a program waiting for its own last object would wait for ever.
  EXPECT_EQ(module::lockCount().load(), programLocks);
  EXPECT_EQ(calc->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(calc->GetTypeInfo(0, 0, nullptr), E_POINTER);
  EXPECT_EQ(calc->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
  ASSERT_EQ(calc->GetTypeInfo(0, 0, info.put()), S_OK);
  TYPEATTR attr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.guid, ICalc::iid);
  EXPECT_EQ(attr.cFuncs, 2u);
  DispatchMember m;
  ASSERT_EQ(info->GetFuncDesc(1, &m), S_OK);
  EXPECT_EQ(m.name, "Mode");
  EXPECT_EQ(m.kind, DISPATCH_PROPERTYGET);
  EXPECT_EQ(info->GetFuncDesc(2, &m), TYPE_E_ELEMENTNOTFOUND);
  Bstr name, help;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), help.put()), S_OK);
  EXPECT_EQ(name.toUtf8(), "ICalc");
  EXPECT_EQ(help.toUtf8(), "the calculator");
  ASSERT_EQ(info->GetDocumentation(1, name.put(), nullptr), S_OK);
  EXPECT_EQ(name.toUtf8(), "Add");
  EXPECT_EQ(info->GetDocumentation(77, name.put(), help.put()), TYPE_E_ELEMENTNOTFOUND);
  std::u16string mode = u"MODE";
  OLECHAR* names[] = {mode.data()};
  DISPID id = 0;
  EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, 6);
  ComPtr<ITypeLib> containing;
  std::uint32_t index = 9;
  ASSERT_EQ(info->GetContainingTypeLib(containing.put(), &index), S_OK);
  EXPECT_EQ(index, 0u);
  TLIBATTR libAttr;
  ASSERT_EQ(containing->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(libAttr.guid, libid);
  EXPECT_EQ(libAttr.lcid, 0x407u);
  EXPECT_EQ(libAttr.wMajorVerNum, 2);
  EXPECT_EQ(libAttr.wMinorVerNum, 3);
  ASSERT_EQ(containing->GetDocumentation(-1, name.put(), help.put()), S_OK);
  EXPECT_EQ(name.toUtf8(), "CalcLib");
  EXPECT_EQ(help.toUtf8(), "Calculator library");
  EXPECT_EQ(containing->GetTypeInfo(1, info.put()), TYPE_E_ELEMENTNOTFOUND);

  EXPECT_EQ(registerTypeLib(lib.get(), "calc.so"), E_INVALIDARG); // only an absolute path
  ASSERT_EQ(registerTypeLib(lib.get(), "/nowhere/calc.so"), S_OK);
  ComPtr<ITypeLib> found;
  ASSERT_EQ(LoadRegTypeLib(libid, 2, 3, 0, found.put()), S_OK);
  EXPECT_EQ(found.get(), lib.get());
  EXPECT_EQ(LoadRegTypeLib(libid, 2, 4, 0, found.put()), TYPE_E_LIBNOTREGISTERED);

  EXPECT_EQ(unregisterTypeLibInProcess(libid, 2, 3), S_OK);
  EXPECT_EQ(calc->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
  // Registered, but its file cannot be loaded: not found.
  EXPECT_EQ(LoadRegTypeLib(libid, 2, 3, 0, found.put()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(unregisterTypeLib(libid, 2, 3), S_OK);
  EXPECT_FALSE(ClassRegistry().section("TypeLib\\" + libid.toString() + "\\2.3"));
}
