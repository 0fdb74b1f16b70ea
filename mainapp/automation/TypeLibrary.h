#pragma once
// The automation object model as data: every interface with its identifier,
// base, members, DISPIDs and parameters, the enumerations and the library's
// identifiers. The dispatch tables of the server objects are bound against
// it (SchemaTable) and the bus introspection is written from it, so a name or
// DISPID lives in exactly one place.

#include <zycom/Guid.h>
#include <zycom/HResult.h>
#include <zycom/TypeInfo.h>

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace Automation {

enum class Kind : std::uint16_t { Method = 1, Get = 2, Put = 4 };

struct ParamInfo
{
    QString name;          // empty for the value of a property put
    QString type;          // "VARIANT_BOOL", "int", "long", "double", "BSTR", "OLE_HANDLE", "IFrame*", ...
    bool directionless = false; // declared without a direction; an input all the same
};

struct MemberInfo
{
    QString name;
    Kind kind;
    zycom::DISPID id;
    std::vector<ParamInfo> params; // explicit parameters in natural order
    QString resultType;            // empty: no result
    QString resultName;
    bool restricted = false;
};

struct InterfaceInfo
{
    QString name;
    zycom::Guid iid;
    QString base;          // "IDispatch" or another interface of the library
    bool extensible = false;
    bool collection = false; // enumerable (GetEnumerator, item, Count)
    bool dispinterface = false;
    std::vector<MemberInfo> members; // own members, vtable order
    QString help() const;
};

struct EnumInfo
{
    QString name;
    std::vector<std::pair<QString, int>> values;
};

struct TypeLibraryInfo
{
    QString name;
    zycom::Guid libid;
    int versionMajor, versionMinor;
    std::uint32_t lcid;
    QString helpString;
    zycom::Guid applicationClsid;
    QString applicationHelp;
    std::vector<zycom::Guid> forwardedIids; // the outside component's interfaces on Application
    std::vector<InterfaceInfo> interfaces;
    std::vector<EnumInfo> enums;
};

const TypeLibraryInfo &typeLibrary();
// The library as COM type information (ZYPLOVALib: each interface with its
// help string and its members, the bases' first). The program holds it in
// the process from its start.
zycom::ComPtr<zycom::ITypeLib> comTypeLibrary();
const InterfaceInfo *findInterface(const QString &name);
// The members an interface answers: its bases' first, then its own.
std::vector<const MemberInfo *> membersOf(const InterfaceInfo &itf);
// Looks a member up along the inheritance chain (names compare without case).
const MemberInfo *findMember(const InterfaceInfo &itf, const QString &name, Kind kind);
// The D-Bus signature a value of a schema type travels as.
QString busSignature(const QString &type);
// The introspection fragment describing an interface's members (annotations
// on an interface element; the members are reached through the dispatch
// interface).
QString describeInterfaceXml(const InterfaceInfo &itf);

} // namespace Automation
