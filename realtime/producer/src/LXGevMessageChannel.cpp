/*
 * Runs a message channel's receiver on a thread of its own. LXGevMessageChannel owns the receiver
 * and starts it; the thread binds a UDP port, records it for BoundPort() and ends once the remote
 * device declines the channel. The receiver refers to both the channel and the remote device, so
 * both must outlive it.
 */
#include "LXGevMessageChannel.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LXGevRemoteDevice.h"

LXGevThreadMessageReceiver::LXGevThreadMessageReceiver(LXGevRemoteDevice& remote, LXGevMessageChannel& channel)
    : m_channel(channel), m_remote(remote) {
    m_remote.ConfigureMessageChannel(m_remote.Entry().gevWords[DeviceEntry::kMessageChannel]);
}

// The join must come before the members are destroyed, since Run() uses m_lock and m_remote.
LXGevThreadMessageReceiver::~LXGevThreadMessageReceiver() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    JoinFinished();
}

bool LXGevThreadMessageReceiver::Start() {
    if (IsRunning()) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = false;
    }
    return LXGenTLThreadBase::Start();
}

uint16_t LXGevThreadMessageReceiver::BoundPort() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_boundPort;
}

void LXGevThreadMessageReceiver::Run() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    uint16_t bound = 0;
    // A failed bind leaves the socket usable, so the next port is tried on it: if the first two
    // are taken, the third try binds kFirstPort + 2. If all fail, `bound` stays 0.
    for (int i = 0; i < kPortAttempts && bound == 0; ++i) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(kFirstPort + i));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            bound = static_cast<uint16_t>(kFirstPort + i);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_boundPort = bound;
    }
    // The camera's channel would be pointed at the bound port here. This producer does
    // not set it up (the answer is false), so nothing would arrive: the receiver ends.
    if (bound != 0 && m_remote.ConfigureMessageChannel(0)) m_remote.ConfigureMessageChannel(bound);
    ::close(fd);
    m_remote.ConfigureMessageChannel(0);
}

LXGevMessageChannel::LXGevMessageChannel(uint32_t kind, LXGenTLModuleBase* device, LXGevRemoteDevice& remote)
    : m_kind(kind), m_device(device), m_receiver(std::make_unique<LXGevThreadMessageReceiver>(remote, *this)) {
    // Started in the body, when the channel's members are all initialised.
    m_receiver->Start();
}

LXGevMessageChannel::~LXGevMessageChannel() { m_receiver.reset(); }
