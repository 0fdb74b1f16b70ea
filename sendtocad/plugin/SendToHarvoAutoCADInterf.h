#pragma once
// One attempt at one CAD version (a row of kCadVersions): reach the running
// application, get its add-in server, then send points to it.
#include <cad/CadConnector.h>

namespace Zyv4m8p0i23502t0 {

class SendToHarvoAutoCADInterf {
public:
    // How far an attempt came.
    enum State { StateNone = 0, StateApplication = 1, StateServer = 2 };

    // Without a version: connect answers false and nothing is ever sent.
    SendToHarvoAutoCADInterf() = default;
    SendToHarvoAutoCADInterf(const CadVersion &version, CadConnector &connector);
    virtual ~SendToHarvoAutoCADInterf();
    SendToHarvoAutoCADInterf(const SendToHarvoAutoCADInterf &) = delete;
    SendToHarvoAutoCADInterf &operator=(const SendToHarvoAutoCADInterf &) = delete;

    // True once the server was obtained (at once when already connected).
    // On false, getState says whether the application was reached.
    virtual bool connect();
    // Point in CAD units to the server's 2-D or 3-D method. S_FALSE when not
    // connected (nothing sent); a failure drops the server: the link is gone
    // and a later send answers S_FALSE.
    virtual zycom::HRESULT sendPoint2d(const Vec3d<double> &point);
    virtual zycom::HRESULT sendPoint3d(const Vec3d<double> &point);
    virtual int getState() const { return m_state; }

    bool isConnected() const { return m_connected; }
    const CadVersion *getVersion() const { return m_version; }

private:
    zycom::HRESULT send(int slot, const Vec3d<double> &point);

    const CadVersion *m_version = nullptr;
    CadConnector *m_connector = nullptr;
    int m_state = StateNone;
    bool m_connected = false;
};

} // namespace Zyv4m8p0i23502t0
