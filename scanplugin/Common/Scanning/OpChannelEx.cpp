/*
 * Ties the channel's progress calls to one modeless window held in m_bar. The mutex lets different
 * threads step, replace and clear it; steps that arrive while no window exists are ignored.
 */
#include "OpChannelEx.h"

namespace Zy = Zyv4m8p0i23502t0;

OpChannelEx::~OpChannelEx() = default;

void OpChannelEx::clearProgressBar()
{
    OpChannel::clearProgressBar();
    // Declared before the lock guard, so it is destroyed after the mutex is released and the
    // window's destructor runs unlocked.
    std::unique_ptr<Zy::ProgressBar> gone;
    std::lock_guard g(m_barMutex);
    gone = std::move(m_bar);
}

void OpChannelEx::initProgressBar(const std::string &title, int total, int current, bool)
{
    auto bar = std::make_unique<Zy::ProgressBar>(Zy::String::fromUtf8(title), nullptr, current, total, false);
    bar->setModeless();
    std::lock_guard g(m_barMutex);
    m_bar = std::move(bar);
}

void OpChannelEx::stepProgressBar()
{
    std::lock_guard g(m_barMutex);
    if (m_bar)
        m_bar->progress();
}

void OpChannelEx::advanceProgressBar(double percent)
{
    std::lock_guard g(m_barMutex);
    if (m_bar)
        m_bar->progress(percent);
}

std::pair<int, int> OpChannelEx::progressCounts() const
{
    std::lock_guard g(m_barMutex);
    return m_bar ? std::pair {m_bar->getCurNum(), m_bar->getTotalNum()} : std::pair {0, -1};
}
