// Access to the recording producer's own exports, looked up by name in the
// producer library of a device's transport layer.
#pragma once

#include <cstdint>
#include <memory>

#include "ModuleRegistry.h"
#include "vyx/vyxTypes.h"

namespace GenTLCpp {

class TLTavrin {
public:
    using StatusFn = std::int32_t (*)();
    using StatusPFn = std::int32_t (*)(std::uint64_t);
    using StatusIndexPFn = std::int32_t (*)(std::uint32_t, std::uint64_t);
    using StatusIndexFn = std::int32_t (*)(std::uint32_t);
    using ReadFn = std::uint64_t (*)(std::uint64_t);
    using AvailableFn = bool (*)();
    using StatusFlagFn = std::int32_t (*)(std::int32_t);

    // Resolves the thirteen names; a missing one warns on "TLProxy".
    explicit TLTavrin(const std::shared_ptr<TransportLayer>& transportLayer);

    // Each raises std::runtime_error "Function not available in TL!" when the
    // producer lacks the function.
    std::int32_t startRecording();
    std::int32_t stopRecording();
    std::int32_t openRecordings(std::uint64_t p);
    std::int32_t closeRecordings();
    std::int32_t clearAllRecordings();
    std::int32_t getRecordingData(std::uint32_t index, std::uint64_t p);
    std::int32_t selectRecording(std::uint32_t index);
    std::uint64_t readRecording(std::uint64_t p);
    std::int32_t freeRecordImage(std::uint64_t p);
    bool isRecordingAvailable();
    std::int32_t getRecordsInfo(std::uint64_t p);
    std::int32_t setFrameRate(std::uint32_t frameRate);
    std::int32_t setRGBConversionEnabled(bool enabled);

private:
    void resolve();

    StatusFn m_startRecording = nullptr;
    StatusFn m_stopRecording = nullptr;
    StatusPFn m_openRecordings = nullptr;
    StatusFn m_closeRecordings = nullptr;
    StatusFn m_clearAllRecordings = nullptr;
    StatusIndexPFn m_getRecordingData = nullptr;
    StatusIndexFn m_selectRecording = nullptr;
    ReadFn m_readRecording = nullptr;
    StatusPFn m_freeRecordImage = nullptr;
    AvailableFn m_isRecordingAvailable = nullptr;
    StatusPFn m_getRecordsInfo = nullptr;
    StatusIndexFn m_setFrameRate = nullptr;
    StatusFlagFn m_setRGBConversionEnabled = nullptr;
    void* m_library = nullptr;
};

}  // namespace GenTLCpp

namespace VYX {

// Empty unless the handle is a device on the recording producer.
std::shared_ptr<GenTLCpp::TLTavrin> getTavrinTL(vyxHandle handle);

// A producer status s as a result: 0 for 0, else 0xF1000000 - s (32-bit).
vyxErr tavrinResult(std::int32_t status) noexcept;

}  // namespace VYX
