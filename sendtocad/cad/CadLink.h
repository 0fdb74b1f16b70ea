#pragma once
// The link between the send-to-CAD plug-in and a running CAD program: the
// versions the plug-in knows (tried in order), the bytes of each request and
// how an answer is read. The CAD side serves one local endpoint per
// application ProgID; docs/cad-link.md describes the wire well enough to
// write a peer from it. tools/fake-cad is such a peer.
#include <endpoint/LocalEndpoint.h>
#include <zybase/MathHelpers.h>
#include <zycom/Guid.h>
#include <zycom/HResult.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Zyv4m8p0i23502t0 {

// One CAD version the plug-in can talk to: the application's ProgID (also
// the name of its endpoint), the application interface it must offer and
// the ProgID of the add-in server it is asked for.
struct CadVersion {
    const char *name; // for logs: "AutoCAD 17 (x64)"
    int number;
    bool x64;
    const char *appProgId;
    zycom::IID appIid;
    const char *serverProgId;
};

// Tried in this order; the search stops at the first version whose
// application was reached.
inline constexpr CadVersion kCadVersions[] = {
    {"AutoCAD 16", 16, false, "AutoCad.Application.16", zycom::Guid::literal("{93BC4E71-AFE7-4AA7-BC07-F80ACDB672D5}"),
     "SendToHarvo.Server.16"},
    {"AutoCAD 17", 17, false, "AutoCad.Application.17", zycom::Guid::literal("{8F17437C-2EFB-4FC4-8188-EEFA50FE7147}"),
     "SendToHarvo.Server.17"},
    {"AutoCAD 17 (x64)", 17, true, "AutoCad.Application.17", zycom::Guid::literal("{0E0ECCE4-E3A8-432B-8832-0F67B321ACFB}"),
     "SendToHarvo.Server.17"},
    {"AutoCAD 18", 18, false, "AutoCad.Application.18", zycom::Guid::literal("{84F323FC-C179-4704-87E7-E3D576C2599E}"),
     "SendToHarvo.Server.18"},
    {"AutoCAD 18 (x64)", 18, true, "AutoCad.Application.18", zycom::Guid::literal("{2959C1CC-8577-4EDB-ADDC-6EBBAB147926}"),
     "SendToHarvo.Server.18"},
};
inline constexpr int kCadVersionCount = int(sizeof(kCadVersions) / sizeof(kCadVersions[0]));
// The entry of a version number and bitness, or null.
const CadVersion *findCadVersion(int number, bool x64);

// The interface every add-in server offers, whatever the version.
inline constexpr zycom::IID kCadServerIid = zycom::Guid::literal("{458C040D-394D-4E54-9D4F-89F66C3007D0}");

namespace CadLink {

// Request kinds. The two point kinds are the server's method slots.
enum Kind : std::uint32_t {
    FindApplication = 1, // texts: application interface IID
    GetServer = 2,       // texts: application interface IID, server ProgID
    QueryServer = 3,     // texts: server ProgID, server interface IID
    Point3d = 7,         // point, then the server ProgID
    Point2d = 8,
};

// No request of the link is larger; a peer may refuse anything above it.
inline constexpr std::uint32_t maxPayload = 4096;
inline constexpr std::size_t pointBytes = 24;

// Texts as UTF-8 lines joined by '\n'.
QByteArray encodeTexts(const QStringList &texts);
// Exactly `count` lines of valid UTF-8, none empty or holding a control
// character; nullopt otherwise.
std::optional<QStringList> decodeTexts(const QByteArray &payload, int count);

struct PointRequest {
    Vec3d<double> point;
    QString serverProgId;
};
// x, y, z as little-endian IEEE doubles, then the server ProgID (UTF-8).
QByteArray encodePoint(const Vec3d<double> &point, const QString &serverProgId);
// Nullopt for a short payload, a non-finite coordinate or a bad ProgID.
std::optional<PointRequest> decodePoint(const QByteArray &payload);

// The peer's answer as a result code. Nothing came back: `unreachable`. A
// refused request or a result that is no 32-bit code: E_UNEXPECTED (the
// peer does not speak this link). Otherwise the code the peer answered.
// `why`, when given, receives a line for the log on every failure.
zycom::HRESULT readAnswer(const ZyPlatform::EndpointAnswer &answer, zycom::HRESULT unreachable,
                          QString *why = nullptr);

} // namespace CadLink
} // namespace Zyv4m8p0i23502t0
