/*
 * Sends each question to the CAD program as one blocking request to the endpoint named by its
 * ProgID. The public methods differ only in request kind, payload and the code that stands for an
 * undelivered request; call does the sending, reads the answer through CadLink and records
 * failures. No connection is kept between calls, so each one names the application again.
 */
#include "CadConnector.h"

#include <zybase/Log.h>

namespace Zyv4m8p0i23502t0 {

namespace {
QString iidText(const zycom::IID &iid)
{
    return QString::fromStdString(iid.toString());
}
} // namespace

zycom::HRESULT EndpointCadConnector::call(const QString &appProgId, std::uint32_t kind, const QByteArray &payload,
                                          zycom::HRESULT unreachable)
{
    const auto answer = ZyPlatform::sendToEndpoint(appProgId, kind, payload, m_timeoutMs);
    QString why;
    const zycom::HRESULT hr = CadLink::readAnswer(answer, unreachable, &why);
    // S_FALSE is not a failure, so "no object" is neither logged nor recorded. A success leaves
    // the previous m_lastError in place.
    if (zycom::FAILED(hr)) {
        m_lastError = QStringLiteral("%1, request %2: %3").arg(appProgId).arg(kind).arg(why);
        Log::write(Log::Info, "SendToHarvoPlugin", __LINE__, m_lastError);
    }
    return hr;
}

zycom::HRESULT EndpointCadConnector::findApplication(const QString &appProgId, const zycom::IID &appIid)
{
    // An application that is not running has no endpoint: nothing answers.
    return call(appProgId, CadLink::FindApplication, CadLink::encodeTexts({iidText(appIid)}),
                zycom::MK_E_UNAVAILABLE);
}

zycom::HRESULT EndpointCadConnector::getServer(const QString &appProgId, const zycom::IID &appIid,
                                               const QString &serverProgId)
{
    // Texts are told apart by position alone: here the IID comes first, in queryServer the ProgID
    // does.
    return call(appProgId, CadLink::GetServer, CadLink::encodeTexts({iidText(appIid), serverProgId}),
                zycom::RPC_E_DISCONNECTED);
}

zycom::HRESULT EndpointCadConnector::queryServer(const QString &appProgId, const QString &serverProgId,
                                                 const zycom::IID &serverIid)
{
    return call(appProgId, CadLink::QueryServer, CadLink::encodeTexts({serverProgId, iidText(serverIid)}),
                zycom::RPC_E_DISCONNECTED);
}

zycom::HRESULT EndpointCadConnector::sendPoint(const QString &appProgId, const QString &serverProgId, int slot,
                                               const Vec3d<double> &point)
{
    // The slot number is itself the request kind (7 or 8), so any other value would go out as a
    // different request. It is refused before anything is sent, and m_lastError stays as it was.
    if (slot != CadLink::Point3d && slot != CadLink::Point2d)
        return zycom::E_INVALIDARG;
    return call(appProgId, std::uint32_t(slot), CadLink::encodePoint(point, serverProgId), zycom::RPC_E_DISCONNECTED);
}

} // namespace Zyv4m8p0i23502t0
