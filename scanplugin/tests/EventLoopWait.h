#pragma once
#include <zytest/EventLoopWait.h>

namespace scantest {
using zytest::waitFor;
} // namespace scantest
