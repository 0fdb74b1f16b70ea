#pragma once
// Replacing a file without ever damaging it: the new content goes to a
// temporary file beside the target, is flushed to the disk and only then
// renamed over the target (and the folder flushed). Whatever fails on the
// way, the previous file stays as it was and the caller gets a FileError.
#include <zylib/scan/Progress.h>

#include <cstdint>
#include <string>

namespace Zyv4m8p0i23502t0 {

// progress gets (bytes written, total); false cancels (FileCode::Cancelled).
void replaceFileSafely(const std::string &target, const void *data, std::uint64_t size,
                       const ProgressFn &progress = {});

// Test hook: writes of every later safe replacement fail with ENOSPC once
// this many bytes were written (0 = off).
void setSafeFileWriteLimitForTest(std::uint64_t bytes);

} // namespace Zyv4m8p0i23502t0
