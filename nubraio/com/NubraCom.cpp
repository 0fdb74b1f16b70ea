/*
 * Exposes a point file writer and reader as COM objects, together with the class table, the type
 * library and the DLL entry points that make them available. The writer and reader classes are
 * thin shells over a held Nubra::PkxWriter or Nubra::PkxReader: a false from it becomes S_FALSE,
 * after which the client reads the Error property. Points and boxes are small value objects passed
 * between client and shells. The static dispatch table of each class also supplies the members of
 * the type library. Null output pointers are refused with E_POINTER.
 */
#include "com/NubraCom.h"

namespace NubraCom {

namespace {

// S_FALSE is the normal answer for an IID other than the class's own interface, not an error.
template <class Itf> HRESULT supportsErrorInfo(const IID &riid) { return riid == Itf::iid ? S_OK : S_FALSE; }

// Generates a getter whose expr is evaluated inside the class, so it can name members directly. It
// suits plain fields; getters that can fail, such as get_NoOfPoints, are written out because they
// must pass on a status.
#define NB_GET(name, type, expr)                                                                                      \
    HRESULT get_##name(type *pVal) override                                                                          \
    {                                                                                                                 \
        if (!pVal)                                                                                                    \
            return E_POINTER;                                                                                         \
        *pVal = (expr);                                                                                               \
        return S_OK;                                                                                                  \
    }

class NbBoundingbox final : public ComImpl<NbBoundingbox, Dispatched<NbBoundingbox, INbBoundingbox>, ISupportErrorInfo>
{
public:
    static const DispatchTable<INbBoundingbox> &dispatchTable()
    {
        using I = INbBoundingbox;
        // Built once, on the first call. The getter and setter of a property share one DISPID,
        // here 1 for MinX. Clients may have stored these numbers, so existing ones must stay as
        // they are.
        static const auto t = DispatchTable<I>()
                                  .propGet(1, "MinX", &I::get_MinX, "property MinX")
                                  .propPut(1, "MinX", &I::put_MinX, "property MinX")
                                  .propGet(2, "MinY", &I::get_MinY, "property MinY")
                                  .propPut(2, "MinY", &I::put_MinY, "property MinY")
                                  .propGet(3, "MinZ", &I::get_MinZ, "property MinZ")
                                  .propPut(3, "MinZ", &I::put_MinZ, "property MinZ")
                                  .propGet(4, "MaxX", &I::get_MaxX, "property MaxX")
                                  .propPut(4, "MaxX", &I::put_MaxX, "property MaxX")
                                  .propGet(5, "MaxY", &I::get_MaxY, "property MaxY")
                                  .propPut(5, "MaxY", &I::put_MaxY, "property MaxY")
                                  .propGet(6, "MaxZ", &I::get_MaxZ, "property MaxZ")
                                  .propPut(6, "MaxZ", &I::put_MaxZ, "property MaxZ");
        return t;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID &riid) override { return supportsErrorInfo<INbBoundingbox>(riid); }

    NB_GET(MinX, double, v[0])
    NB_GET(MinY, double, v[1])
    NB_GET(MinZ, double, v[2])
    NB_GET(MaxX, double, v[3])
    NB_GET(MaxY, double, v[4])
    NB_GET(MaxZ, double, v[5])
    HRESULT put_MinX(double x) override { v[0] = x; return S_OK; }
    HRESULT put_MinY(double x) override { v[1] = x; return S_OK; }
    HRESULT put_MinZ(double x) override { v[2] = x; return S_OK; }
    HRESULT put_MaxX(double x) override { v[3] = x; return S_OK; }
    HRESULT put_MaxY(double x) override { v[4] = x; return S_OK; }
    HRESULT put_MaxZ(double x) override { v[5] = x; return S_OK; }

    // Order is min x, y, z, then max x, y, z. NbReadPKX::GetBoundingBox copies the reader's six
    // values straight in, so the indexes here and that order must agree.
    double v[6] = {0, 0, 0, 0, 0, 0};
};

// Wraps one Nubra::PunktBeschreibung. Grey has no field of its own: it lives in the colour
// channels, and GreyValue reads the red one.
class NbPoint final : public ComImpl<NbPoint, Dispatched<NbPoint, INbPoint>, ISupportErrorInfo>
{
public:
    static const DispatchTable<INbPoint> &dispatchTable()
    {
        using I = INbPoint;
        static const auto t = DispatchTable<I>()
                                  .propGet(1, "X", &I::get_X, "property X")
                                  .propPut(1, "X", &I::put_X, "property X")
                                  .propGet(2, "Y", &I::get_Y, "property Y")
                                  .propPut(2, "Y", &I::put_Y, "property Y")
                                  .propGet(3, "Z", &I::get_Z, "property Z")
                                  .propPut(3, "Z", &I::put_Z, "property Z")
                                  .propGet(4, "Red", &I::get_Red, "property Red")
                                  .propPut(4, "Red", &I::put_Red, "property Red")
                                  .propGet(5, "Green", &I::get_Green, "property Green")
                                  .propPut(5, "Green", &I::put_Green, "property Green")
                                  .propGet(6, "Blue", &I::get_Blue, "property Blue")
                                  .propPut(6, "Blue", &I::put_Blue, "property Blue")
                                  .propGet(7, "Color", &I::get_Color, "property Color")
                                  .propPut(7, "Color", &I::put_Color, "property Color")
                                  .propGet(8, "GreyValue", &I::get_GreyValue, "property GreyValue")
                                  .propPut(8, "GreyValue", &I::put_GreyValue, "property GreyValue");
        return t;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID &riid) override { return supportsErrorInfo<INbPoint>(riid); }

    NB_GET(X, double, p.x)
    NB_GET(Y, double, p.y)
    NB_GET(Z, double, p.z)
    NB_GET(Red, uint8_t, p.red)
    NB_GET(Green, uint8_t, p.green)
    NB_GET(Blue, uint8_t, p.blue)
    NB_GET(Color, ColorMode, (p.farbe == 1 || p.farbe == 2) ? ColorMode(p.farbe) : Nubra::noColor)
    NB_GET(GreyValue, uint8_t, p.red)
    HRESULT put_X(double v) override { p.x = v; return S_OK; }
    HRESULT put_Y(double v) override { p.y = v; return S_OK; }
    HRESULT put_Z(double v) override { p.z = v; return S_OK; }
    HRESULT put_Red(uint8_t v) override { p.red = v; return S_OK; }
    HRESULT put_Green(uint8_t v) override { p.green = v; return S_OK; }
    HRESULT put_Blue(uint8_t v) override { p.blue = v; return S_OK; }
    // Only grey and rgb are stored as given; a value outside these two becomes noColor instead of
    // failing. The getter filters again, because the reader can write p.farbe without passing
    // through here.
    HRESULT put_Color(ColorMode v) override
    {
        p.farbe = (v == Nubra::grey || v == Nubra::rgb) ? int32_t(v) : int32_t(Nubra::noColor);
        return S_OK;
    }
    // Sets all three channels so that Red, Green and Blue show the same grey, and leaves Color
    // alone. After put_GreyValue(200), a put_Red(10) makes GreyValue read 10.
    HRESULT put_GreyValue(uint8_t v) override
    {
        p.red = p.green = p.blue = v;
        return S_OK;
    }

    Nubra::PunktBeschreibung p;
};

#undef NB_GET

// S_OK for success, S_FALSE for a failure recorded in Error.
inline HRESULT result(bool ok) { return ok ? S_OK : S_FALSE; }

class NbWritePKX final : public ComImpl<NbWritePKX, Dispatched<NbWritePKX, INbWritePKX>, ISupportErrorInfo>
{
public:
    static const DispatchTable<INbWritePKX> &dispatchTable()
    {
        using I = INbWritePKX;
        static const auto t = DispatchTable<I>()
                                  .method(1, "OpenPKX", &I::OpenPKX, false, "method OpenPKX")
                                  .method(2, "ClosePKX", &I::ClosePKX, false, "method ClosePKX")
                                  .method(3, "Append", &I::Append, false, "method Append")
                                  .method(4, "AppendPointNotColored", &I::AppendPointNotColored, false,
                                          "method AppendPointNotColored")
                                  .method(5, "AppendPointGrey", &I::AppendPointGrey, false, "method AppendPointGrey")
                                  .method(6, "AppendPointRgb", &I::AppendPointRgb, false, "method AppendPointRgb")
                                  .propGet(7, "Error", &I::get_Error, "property Error")
                                  .method(8, "SetParams", &I::SetParams, false, "method SetParams")
                                  .method(9, "SetGrip", &I::SetGrip, false, "method SetGrip");
        return t;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID &riid) override { return supportsErrorInfo<INbWritePKX>(riid); }

    HRESULT OpenPKX(BSTR filename) override
    {
        try {
            // SysStringLen takes the length from the BSTR itself and gives 0 for null, so a null
            // name is opened as an empty one and embedded zeros are kept. S_OK says only that
            // open() did not throw.
            w.open(std::u16string_view(filename ? filename : u"", SysStringLen(filename)));
            return S_OK;
        } catch (...) {
            // No C++ exception may cross the COM boundary, so whatever is thrown ends here as this
            // one code.
            return E_OUTOFMEMORY;
        }
    }
    HRESULT ClosePKX() override { return result(w.close()); }
    // Reads the point through its interface, so an implementation other than NbPoint works too.
    // The needed values are fetched before the writer is called; a getter that fails therefore
    // records eUnknown and appends nothing. FAILED lets S_FALSE pass as success.
    HRESULT Append(INbPoint *point) override
    {
        if (!point)
            return E_POINTER; // nothing read, nothing changed
        Nubra::PunktBeschreibung d;
        ColorMode c = Nubra::noColor;
        if (FAILED(point->get_X(&d.x)) || FAILED(point->get_Y(&d.y)) || FAILED(point->get_Z(&d.z)) ||
            FAILED(point->get_Color(&c)))
            return unknownFailure();
        // Grey is taken from Red, which in NbPoint is the same field as GreyValue: after
        // put_GreyValue(120), get_Red gives 120 and appendGrey receives 120.
        if (c == Nubra::grey) {
            if (FAILED(point->get_Red(&d.red)))
                return unknownFailure();
            return result(w.appendGrey(d.x, d.y, d.z, d.red));
        }
        if (c == Nubra::rgb) {
            if (FAILED(point->get_Red(&d.red)) || FAILED(point->get_Green(&d.green)) ||
                FAILED(point->get_Blue(&d.blue)))
                return unknownFailure();
            return result(w.appendRgb(d.x, d.y, d.z, d.red, d.green, d.blue));
        }
        // noColor and unexpected values from a foreign point object both end here.
        return result(w.appendNotColored(d.x, d.y, d.z));
    }
    HRESULT AppendPointNotColored(double x, double y, double z) override { return result(w.appendNotColored(x, y, z)); }
    HRESULT AppendPointGrey(double x, double y, double z, uint8_t g) override { return result(w.appendGrey(x, y, z, g)); }
    HRESULT AppendPointRgb(double x, double y, double z, uint8_t r, uint8_t g, uint8_t b) override
    {
        return result(w.appendRgb(x, y, z, r, g, b));
    }
    HRESULT get_Error(ErrorStatus *pVal) override
    {
        if (!pVal)
            return E_POINTER;
        *pVal = w.error();
        return S_OK;
    }
    HRESULT SetParams(double avgPointDist, double noise) override { return result(w.setParams(avgPointDist, noise)); }
    HRESULT SetGrip(double x, double y, double z) override { return result(w.setGrip(x, y, z)); }

private:
    // A point object that cannot be read is a failure of its own kind.
    HRESULT unknownFailure() { return result(w.fail(Nubra::eUnknown)); }
    Nubra::PkxWriter w;
};

class NbReadPKX final : public ComImpl<NbReadPKX, Dispatched<NbReadPKX, INbReadPKX>, ISupportErrorInfo>
{
public:
    static const DispatchTable<INbReadPKX> &dispatchTable()
    {
        using I = INbReadPKX;
        static const auto t = DispatchTable<I>()
                                  .method(1, "OpenPKX", &I::OpenPKX, false, "method OpenPKX")
                                  .method(2, "ClosePKX", &I::ClosePKX, false, "method ClosePKX")
                                  .method(3, "GetNextPoint", &I::GetNextPoint, true, "method GetNextPoint")
                                  .method(4, "GetBoundingBox", &I::GetBoundingBox, false, "method GetBoundingBox")
                                  .propGet(5, "NoOfPoints", &I::get_NoOfPoints, "property NoOfPoints")
                                  .propGet(6, "Error", &I::get_Error, "property Error")
                                  .method(7, "GetParams", &I::GetParams, true, "method GetParams")
                                  .method(8, "GetGrip", &I::GetGrip, false, "method GetGrip");
        return t;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID &riid) override { return supportsErrorInfo<INbReadPKX>(riid); }

    HRESULT OpenPKX(BSTR filename) override
    {
        try {
            return result(r.open(std::u16string_view(filename ? filename : u"", SysStringLen(filename))));
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT ClosePKX() override
    {
        r.close();
        return S_OK;
    }
    // Three outcomes: S_OK with VARIANT_TRUE and a new point, S_OK with VARIANT_FALSE and null
    // when the reader delivers no further point, and S_FALSE with null when reading failed. A
    // client loop has to test both the return value and the flag.
    HRESULT GetNextPoint(INbPoint **point, VARIANT_BOOL *b) override
    {
        if (!point || !b)
            return E_POINTER;
        // This parameter goes in and out: it must hold null or a reference the client owns, since
        // an uninitialised pointer would be released here. The old point goes before anything is
        // read, so it is gone even if reading fails.
        if (*point) {
            (*point)->Release();
            *point = nullptr;
        }
        *b = VARIANT_FALSE;
        NbPoint *np = NbPoint::create();
        if (!np)
            return E_OUTOFMEMORY;
        bool got = false;
        // The reader writes into the new object's own data, so no copy is needed; an object that
        // stays unused is released on both early exits.
        if (!r.nextPoint(np->p, got)) {
            np->Release();
            return S_FALSE;
        }
        if (!got) {
            np->Release();
            return S_OK;
        }
        *point = np; // the creation reference goes to the caller
        *b = VARIANT_TRUE;
        return S_OK;
    }
    // Takes *boundingbox in and out like GetNextPoint, but releases the old box only once the new
    // one is filled, so a failing call leaves the client's box as it was.
    HRESULT GetBoundingBox(INbBoundingbox **boundingbox) override
    {
        if (!boundingbox)
            return E_POINTER;
        double box[6];
        if (!r.boundingBox(box))
            return S_FALSE;
        NbBoundingbox *nb = NbBoundingbox::create();
        if (!nb)
            return E_OUTOFMEMORY;
        std::copy(box, box + 6, nb->v);
        if (*boundingbox)
            (*boundingbox)->Release();
        *boundingbox = nb;
        return S_OK;
    }
    HRESULT get_NoOfPoints(uint32_t *pVal) override
    {
        if (!pVal)
            return E_POINTER;
        return result(r.numberOfPoints(*pVal));
    }
    HRESULT get_Error(ErrorStatus *pVal) override
    {
        if (!pVal)
            return E_POINTER;
        *pVal = r.error();
        return S_OK;
    }
    HRESULT GetParams(double *avgPointDist, double *noise, VARIANT_BOOL *hasParams) override
    {
        if (!avgPointDist || !noise || !hasParams)
            return E_POINTER;
        *hasParams = VARIANT_FALSE;
        bool has = false;
        // The two numbers go straight to the reader, so the client must rely on the flag to know
        // whether they hold parameters; it was cleared first and stays VARIANT_FALSE on failure.
        if (!r.params(*avgPointDist, *noise, has))
            return S_FALSE;
        *hasParams = has ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetGrip(double *x, double *y, double *z) override
    {
        if (!x || !y || !z)
            return E_POINTER;
        return result(r.grip(*x, *y, *z));
    }

private:
    Nubra::PkxReader r;
};

// Each row holds the CLSID, a description, the versioned and the version-independent ProgID and
// the creation function. Class creation, registration and removal all work from this table, so a
// new class needs a row here.
const ClassEntry kClasses[] = {
    {CLSID_NbBoundingbox, "NbBoundingbox Class", "NubraIODll.NbBoundingbox.1", "NubraIODll.NbBoundingbox",
     &createInstance<NbBoundingbox>},
    {CLSID_NbPoint, "NbPoint Class", "NubraIODll.NbPoint.1", "NubraIODll.NbPoint", &createInstance<NbPoint>},
    {CLSID_NbReadPKX, "NbReadPKX Class", "NubraIODll.NbReadPKX.1", "NubraIODll.NbReadPKX",
     &createInstance<NbReadPKX>},
    {CLSID_NbWritePKX, "NbWritePKX Class", "NubraIODll.NbWritePKX.1", "NubraIODll.NbWritePKX",
     &createInstance<NbWritePKX>},
};

// The library is in the process while the module is loaded: the objects'
// GetTypeInfo answers from it.
struct TypeLibraryHold {
    // Runs while the module's statics are set up; without a library object nothing is registered
    // and loading goes on. The dispatch tables are complete before this constructor ends, so they
    // are destroyed after this object and outlive the registration.
    TypeLibraryHold()
    {
        if (ComPtr<ITypeLib> lib = nubraTypeLib())
            registerTypeLibInProcess(lib.get());
    }
    ~TypeLibraryHold() { unregisterTypeLibInProcess(LIBID_NUBRAIOLib, 1, 1); }
} s_typeLibraryHold;

} // namespace

std::span<const ClassEntry> nubraClasses() { return kClasses; }

ComPtr<ITypeLib> nubraTypeLib()
{
    // Built from the dispatch tables: a name or DISPID lives in one place.
    LibraryDescription d;
    d.name = "NUBRAIOLib";
    d.libid = LIBID_NUBRAIOLib;
    // The version is repeated as literals in DllUnregisterServer and TypeLibraryHold; a new
    // version has to change all of them, or the removal looks for the wrong entry.
    d.major = 1;
    d.minor = 1;
    d.lcid = 0x409;
    d.help = "NubraIO 1.1-Typbibliothek";
    // An interface is described only if listed here. members() comes from the same table that
    // serves the dispatch calls, so a property added there appears without a change here.
    d.types = {
        {"INbBoundingbox", INbBoundingbox::iid, "INbBoundingbox-Schnittstelle", NbBoundingbox::dispatchTable().members(), {}},
        {"INbPoint", INbPoint::iid, "INbPoint-Schnittstelle", NbPoint::dispatchTable().members(), {}},
        {"INbWritePKX", INbWritePKX::iid, "INbWritePKX-Schnittstelle", NbWritePKX::dispatchTable().members(), {}},
        {"INbReadPKX", INbReadPKX::iid, "INbReadPKX-Schnittstelle", NbReadPKX::dispatchTable().members(), {}},
    };
    return createTypeLib(std::move(d));
}

} // namespace NubraCom

using namespace zycom;

extern "C" HRESULT DllGetClassObject(const CLSID *clsid, const IID *iid, void **ppv)
{
    return serverGetClassObject(NubraCom::nubraClasses(), clsid, iid, ppv);
}

// S_OK allows COM to unload the library, S_FALSE keeps it loaded.
extern "C" HRESULT DllCanUnloadNow() { return module::canUnload() ? S_OK : S_FALSE; }

// Three steps in order: classes, the AppID entry for the file name, the type library. Each runs
// only if the one before succeeded, the first failure is returned, and entries already written are
// not taken back here.
extern "C" HRESULT DllRegisterServer()
{
    // An address inside this library identifies the module, so the path registered is that of the
    // library and not of the host program.
    const void *self = reinterpret_cast<const void *>(&DllRegisterServer);
    HRESULT h = serverRegister(NubraCom::nubraClasses(), self, NubraCom::APPID_NubraIO, "NubraIODll",
                               NubraCom::LIBID_NUBRAIOLib);
    // The library file names its server (kept on removal, as the AppID is).
    if (SUCCEEDED(h))
        h = ClassRegistry().writeSection("AppID\\NubraIODll.DLL", {{"AppID", NubraCom::APPID_NubraIO.toString()}});
    if (SUCCEEDED(h)) {
        ComPtr<ITypeLib> lib = NubraCom::nubraTypeLib();
        h = lib ? registerTypeLib(lib.get(), modulePathOf(self)) : E_OUTOFMEMORY;
    }
    return h;
}

// Both removals run even if the first fails. A class failure takes precedence: with h failed, h is
// returned whatever t is; with h successful, t is.
extern "C" HRESULT DllUnregisterServer()
{
    const HRESULT h = serverUnregister(NubraCom::nubraClasses());
    const HRESULT t = unregisterTypeLib(NubraCom::LIBID_NUBRAIOLib, 1, 1);
    return FAILED(h) ? h : t;
}
