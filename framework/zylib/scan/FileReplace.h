#pragma once
// Files replaced whole: the new content goes to a temporary file beside the
// target and is renamed over it once complete (scan files, workspaces).
#include <string>

namespace Zyv4m8p0i23502t0 {

// A name for a new temporary file in the target's folder, ".<name>.<pid>.<n>.tmp":
// a different one for every call in the process, never one that exists (a file
// left by a crashed run is passed over). Create it with O_EXCL all the same.
std::string temporaryPathBeside(const std::string &target);

// Flushes the folder entry of path (after a rename).
void syncParentDirectory(const std::string &path);

} // namespace Zyv4m8p0i23502t0
