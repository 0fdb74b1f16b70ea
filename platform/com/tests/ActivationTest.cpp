/*
 * Checks how classes are registered, found, created and released, against a test server library.
 * The fixture supplies that library, a scratch directory and the registration file, and the tests
 * go through the public activation calls or straight to the library's exported entry points.
 * Failures are told apart by their exact codes. The last tests cover the lifetime rules: when the
 * library may be unloaded, and how an aggregated object shares the identity of its outer one.
 */
#include "TestServerFixture.h"

#include <fstream>
#include <sstream>
#include <thread>

using namespace zycom;
using namespace zycomtest;

using Activation = TestServerFixture;

// Builds a registration with the fields these tests vary; the others keep their defaults.
static ClassRegistration reg(CLSID id, std::string name, std::string progId, std::string viProgId,
                             std::string path) {
  ClassRegistration r;
  r.clsid = id;
  r.name = std::move(name);
  r.progId = std::move(progId);
  r.versionIndependentProgId = std::move(viProgId);
  r.inprocServer = std::move(path);
  return r;
}

TEST_F(Activation, CreatesRegisteredClassesByClsidAndProgId) {
  HRESULT h = E_FAIL;
  auto a = createByProgId<ICalc>("ZyComTest.Calc", &h); // version-independent: follows CurVer
  EXPECT_EQ(h, S_OK);
  ASSERT_TRUE(a);
  auto b = createByProgId<ICalc>("zycomtest.calc.1", &h); // names compare case-insensitively
  ASSERT_TRUE(b);
  // Each creation makes a new object, whichever name led to the class.
  EXPECT_NE(a.get(), b.get());
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID("ZyComTest.Counter", &c), S_OK);
  EXPECT_EQ(c, CLSID_Counter);
  std::string progId;
  EXPECT_EQ(ProgIDFromCLSID(CLSID_Calc, &progId), S_OK);
  // The lookup from the class back to a name gives the versioned ProgID, not the
  // version-independent one.
  EXPECT_EQ(progId, "ZyComTest.Calc.1");
  auto reg = ClassRegistry().find(CLSID_Calc);
  ASSERT_TRUE(reg);
  EXPECT_EQ(std::filesystem::path(reg->inprocServer), std::filesystem::canonical(library_));
  EXPECT_EQ(reg->threadingModel, "Apartment");

  // Interfaces the object does not have, and identity through IUnknown.
  ComPtr<ICounter> none;
  EXPECT_EQ(a->QueryInterface(ICounter::iid, none.putVoid()), E_NOINTERFACE);
  EXPECT_FALSE(none);
  auto u1 = a.query<IUnknown>();
  auto u2 = a.query<IDispatch>().query<IUnknown>();
  // COM defines identity by the IUnknown pointer: it must be the same whichever interface the
  // query starts from.
  EXPECT_EQ(u1.get(), u2.get());
  ComPtr<ISupportErrorInfo> sei = a.query<ISupportErrorInfo>();
  ASSERT_TRUE(sei);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(ICalc::iid), S_OK);
  // S_FALSE is itself a success code, so the exact value is compared and not just SUCCEEDED.
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(Activation, FailuresHaveTheirOwnCodes) {
  ComPtr<IUnknown> p;
  // A newly made id cannot have been registered by anything else.
  EXPECT_EQ(CoCreateInstance(Guid::create(), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, p.putVoid()),
            REGDB_E_CLASSNOTREG);
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID("No.Such.Class", &c), CO_E_CLASSSTRING);
  EXPECT_EQ(CoCreateInstance(CLSID_Calc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

  // A registration naming a library that is gone, or a relative path.
  ClassRegistry r;
  ClassRegistration gone = reg(Guid::create(), "Gone", "", "", (dir_ / "missing.so").string());
  // Registering checks the form of the path, not that the file exists, so the missing library
  // shows up at creation.
  ASSERT_EQ(r.registerClasses({gone}), S_OK);
  EXPECT_EQ(CoCreateInstance(gone.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, p.putVoid()),
            CO_E_DLLNOTFOUND);
  ClassRegistration relative = reg(Guid::create(), "Rel", "", "", "libsomething.so");
  EXPECT_EQ(r.registerClasses({relative}), E_INVALIDARG);
  // The registration file is made of lines, so a line break inside a name would start a line of
  // its own, here a section header. Such a name has to be refused.
  ClassRegistration injected = reg(Guid::create(), "Bad\n[CLSID\\x]", "", "", library_.string());
  EXPECT_EQ(r.registerClasses({injected}), E_INVALIDARG);

  // The library serves other classes, but not this one.
  ClassRegistration wrong = reg(Guid::create(), "Wrong", "", "", library_.string());
  ASSERT_EQ(r.registerClasses({wrong}), S_OK);
  EXPECT_EQ(CoCreateInstance(wrong.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, p.putVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(Activation, UnregisterRemovesClassesAndProgIdsButKeepsOthers) {
  ClassRegistry r;
  // This class names the same library as the test server's own. Its survival shows that
  // unregistering goes by class and not by library path.
  ClassRegistration other = reg(Guid::create(), "Other", "Other.Thing.1", "Other.Thing", library_.string());
  ASSERT_EQ(r.registerClasses({other}), S_OK);
  ASSERT_EQ(callEntry("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(r.find(CLSID_Calc));
  EXPECT_FALSE(r.clsidFromProgId("ZyComTest.Calc"));
  EXPECT_FALSE(r.clsidFromProgId("ZyComTest.Calc.1"));
  EXPECT_EQ(r.clsidFromProgId("Other.Thing"), other.clsid);
  ComPtr<IUnknown> p;
  EXPECT_EQ(CoCreateInstance(CLSID_Calc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, p.putVoid()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, ConcurrentRegistrationsKeepEveryEntryAndDamagedLinesAreSkipped) {
  std::vector<std::thread> threads;
  std::vector<CLSID> ids(8);
  for (auto& id : ids)
    id = Guid::create();
  // Eight threads register at once, each through its own ClassRegistry on the same file. If one
  // read the file and wrote it back without excluding the others, entries would be lost.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      ClassRegistration c = reg(ids[t], "T" + std::to_string(t), "Thread.Class" + std::to_string(t), "",
                          library_.string());
      EXPECT_EQ(ClassRegistry().registerClasses({c}), S_OK);
    });
  for (auto& t : threads)
    t.join();
  for (const auto& id : ids)
    EXPECT_TRUE(ClassRegistry().find(id)) << id.toString();

  {
    // The inner scope closes the stream, so the damaged lines are in the file before the next
    // lookup reads it.
    std::ofstream f(registry_, std::ios::app);
    f << "garbage line without equals\n[unterminated\nKey=Value\n";
  }
  EXPECT_TRUE(ClassRegistry().find(CLSID_Calc));
  EXPECT_EQ(ClassRegistry().writeSection("AppID\\{X}", {{"Name", "line\nbreak"}}), E_INVALIDARG);
}

TEST_F(Activation, ServerLocksAndLiveObjectsKeepTheLibraryLoaded) {
  // Works on the raw entry points, so that the test alone decides which objects and locks exist.
  // Its own handle keeps the code mapped until the dlclose at the end.
  void* h = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(h, "DllCanUnloadNow"));
  auto getObject = reinterpret_cast<HRESULT (*)(const CLSID*, const IID*, void**)>(dlsym(h, "DllGetClassObject"));
  ASSERT_TRUE(canUnload && getObject);
  EXPECT_EQ(canUnload(), S_OK);
  ComPtr<IClassFactory> f;
  ASSERT_EQ(getObject(&CLSID_Counter, &IID_IClassFactory, f.putVoid()), S_OK);
  // A live class factory is enough to hold the library.
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(f->LockServer(true), S_OK);
  f.reset();
  // The factory is gone, so the server lock alone gives this answer.
  EXPECT_EQ(canUnload(), S_FALSE);
  ComPtr<IUnknown> obj;
  ASSERT_EQ(getObject(&CLSID_Counter, &IID_IClassFactory, f.putVoid()), S_OK);
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, obj.putVoid()), S_OK);
  // The lock is undone through a different factory from the one that took it: the count belongs to
  // the library, not to the factory object.
  f->LockServer(false);
  f.reset();
  EXPECT_EQ(canUnload(), S_FALSE); // obj lives
  obj.reset();
  EXPECT_EQ(canUnload(), S_OK);
  // Comes last, since f and obj must have been released while their code was still loaded.
  dlclose(h);
}

// An outer object that aggregates a Counter: queries for the inner
// interface go to the inner object, reference counts to the outer.
namespace {
struct IOuter : IUnknown {
  static constexpr IID iid = Guid::literal("{5C1B1B8E-2D3A-4E55-9F00-1C0FFEE000A0}");
  virtual int tag() = 0;
};
class Outer final : public ComImpl<Outer, IOuter> {
public:
  // The outer object answers for its own interfaces first, IUnknown among them, and passes on just
  // what it does not know. Asking inner first would give away the inner object's IUnknown and
  // break the shared identity.
  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    HRESULT h = ComImpl::QueryInterface(riid, ppv);
    if (h == E_NOINTERFACE && inner)
      return inner->QueryInterface(riid, ppv);
    return h;
  }
  int tag() override { return 7; }
  ~Outer() override {
    if (inner)
      inner->Release();
  }
  // Owned: CoCreateInstance stores a reference here, which the destructor gives back. It has to be
  // the inner object's own IUnknown, whose count is separate from the outer one.
  IUnknown* inner = nullptr;
};
} // namespace

TEST_F(Activation, AggregatedObjectsShareTheOuterIdentity) {
  Outer* outer = Outer::create();
  ComPtr<IUnknown> none;
  // Under aggregation the first request must be for IUnknown, as that is the one interface that
  // does not forward to the outer object.
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, outer, CLSCTX_INPROC_SERVER, ICounter::iid, none.putVoid()),
            E_INVALIDARG);
  ASSERT_EQ(CoCreateInstance(CLSID_Counter, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer->inner)),
            S_OK);
  // adopt takes over the reference from create. That temporary pointer dies at the end of the
  // statement, and the outer object lives on because the reference held by counter is counted on
  // it.
  auto counter = ComPtr<IOuter>::adopt(outer).query<ICounter>();
  ASSERT_TRUE(counter);
  counter->put_Value(5);
  auto back = counter.query<IOuter>(); // from the inner interface back to the outer one
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tag(), 7);
  // Both queries end at the outer object, though one of them starts from the inner interface.
  EXPECT_EQ(counter.query<IUnknown>().get(), back.query<IUnknown>().get());
}
