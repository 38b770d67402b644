// Shared fixtures of the wrapper tests: the test producer with a chosen
// configuration, its control knobs, and a capture of the "TLProxy" log.
#pragma once

#include "vyx/gentl/GenTLCpp.h"

#include <brindle/log/log.h>
#include <gtest/gtest.h>
#include <mockproducer/control.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gentl_test {

// Records of one logger, kept in memory.
class CaptureSink : public brindle::log::Sink {
public:
    void write(const brindle::log::Record& record) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.emplace_back(record.message);
    }
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& m : messages()) n += m == text;
        return n;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_messages;
};

// Captures the "TLProxy" category for its lifetime.
class TLProxyCapture {
public:
    TLProxyCapture() : m_sink(std::make_shared<CaptureSink>()) {
        auto& category = GenTLCpp::getLogCategory("TLProxy");
        m_previous = category.maxSeverity();
        category.setMaxSeverity(brindle::log::Severity::verbose);
        category.addSink(m_sink);
    }
    ~TLProxyCapture() {
        auto& category = GenTLCpp::getLogCategory("TLProxy");
        category.removeSink(m_sink.get());
        category.setMaxSeverity(m_previous);
    }
    const CaptureSink& sink() const { return *m_sink; }

private:
    std::shared_ptr<CaptureSink> m_sink;
    brindle::log::Severity m_previous;
};

// Sets the test producer's configuration for the producers created while it lives.
class MockConfig {
public:
    explicit MockConfig(const std::string& config) { setenv("MOCKPRODUCER_CONFIG", config.c_str(), 1); }
    ~MockConfig() { unsetenv("MOCKPRODUCER_CONFIG"); }
};

// The knobs of a loaded copy of the test producer.
class Knobs {
public:
    explicit Knobs(const char* path) : m_library(dlopen(path, RTLD_NOW | RTLD_NOLOAD)), control(m_library) {}
    ~Knobs() {
        if (m_library) dlclose(m_library);
    }
    Knobs(const Knobs&) = delete;
    Knobs& operator=(const Knobs&) = delete;

private:
    void* m_library;

public:
    MockControl control;
};

// Producer, transport layer, first interface and first device of a copy of
// the test producer. Releases the modules in order on destruction.
struct MockTree {
    explicit MockTree(const char* path = MOCKPRODUCER_MOCKPRODUCER_CTI, bool openDevice = true) {
        producer = std::make_shared<GenTLCpp::GenTLProducer>(path);
        tl = producer->createTransportLayer();
        if (!openDevice) return;
        tl->updateInterfaceList(1000);
        auto infos = tl->getInterfaceInfos();
        if (infos.empty()) return;
        interface = infos.front()->open();
        interface->updateDeviceList(1000);
        auto devices = interface->getDeviceInfos();
        if (!devices.empty()) device = devices.front()->open(GenTL::DEVICE_ACCESS_CONTROL);
    }
    ~MockTree() {
        for (GenTLCpp::BaseModule* module :
             {static_cast<GenTLCpp::BaseModule*>(device.get()), static_cast<GenTLCpp::BaseModule*>(interface.get()),
              static_cast<GenTLCpp::BaseModule*>(tl.get())}) {
            if (module) {
                try {
                    module->release();
                } catch (...) {}
            }
        }
    }
    MockTree(const MockTree&) = delete;
    MockTree& operator=(const MockTree&) = delete;

    std::shared_ptr<GenTLCpp::GenTLProducer> producer;
    std::shared_ptr<GenTLCpp::TransportLayer> tl;
    std::shared_ptr<GenTLCpp::TLInterface> interface;
    std::shared_ptr<GenTLCpp::Device> device;
};

}  // namespace gentl_test
