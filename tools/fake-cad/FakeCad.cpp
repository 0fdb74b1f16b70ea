/*
 * Answers the requests of a CAD link with scripted results, so that its client can be tried
 * without a CAD program. start finds the version, opens the record file and starts the endpoint
 * server, whose callback passes each request to handle. handle reads the version entry that start
 * found, so start has to come first. A reply has two layers: the endpoint status tells whether the
 * request was understood, and the HRESULT inside an accepted reply tells how the CAD program
 * answered. parseOptions fills the options that decide which of these answers are failures.
 */
#include "FakeCad.h"

#include <QTimer>

#include <cstdio>

namespace Zy = Zyv4m8p0i23502t0;
using namespace zycom;

namespace fake_cad {

namespace {
// Also used for failing HRESULTs: the request was understood, and the failure is the answer to it.
ZyPlatform::EndpointReply accepted(HRESULT hr)
{
    return {ZyPlatform::EndpointStatus::Accepted, std::int64_t(hr)};
}
// For payloads that cannot be decoded and for unknown kinds. The result 0 equals S_OK, so a
// receiver has to look at the status first.
const ZyPlatform::EndpointReply kRejected{ZyPlatform::EndpointStatus::Rejected, 0};
} // namespace

FakeCad::FakeCad(const Options &options, QObject *parent) : QObject(parent), m_options(options) {}

FakeCad::~FakeCad() = default;

// Empty until start has found the version.
QString FakeCad::endpointName() const
{
    return m_version ? QString::fromLatin1(m_version->appProgId) : QString();
}

bool FakeCad::start()
{
    // Must come before the server is made, because endpointName reads m_version.
    m_version = Zy::findCadVersion(m_options.version, m_options.x64);
    if (!m_version) {
        m_error = QStringLiteral("no CAD version %1%2").arg(m_options.version).arg(m_options.x64 ? " x64" : "");
        return false;
    }
    // Without a path the file stays closed, and handle takes that as "do not record". Append mode
    // keeps the lines of earlier runs.
    if (!m_options.recordPath.isEmpty()) {
        m_record.setFileName(m_options.recordPath);
        if (!m_record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            m_error = QStringLiteral("cannot open %1: %2").arg(m_options.recordPath, m_record.errorString());
            return false;
        }
    }
    m_server = std::make_unique<ZyPlatform::EndpointServer>(
        endpointName(), Zy::CadLink::maxPayload,
        [this](std::uint32_t kind, const QByteArray &payload) { return handle(kind, payload); });
    if (!m_server->listen()) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

ZyPlatform::EndpointReply FakeCad::handle(std::uint32_t kind, const QByteArray &payload)
{
    namespace Link = Zy::CadLink;
    const QString serverProgId = QString::fromLatin1(m_version->serverProgId);
    switch (kind) {
    case Link::FindApplication: {
        // A wrong text count and an unreadable interface id both end up as an empty iid, so one
        // test rejects either.
        const auto t = Link::decodeTexts(payload, 1);
        const auto iid = t ? Guid::parse(t->at(0).toStdString()) : std::nullopt;
        if (!iid)
            return kRejected;
        return accepted(*iid == m_version->appIid ? S_OK : E_NOINTERFACE);
    }
    case Link::GetServer: {
        const auto t = Link::decodeTexts(payload, 2);
        const auto iid = t ? Guid::parse(t->at(0).toStdString()) : std::nullopt;
        if (!iid)
            return kRejected;
        if (*iid != m_version->appIid)
            return accepted(E_NOINTERFACE);
        // NoInterface passes here, as the server is handed out; it fails only in QueryServer.
        if (m_options.server == Options::Server::Missing || t->at(1) != serverProgId)
            return accepted(CO_E_CLASSSTRING); // no add-in registered under that ProgID
        return accepted(S_OK);
    }
    case Link::QueryServer: {
        // The order is the reverse of GetServer: the ProgID comes first, then the interface id.
        const auto t = Link::decodeTexts(payload, 2);
        const auto iid = t ? Guid::parse(t->at(1).toStdString()) : std::nullopt;
        if (!iid)
            return kRejected;
        if (m_options.server == Options::Server::Missing || t->at(0) != serverProgId)
            return accepted(CO_E_CLASSSTRING);
        const bool offered = m_options.server == Options::Server::Installed && *iid == Zy::kCadServerIid;
        return accepted(offered ? S_OK : E_NOINTERFACE);
    }
    case Link::Point3d:
    case Link::Point2d: {
        const auto p = Link::decodePoint(payload);
        if (!p)
            return kRejected;
        // Stricter than GetServer: points are taken only in the Installed mode, so NoInterface
        // fails here as well.
        if (m_options.server != Options::Server::Installed || p->serverProgId != serverProgId)
            return accepted(CO_E_CLASSSTRING);
        // Tested before recording and counting, so a failed send leaves no line and does not bring
        // vanishAfter closer.
        if (m_options.failSends)
            return accepted(E_FAIL);
        if (m_record.isOpen()) {
            // Large enough: %.17g needs at most 24 characters, so a line takes up to 78 and the
            // terminator. 17 significant digits are enough to read the same double back.
            char line[128];
            std::snprintf(line, sizeof line, "%s %.17g %.17g %.17g\n", kind == Link::Point3d ? "3d" : "2d",
                          p->point.x, p->point.y, p->point.z);
            // A point that could not be recorded is answered with E_FAIL and not counted.
            if (m_record.write(line) < 0 || !m_record.flush())
                return accepted(E_FAIL);
        }
        ++m_points;
        // With vanishAfter 3 the third point still gets S_OK. The zero timer fires only once
        // control is back in the event loop, so the server is not closed inside its own callback.
        // The test runs only when a point arrives, so 0 acts like 1.
        if (m_options.vanishAfter >= 0 && m_points >= m_options.vanishAfter)
            QTimer::singleShot(0, this, [this] {
                m_server->close();
                emit vanishing();
            });
        return accepted(S_OK);
    }
    default:
        return kRejected;
    }
}

// Expects the arguments without the program name. Options not mentioned keep the values they came
// with, a repeated option takes the last value, and after a failure o may be partly filled.
bool parseOptions(const QStringList &argsIn, Options &o, QString &error)
{
    QStringList args = argsIn;
    auto number = [&](const QString &text, int &out) {
        bool ok = false;
        out = text.toInt(&ok);
        return ok;
    };
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // An option that lacks its value fails the isEmpty test and falls through to the last
        // branch, so a trailing "--version" is reported as an unknown argument. Whether the number
        // is a known version is decided in start.
        if (a == QLatin1String("--version") && !args.isEmpty()) {
            if (!number(args.takeFirst(), o.version)) {
                error = QStringLiteral("--version takes a number");
                return false;
            }
        } else if (a == QLatin1String("--x64")) {
            o.x64 = true;
        } else if (a == QLatin1String("--server") && !args.isEmpty()) {
            const QString s = args.takeFirst();
            if (s == QLatin1String("installed"))
                o.server = Options::Server::Installed;
            else if (s == QLatin1String("missing"))
                o.server = Options::Server::Missing;
            else if (s == QLatin1String("no-interface"))
                o.server = Options::Server::NoInterface;
            else {
                error = QStringLiteral("--server takes installed, missing or no-interface");
                return false;
            }
        } else if (a == QLatin1String("--fail-sends")) {
            o.failSends = true;
        } else if (a == QLatin1String("--vanish-after") && !args.isEmpty()) {
            // Negative counts are refused, so "never" can only be had by leaving the option out.
            if (!number(args.takeFirst(), o.vanishAfter) || o.vanishAfter < 0) {
                error = QStringLiteral("--vanish-after takes a count");
                return false;
            }
        } else if (a == QLatin1String("--record") && !args.isEmpty()) {
            o.recordPath = args.takeFirst();
        } else {
            error = QStringLiteral("unknown argument %1").arg(a);
            return false;
        }
    }
    return true;
}

} // namespace fake_cad
