#pragma once
// What the adapter wizard needs of the real-time back end: open the kit, list
// the network devices it can drive and describe a device by its kit name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ivelton {

// One network device as the kit lists it (the back end's adapter record).
struct AdapterRecord {
    std::string deviceName;   // kit device name: the name in the adapter list file
    std::string description;  // friendly name, else description text, else the name
    std::string deviceText;   // description text, else the name
    std::int32_t pciSlot = -1;
    std::int32_t pciPort = -1;
    std::uint8_t isVirtual = 0;
    std::uint8_t index = 0;

    bool operator==(const AdapterRecord&) const = default;
};

class KitBackend {
public:
    virtual ~KitBackend() = default;
    // Opens the kit driver and loads the kernel module; throws std::exception.
    virtual void open() = 0;
    // Fills adapters(); throws nothing (failures are printed and end the listing).
    virtual void enumerateAdapters() = 0;
    virtual std::vector<AdapterRecord> adapters() const = 0;
    // Both give the name itself when the kit does not answer.
    virtual std::string getAdapterDescription(const std::string& deviceName) = 0;
    virtual std::string getAdapterDeviceText(const std::string& deviceName) = 0;
};

// One back end per search; the destructor closes the kit again.
using KitBackendFactory = std::function<std::unique_ptr<KitBackend>()>;

// The real-time back end over the kit (kernel module from the program's folder).
// It lists only the adapters given to the kit.
std::unique_ptr<KitBackend> makeBuiltInKitBackend();

// Whether the kit's driver opens (it is closed again at once).
bool kitDriverOpens();

}  // namespace ivelton
