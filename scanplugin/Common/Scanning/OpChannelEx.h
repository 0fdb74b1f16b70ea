#pragma once
// The channel of the plug-in's user-interface layer: a scanner channel that
// shows the progress of a recording in a progress window (modeless, so the
// program stays usable while the scan runs), and its factory.
#include "ZyOpChannel_common.h"

#include <zylib/ui/ProgressBar.h>

#include <memory>
#include <mutex>

class OpChannelEx : public OpChannel {
public:
    using OpChannel::OpChannel;
    ~OpChannelEx() override;

    bool hasProgressBar() const override { return true; }
    bool progressBarShown() const override
    {
        std::lock_guard g(m_barMutex);
        return bool(m_bar);
    }
    void clearProgressBar() override;
    void initProgressBar(const std::string &title, int total, int current, bool) override;
    void stepProgressBar() override;
    void advanceProgressBar(double percent) override;
    // The window's counts (0 and -1 without a window), for tests.
    std::pair<int, int> progressCounts() const;

private:
    mutable std::mutex m_barMutex;
    std::unique_ptr<Zyv4m8p0i23502t0::ProgressBar> m_bar;
};

class OpChannelExFactory : public OpChannelFactory {
public:
    explicit OpChannelExFactory(std::shared_ptr<ScanChannelHost> host)
        : OpChannelFactory(host.get()), m_hold(std::move(host))
    {
    }
    std::unique_ptr<Zyv4m8p0i23502t0::SockChannel> createChannel(Zyv4m8p0i23502t0::ChannelContainer *c) override
    {
        return std::make_unique<OpChannelEx>(m_host, c);
    }

private:
    std::shared_ptr<ScanChannelHost> m_hold;
};
