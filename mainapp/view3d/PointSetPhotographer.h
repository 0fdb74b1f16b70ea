#pragma once
// Pictures of the scans of a workspace object (the object itself when it is
// a scan, else the loaded scans below it), seen from above so that all of
// them fit, drawn by a hidden 3-D view of its own per picture.
#include <zylib/ui/Photographer.h>

namespace Zyv4m8p0i23502t0 {
class Object;
}

class PointSetPhotographer : public Zyv4m8p0i23502t0::IPhotographer {
public:
    PointSetPhotographer(Zyv4m8p0i23502t0::Object *obj, int width, int height);
    ~PointSetPhotographer() override;
    QSize getPictureSize() const override { return m_size; }
    QImage takePicture() override;

private:
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_obj;
    QSize m_size;
};
