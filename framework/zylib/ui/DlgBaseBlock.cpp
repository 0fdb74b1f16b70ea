/*
 * Keeps the number of dialog blocks in one atomic counter; making a block or ending a lift also
 * wakes waiting message boxes.
 */
#include "DlgBaseBlock.h"
#include "DlgBaseBlockLift.h"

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

// With 2 blocks, m_lifted is 2; if one ends during the lift, the count goes to -1 and returns to
// 1.
DlgBaseBlockLift::DlgBaseBlockLift() : m_lifted(g_blocks.exchange(0)) {}

DlgBaseBlockLift::~DlgBaseBlockLift()
{
    // Blocks made meanwhile (a signal's) stay.
    g_blocks.fetch_add(m_lifted);
    if (m_lifted > 0)
        detail::wakeWaitingMessageBoxes();
}

void DlgBaseBlock::blockForeverFromSignalHandler()
{
    g_blocks.fetch_add(1);
}

} // namespace Zyv4m8p0i23502t0
