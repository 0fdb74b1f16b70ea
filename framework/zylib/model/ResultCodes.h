#pragma once
// Framework result codes and the filter that tells real failures from
// outcomes callers take as success.

namespace Zyv4m8p0i23502t0 {

enum ResultCode : int {
    RC_OK = 0,
    RC_NOT_LOADED = 1,
    RC_BUSY = 3,
    RC_WINDOW_MISSING = 3,
    RC_WRITE_FAILED = 17,
    RC_CANCELLED = 22,
    RC_SKIPPED = 23,
    RC_NO_POINT_DATA = 25,
    RC_MISSING_ARGUMENT = 26,
    RC_TIMEOUT = 27,
    RC_READ_FAILED = 28,
    RC_WRONG_FORMAT = 31,
    RC_OTHER_LAYOUT = 93,
    RC_NO_MORE_ROOM = 119, // a fixed number of slots is used up (not a failure)
    RC_REFUSED = 99,
    RC_NO_PROJECT_SELECTOR = 188,
    RC_POINT_LOCK_FAILED = 32769,
};

// 0 for the codes that count as success, the code itself otherwise.
int filterErrorCode(int code);

// The first real failure of two results wins; otherwise the first non-zero,
// except that 22 (cancelled) and 23 (skipped) give way to a later non-zero.
int mergeResultCodes(int first, int second);

} // namespace Zyv4m8p0i23502t0
