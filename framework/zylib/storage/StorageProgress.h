#pragma once
// Progress of storages made deep inside an action (the import runs in the
// root's import action): while a StorageProgressScope lives on a thread,
// every ModelStorage made there with progress on reports to its callback.
#include <zylib/scan/Progress.h>

namespace Zyv4m8p0i23502t0 {

class StorageProgressScope {
public:
    explicit StorageProgressScope(ProgressFn progress);
    ~StorageProgressScope();
    StorageProgressScope(const StorageProgressScope &) = delete;
    StorageProgressScope &operator=(const StorageProgressScope &) = delete;
    // The innermost scope's callback on this thread (scopes nest), or none.
    static ProgressFn current();

private:
    ProgressFn m_progress;
    StorageProgressScope *m_outer;
};

} // namespace Zyv4m8p0i23502t0
