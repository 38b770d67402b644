/*
 * Builds the text sections of a system report: machine data from a helper library, GenTL
 * producers, detected cameras, the OpenGL driver and the firmware of one camera. The section
 * functions are independent, keep no state between calls and may be called in any order. Producer
 * paths come from the settings file, while producer details, cameras and firmware are asked from
 * the VYX library. Failures do not leave as error codes: they become a line of text, a skipped
 * entry or, for the OpenGL section, an empty string and a log entry.
 */
#include "panels/CollectSysInfo.h"

#include <dlfcn.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include <QCoreApplication>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSettings>
#include <QSurfaceFormat>

#include <brindle/log/log.h>

#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/SettingsSnapshot.h"

namespace COLLECTSYSINFO {
namespace {

// Size in bytes of the one buffer that all calls into the helper library share. The folder
// listing's smaller capacity must not exceed it, because textOf() writes a terminator at capacity
// - 1, here index 655349.
constexpr std::uint32_t kBufferCapacity = 1048576;
constexpr std::uint32_t kFolderListingCapacity = 655350;
constexpr std::uint64_t kDiscoveryTimeoutMs = 400;
// GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, in KiB; few drivers know it.
constexpr GLenum kTotalAvailableMemoryNvx = 0x9048;

using InfoFunction = std::int32_t (*)(char**, std::uint32_t*, std::uint32_t);
using FolderFunction = std::int32_t (*)(char**, std::uint32_t*, const char*, std::uint32_t, bool);

// The library's text, terminated within the capacity whatever the library did.
QString textOf(char* buffer, std::uint32_t capacity) {
    // The capacity must be at least 1, since 0 would wrap around to a huge index. A text that
    // fills the buffer loses its last byte; a shorter one ends at its own terminator.
    buffer[capacity - 1] = '\0';
    return QString::fromUtf8(buffer);
}

// The producer lists are kept by the producer list (group DefaultProducers of Brenn.ini);
// the report reads the file, not a live list.
QStringList producerSetting(const char* key) {
    // A missing file, an unusable file and an absent key all give an empty list, which the report
    // shows as "not found". A lone path stored as a plain string still arrives as a list of one,
    // through toStringList().
    const brindle::settings::SettingsSnapshot file(ConfigData::getIniFilePath());
    if (file.missing() || !file.usable()) return {};
    return file.settings().value(QStringLiteral("DefaultProducers/") + QLatin1String(key)).toStringList();
}

QString pathListPart(const QString& heading, const QStringList& paths) {
    if (paths.isEmpty()) return heading + QStringLiteral("not found\n");
    QString part = heading;
    for (const QString& path : paths) part += path + QLatin1Char('\n');
    return part;
}

void noProgress(vyxDiscoveryInfo*) {}

// Needs a current OpenGL context. A null answer from the driver is logged and becomes an empty
// string, which getGpuInfo() leaves out of the section.
QString glLine(QOpenGLFunctions* gl, GLenum name, const char* label, const char* missing) {
    const auto* text = reinterpret_cast<const char*>(gl->glGetString(name));
    if (!text) {
        BLOG_WARNING_TAG("COLLECTSYSINFO::getGpuInfo") << missing;
        return {};
    }
    return QLatin1String(label) + QString::fromUtf8(text);
}

}  // namespace

QString getSystemInfo() {
    return getSystemInfoFrom(QCoreApplication::applicationDirPath() + QStringLiteral("/libSystemInfo.so"));
}

// Calls the library's exported functions by name and joins their texts. A relative path is refused
// with the same message as a failed load. RTLD_NOW resolves the library's symbols here, so an
// unresolved one fails the load and not a later call.
QString getSystemInfoFrom(const QString& libraryPath) {
    // Never by bare name: only the program's own copy is loaded. Kept loaded, as before.
    void* library = QFileInfo(libraryPath).isAbsolute()
                        ? dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL)
                        : nullptr;
    if (!library) return QStringLiteral("SystemInfo.dll cannot be loaded!\n");
    std::unique_ptr<char, decltype(&std::free)> owned(static_cast<char*>(std::malloc(kBufferCapacity)), &std::free);
    if (!owned) return QStringLiteral("SystemInfo.dll cannot be loaded!\n");
    QString section;
    for (const char* name : {"getOperatingSystemInfo", "getMemoryInfo", "getGPUInfo", "getSoftwareInfo"}) {
        // The cast is unchecked: an export whose signature differs from InfoFunction would still
        // compile and then misbehave. A function the library does not export is skipped, and the
        // other parts still appear.
        auto function = reinterpret_cast<InfoFunction>(dlsym(library, name));
        if (!function) continue;
        // The library gets the address of this local copy, so it may move the pointer without
        // disturbing the owner that frees the block. The text is read from the owned block in
        // either case.
        char* buffer = owned.get();
        std::uint32_t length = 0;
        // Clears the previous function's text; without this, a call that writes nothing would
        // repeat the part before it.
        buffer[0] = '\0';
        function(&buffer, &length, kBufferCapacity);
        section += textOf(owned.get(), kBufferCapacity);
    }
    if (auto listing = reinterpret_cast<FolderFunction>(dlsym(library, "getFileInfoFromFolder"))) {
        char* buffer = owned.get();
        std::uint32_t length = 0;
        buffer[0] = '\0';
        // Held in a variable because constData() points into it and must stay valid during the
        // call.
        const QByteArray folder = QFile::encodeName(ConfigData::getDataFolderPath());
        listing(&buffer, &length, folder.constData(), kFolderListingCapacity, true);
        section += textOf(owned.get(), kFolderListingCapacity);
    }
    return section;
}

QString getSelectedProducers() {
    const QStringList paths = producerSetting("SelectedProducerList");
    const QString heading = QStringLiteral("Selected Producers:\n");
    if (paths.isEmpty()) return heading + QStringLiteral("not found\n");
    QString part = heading;
    for (const QString& path : paths) {
        // Zeroed for each path, so no field can carry over from the producer before. A path the
        // library cannot describe is left out; if that happens to all of them, only the heading
        // remains.
        vyxTLProducerInfos info{};
        if (VYX::vyx().getTLProducerInfobyFilePath(&info, path.toLocal8Bit().constData()) != 0) continue;
        part += QStringLiteral("Producer Display Name: ") + QString::fromUtf8(info.displayName) + '\n';
        part += QStringLiteral("Producer ID: ") + QString::fromUtf8(info.id) + '\n';
        part += QStringLiteral("Producer Name: ") + QString::fromUtf8(info.name) + '\n';
        part += QStringLiteral("Producer Path: ") + QString::fromUtf8(info.pathName) + '\n';
        part += QStringLiteral("Producer Type: ") + QString::fromUtf8(info.tlType) + '\n';
    }
    return part;
}

QString getTLProducerList() {
    return pathListPart(QStringLiteral("Producer List:\n"), producerSetting("ProducerList"));
}

QString getAdditionalSearchPath() {
    return pathListPart(QStringLiteral("Additional Search Path of Producer:\n"),
                        producerSetting("AdditionalSearchPath"));
}

// Each part already ends in a newline, so the added one makes a blank line between parts. The
// settings file is read again for each of the three.
QString getTLProducerInfo() {
    return getSelectedProducers() + '\n' + getTLProducerList() + '\n' + getAdditionalSearchPath() + '\n';
}

QString accessStatusText(std::uint32_t status) {
    switch (status) {
        case 1: return QStringLiteral("Read Write");
        case 2: return QStringLiteral("Read Only");
        case 3: return QStringLiteral("No Access");
        case 4: return QStringLiteral("Busy");
        case 5: return QStringLiteral("Open Read Write");
        case 6: return QStringLiteral("Open Read");
        default: return QStringLiteral("Unknown");
    }
}

QString getDetectedCameras() {
    QString section = QStringLiteral("Detected Cameras: \n");
    // On the heap and zero-initialised, so numDevices is 0 unless the discovery fills it in.
    auto discovery = std::make_unique<vyxDiscoveryInfo>();
    if (VYX::vyx().discoverDevices(discovery.get(), kDiscoveryTimeoutMs, &noProgress, nullptr, false) != 0)
        return section + QStringLiteral("Camera detection failed\n");
    // Caps the reported count: with 20 devices, indexes 0 to 15 are listed and the rest are left
    // out.
    const std::uint32_t count = std::min<std::uint32_t>(discovery->numDevices, 16);
    if (count == 0) return section + QStringLiteral("No device found.\n");
    for (std::uint32_t i = 0; i < count; ++i) {
        // Written before the details are requested, so a camera whose query fails still shows its
        // index, with no lines below it.
        section += QStringLiteral("\nDevice Index: ") + QString::number(i) + '\n';
        auto info = std::make_unique<vyxDeviceInfo>();
        if (VYX::vyx().getDeviceInfo(i, info.get()) != 0) continue;
        auto line = [&section](const char* label, const QString& value) {
            section += QLatin1Char('\t') + QLatin1String(label) + value + QLatin1Char('\n');
        };
        // Stops at the field's size even if the library filled it without a terminator. The
        // callers' sizeof is right only while these fields are arrays; for a pointer it would give
        // the pointer's size.
        auto text = [](const char* field, std::size_t size) { return QString::fromUtf8(field, qstrnlen(field, size)); };
        line("Device Access Status: ", accessStatusText(info->accessStatus));
        line("Software Package Is Consistent: ", QString::number(info->softwarePackageConsistent));
        line("Device Identifier: ", text(info->deviceID, sizeof info->deviceID));
        line("Interface Description: ", text(info->interfaceDisplayName, sizeof info->interfaceDisplayName));
        line("Interface ID: ", text(info->interfaceID, sizeof info->interfaceID));
        line("Model: ", text(info->model, sizeof info->model));
        line("Name: ", text(info->displayName, sizeof info->displayName));
        line("Serial Number: ", text(info->serialNumber, sizeof info->serialNumber));
        line("User Name: ", text(info->userDefinedName, sizeof info->userDefinedName));
        line("Vendor: ", text(info->vendor, sizeof info->vendor));
        line("Version: ", text(info->version, sizeof info->version));
        line("Transport Layer Display Name: ", text(info->tlDisplayName, sizeof info->tlDisplayName));
        line("Transport Layer ID: ", text(info->tlID, sizeof info->tlID));
        line("Transport Layer Name: ", text(info->tlName, sizeof info->tlName));
        line("Transport Layer Path: ", text(info->tlPathName, sizeof info->tlPathName));
        line("Transport Layer Type: ", text(info->tlType, sizeof info->tlType));
        line("Transport Layer Path Size In Bytes: ", QString::number(info->tlPathSize));
    }
    return section;
}

// Creates a temporary offscreen surface and context just to query the driver. Qt requires such a
// surface to be created in the GUI thread. The surface is declared before the context and
// therefore outlives it.
QString getGpuInfo() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!surface.isValid()) {
        BLOG_WARNING_TAG("COLLECTSYSINFO::getGpuInfo") << "Failed to create QOffscreenSurface.";
        return {};
    }
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create()) {
        BLOG_WARNING_TAG("COLLECTSYSINFO::getGpuInfo") << "Failed to create QOpenGLContext.";
        return {};
    }
    if (!context.makeCurrent(&surface)) {
        BLOG_WARNING_TAG("COLLECTSYSINFO::getGpuInfo") << "Failed to make OpenGL context current.";
        return {};
    }
    QOpenGLFunctions* gl = context.functions();
    if (!gl) {
        BLOG_WARNING_TAG("COLLECTSYSINFO::getGpuInfo") << "Failed to retrieve QOpenGLFunctions instance.";
        context.doneCurrent();
        return {};
    }
    QString section = QStringLiteral("\nGPU Information:");
    const QString lines[] = {
        glLine(gl, GL_VENDOR, "\nVendor: ", "Vendor: Not available"),
        glLine(gl, GL_RENDERER, "\nGPU Model: ", "Renderer: Not available"),
        glLine(gl, GL_VERSION, "\nDriver Version: ", "Version: Not available"),
        glLine(gl, GL_SHADING_LANGUAGE_VERSION, "\nGLSL Version: ", "Shading Language Version: Not available"),
    };
    // The labels start with a newline themselves, so the one added here leaves a blank line before
    // each entry.
    for (const QString& line : lines) {
        if (!line.isEmpty()) section += QLatin1Char('\n') + line;
    }
    // glGetIntegerv leaves its target untouched on an error, so a remaining 0 means "not reported"
    // and the line is omitted. The memory query below relies on the same rule.
    GLint maxTexture = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    if (maxTexture != 0) section += QStringLiteral("\n\nMax Texture Size [Texel/s]: ") + QString::number(maxTexture);
    GLint memoryKib = 0;
    gl->glGetIntegerv(kTotalAvailableMemoryNvx, &memoryKib);
    // Drivers without the query leave GL_INVALID_ENUM behind; nothing else should see it.
    while (gl->glGetError() != GL_NO_ERROR) {}
    // Whole division from KiB: 8388608 becomes 8192, and a remainder is dropped.
    if (memoryKib != 0)
        section += QStringLiteral("\n\nTotal Available Memory [MB]: ") + QString::number(memoryKib / 1024);
    context.doneCurrent();
    // Its lines stand apart; so does the section from what follows it.
    return section + QStringLiteral("\n\n");
}

QString getFwInfo(vyxHandle camera) {
    QString section = QStringLiteral("Device ID: ") + QString::number(camera) + QStringLiteral(" Firmware Info:\n");
    struct Line {
        const char* label;
        const char* feature;
    };
    // Table order is report order. Another string feature needs only a row here; the boolean one
    // is queried separately below.
    static constexpr Line kStrings[] = {
        {"\tDevice Package Version: ", "DevicePackageVersion"},
        {"\tDevice Package Description: ", "DevicePackageDescription"},
        {"\tDevice Firmware Version: ", "DeviceFirmwareVersion"},
        {"\tDevice FPGA Version: ", "DeviceFPGAVersion"},
        {"\tDevice Product Number: ", "DeviceProductNumber"},
        {"\tDevice Serial Number: ", "DeviceSerialNumber"},
    };
    // An exception ends the queries but keeps the lines collected so far. As labels are added
    // before their query, the last one may stand without a value.
    try {
        for (const Line& line : kStrings) {
            char buffer[255] = {};
            // Reset to 255 for each feature, because the call receives it by pointer and may
            // change it.
            std::uint64_t size = sizeof buffer;
            section += QLatin1String(line.label);
            // A feature the camera cannot deliver costs only its own line; the loop goes on with
            // the next.
            if (VYX::vyx().getFeatureString(camera, line.feature, buffer, &size, VYX::VYX_DEVICE_MODULE) != 0) {
                section += QStringLiteral("Inquiry Error\n");
                continue;
            }
            buffer[sizeof buffer - 1] = '\0';
            section += QString::fromUtf8(buffer) + QLatin1Char('\n');
        }
        bool consistent = false;
        section += QStringLiteral("\tDevice Package Consistency: ");
        if (VYX::vyx().getFeatureBool(camera, "DevicePackageConsistency", &consistent, VYX::VYX_DEVICE_MODULE) != 0)
            section += QStringLiteral("Inquiry Error\n");
        else
            section += consistent ? QStringLiteral("Yes\n") : QStringLiteral("No\n");
    } catch (const std::exception& e) {
        section += QStringLiteral("Fatal Error: cannot get more information from the device\n");
        BLOG_ERROR_TAG("COLLECTSYSINFO::getFwInfo") << (e.what() ? e.what() : "(null)");
    } catch (...) {
        BLOG_ERROR_TAG("COLLECTSYSINFO::getFwInfo") << "Unknown error";
    }
    return section;
}

}  // namespace COLLECTSYSINFO
