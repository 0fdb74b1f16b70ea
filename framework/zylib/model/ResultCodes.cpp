/*
 * Sorts result codes into successes and failures, and folds two results into one by that sorting.
 */
#include <zylib/model/ResultCodes.h>

namespace Zyv4m8p0i23502t0 {

int filterErrorCode(int code)
{
    switch (code) {
    case 5: case 22: case 23: case 29: case 30: case 33: case 41: case 42: case 48:
    case 49: case 50: case 52: case 55: case 85: case 119: case 121: case 159:
        return 0;
    default:
        return code;
    }
}

int mergeResultCodes(int first, int second)
{
    if (first == 0)
        return second;
    if (filterErrorCode(first) != 0)
        return first;
    if (filterErrorCode(second) != 0)
        return second;
    // "cancelled" and "skipped" give way to any later outcome
    if ((first == RC_CANCELLED || first == RC_SKIPPED) && second != 0)
        return second;
    // Reached only when neither code is a failure: 119 then 22 keeps 119, and 22 then 0 keeps 22.
    return first;
}

} // namespace Zyv4m8p0i23502t0
