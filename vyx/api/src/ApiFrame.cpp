#include "ApiFrame.h"

namespace VYX {
namespace {

std::atomic<bool> g_initialized{false};

}  // namespace

bool isInitialized() noexcept { return g_initialized.load(); }

bool exchangeInitialized(bool initialized) noexcept { return g_initialized.exchange(initialized); }

void logExportFailure(std::string_view tag, std::string_view failureText, std::string_view reason) noexcept {
    try {
        VYX_LOG_ERROR(tag) << failureText << reason;
    } catch (...) {
        // Out of memory while logging: the code still reaches the caller.
    }
}

void logExportFailure(const ExportContext& context, std::string_view failureText, std::string_view reason) noexcept {
    try {
        logExportFailure(context.tag(), failureText, reason);
    } catch (...) {}
}

}  // namespace VYX
