// A recorded feature whose text reads fail with an I/O error while its switch is on:
// a camera that stops answering between a page's write and the read-back.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "plugin_testing/RecordingFeature.h"
#include "vyx/vyxTypes.h"

namespace brindle::plugintest {

class FailingReads : public RecordingFeature {
public:
    FailingReads(std::shared_ptr<VYX::Feature> inner, std::shared_ptr<WriteLog> log,
                 std::shared_ptr<std::atomic<bool>> failing)
        : RecordingFeature(std::move(inner), std::move(log)), m_failing(std::move(failing)) {}

    vyxErr getString(std::string& out) override {
        return *m_failing ? VYX::IOError : RecordingFeature::getString(out);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_failing;
};

}  // namespace brindle::plugintest
