#pragma once
// The contact channel: scanners announce themselves with UDP datagrams to port
// 8775; each valid announcement reaches the installed contact factory.
#include "ChannelConnector.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct ScannerContact {
    std::string address; // sender of the datagram
    std::string name;
    int port = 0;        // the scanner's command port
    std::string commVersion;
};

class ContactChannelClientFactory {
public:
    virtual ~ContactChannelClientFactory() = default;
    // Called on the contact channel's thread for each announcement.
    virtual void contact(const ScannerContact &c) = 0;
};

class BroadCastChannels {
public:
    static constexpr int DefaultPort = 8775;

    BroadCastChannels() = default;
    ~BroadCastChannels();
    BroadCastChannels(const BroadCastChannels &) = delete;
    BroadCastChannels &operator=(const BroadCastChannels &) = delete;

    // Binds the UDP port (0: any free one) on bindAddress and starts
    // listening. false when the port cannot be bound.
    bool open(std::shared_ptr<ContactChannelClientFactory> factory, int port = DefaultPort,
              const std::string &bindAddress = "0.0.0.0");
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int boundPort() const { return m_boundPort; }

    // Reads one announcement datagram (a channel frame whose command is
    // "ScannerContact ("name";port;"version";)" without payload).
    static std::optional<ScannerContact> parseAnnouncement(const uint8_t *data, size_t size);

private:
    void loop();
    int m_fd = -1;
    int m_wakeFd = -1;
    int m_boundPort = 0;
    std::thread m_thread;
    std::shared_ptr<ContactChannelClientFactory> m_factory;
};

} // namespace Zyv4m8p0i23502t0
