/*
 * Turns registry reads into result codes and builds the library's settings from them. Both go
 * through a store opened for that one call, with key paths placed under the machine root by
 * machineKey, and an exception from the store ends here instead of reaching the caller.
 */
#include "Registry.h"

#include "Text.h"
#include "brindle/os/registry.h"

#include <pendlecroft/QDSoftwareManager.h>

namespace pendlecroft {

namespace {

// The key paths of the index are relative to HKEY_LOCAL_MACHINE.
std::string machineKey(std::string_view keyPath) { return "HKLM\\" + std::string(keyPath); }

}  // namespace

int readRegistryString(std::string_view keyPath, std::string_view valueName, std::string& out) {
    try {
        // Read into a local first, so out changes only when the result is 0.
        const auto store = brindle::os::RegistryStore::openDefault();
        std::string value;
        switch (store.readString(machineKey(keyPath), valueName, value)) {
            case brindle::os::RegStatus::Ok: out = value; return 0;
            case brindle::os::RegStatus::Missing: return -2;
            case brindle::os::RegStatus::WrongType: return -3;
            case brindle::os::RegStatus::Unreadable: return -4;
        }
    } catch (const std::exception&) {
        // No store location (no home folder): nothing can be read.
    }
    return -4;
}

bool isSuiteRegistryKey(std::string_view keyPath) {
    const std::string key = brindle::os::RegistryStore::normalizeKey(machineKey(keyPath));
    const std::string prefix = "HKLM\\SOFTWARE\\Brindlemar";
    // The character after the prefix must be a separator, so a normalized key
    // HKLM\SOFTWARE\BrindlemarX is rejected. A key shorter than the prefix already fails the
    // comparison, which keeps the index in range.
    return equalsIgnoringAsciiCase(std::string_view(key).substr(0, prefix.size()), prefix) &&
           (key.size() == prefix.size() || key[prefix.size()] == '\\');
}

Settings Settings::load() {
    Settings s;
    s.indexUrl = PENDLECROFT_DEFAULT_INDEX_URL;
    // Each value is optional on its own: one that is missing or has another type leaves its
    // default in place and does not affect the rest.
    try {
        const auto store = brindle::os::RegistryStore::openDefault();
        const std::string key = machineKey(QD_SoftwareManager::kSettingsKey);
        std::string text;
        if (store.readString(key, "indexFileURL", text) == brindle::os::RegStatus::Ok) s.indexUrl = text;
        if (store.readString(key, "caBundle", text) == brindle::os::RegStatus::Ok) s.caBundle = text;
        // Stored numbers have 32 bits and are converted to the type of the field. For
        // maxPackageBytes this means a stored value can lower the default of 0xffffffff but not
        // exceed it.
        auto number = [&](const char* name, auto& field) {
            std::uint32_t v = 0;
            if (store.readDword(key, name, v) == brindle::os::RegStatus::Ok)
                field = static_cast<std::remove_reference_t<decltype(field)>>(v);
        };
        number("connectTimeoutSec", s.connectTimeoutSec);
        number("lowSpeedLimitBytes", s.lowSpeedLimitBytes);
        number("lowSpeedTimeSec", s.lowSpeedTimeSec);
        number("maxIndexBytes", s.maxIndexBytes);
        number("maxPackageBytes", s.maxPackageBytes);
        number("closeRetryMs", s.closeRetryMs);
        number("closeTimeoutMs", s.closeTimeoutMs);
    } catch (const std::exception&) {
        // Defaults stand.
    }
    return s;
}

}  // namespace pendlecroft
