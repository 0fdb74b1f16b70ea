#include "DlgBaseBlock.h"

#include "MessageBox.h"

#include <atomic>

namespace Zyv4m8p0i23502t0 {

namespace {
std::atomic<int> g_blocks{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
} // namespace

DlgBaseBlock::DlgBaseBlock()
{
    g_blocks.fetch_add(1);
    detail::wakeWaitingMessageBoxes();
}

DlgBaseBlock::~DlgBaseBlock()
{
    g_blocks.fetch_sub(1);
}

bool DlgBaseBlock::isBlocked()
{
    return g_blocks.load() > 0;
}

void DlgBaseBlock::blockForeverFromSignalHandler()
{
    g_blocks.fetch_add(1);
}

} // namespace Zyv4m8p0i23502t0
