// The device's GigE Vision message channel: a UDP socket on which the camera's event
// messages would arrive. The camera's channel is not set up by this producer, so the
// receiver binds its socket and ends at once.
#pragma once

#include <cstdint>
#include <memory>

#include "LXGenTLThread.h"

class LXGenTLModuleBase;
class LXGevMessageChannel;
class LXGevRemoteDevice;

class LXGevThreadMessageReceiver : public LXGenTLThreadBase {
public:
    // First local port tried and the number of ports tried.
    static constexpr uint16_t kFirstPort = 3456;
    static constexpr int kPortAttempts = 65;

    LXGevThreadMessageReceiver(LXGevRemoteDevice& remote, LXGevMessageChannel& channel);
    ~LXGevThreadMessageReceiver() override;

    bool Start() override;
    // The port the last run bound (0 when it bound none).
    uint16_t BoundPort() const;

protected:
    void Run() override;

private:
    bool m_stop = false;  // guarded by the base lock
    uint16_t m_boundPort = 0;
    LXGevMessageChannel& m_channel;
    LXGevRemoteDevice& m_remote;
};

class LXGevMessageChannel {
public:
    // Starts the receiver thread at once.
    LXGevMessageChannel(uint32_t kind, LXGenTLModuleBase* device, LXGevRemoteDevice& remote);
    // Stops and joins the receiver.
    ~LXGevMessageChannel();
    LXGevMessageChannel(const LXGevMessageChannel&) = delete;
    LXGevMessageChannel& operator=(const LXGevMessageChannel&) = delete;

    uint32_t Kind() const { return m_kind; }
    LXGenTLModuleBase* Device() const { return m_device; }
    LXGevThreadMessageReceiver& Receiver() { return *m_receiver; }

private:
    const uint32_t m_kind;
    LXGenTLModuleBase* const m_device;
    std::unique_ptr<LXGevThreadMessageReceiver> m_receiver;
};
