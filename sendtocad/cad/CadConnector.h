#pragma once
// What the plug-in asks of a CAD program, one call at a time: is the
// application of a ProgID running and does it offer an interface, hand out
// the add-in server of a ProgID, does that server offer its interface, take
// a point. Every call answers a result code (S_OK, S_FALSE for "no object",
// or a failure) and blocks until the CAD side answered or gave up.
#include "CadLink.h"

namespace Zyv4m8p0i23502t0 {

class CadConnector {
public:
    virtual ~CadConnector() = default;

    // S_OK: the application runs and offers `appIid`; MK_E_UNAVAILABLE: it
    // does not run; E_NOINTERFACE: it runs without that interface.
    virtual zycom::HRESULT findApplication(const QString &appProgId, const zycom::IID &appIid) = 0;
    // The application's add-in server of `serverProgId`: S_OK, S_FALSE (no
    // object) or a failure.
    virtual zycom::HRESULT getServer(const QString &appProgId, const zycom::IID &appIid,
                                     const QString &serverProgId) = 0;
    virtual zycom::HRESULT queryServer(const QString &appProgId, const QString &serverProgId,
                                       const zycom::IID &serverIid) = 0;
    // `slot` is CadLink::Point3d or CadLink::Point2d.
    virtual zycom::HRESULT sendPoint(const QString &appProgId, const QString &serverProgId, int slot,
                                     const Vec3d<double> &point) = 0;
};

// Talks to the CAD side over the per-user local endpoints (one request per
// call). Usable from any thread; the calls block for at most the timeout.
class EndpointCadConnector : public CadConnector {
public:
    explicit EndpointCadConnector(int timeoutMs = 3000) : m_timeoutMs(timeoutMs) {}

    zycom::HRESULT findApplication(const QString &appProgId, const zycom::IID &appIid) override;
    zycom::HRESULT getServer(const QString &appProgId, const zycom::IID &appIid,
                             const QString &serverProgId) override;
    zycom::HRESULT queryServer(const QString &appProgId, const QString &serverProgId,
                               const zycom::IID &serverIid) override;
    zycom::HRESULT sendPoint(const QString &appProgId, const QString &serverProgId, int slot,
                             const Vec3d<double> &point) override;

    // The reason of the last failed call, for the log.
    QString lastError() const { return m_lastError; }

private:
    zycom::HRESULT call(const QString &appProgId, std::uint32_t kind, const QByteArray &payload,
                        zycom::HRESULT unreachable);

    int m_timeoutMs;
    QString m_lastError;
};

} // namespace Zyv4m8p0i23502t0
