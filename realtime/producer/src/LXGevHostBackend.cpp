/*
 * Serves the library's adapter and camera lists from the host's own network stack through the gev
 * library. HostBackend reads the adapter names and hands a chosen set of them to a new
 * HostAdapter, which checks on opening that they are up and can run a camera discovery over them.
 * Both make the slow gev calls without holding their lock and take it just to swap in the finished
 * result, so readers get a whole list, old or new.
 */
#include "LXGevHostBackend.h"

#include <gev/gev.h>

#include <mutex>

using namespace GenTL;

namespace {

// How long one camera discovery listens for answers.
constexpr int kDiscoveryTimeoutMs = 1000;

class HostAdapter : public LXKitNetworkAdapter {
public:
    explicit HostAdapter(std::vector<LXString> names) : m_names(std::move(names)) {}

    // Throws at the first name that is absent or down, before m_open is touched. A name passes
    // when one record has both that name and the up flag; an empty name list passes as well.
    void Open() override
    {
        // Every named adapter must still be there and up.
        const std::vector<gev::Adapter> found = gev::listAdapters(m_names);
        for (const LXString& name : m_names) {
            bool up = false;
            for (const gev::Adapter& a : found)
                up = up || (a.name == name && a.up);
            if (!up)
                throw LXKitError(GC_ERR_IO, "network adapter " + name + " is missing or down");
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
    }
    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = false;
    }
    bool IsOpen() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_open;
    }
    // A failed discovery throws before the swap at the end, so Cameras() goes on serving the list
    // of the last good run.
    void UpdateCameraList() override
    {
        gev::DiscoveryOptions options;
        options.adapters = m_names;
        options.timeoutMs = kDiscoveryTimeoutMs;
        std::vector<gev::DeviceInfo> found;
        try {
            found = gev::discover(options);
        } catch (const gev::Error& e) {
            throw LXKitError(GC_ERR_IO, e.what());
        }
        std::vector<LXKitCameraInfo> cameras;
        for (const gev::DeviceInfo& d : found) {
            LXKitCameraInfo c;
            c.id = gev::macToString(d.data.mac);
            c.vendor = d.data.manufacturer;
            c.displayName = d.data.model;
            c.userDefinedName = d.data.userName;
            c.serialNumber = d.data.serial;
            c.version = d.data.version;
            c.deviceMode = d.data.deviceMode;
            // The address is split into its upper 16 and lower 32 bits: 00:11:22:33:44:55 gives
            // macHigh 0x0011 and macLow 0x22334455. The bytes are widened to unsigned first,
            // because a byte shifted by 24 as a signed int could run into the sign bit.
            c.macHigh = (uint32_t{d.data.mac[0]} << 8) | d.data.mac[1];
            c.macLow = (uint32_t{d.data.mac[2]} << 24) | (uint32_t{d.data.mac[3]} << 16) |
                       (uint32_t{d.data.mac[4]} << 8) | d.data.mac[5];
            c.ip = d.data.ip;
            c.subnetMask = d.data.mask;
            c.gateway = d.data.gateway;
            cameras.push_back(std::move(c));
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_cameras = std::move(cameras);
    }
    std::vector<LXKitCameraInfo> Cameras() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_cameras;
    }

private:
    // Const after construction, so it is read without m_lock.
    const std::vector<LXString> m_names;
    std::mutex m_lock;
    bool m_open = false;
    std::vector<LXKitCameraInfo> m_cameras;
};

class HostBackend : public LXKitBackend {
public:
    void Open() override {}
    void DiscoverAdapters() override
    {
        std::vector<LXString> names;
        try {
            for (const gev::Adapter& a : gev::listAdapters())
                names.push_back(a.name);
        } catch (const gev::Error& e) {
            throw LXKitError(GC_ERR_IO, e.what());
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_adapters = std::move(names);
    }
    std::vector<LXString> AdapterNames() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_adapters;
    }
    // The names are not looked up here; a wrong one shows when the adapter is opened.
    std::shared_ptr<LXKitNetworkAdapter> CreateNetworkInterfaces(const std::vector<LXString>& names) override
    {
        return std::make_shared<HostAdapter>(names);
    }
    bool IncreasedInterruptInterval() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_increasedInterval;
    }
    // Kept for the register; ordinary sockets have no interrupt interval to change.
    void SetIncreasedInterruptInterval(bool on) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_increasedInterval = on;
    }

private:
    std::mutex m_lock;
    std::vector<LXString> m_adapters;
    bool m_increasedInterval = false;
};

} // namespace

std::unique_ptr<LXKitBackend> LXMakeHostBackend(const LXString& /*moduleDirectory*/)
{
    return std::make_unique<HostBackend>();
}
