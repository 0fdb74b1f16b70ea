// The four COM objects, created through the registration file like any
// client would, driven through their interfaces and through dispatch.
#include "PkxTestSupport.h"

#include "com/NubraCom.h"

using namespace pkxtest;
using namespace NubraCom;

namespace {

// Registers the classes afresh for each test in a registration file inside the test's own
// directory, then creates objects from it by ProgID. The helpers build points and read back the
// status, so the tests below can concentrate on results.
class NubraCom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("ZY_COM_REGISTRY", dir.file("com-classes.ini").c_str(), 1);
        // The variable must be set before this call, because it directs the registration to the
        // test's file.
        ASSERT_EQ(DllRegisterServer(), S_OK);
    }
    void TearDown() override { ::unsetenv("ZY_COM_REGISTRY"); }

    template <class T> ComPtr<T> make(const char *progId)
    {
        // Starting from a failure code means that a creation call which left h unwritten would not
        // pass as success.
        HRESULT h = E_FAIL;
        auto p = createByProgId<T>(progId, &h);
        // A non-fatal check, since ASSERT macros cannot be used in a function that returns a
        // value. The pointer may therefore be null after a failure.
        EXPECT_EQ(h, S_OK) << progId << ": " << hresultText(h);
        return p;
    }
    ComPtr<INbPoint> point(ColorMode c, double x, double y, double z, uint8_t r, uint8_t g, uint8_t b)
    {
        auto p = make<INbPoint>("NubraIODll.NbPoint");
        p->put_X(x);
        p->put_Y(y);
        p->put_Z(z);
        p->put_Red(r);
        p->put_Green(g);
        p->put_Blue(b);
        // Mode and bytes are set independently, so a point can carry colour bytes that its mode
        // does not use. The write test relies on this.
        p->put_Color(c);
        return p;
    }
    static ErrorStatus status(INbWritePKX *w)
    {
        // Starts at eUnknown so that a get_Error which wrote nothing could not be taken for eOk.
        ErrorStatus s = Nubra::eUnknown;
        w->get_Error(&s);
        return s;
    }
    static ErrorStatus status(INbReadPKX *r)
    {
        ErrorStatus s = Nubra::eUnknown;
        r->get_Error(&s);
        return s;
    }
    TempDir dir;
};

} // namespace

TEST_F(NubraCom, RegistersItsClassesAndRemovesThem)
{
    // The same registry object is asked before and after unregistering, so it has to show changes
    // made in between.
    ClassRegistry reg;
    struct Row {
        CLSID clsid;
        const char *progId;
        const char *name;
    } rows[] = {{CLSID_NbBoundingbox, "NubraIODll.NbBoundingbox", "NbBoundingbox Class"},
                {CLSID_NbPoint, "NubraIODll.NbPoint", "NbPoint Class"},
                {CLSID_NbReadPKX, "NubraIODll.NbReadPKX", "NbReadPKX Class"},
                {CLSID_NbWritePKX, "NubraIODll.NbWritePKX", "NbWritePKX Class"}};
    for (const auto &r : rows) {
        auto c = reg.find(r.clsid);
        ASSERT_TRUE(c) << r.progId;
        EXPECT_EQ(c->name, r.name);
        // The entry stores the ProgID with its version suffix, while the lookup below goes by the
        // name without it. Both must lead to the same class.
        EXPECT_EQ(c->progId, std::string(r.progId) + ".1");
        EXPECT_EQ(c->threadingModel, "Apartment");
        EXPECT_EQ(c->appId, APPID_NubraIO);
        EXPECT_EQ(c->typeLib, LIBID_NUBRAIOLib);
        EXPECT_TRUE(fs::exists(c->inprocServer));
        EXPECT_EQ(reg.clsidFromProgId(r.progId), r.clsid);
    }
    // The server's file names its AppID; the type library names its file.
    const auto appId = reg.section("AppID\\NubraIODll.DLL");
    ASSERT_TRUE(appId);
    EXPECT_EQ(appId->at("AppID"), APPID_NubraIO.toString());
    // The section key is made of the library's identifier and its version, so a version change
    // moves the section.
    const std::string typeLibSection = "TypeLib\\" + LIBID_NUBRAIOLib.toString() + "\\1.1";
    const auto typeLib = reg.section(typeLibSection);
    ASSERT_TRUE(typeLib);
    EXPECT_EQ(typeLib->at("Name"), "NUBRAIOLib");
    EXPECT_EQ(typeLib->at("HelpString"), "NubraIO 1.1-Typbibliothek");
    // The locale is stored as hexadecimal digits without a prefix, so 0x409 becomes "409".
    EXPECT_EQ(typeLib->at("LCID"), "409");
    // The type library is served from the same file as the classes, hence the equal paths.
    EXPECT_EQ(typeLib->at("Path"), reg.find(CLSID_NbPoint)->inprocServer);
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    for (const auto &r : rows)
        EXPECT_FALSE(reg.find(r.clsid));
    EXPECT_FALSE(reg.section(typeLibSection));
    EXPECT_TRUE(reg.section("AppID\\NubraIODll.DLL")); // kept, as the AppID is
    // Without its registration entry the class cannot be created by CLSID either.
    ComPtr<IUnknown> p;
    EXPECT_EQ(CoCreateInstance(CLSID_NbPoint, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, p.putVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(NubraCom, WriteAndReadBackThroughTheInterfaces)
{
    CapacityGuard guard;
    // The two counts lie on either side of a change in the file's root byte, checked after
    // closing: 'Y' for 5000 points and 'X' for 5001.
    for (int n : {5000, 5001}) {
        SCOPED_TRACE(n);
        const std::string file = dir.file("com" + std::to_string(n) + ".pkx");
        auto w = make<INbWritePKX>("NubraIODll.NbWritePKX");
        ASSERT_TRUE(w);
        Bstr name(file.c_str());
        ASSERT_EQ(w->OpenPKX(name.get()), S_OK);
        ASSERT_EQ(w->SetParams(0.02, 0.01), S_OK);
        ASSERT_EQ(w->SetGrip(1.5, 2.5, -3.5), S_OK);
        std::vector<Pt> want;
        for (int i = 0; i < n; ++i) {
            // Whole numbers and quarters are exact in a double, so the points can later be
            // compared for equality. Because z grows with i, no two points are the same.
            const double x = i % 97, y = (i * 13) % 89, z = i * 0.25;
            // Wraps every 256 points, for example i = 300 gives 44, so the full byte range is
            // exercised.
            const uint8_t c = uint8_t(i);
            // Rotates through the three direct append calls and the three modes of a point object,
            // recording in want what the reader must return for each.
            switch (i % 6) {
            case 0: ASSERT_EQ(w->AppendPointNotColored(x, y, z), S_OK); want.push_back({0, x, y, z, 0, 0, 0}); break;
            case 1: ASSERT_EQ(w->AppendPointGrey(x, y, z, c), S_OK); want.push_back({1, x, y, z, c, c, c}); break;
            case 2: ASSERT_EQ(w->AppendPointRgb(x, y, z, c, 1, 2), S_OK); want.push_back({2, x, y, z, c, 1, 2}); break;
            // The bytes 9, 9, 9 must be lost here: a point without colour comes back with zeros.
            case 3: ASSERT_EQ(w->Append(point(Nubra::noColor, x, y, z, 9, 9, 9).get()), S_OK);
                    want.push_back({0, x, y, z, 0, 0, 0}); break;
            case 4: // grey takes the point's red byte
                    ASSERT_EQ(w->Append(point(Nubra::grey, x, y, z, c, 1, 1).get()), S_OK);
                    want.push_back({1, x, y, z, c, c, c}); break;
            // The varying byte sits in green here but in red in case 2, so swapped channels would
            // show up.
            default: ASSERT_EQ(w->Append(point(Nubra::rgb, x, y, z, 3, c, 5).get()), S_OK);
                     want.push_back({2, x, y, z, 3, c, 5}); break;
            }
        }
        ASSERT_EQ(w->ClosePKX(), S_OK);
        EXPECT_EQ(status(w.get()), Nubra::eOk);
        EXPECT_EQ(rootByte(readAll(file)), n == 5000 ? 'Y' : 'X');

        auto r = make<INbReadPKX>("NubraIODll.NbReadPKX");
        ASSERT_EQ(r->OpenPKX(name.get()), S_OK);
        uint32_t count = 0;
        ASSERT_EQ(r->get_NoOfPoints(&count), S_OK);
        EXPECT_EQ(count, uint32_t(n));
        ComPtr<INbBoundingbox> box;
        ASSERT_EQ(r->GetBoundingBox(box.put()), S_OK);
        // MinZ is expected to be 0, so v starts at another value to prove that the call wrote it.
        double v = -1;
        box->get_MinZ(&v);
        EXPECT_EQ(v, 0);
        box->get_MaxZ(&v);
        // The last index sets the maximum: 4999 * 0.25 = 1249.75 for the first count and 1250 for
        // the second.
        EXPECT_EQ(v, (n - 1) * 0.25);
        double avg = 0, noise = 0, gx = 0, gy = 0, gz = 0;
        VARIANT_BOOL has = VARIANT_FALSE;
        ASSERT_EQ(r->GetParams(&avg, &noise, &has), S_OK);
        EXPECT_EQ(has, VARIANT_TRUE);
        // Exact comparison is intended: the parameters must come back as the same doubles that
        // were set.
        EXPECT_EQ(avg, 0.02);
        EXPECT_EQ(noise, 0.01);
        ASSERT_EQ(r->GetGrip(&gx, &gy, &gz), S_OK);
        EXPECT_EQ(gx, 1.5);
        EXPECT_EQ(gy, 2.5);
        EXPECT_EQ(gz, -3.5);
        std::vector<Pt> got;
        // Must start as null, because GetNextPoint releases whatever object the slot holds before
        // filling it. Passing the same slot each time frees the previous point, so the loop needs
        // no Release.
        INbPoint *p = nullptr;
        VARIANT_BOOL b = VARIANT_FALSE;
        while (r->GetNextPoint(&p, &b) == S_OK && b == VARIANT_TRUE) {
            Pt q{};
            ColorMode c;
            p->get_Color(&c);
            q.kind = c;
            p->get_X(&q.x);
            p->get_Y(&q.y);
            p->get_Z(&q.z);
            p->get_Red(&q.r);
            p->get_Green(&q.g);
            p->get_Blue(&q.b);
            got.push_back(q);
        }
        // The final call released the last point and emptied the slot, so nothing is left to free.
        EXPECT_EQ(p, nullptr);
        // Both lists are sorted first, so the test demands the same points but not the order in
        // which they were appended.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(r->ClosePKX(), S_OK);
        // Closing a reader that is already closed still counts as success.
        EXPECT_EQ(r->ClosePKX(), S_OK);
    }
}

TEST_F(NubraCom, DispatchByNameDrivesWriterAndReader)
{
    const std::string file = dir.file("disp.pkx");
    // Only the dispatch interface is kept, so every call on the writer below goes through names
    // and Variants.
    auto w = make<INbWritePKX>("NubraIODll.NbWritePKX").query<IDispatch>();
    ASSERT_TRUE(w);
    Variant res;
    ASSERT_EQ(dispatchCall(w.get(), "OpenPKX", DISPATCH_METHOD, {Variant(file.c_str())}), S_OK);
    // Numbers given as texts and integers convert to the parameter types.
    ASSERT_EQ(dispatchCall(w.get(), "AppendPointRgb", DISPATCH_METHOD,
                           {Variant("1.5"), Variant(2.0), Variant(std::int32_t(3)), Variant(std::int32_t(10)),
                            Variant(std::int32_t(20)), Variant(std::int32_t(30))}),
              S_OK);
    // Wrapping would have turned 300 into 44. The refused call must not leave a point behind,
    // which the count of 1 checked later confirms.
    EXPECT_EQ(dispatchCall(w.get(), "AppendPointGrey", DISPATCH_METHOD,
                           {Variant(0.0), Variant(0.0), Variant(0.0), Variant(std::int32_t(300))}),
              DISP_E_OVERFLOW); // a grey value above 255 is refused, not wrapped
    // The call itself works and the refusal arrives as S_FALSE; the reason has to be fetched
    // through the Error property.
    ASSERT_EQ(dispatchCall(w.get(), "ClosePKX", DISPATCH_METHOD, {}, &res), S_FALSE); // no parameters yet
    ASSERT_EQ(dispatchCall(w.get(), "Error", DISPATCH_PROPERTYGET, {}, &res), S_OK);
    EXPECT_EQ(res.toInt64(), Nubra::eNoParams);
    // The failed close kept the writer and its point, so supplying the parameters is enough for
    // the second close to succeed.
    ASSERT_EQ(dispatchCall(w.get(), "SetParams", DISPATCH_METHOD, {Variant(0.5), Variant(0.25)}), S_OK);
    ASSERT_EQ(dispatchCall(w.get(), "ClosePKX", DISPATCH_METHOD, {}), S_OK);

    auto r = make<INbReadPKX>("NubraIODll.NbReadPKX").query<IDispatch>();
    ASSERT_EQ(dispatchCall(r.get(), "OpenPKX", DISPATCH_METHOD, {Variant(file.c_str())}), S_OK);
    ASSERT_EQ(dispatchCall(r.get(), "NoOfPoints", DISPATCH_PROPERTYGET, {}, &res), S_OK);
    // One point shows that the failed close neither lost nor doubled it.
    EXPECT_EQ(res.toInt64(), 1);
    // Out parameters by reference to VARIANTs, as script clients pass them.
    Variant avg, noise, pt;
    // The result only points at v, so the Variant must outlive the call that fills it.
    auto byRef = [](Variant &v) {
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = v.ptr();
        return Variant::adopt(ref);
    };
    // GetParams has three out parameters but takes two arguments here: the last one, hasParams,
    // comes back as the call's result in res.
    ASSERT_EQ(dispatchCall(r.get(), "GetParams", DISPATCH_METHOD, {byRef(avg), byRef(noise)}, &res), S_OK);
    EXPECT_EQ(res.type(), VT_BOOL);
    EXPECT_EQ(res.toBool(), true);
    EXPECT_EQ(avg.toDouble(), 0.5);
    EXPECT_EQ(noise.toDouble(), 0.25);
    // As with GetParams, the flag is the result and only the point slot is passed as an argument.
    ASSERT_EQ(dispatchCall(r.get(), "GetNextPoint", DISPATCH_METHOD, {byRef(pt)}, &res), S_OK);
    EXPECT_EQ(res.toBool(), true);
    auto p = pt.toDispatch();
    ASSERT_TRUE(p);
    // The member is called X; the lower-case name checks that lookup ignores case.
    ASSERT_EQ(dispatchCall(p.get(), "x", DISPATCH_PROPERTYGET, {}, &res), S_OK);
    EXPECT_EQ(res.toDouble(), 1.5);
    ASSERT_EQ(dispatchCall(p.get(), "Blue", DISPATCH_PROPERTYGET, {}, &res), S_OK);
    // The byte property must keep its own type and not be widened to an integer Variant.
    EXPECT_EQ(res.type(), VT_UI1);
    EXPECT_EQ(res.toInt64(), 30);
    ASSERT_EQ(dispatchCall(p.get(), "Color", DISPATCH_PROPERTYGET, {}, &res), S_OK);
    EXPECT_EQ(res.toInt64(), Nubra::rgb);
    // At the end the point object passed in is released and the slot emptied.
    ASSERT_EQ(dispatchCall(r.get(), "GetNextPoint", DISPATCH_METHOD, {byRef(pt)}, &res), S_OK);
    EXPECT_EQ(res.toBool(), false);
    EXPECT_FALSE(pt.toDispatch());
}

// Each object's DISPIDs, through its dispatch and through its type
// information, which names the interface and its help string and belongs to
// NUBRAIOLib 1.1 (locale 0x409), found by its identifier as well.
TEST_F(NubraCom, MembersHaveTheirDispatchIdsAndTypeInformation)
{
    // One row per object; its members are expected to be found under the given DISPIDs by both
    // lookup routes.
    struct Row {
        const char *progId;
        const char *itf;
        IID iid;
        std::vector<std::pair<const char *, DISPID>> members;
        const char *memberHelp; // of the first member
    } rows[] = {
        {"NubraIODll.NbBoundingbox", "INbBoundingbox", INbBoundingbox::iid,
         {{"MinX", 1}, {"MinY", 2}, {"MinZ", 3}, {"MaxX", 4}, {"MaxY", 5}, {"MaxZ", 6}}, "property MinX"},
        {"NubraIODll.NbPoint", "INbPoint", INbPoint::iid,
         {{"X", 1}, {"Y", 2}, {"Z", 3}, {"Red", 4}, {"Green", 5}, {"Blue", 6}, {"Color", 7}, {"GreyValue", 8}},
         "property X"},
        {"NubraIODll.NbWritePKX", "INbWritePKX", INbWritePKX::iid,
         {{"OpenPKX", 1}, {"ClosePKX", 2}, {"Append", 3}, {"AppendPointNotColored", 4}, {"AppendPointGrey", 5},
          {"AppendPointRgb", 6}, {"Error", 7}, {"SetParams", 8}, {"SetGrip", 9}},
         "method OpenPKX"},
        {"NubraIODll.NbReadPKX", "INbReadPKX", INbReadPKX::iid,
         {{"OpenPKX", 1}, {"ClosePKX", 2}, {"GetNextPoint", 3}, {"GetBoundingBox", 4}, {"NoOfPoints", 5},
          {"Error", 6}, {"GetParams", 7}, {"GetGrip", 8}},
         "method OpenPKX"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.progId);
        auto d = make<IDispatch>(row.progId);
        ASSERT_TRUE(d) << row.progId;
        std::uint32_t count = 0;
        EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        ComPtr<ITypeInfo> info;
        // Each object has exactly one type description, so index 0 is valid and index 1 is already
        // out of range.
        EXPECT_EQ(d->GetTypeInfo(1, 0x409, info.put()), DISP_E_BADINDEX);
        EXPECT_EQ(d->GetTypeInfo(0, 0x409, nullptr), E_POINTER);
        ASSERT_EQ(d->GetTypeInfo(0, 0x409, info.put()), S_OK);
        TYPEATTR attr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr.guid, row.iid);
        Bstr name, help;
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), help.put()), S_OK);
        EXPECT_EQ(name.toUtf8(), row.itf);
        EXPECT_EQ(help.toUtf8(), std::string(row.itf) + "-Schnittstelle");
        // DISPID 1 is the first member in each row, which is why memberHelp describes that one.
        ASSERT_EQ(info->GetDocumentation(1, name.put(), help.put()), S_OK);
        EXPECT_EQ(help.toUtf8(), row.memberHelp);
        ComPtr<ITypeLib> lib;
        ASSERT_EQ(info->GetContainingTypeLib(lib.put(), nullptr), S_OK);
        TLIBATTR libAttr;
        ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
        EXPECT_EQ(libAttr.guid, LIBID_NUBRAIOLib);
        EXPECT_EQ(libAttr.lcid, 0x409u);
        EXPECT_EQ(libAttr.wMajorVerNum, 1);
        EXPECT_EQ(libAttr.wMinorVerNum, 1);
        ASSERT_EQ(lib->GetDocumentation(-1, name.put(), help.put()), S_OK);
        EXPECT_EQ(name.toUtf8(), "NUBRAIOLib");
        EXPECT_EQ(help.toUtf8(), "NubraIO 1.1-Typbibliothek");
        for (const auto &[memberName, id] : row.members) {
            // The names array takes non-const characters, so a modifiable copy is made that lives
            // through both lookups.
            std::u16string n = utf8ToUtf16(memberName);
            OLECHAR *names[] = {n.data()};
            // No listed DISPID is 0, so a lookup that wrote nothing would fail the comparison.
            DISPID got = 0, described = 0;
            EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &got), S_OK) << memberName;
            EXPECT_EQ(got, id) << row.progId << "." << memberName;
            EXPECT_EQ(info->GetIDsOfNames(names, 1, &described), S_OK) << memberName;
            EXPECT_EQ(described, id) << row.progId << "." << memberName;
        }
        auto sei = d.query<ISupportErrorInfo>();
        ASSERT_TRUE(sei);
        // Rich error information is claimed for the object's own interface, as the check after the
        // loop shows, but not for plain IDispatch.
        EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    }
    EXPECT_EQ(make<INbPoint>("NubraIODll.NbPoint").query<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(INbPoint::iid),
              S_OK);
    ComPtr<ITypeLib> lib;
    // Goes through the registration by identifier, version and locale instead of starting from an
    // object.
    ASSERT_EQ(LoadRegTypeLib(LIBID_NUBRAIOLib, 1, 1, 0x409, lib.put()), S_OK);
    // One type description for each of the four interfaces.
    EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
    // Asking for major version 2 must fail and not fall back to the registered 1.1.
    EXPECT_EQ(LoadRegTypeLib(LIBID_NUBRAIOLib, 2, 0, 0x409, lib.put()), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(NubraCom, PointPropertiesKeepColourAndBytesApart)
{
    // The ProgID with its version suffix must create the object as well.
    auto p = make<INbPoint>("NubraIODll.NbPoint.1");
    // Starts at a value other than the expected default, so the check proves that a new point
    // reports noColor.
    ColorMode c = Nubra::rgb;
    p->get_Color(&c);
    EXPECT_EQ(c, Nubra::noColor);
    // put is a plain int so that values outside the enumeration can be tried: 7 and -1 must both
    // read back as noColor.
    struct Case {
        int put;
        ColorMode get;
    } cases[] = {{1, Nubra::grey}, {2, Nubra::rgb}, {0, Nubra::noColor}, {7, Nubra::noColor}, {-1, Nubra::noColor}};
    for (const auto &k : cases) {
        p->put_Color(ColorMode(k.put));
        p->get_Color(&c);
        EXPECT_EQ(c, k.get) << k.put;
    }
    p->put_Color(Nubra::rgb);
    p->put_Red(1);
    // Setting the grey value overwrites all three channels, so the 1 just put into red has to
    // disappear.
    p->put_GreyValue(200);
    uint8_t r = 0, g = 0, b = 0, grey = 0;
    p->get_Red(&r);
    p->get_Green(&g);
    p->get_Blue(&b);
    p->get_GreyValue(&grey);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(grey, 200);
    p->get_Color(&c);
    // Writing a grey value changes the bytes only; the mode stays rgb.
    EXPECT_EQ(c, Nubra::rgb);
    p->put_Red(5);
    p->get_GreyValue(&grey);
    EXPECT_EQ(grey, 5); // GreyValue reads Red
    EXPECT_EQ(p->get_X(nullptr), E_POINTER);
}

TEST_F(NubraCom, FailuresAreS_FALSEWithAStickyErrorStatus)
{
    auto w = make<INbWritePKX>("NubraIODll.NbWritePKX");
    // No file was opened yet, so even closing fails, unlike the reader's ClosePKX further down.
    EXPECT_EQ(w->ClosePKX(), S_FALSE);
    EXPECT_EQ(status(w.get()), Nubra::eNoFile);
    EXPECT_EQ(w->SetGrip(0, 0, 0), S_FALSE);
    EXPECT_EQ(status(w.get()), Nubra::eNoFile);
    // Null pointers are refused without touching anything.
    EXPECT_EQ(w->Append(nullptr), E_POINTER);
    EXPECT_EQ(w->get_Error(nullptr), E_POINTER);
    EXPECT_EQ(status(w.get()), Nubra::eNoFile);

    // The parent directories do not exist, so the file can be neither created nor read.
    Bstr missing((dir.path / "no" / "such" / "x.pkx").string().c_str());
    ASSERT_EQ(w->OpenPKX(missing.get()), S_OK); // nothing is written yet
    ASSERT_EQ(w->AppendPointNotColored(1, 2, 3), S_OK);
    ASSERT_EQ(w->SetParams(0.02, 0.01), S_OK);
    // This is the first call that touches the path, so the bad name shows up only now.
    EXPECT_EQ(w->ClosePKX(), S_FALSE);
    EXPECT_EQ(status(w.get()), Nubra::eCantOpenFile);
    EXPECT_EQ(w->AppendPointNotColored(4, 5, 6), S_OK); // the writer and its points are kept
    EXPECT_EQ(status(w.get()), Nubra::eCantOpenFile);   // a success does not clear the error
    // A coordinate that is not finite is refused. It has no status of its own, so eUnknown
    // replaces the earlier eCantOpenFile.
    EXPECT_EQ(w->AppendPointGrey(std::nan(""), 0, 0, 1), S_FALSE);
    EXPECT_EQ(status(w.get()), Nubra::eUnknown);

    auto r = make<INbReadPKX>("NubraIODll.NbReadPKX");
    // Starts at 7 so that the 0 expected after the failed open is known to have been written.
    uint32_t n = 7;
    EXPECT_EQ(r->get_NoOfPoints(&n), S_FALSE);
    EXPECT_EQ(status(r.get()), Nubra::eNoFile);
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(r->GetGrip(&x, &y, &z), S_FALSE);
    // The pointer check comes before the check for an open file: the same call with valid pointers
    // gave S_FALSE.
    EXPECT_EQ(r->GetGrip(nullptr, &y, &z), E_POINTER);
    EXPECT_EQ(r->ClosePKX(), S_OK);
    // The reader reads at once, so here the bad path fails in OpenPKX itself and not at the close.
    EXPECT_EQ(r->OpenPKX(missing.get()), S_FALSE);
    EXPECT_EQ(status(r.get()), Nubra::eCantOpenFile);
    EXPECT_EQ(r->get_NoOfPoints(&n), S_OK); // the reader is held, with no points
    EXPECT_EQ(n, 0u);

    // GetNextPoint releases the caller's object even when no point follows.
    auto held = make<INbPoint>("NubraIODll.NbPoint");
    INbPoint *slot = held.get();
    // The slot needs its own reference, since GetNextPoint gives one up. The count is then 2,
    // falls to 1 in the call, and the Release below brings it to 0.
    slot->AddRef();
    // Starts as true so that the false below must come from the call.
    VARIANT_BOOL b = VARIANT_TRUE;
    EXPECT_EQ(r->GetNextPoint(&slot, &b), S_OK);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(held.detach()->Release(), 0u); // ours was the last reference
    EXPECT_EQ(r->GetNextPoint(nullptr, &b), E_POINTER);
}
