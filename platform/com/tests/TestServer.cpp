// In-process test server with two classes.
#include "TestCalc.h"

#include <stdexcept>

using namespace zycom;
using namespace zycomtest;

namespace {

// Holds one integer behind ICounter. Getter and setter share dispatch id 1, so the kind of call
// decides between reading and writing.
class Counter final : public ComImpl<Counter, Dispatched<Counter, ICounter>> {
public:
  static const DispatchTable<ICounter>& dispatchTable() {
    static const auto t = DispatchTable<ICounter>()
                              .propGet(1, "Value", &ICounter::get_Value)
                              .propPut(1, "Value", &ICounter::put_Value);
    return t;
  }
  HRESULT get_Value(std::int32_t* v) override {
    if (!v)
      return E_POINTER;
    *v = value_;
    return S_OK;
  }
  HRESULT put_Value(std::int32_t v) override {
    value_ = v;
    return S_OK;
  }

private:
  std::int32_t value_ = 0;
};

class Calc final : public ComImpl<Calc, Dispatched<Calc, ICalc>, ISupportErrorInfo> {
public:
  static const DispatchTable<ICalc>& dispatchTable() {
    // Built once, on the first call. Add, Name and Flag pass true and end in their single result;
    // Split has two outs and goes without.
    static const auto t = DispatchTable<ICalc>()
                              .method(1, "Add", &ICalc::Add, true)
                              .method(2, "Split", &ICalc::Split)
                              .method(3, "Name", &ICalc::Name, true)
                              .method(4, "Swap", &ICalc::Swap)
                              .propGet(5, "Mode", &ICalc::get_Mode)
                              .propPut(5, "Mode", &ICalc::put_Mode)
                              .method(6, "Flag", &ICalc::Flag, true)
                              .method(7, "Fail", &ICalc::Fail);
    return t;
  }
  // S_FALSE is a success code too, so a caller has to compare with S_OK instead of testing for
  // failure.
  HRESULT InterfaceSupportsErrorInfo(const IID& riid) override { return riid == ICalc::iid ? S_OK : S_FALSE; }
  HRESULT Add(double a, double b, double* sum) override {
    *sum = a + b;
    return S_OK;
  }
  // The cast drops the fraction towards zero: 2.75 gives 2 and 0.75, -2.75 gives -2 and -0.75. The
  // whole part must fit in 32 bits.
  HRESULT Split(double v, std::int32_t* whole, double* rest) override {
    *whole = static_cast<std::int32_t>(v);
    *rest = v - *whole;
    return S_OK;
  }
  HRESULT Name(BSTR prefix, BSTR* out) override {
    // A null BSTR counts as an empty string of length 0, so null yields "-calc" and "ab" yields
    // "ab-calc". Taking the stored length keeps embedded zero characters.
    std::u16string s(prefix ? prefix : u"", SysStringLen(prefix));
    s += u"-calc";
    *out = SysAllocStringLen(s.data(), std::uint32_t(s.size()));
    return S_OK;
  }
  HRESULT Swap(ICounter** counter) override {
    if (!counter)
      return E_POINTER;
    // Starting at -1 makes an empty slot come back as a counter of 0; a counter holding 4 is
    // released and replaced by a new one holding 5.
    std::int32_t old = -1;
    if (*counter) {
      (*counter)->get_Value(&old);
      (*counter)->Release();
    }
    Counter* c = Counter::create();
    c->put_Value(old + 1);
    *counter = c;
    return S_OK;
  }
  HRESULT get_Mode(Mode* m) override {
    *m = mode_;
    return S_OK;
  }
  HRESULT put_Mode(Mode m) override {
    // Any value but ModeB is stored as ModeA, so 7 reads back as 0 although the call returns S_OK.
    mode_ = m == ModeB ? ModeB : ModeA;
    return S_OK;
  }
  HRESULT Flag(VARIANT_BOOL on, VARIANT_BOOL* was) override {
    *was = flag_;
    // Any nonzero input is stored as VARIANT_TRUE, so passing 1 does not read back as 1 on the
    // next call.
    flag_ = on ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Fail() override { throw std::runtime_error("calc failed"); }

private:
  Mode mode_ = ModeA;
  VARIANT_BOOL flag_ = VARIANT_FALSE;
};

// The lookup, register and unregister entry points all work from this table, so a class added here
// reaches all three.
const ClassEntry classes[] = {
    {CLSID_Calc, "Calc Class", "ZyComTest.Calc.1", "ZyComTest.Calc", &createInstance<Calc>},
    {CLSID_Counter, "Counter Class", "ZyComTest.Counter.1", "ZyComTest.Counter", &createInstance<Counter>},
};

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* c, const IID* i, void** p) {
  return serverGetClassObject(classes, c, i, p);
}
// S_FALSE means "still in use" and is no failure code; compare with S_OK.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return module::canUnload() ? S_OK : S_FALSE;
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return serverRegister(classes, reinterpret_cast<const void*>(&DllRegisterServer));
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return serverUnregister(classes);
}
