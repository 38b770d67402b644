#include "KitBackend.h"

#include <stdexcept>

namespace ivelton {

namespace {

class BuiltInKitBackend final : public KitBackend {
public:
    void open() override { throw std::runtime_error("The real-time back end is not part of this build"); }
    void enumerateAdapters() override {}
    std::vector<AdapterRecord> adapters() const override { return {}; }
    std::string getAdapterDescription(const std::string& deviceName) override { return deviceName; }
    std::string getAdapterDeviceText(const std::string& deviceName) override { return deviceName; }
};

} // namespace

std::unique_ptr<KitBackend> makeBuiltInKitBackend()
{
    return std::make_unique<BuiltInKitBackend>();
}

} // namespace ivelton
