// Feature access by name on a camera opened through the kit.
#pragma once

#include <atomic>

#include <corsivane/corsivane.h>

#include "model/FeatureManagerInterface.h"

namespace VYX {

class FeatureManagerKithara : public FeatureManagerInterface {
public:
    FeatureManagerKithara() = default;

    std::vector<std::shared_ptr<Feature>> getFeatures() override;
    std::shared_ptr<FeatureTreeNode> getFeatureTree() override;
    // The interface has no result: every failing kit call is thrown as its VYX
    // exception, so a failure never reads as success.
    void getBool(const char* name, bool* out) override;
    void getString(const char* name, std::string& out) override;
    void getFloat(const char* name, double* out) override;
    void getInt(const char* name, std::int64_t* out) override;
    void getParameter(const char* name, vyxFeatureParameter* out) override;
    void setBool(const char* name, bool value) override;
    void setString(const char* name, const std::string& value) override;
    void setFloat(const char* name, double value) override;
    void setInt(const char* name, std::int64_t value) override;
    void execute(const char* name) override;
    std::shared_ptr<Feature> getFeature(const char* name) override;
    void onModuleHandle(vyxHandle handle, vyxModuleLevel level) override;

    void setDeviceHandle(KSHandle handle) { m_dev = handle; }
    KSHandle deviceHandle() const { return m_dev; }

private:
    std::atomic<KSHandle> m_dev{0};
};

// Makes every module created from now on use a FeatureManagerKithara (the
// model's factory hook); idempotent. The back-end classes call it before their
// module members are built.
bool installKitharaFeatureManager();

}  // namespace VYX
