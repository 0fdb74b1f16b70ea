#pragma once
// The digital camera's status as the scanner last reported it: the camera
// model and its property list as text. The camera dialog observes it.
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

namespace Zyv4m8p0i23502t0 {

class PTPDeviceStatus : public AttrContainer {
    ZYLIB_CLASS(PTPDeviceStatus)
public:
    enum Token { TokModel = 1, TokProperties = 2 };
    PTPDeviceStatus() = default;

protected:
    void initAttributes() override;
};

} // namespace Zyv4m8p0i23502t0
