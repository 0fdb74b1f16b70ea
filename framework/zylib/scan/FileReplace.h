#pragma once
// Files replaced whole: the new content goes to a temporary file beside the
// target and is renamed over it once complete (scan files, workspaces).
#include <zylib/scan/Progress.h>

#include <cstddef>
#include <string>

namespace Zyv4m8p0i23502t0 {

class PointSet;
class SelectedColumns;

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

// Writes an edited point set over its scan file as writeScanFile does
// (PointSet.h), and what the file holds beside its lines (its info text,
// its pictures and the scanner's stream as it came) goes into the new file
// too, so only the points change. A file that cannot be read is left as it
// is (FileError).
void rewriteScanFile(const std::string &path, const PointSet &set, const ProgressFn &progress = {});

// Deletes the points of `set` in `cells` and writes the set over its scan
// file `path` as rewriteScanFile does (empty path: a scan without a file
// loses them in memory only). The cells are emptied under the set's write
// lock and the file written under its read lock, so views draw meanwhile; a
// write that fails or is cancelled (`progress` answered false) puts every
// point back and leaves the file as it was (FileError, FileCode::Cancelled
// for a cancel, RC_POINT_LOCK_FAILED when the points stay locked for
// `lockSeconds`). Takes and leaves the locks on the calling thread. Answers
// how many points went.
std::size_t deleteScanPoints(PointSet &set, const SelectedColumns &cells, const std::string &path,
                             const ProgressFn &progress = {}, double lockSeconds = 5.0);

} // namespace Zyv4m8p0i23502t0
