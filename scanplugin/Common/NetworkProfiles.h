#pragma once
// The observable side of the scanner's network profiles: each stored
// "NetworkProfiles" reply writes AttrStrings key 36 into attribute 2, which
// the network dialog observes. The profiles themselves are the interface's
// (ScanAppInterf::getNetworkProfiles). Profiles may hold secrets of the
// wireless networks: they are never written to logs.
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

namespace Zyv4m8p0i23502t0 {

class NetworkProfiles : public AttrContainer {
    ZYLIB_CLASS(NetworkProfiles)
public:
    enum Token { TokHostName = 1, TokNotice = 2 };
    NetworkProfiles() = default;
    StringAttr *noticeAttr() const { return attr<StringAttr>(TokNotice); }
    String getHostName() const;

protected:
    void initAttributes() override;
};

} // namespace Zyv4m8p0i23502t0
