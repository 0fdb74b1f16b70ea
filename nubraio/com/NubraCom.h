// The COM objects of NubraIO: NbBoundingbox, NbPoint, NbWritePKX and
// NbReadPKX with their dual interfaces, served through the COM layer
// (libNubraIO.so exports DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer). Writer and reader answer S_OK
// or S_FALSE and keep the last failure in Error; failing HRESULTs come only
// from null pointers and object creation.
#pragma once

#include "com/NubraPkx.h"

#include <zycom/Com.h>

namespace NubraCom {

using namespace zycom;
using Nubra::ColorMode;
using Nubra::ErrorStatus;

inline constexpr Guid LIBID_NUBRAIOLib = Guid::literal("{0C599DBB-A42F-426A-8AF1-727110BD8D35}");
inline constexpr Guid APPID_NubraIO = Guid::literal("{10B8DC47-95C4-415E-B7C8-04987EC0374A}");

inline constexpr CLSID CLSID_NbBoundingbox = Guid::literal("{684FD564-C859-4388-812D-F54ABC8A1FD3}");
inline constexpr CLSID CLSID_NbPoint = Guid::literal("{3F106681-920A-4CB3-8F39-87B1CAB236F0}");
inline constexpr CLSID CLSID_NbWritePKX = Guid::literal("{B9FA0ADE-8F28-480B-8D20-6009111BD429}");
inline constexpr CLSID CLSID_NbReadPKX = Guid::literal("{3D0F9F00-19D4-4A54-97F7-5D01CEF4ECC7}");

struct INbBoundingbox : IDispatch
{
    using Base = IDispatch;
    static constexpr IID iid = Guid::literal("{688D5372-CCEC-4F24-B3A3-F28AA93DB1C2}");
    virtual HRESULT get_MinX(double *pVal) = 0;
    virtual HRESULT put_MinX(double newVal) = 0;
    virtual HRESULT get_MinY(double *pVal) = 0;
    virtual HRESULT put_MinY(double newVal) = 0;
    virtual HRESULT get_MinZ(double *pVal) = 0;
    virtual HRESULT put_MinZ(double newVal) = 0;
    virtual HRESULT get_MaxX(double *pVal) = 0;
    virtual HRESULT put_MaxX(double newVal) = 0;
    virtual HRESULT get_MaxY(double *pVal) = 0;
    virtual HRESULT put_MaxY(double newVal) = 0;
    virtual HRESULT get_MaxZ(double *pVal) = 0;
    virtual HRESULT put_MaxZ(double newVal) = 0;
};

struct INbPoint : IDispatch
{
    using Base = IDispatch;
    static constexpr IID iid = Guid::literal("{0A3A628F-DA9D-4CFD-B309-CEC080173E91}");
    virtual HRESULT get_X(double *pVal) = 0;
    virtual HRESULT put_X(double newVal) = 0;
    virtual HRESULT get_Y(double *pVal) = 0;
    virtual HRESULT put_Y(double newVal) = 0;
    virtual HRESULT get_Z(double *pVal) = 0;
    virtual HRESULT put_Z(double newVal) = 0;
    virtual HRESULT get_Red(uint8_t *pVal) = 0;
    virtual HRESULT put_Red(uint8_t newVal) = 0;
    virtual HRESULT get_Green(uint8_t *pVal) = 0;
    virtual HRESULT put_Green(uint8_t newVal) = 0;
    virtual HRESULT get_Blue(uint8_t *pVal) = 0;
    virtual HRESULT put_Blue(uint8_t newVal) = 0;
    virtual HRESULT get_Color(ColorMode *pVal) = 0;
    virtual HRESULT put_Color(ColorMode newVal) = 0;
    virtual HRESULT get_GreyValue(uint8_t *pVal) = 0;
    virtual HRESULT put_GreyValue(uint8_t newVal) = 0;
};

struct INbWritePKX : IDispatch
{
    using Base = IDispatch;
    static constexpr IID iid = Guid::literal("{A054FB95-046A-4B4C-B026-C54B21A58F26}");
    virtual HRESULT OpenPKX(BSTR filename) = 0;
    virtual HRESULT ClosePKX() = 0;
    virtual HRESULT Append(INbPoint *point) = 0;
    virtual HRESULT AppendPointNotColored(double X, double Y, double Z) = 0;
    virtual HRESULT AppendPointGrey(double X, double Y, double Z, uint8_t GreyValue) = 0;
    virtual HRESULT AppendPointRgb(double X, double Y, double Z, uint8_t Red, uint8_t Green, uint8_t Blue) = 0;
    virtual HRESULT get_Error(ErrorStatus *pVal) = 0;
    virtual HRESULT SetParams(double avgPointDist, double noise) = 0;
    virtual HRESULT SetGrip(double X, double Y, double Z) = 0;
};

struct INbReadPKX : IDispatch
{
    using Base = IDispatch;
    static constexpr IID iid = Guid::literal("{707858CA-3541-4604-BA42-62FB0DBB2101}");
    virtual HRESULT OpenPKX(BSTR filename) = 0;
    virtual HRESULT ClosePKX() = 0;
    virtual HRESULT GetNextPoint(INbPoint **point, VARIANT_BOOL *b) = 0;
    virtual HRESULT GetBoundingBox(INbBoundingbox **boundingbox) = 0;
    virtual HRESULT get_NoOfPoints(uint32_t *pVal) = 0;
    virtual HRESULT get_Error(ErrorStatus *pVal) = 0;
    virtual HRESULT GetParams(double *avgPointDist, double *noise, VARIANT_BOOL *hasParams) = 0;
    virtual HRESULT GetGrip(double *X, double *Y, double *Z) = 0;
};

// The classes this library serves (CLSID, name, ProgIDs, creation).
std::span<const ClassEntry> nubraClasses();
// The type library NUBRAIOLib (LIBID above, version 1.1, locale 0x409): the
// four interfaces with their help strings and members. The module holds it in
// the process while it is loaded, and DllRegisterServer writes it into the
// registration file.
ComPtr<ITypeLib> nubraTypeLib();

} // namespace NubraCom

extern "C" {
zycom::HRESULT DllGetClassObject(const zycom::CLSID *clsid, const zycom::IID *iid, void **ppv);
zycom::HRESULT DllCanUnloadNow();
zycom::HRESULT DllRegisterServer();
zycom::HRESULT DllUnregisterServer();
}
