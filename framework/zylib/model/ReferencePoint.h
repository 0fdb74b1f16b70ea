#pragma once
// A named point of the workspace: a surveyed point brought in from a
// coordinate list, or a target. Its place is in its parent's frame, metres.
#include <zylib/model/Folder.h>

namespace Zyv4m8p0i23502t0 {

class ReferencePoint : public Object {
    ZYLIB_CLASS(ReferencePoint)
public:
    ReferencePoint() = default;
    ReferencePoint(const String &name, double x, double y, double z);

    const double *getPosition() const { return m_pos; }
    void setPosition(double x, double y, double z);

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    double m_pos[3] = {0, 0, 0};
};

// The folder surveyed points are imported into.
class ReferencePointFolder : public Folder {
    ZYLIB_CLASS(ReferencePointFolder)
public:
    ReferencePointFolder() = default;
    explicit ReferencePointFolder(const String &name) : Folder(name) {}
};

} // namespace Zyv4m8p0i23502t0
