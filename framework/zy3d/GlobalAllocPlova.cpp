/*
 * Owns at most one render lock, which ends when replaced or with the node.
 */
#include <zy3d/GlobalAllocPlova.h>

namespace Zy3dv4m8p0i23502t0 {

GlobalAllocPlova::GlobalAllocPlova() = default;

GlobalAllocPlova::~GlobalAllocPlova() = default;

void GlobalAllocPlova::setLock(std::unique_ptr<AllocPlova> lock)
{
    m_lock.reset();
    m_lock = std::move(lock);
}

} // namespace Zy3dv4m8p0i23502t0
