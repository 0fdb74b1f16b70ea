#pragma once
// An object that places its children: its matrix maps child coordinates to
// the parent's (row vectors, translation in m[12..14]).
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class Transform : public Object {
    ZYLIB_CLASS(Transform)
public:
    Transform();
    explicit Transform(const String &name);
    const Mat4d<double> &getTrafoOut() const { return m_trafo; }
    void setTrafoOut(const Mat4d<double> &m) { placeAt(m); }
    void setTranslation(double x, double y, double z);
    bool getLocalTrafo(Mat4d<double> &m) const override;
    bool setLocalTrafo(const Mat4d<double> &m) override
    {
        placeAt(m);
        return true;
    }
    void copyOwnData(const Object &from) override;

    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    // A new placement changes the workspace.
    void placeAt(const Mat4d<double> &m)
    {
        if (m_trafo == m)
            return;
        m_trafo = m;
        noteStoredChange();
    }
    Mat4d<double> m_trafo = Mat4d<double>::identity();
};

// The "trafo" item of an object's text form, shared by every class that
// keeps its own placement: written when not the identity (or when the
// format writes everything); read as sixteen reals (31 when one is missing).
int writeTrafoItem(std::ostream &out, WriteContextBase *ctx, const Mat4d<double> &m);
int readTrafoItem(std::istream &in, Mat4d<double> &m);

} // namespace Zyv4m8p0i23502t0
