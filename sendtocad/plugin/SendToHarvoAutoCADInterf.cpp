/*
 * Connects to one CAD version in steps, application, then server, then the server's interface, and
 * passes points to it afterwards. The state records how far connect came, and the connected flag
 * alone decides whether send calls the connector. A failing send clears both, so connect must
 * succeed again before another point goes out.
 */
#include "SendToHarvoAutoCADInterf.h"

#include <zybase/Log.h>

namespace Zyv4m8p0i23502t0 {

using namespace zycom;

SendToHarvoAutoCADInterf::SendToHarvoAutoCADInterf(const CadVersion &version, CadConnector &connector)
    : m_version(&version), m_connector(&connector)
{
}

SendToHarvoAutoCADInterf::~SendToHarvoAutoCADInterf() = default;

bool SendToHarvoAutoCADInterf::connect()
{
    if (m_connected)
        return true;
    // Cleared first, so that a repeated attempt does not report how far an earlier one came.
    m_state = StateNone;
    if (!m_version || !m_connector)
        return false;
    const QString app = QString::fromLatin1(m_version->appProgId);
    const QString server = QString::fromLatin1(m_version->serverProgId);
    if (FAILED(m_connector->findApplication(app, m_version->appIid)))
        return false;
    // Set before the server is asked for: a failure in either step below leaves this state, which
    // tells the caller that the application itself was there.
    m_state = StateApplication;
    // S_FALSE: the application answered without an object.
    if (m_connector->getServer(app, m_version->appIid, server) != S_OK)
        return false;
    if (m_connector->queryServer(app, server, kCadServerIid) != S_OK)
        return false;
    m_connected = true;
    m_state = StateServer;
    Log::write(Log::Info, "SendToHarvoPlugin", __LINE__, QStringLiteral("Connected to %1").arg(m_version->name));
    return true;
}

HRESULT SendToHarvoAutoCADInterf::sendPoint2d(const Vec3d<double> &point)
{
    return send(CadLink::Point2d, point);
}

HRESULT SendToHarvoAutoCADInterf::sendPoint3d(const Vec3d<double> &point)
{
    return send(CadLink::Point3d, point);
}

HRESULT SendToHarvoAutoCADInterf::send(int slot, const Vec3d<double> &point)
{
    if (!m_connected)
        return S_FALSE;
    const HRESULT hr = m_connector->sendPoint(QString::fromLatin1(m_version->appProgId),
                                              QString::fromLatin1(m_version->serverProgId), slot, point);
    // S_FALSE is not a failure code, so such an answer goes back to the caller and leaves the link
    // up.
    if (FAILED(hr)) {
        Log::write(Log::Warning, "SendToHarvoPlugin", __LINE__,
                   QStringLiteral("A point did not reach %1 (%2); the connection is dropped")
                       .arg(m_version->name, QString::fromStdString(hresultText(hr))));
        m_connected = false;
        m_state = StateNone;
    }
    return hr;
}

} // namespace Zyv4m8p0i23502t0
