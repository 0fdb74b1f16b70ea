/*
 * Gives each thread its own ThreadData, built on first use, through one accessor shared by the
 * process.
 */
#include <zylib/model/ThreadLocalStorage.h>

namespace Zyv4m8p0i23502t0 {

ThreadLocalStorage &ThreadLocalStorage::the()
{
    static ThreadLocalStorage tls;
    return tls;
}

ThreadData &ThreadLocalStorage::getData()
{
    thread_local ThreadData data;
    return data;
}

} // namespace Zyv4m8p0i23502t0
