#pragma once
// A render lock held for the whole application: a framework node that owns
// one AllocPlova and lets it go with its last reference. The application
// makes its own kind (AppInterface's createGlobalAllocPlova).
#include <zy3d/OglViewer.h>
#include <zy3d/Zy3dExport.h>

#include <zybase/BaseNode.h>

#include <memory>

namespace Zy3dv4m8p0i23502t0 {

class ZY3D_EXPORT GlobalAllocPlova : public Zyv4m8p0i23502t0::BaseNode
{
public:
    GlobalAllocPlova();
    ~GlobalAllocPlova() override;

    // Takes the lock; a previous one is let go first.
    void setLock(std::unique_ptr<AllocPlova> lock);
    AllocPlova *getLock() const { return m_lock.get(); }

private:
    std::unique_ptr<AllocPlova> m_lock;
};

} // namespace Zy3dv4m8p0i23502t0
