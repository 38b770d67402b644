/*
 * Reads, writes and runs camera features by name through one kit call, KS_configCamera, where the
 * command, buffer and size decide what happens. The named getters and setters first reject a null
 * or empty name, then make the call on m_dev. Getters pass the result to checkKithara, which
 * prints and throws on an error, so a failed read leaves by exception. The handle arrives through
 * onModuleHandle and must be in place before features are used. Installing the factory makes this
 * class the one that new feature managers are built from.
 */
#include "backend/FeatureManagerKithara.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "backend/KitharaErrors.h"
#include "model/Module.h"

namespace VYX {
namespace {

// Shared text for the three listing and lookup methods, which throw on every call. This manager
// works by feature name and builds no Feature objects.
const char* const kNotImplemented = "This method is not implemented!";

// Tests the pointer before reading its first character, so a null name and "" both end in the same
// exception before the device is touched.
void checkName(const char* name) {
    if (!name || !*name) throw InvalidParameterException("Feature name is empty!");
}

void checkOut(const void* out) {
    if (!out) throw InvalidParameterException("Output pointer is null!");
}

// Builds the call text for error output only; nothing is executed from it. The word featureName is
// put in literally, so the printed text does not show which feature was asked for.
std::string call(const char* command, const char* data, const char* size) {
    return std::string("KS_configCamera(m_dev, ") + command + ", featureName, 0, " + data + ", " + size + ", 0)";
}

}  // namespace

// The once_flag makes repeated or concurrent calls harmless: the factory is set a single time and
// later calls just return true. Having a return value lets the call sit inside an initialiser
// expression, as GEVBackendBase does.
bool installKitharaFeatureManager() {
    static std::once_flag once;
    std::call_once(once, [] { setFeatureManagerFactory([] { return std::make_shared<FeatureManagerKithara>(); }); });
    return true;
}

std::vector<std::shared_ptr<Feature>> FeatureManagerKithara::getFeatures() {
    throw std::runtime_error(kNotImplemented);
}
std::shared_ptr<FeatureTreeNode> FeatureManagerKithara::getFeatureTree() { throw std::runtime_error(kNotImplemented); }
std::shared_ptr<Feature> FeatureManagerKithara::getFeature(const char*) { throw std::runtime_error(kNotImplemented); }

void FeatureManagerKithara::onModuleHandle(vyxHandle handle, vyxModuleLevel) {
    setDeviceHandle(static_cast<KSHandle>(handle));
}

// Reads into a one-byte local because the kit is told size 1, then turns any non-zero byte into
// true. The caller's bool is written last, so it keeps its old value when checkKithara throws.
void FeatureManagerKithara::getBool(const char* name, bool* out) {
    checkName(name);
    checkOut(out);
    std::uint8_t v = 0;
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_GET, name, 0, &v, 1, 0),
                 call("KS_CAMERA_CONFIG_GET", "out", "1"),
                 runningCommandMessage("", call("KS_CAMERA_CONFIG_GET", "out", "1")));
    *out = v != 0;
}

void FeatureManagerKithara::getString(const char* name, std::string& out) {
    checkName(name);
    char data[512] = {};
    const std::string text = call("KS_CAMERA_CONFIG_GET", "data", "(int)size");
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_GET, name, 0, data, sizeof data, 0), text,
                 runningCommandMessage("", text));
    // strnlen stops at the first NUL or at 512 bytes, so a value that fills the whole buffer
    // without a terminator is still copied within bounds.
    out.assign(data, strnlen(data, sizeof data));
}

// The kit writes straight into the caller's variable. The size 8 must match the double, just as it
// must match the int64_t in getInt.
void FeatureManagerKithara::getFloat(const char* name, double* out) {
    checkName(name);
    checkOut(out);
    const std::string text = call("KS_CAMERA_CONFIG_GET", "out", "8");
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_GET, name, 0, out, 8, 0), text,
                 runningCommandMessage("", text));
}

void FeatureManagerKithara::getInt(const char* name, std::int64_t* out) {
    checkName(name);
    checkOut(out);
    const std::string text = call("KS_CAMERA_CONFIG_GET", "out", "8");
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_GET, name, 0, out, 8, 0), text,
                 runningCommandMessage("", text));
}

// Asks for the feature's type first, because the type decides whether the int or the float fields
// of the result are filled. The reads run in the order value, minimum, maximum, increment. A
// failing one throws, and fields read before it stay written.
void FeatureManagerKithara::getParameter(const char* name, vyxFeatureParameter* out) {
    checkName(name);
    checkOut(out);
    std::int32_t type = 0;
    const std::string typeCall =
        "KS_configCamera(m_dev, KS_CAMERA_CONFIG_TYPE, featureName, 0, &type, sizeof(int32_t), 0)";
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_TYPE, name, 0, &type, 4, 0), typeCall,
                 runningCommandMessage("", typeCall));
    struct Read {
        std::uint32_t command;
        void* target;
        const char* text;
    };
    // Passes the fixed size 8 for every entry, so each target in the tables has to be an 8-byte
    // field. A narrower field added there would be written past its end.
    auto run = [&](const Read& r) {
        checkKithara(KS_configCamera(m_dev, r.command, name, 0, r.target, 8, 0), r.text,
                     runningCommandMessage("", r.text));
    };
    if (type == KS_FEATURE_TYPE_INTEGER) {
        const Read reads[] = {
            {KS_CAMERA_CONFIG_GET, &out->intValue,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_GET, featureName, 0, (void*)&(featParam.valueInt), sizeof(int64_t), KSF_NO_FLAGS)"},
            {KS_CAMERA_CONFIG_MIN, &out->intMin,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_MIN, featureName, 0, &featParam.minimumInt, sizeof(int64_t), 0)"},
            {KS_CAMERA_CONFIG_MAX, &out->intMax,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_MAX, featureName, 0, &featParam.maximumInt, sizeof(int64_t), 0)"},
            {KS_CAMERA_CONFIG_INC, &out->intIncrement,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_INC, featureName, 0, &featParam.incrementInt, sizeof(int64_t), 0)"}};
        for (const auto& r : reads) run(r);
    } else if (type == KS_FEATURE_TYPE_FLOAT) {
        const Read reads[] = {
            {KS_CAMERA_CONFIG_GET, &out->floatValue,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_GET, featureName, 0, &featParam.valueFlt, sizeof(double), 0)"},
            {KS_CAMERA_CONFIG_MIN, &out->floatMin,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_MIN, featureName, 0, &featParam.minimumFlt, sizeof(double), 0)"},
            {KS_CAMERA_CONFIG_MAX, &out->floatMax,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_MAX, featureName, 0, &featParam.maximumFlt, sizeof(double), 0)"},
            {KS_CAMERA_CONFIG_INC, &out->floatIncrement,
             "KS_configCamera(m_dev, KS_CAMERA_CONFIG_INC, featureName, 0, &featParam.incrementFlt, sizeof(double), 0)"}};
        for (const auto& r : reads) run(r);
    }
}

// Sends a separate byte that is exactly 0 or 1, matching the size of 1, rather than relying on how
// the compiler stores a bool.
void FeatureManagerKithara::setBool(const char* name, bool value) {
    checkName(name);
    std::uint8_t v = value ? 1 : 0;
    const std::string text = call("KS_CAMERA_CONFIG_SET", "&value", "1");
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_SET, name, 0, &v, 1, 0), text,
                 runningCommandMessage("", text));
}

// Chooses the path by feature type. Plain text is set directly, while an enumeration is set by
// entry name, after comparing the value with the names the device lists.
void FeatureManagerKithara::setString(const char* name, const std::string& value) {
    checkName(name);
    std::int32_t type = 0;
    KS_configCamera(m_dev, KS_CAMERA_CONFIG_TYPE, name, 0, &type, 4, 0);
    if (type != KS_FEATURE_TYPE_ENUMERATION) {
        const std::string text =
            "KS_configCamera(m_dev, KS_CAMERA_CONFIG_SET, featureName, 0, (void*)value.data(), 0, 0)";
        // Size 0 goes with the text here, unlike the enumeration path, which counts the characters
        // and the NUL. const_cast is needed because the kit takes a non-const buffer for both
        // reading and writing.
        checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_SET, name, 0, const_cast<char*>(value.c_str()), 0, 0),
                     text, runningCommandMessage("", text));
        return;
    }
    for (std::uint32_t index = 0;; ++index) {
        // Cleared on each round, so text left from an earlier index can't match the value.
        char entry[256] = {};
        const KSError r = KS_configCamera(m_dev, KS_CAMERA_CONFIG_ENTRY, name, index, entry, sizeof entry, 0);
        if (r == KS_OK && value == entry) {
            // The entry name goes with its NUL counted.
            KS_configCamera(m_dev, KS_CAMERA_CONFIG_SET, name, 0, const_cast<char*>(value.c_str()),
                            static_cast<std::uint32_t>(value.size() + 1), 0);
        }
        // Entries that are unavailable or not implemented are gaps in the list, not its end: if
        // index 1 is unavailable, index 2 is still looked at. Any other error ends the walk, and
        // this is the loop's sole way out.
        if (r != KS_OK && r != KSERROR_ENTRY_NOT_AVAILABLE && r != KSERROR_ENTRY_NOT_IMPLEMENTED) break;
    }
}

void FeatureManagerKithara::setFloat(const char* name, double value) {
    checkName(name);
    const std::string text = call("KS_CAMERA_CONFIG_SET", "&value", "8");
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_SET, name, 0, &value, 8, 0), text,
                 runningCommandMessage("", text));
}

void FeatureManagerKithara::setInt(const char* name, std::int64_t value) {
    checkName(name);
    const std::string text = call("KS_CAMERA_CONFIG_SET", "&value", "8");
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_SET, name, 0, &value, 8, 0), text,
                 runningCommandMessage("", text));
}

// A command feature has no value, so running it is a SET with a null buffer and size 0.
void FeatureManagerKithara::execute(const char* name) {
    checkName(name);
    const std::string text = call("KS_CAMERA_CONFIG_SET", "nullptr", "0");
    checkKithara(KS_configCamera(m_dev, KS_CAMERA_CONFIG_SET, name, 0, nullptr, 0, 0), text,
                 runningCommandMessage("", text));
}

}  // namespace VYX
