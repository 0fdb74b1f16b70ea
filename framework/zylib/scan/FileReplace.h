#pragma once
// Files replaced whole: the new content goes to a temporary file beside the
// target and is renamed over it once complete (scan files, workspaces).
#include <string>

namespace Zyv4m8p0i23502t0 {

// A name for a new temporary file in the target's folder, ".<name>.<pid>.<n>.tmp":
// a different one for every call in the process, never one that exists. The
// temporaries of the same target left by writers that no longer run are
// removed first (removeStaleTemporaries). Create it with O_EXCL all the same.
std::string temporaryPathBeside(const std::string &target);

// Removes ".<name>.<pid>.<n>.tmp" files of `target` whose writer (the pid in
// the name) no longer runs on this machine; answers how many went.
int removeStaleTemporaries(const std::string &target);

// Flushes the folder entry of path (after a rename).
void syncParentDirectory(const std::string &path);

} // namespace Zyv4m8p0i23502t0
