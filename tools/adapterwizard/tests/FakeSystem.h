#pragma once
// Stand-ins for the system's adapters and the kit, set up before use and only
// read afterwards (the search reads them on a worker thread).
#include "AdapterSearch.h"
#include "Services.h"

#include <QString>

#include <atomic>
#include <future>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

using namespace ivelton;

struct System final : SystemAdapters {
    std::vector<OsAdapter> adapters;
    std::map<std::string, std::string> locations;  // friendly name -> location text
    int code = 0;

    int ipv4Adapters(std::vector<OsAdapter>& out) override {
        if (code != 0) return code;
        out.insert(out.end(), adapters.begin(), adapters.end());
        return 0;
    }
    std::string locationText(const std::string& friendlyName) override {
        const auto it = locations.find(friendlyName);
        return it == locations.end() ? std::string() : it->second;
    }
};

struct KitDevice {
    std::string name, description, text;
};

struct Kit final : KitBackend {
    std::vector<KitDevice> devices;
    std::string openError;          // open throws this when set
    std::shared_future<void> gate;  // open waits for it when valid
    bool opened = false;
    std::vector<AdapterRecord> listed;

    void open() override {
        if (gate.valid()) gate.wait();
        if (!openError.empty()) throw std::runtime_error(openError);
        opened = true;
    }
    void enumerateAdapters() override {
        listed.clear();
        for (const KitDevice& d : devices) listed.push_back({d.name, d.description, d.text, -1, -1, 0, 0});
    }
    std::vector<AdapterRecord> adapters() const override { return listed; }
    std::string getAdapterDescription(const std::string& name) override {
        for (const KitDevice& d : devices)
            if (opened && d.name == name) return d.description;
        return name;
    }
    std::string getAdapterDeviceText(const std::string& name) override {
        for (const KitDevice& d : devices)
            if (opened && d.name == name) return d.text;
        return name;
    }
};

// A machine with a kit that drives four ports on two cards (slots 3 and 4)
// and one port without a PCI location; the system itself uses "eth0",
// which the kit lists as well. Of the camera ports the system sees eth1 up
// and eth2 down.
struct Machine {
    std::shared_ptr<System> system = std::make_shared<System>();
    std::vector<KitDevice> devices;
    std::string openError;
    bool installed = true;
    std::shared_future<void> gate;
    std::shared_ptr<std::atomic<int>> searches = std::make_shared<std::atomic<int>>(0);

    Machine() {
        devices = {
            {"NET#0", "eth0", "onboard port"}, {"NET#1", "eth1", "X550 port 1"}, {"NET#2", "eth2", "X550 port 2"},
            {"NET#3", "eth3", "X710 port 1"},  {"NET#4", "eth4", "X710 port 2"}, {"NET#5", "usb0", "USB port"},
        };
        system->locations = {
            {"eth0", "PCI bus 1, device 0, function 0"}, {"eth1", "PCI bus 3, device 0, function 0"},
            {"eth2", "PCI bus 3, device 0, function 1"}, {"eth3", "PCI bus 4, device 0, function 0"},
            {"eth4", "PCI bus 4, device 0, function 1"},
        };
        system->adapters = {
            {"lo", false, true, 0},
            {"eth0", true, true, 1'000'000'000},
            {"eth1", true, true, 10'000'000'000},  // camera ports run at 10 Gbit/s
            {"eth2", true, false, 1'000'000'000},
        };
    }

    SystemContext context() const {
        SystemContext ctx;
        ctx.system = system;
        const auto devs = devices;
        const auto err = openError;
        ctx.backend = [devs, err, gate = gate, searches = searches] {
            ++*searches;
            auto kit = std::make_unique<Kit>();
            kit->devices = devs;
            kit->openError = err;
            kit->gate = gate;
            return std::unique_ptr<KitBackend>(std::move(kit));
        };
        const bool inst = installed;
        ctx.kitInstalled = [inst] { return inst; };
        return ctx;
    }
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace fake
