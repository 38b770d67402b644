// Producer search and the loading of transport layers.
#include "TLDiscovery.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <genapi/GCBase.h>
#include <vyx/gentl/GenTLException.h>

#include "Errors.h"
#include "Logger.h"
#include "ProducerCheck.h"

namespace VYX {
namespace fs = std::filesystem;

namespace {

// Turns folders and the environment's search path into a list of producer files, has them tried in
// a check process, and loads those that are not refused. The settings feed getTLLocations,
// getSelectedTLLocations narrows its result, and discoverTransportLayers screens, loads and
// records what remains. Later lookups by path or id use the names recorded at loading time.
// m_loadMutex covers loading and closing, while m_tlMutex covers the lists for short stretches;
// when both are needed, m_loadMutex is taken first. Progress goes out through one callback slot
// shared by two callback types.
constexpr std::string_view kTag = "VYX::TLDiscovery";

// Bounds of the progress stages: stage s spans bounds s and s + 1.
constexpr double kStageBounds[] = {0.0, 5.0, 10.0, 100.0, 100.0};

// What counts as "does not exist" when asking about a path.
bool isMissing(const std::error_code& ec) {
    // The second code arises when a parent in the path is a plain file, as in "/a/file.txt/b".
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Extension from the last '.' of the file name.
std::string extensionOf(const std::string& path) {
    // Unlike fs::path::extension, this gives ".cti" for a file named just ".cti". The case is
    // kept, so ".CTI" does not match the callers' ".cti".
    std::string name = fs::path(path).filename().string();
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Splits at runs of separators, so "a//b" and "a\b" both give {"a", "b"}. A leading or trailing
// separator leaves an empty part: "/a" gives {"", "a"} and differs from "a", and "a/" gives {"a",
// ""}.
std::vector<std::string> pathParts(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    bool inSeparator = false;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!inSeparator) {
                parts.push_back(current);
                current.clear();
            }
            inSeparator = true;
        } else {
            current += c;
            inSeparator = false;
        }
    }
    parts.push_back(current);
    return parts;
}

// The check program beside the code of this library: beside libVYX.so, or beside a program
// that has the library's code linked in. Empty (said once) when it is not there.
std::string producerChecker() {
    // The static initializer runs once per process, so the search for the program and its warning
    // are not repeated for later producers.
    static const std::string path = [] {
        Dl_info info{};
        std::string here;
        if (dladdr(reinterpret_cast<void*>(&producerChecker), &info) != 0 && info.dli_fname != nullptr)
            here = info.dli_fname;
        // A name without a slash carries no folder, so the running program's own link supplies the
        // full path instead.
        if (here.find('/') == std::string::npos) {
            std::error_code ec;
            here = fs::read_symlink("/proc/self/exe", ec).string();
        }
        const std::string checker = (fs::path(here).parent_path() / kProducerCheckerName).string();
        if (::access(checker.c_str(), X_OK) != 0) {
            VYX_LOG_WARNING(kTag) << "The producer check program " << checker
                                  << " is missing: producers are loaded without being tried first.";
            return std::string();
        }
        return checker;
    }();
    return path;
}

}  // namespace

std::vector<std::string> splitString(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Stopping at the end of the text is what drops an empty piece after a final separator:
    // "a;;b;" gives "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool pathsEqual(std::string_view a, std::string_view b) {
    // The text comparison comes first and needs no disk access, so equal spellings match even when
    // the file is gone.
    if (pathParts(a) == pathParts(b)) return true;
    // One file under two names (a link): a producer may report where it really lies,
    // not the name it was loaded by.
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec) && !ec;
}

TLDiscovery& TLDiscovery::getInstance() {
    static TLDiscovery instance;
    return instance;
}

// Expects the bare file name, without a folder, and compares it with its case.
bool TLDiscovery::isExcludedProducerFile(std::string_view fileName) {
    return fileName == "TLProxy.cti" || fileName == "TLSimu.cti";
}

// Interpolates between the stage's two bounds: stage 1 at 0.5 gives 5 + (10 - 5) * 0.5 = 7.5.
// Stage 3 has equal bounds and gives 100 for a fraction from 0 to 1. The fraction is not clamped,
// so callers keep it in that range.
double TLDiscovery::stagePercent(std::int32_t stage, double fraction) {
    if (stage < 0 || stage > 3) return 0.0;
    double low = kStageBounds[stage];
    double high = kStageBounds[stage + 1];
    return low + (high - low) * fraction;
}

// Hands out a copy, so the slow folder search can run without holding m_settingsLock.
TLDiscovery::SearchSettings TLDiscovery::searchSettings() {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return {m_searchDirectories, m_ignoreEnvironmentPath, m_selectedProducerFiles};
}

void TLDiscovery::setSelectedProducerFiles(std::vector<std::string> files) {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_selectedProducerFiles = std::move(files);
}

// Sorts each piece into a search folder or a selected file and replaces the earlier settings with
// the result. "/opt/a;/opt/b/x.cti", if both exist, makes /opt/a a folder to search and x.cti a
// selected file. The selection only narrows what the search finds; it does not add /opt/b to the
// search.
void TLDiscovery::addProducerPath(const std::string& paths, bool ignoreEnvironmentPath) {
    std::vector<std::string> directories;
    std::vector<std::string> files;
    for (const std::string& piece : splitString(paths, ';')) {
        std::error_code ec;
        fs::file_status status = fs::status(piece, ec);
        if (ec) {
            // Anything but "does not exist" is worth a record; the piece is skipped either way.
            if (!isMissing(ec)) {
                VYX_LOG_ERROR(kTag) << "Cannot use producer path " << piece << ": " << ec.message();
            }
            continue;
        }
        if (!fs::exists(status)) continue;
        // An excluded .cti file falls through to the folder test and is dropped there.
        if (extensionOf(piece) == ".cti" && !isExcludedProducerFile(fs::path(piece).filename().string())) {
            files.push_back(piece);
        } else if (fs::is_directory(status)) {
            directories.push_back(piece);
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_searchDirectories = std::move(directories);
        m_ignoreEnvironmentPath = ignoreEnvironmentPath;
    }
    // Called after the block above has released m_settingsLock, because the setter takes the same
    // non-recursive mutex and would otherwise deadlock.
    setSelectedProducerFiles(std::move(files));
}

// Appends the producer files of one folder and then goes down into its subfolders, carrying the
// path relative to the root. With root "/opt", relative "v" and name "a.cti", the entry becomes
// "/opt/v/a.cti". A folder that cannot be read is logged and its siblings are still searched.
void TLDiscovery::walk(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
    fs::path folder = relative.empty() ? fs::path(root) : fs::path(root) / relative;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        VYX_LOG_ERROR(kTag) << "Cannot read folder " << folder.string() << ": " << ec.message();
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // A failed increment turns the iterator into the end iterator, so the loop has stopped; the
    // names read up to then are still used.
    if (ec) {
        VYX_LOG_ERROR(kTag) << "Cannot read folder " << folder.string() << ": " << ec.message();
    }
    // Listing order is the file system's; name order keeps results repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string below = relative.empty() ? name : (fs::path(relative) / name).string();
        fs::path full = folder / name;
        std::error_code statusError;
        fs::file_status target = fs::status(full, statusError);  // links followed
        if (!statusError && fs::is_regular_file(target) && extensionOf(name) == ".cti" &&
            !isExcludedProducerFile(name)) {
            out.push_back((fs::path(root) / below).string());
        }
        // The second query looks at the entry itself. A linked producer file is accepted above,
        // but a linked folder is not entered, so a link back to a parent cannot make the recursion
        // endless.
        std::error_code linkError;
        fs::file_status own = fs::symlink_status(full, linkError);
        if (!linkError && fs::is_directory(own)) walk(root, below, out);  // links not followed
    }
}

std::vector<std::string> TLDiscovery::findCTIFiles(const std::string& directory) {
    std::vector<std::string> files;
    std::error_code ec;
    bool isDirectory = fs::is_directory(directory, ec);
    // A missing folder is an ordinary case and gets only the debug line below; other errors, such
    // as denied access, are logged as errors.
    if (ec && !isMissing(ec)) {
        VYX_LOG_ERROR(kTag) << "Cannot search path " << directory << ": " << ec.message();
        return files;
    }
    if (!isDirectory) {
        VYX_LOG_DEBUG(kTag) << "Path is not a directory: " << directory;
        return files;
    }
    walk(directory, {}, files);
    return files;
}

std::vector<std::string> TLDiscovery::getTLLocations() {
    SearchSettings settings = searchSettings();
    std::vector<std::string> directories;
    if (!settings.ignoreEnvironmentPath) {
        // The adjacent literals join into "$(GENICAM_GENTL64_PATH)", which the GenICam helper
        // replaces with the variable's value.
        GenICam::gcstring text =
            "$(GENICAM_GENTL"
            "64"
            "_PATH)";
        // A failure here is logged and does not end the search; the folders from the settings are
        // still used.
        try {
            GenICam::ReplaceEnvironmentVariables(text, false);
        } catch (const GenICam::GenericException& e) {
            VYX_LOG_ERROR(kTag) << "Error adjusting search path for TL. Maybe the environment " << text
                                << " is not set: " << e.GetDescription();
        }
        // The usual separator here is ':'; ';' is taken as well.
        for (const std::string& piece : splitString(text, ';')) {
            for (std::string& directory : splitString(piece, ':')) {
                directories.push_back(std::move(directory));
            }
        }
    }
    // The environment's folders stay in front, which decides the order in which producers are
    // later loaded.
    directories.insert(directories.end(), settings.directories.begin(), settings.directories.end());

    std::vector<std::string> result;
    VYX_LOG_DEBUG(kTag) << "Using search paths: ";
    for (const std::string& directory : directories) {
        // Doubled separators, as in "/a::/b", yield empty pieces.
        if (directory.empty()) continue;
        VYX_LOG_DEBUG(kTag) << "\t" << directory;
        for (std::string& file : findCTIFiles(directory)) {
            // Only identical texts count as repeats. A file reached by two spellings stays in the
            // list twice; discoverTransportLayers skips the second through isTransportLayerLoaded
            // once the first is loaded.
            if (std::find(result.begin(), result.end(), file) == result.end()) {
                result.push_back(std::move(file));
            }
        }
    }
    return result;
}

// Keeps the found files that match a selection, in search order. With no selection, everything
// found is returned.
std::vector<std::string> TLDiscovery::getSelectedTLLocations() {
    std::vector<std::string> found = getTLLocations();
    std::vector<std::string> selected = searchSettings().selectedFiles;
    if (selected.empty()) return found;
    std::vector<std::string> result;
    for (const std::string& file : found) {
        for (const std::string& choice : selected) {
            if (pathsEqual(file, choice)) {
                // The selected spelling is returned, not the found one, so screening, loading and
                // the recorded names use the caller's text. The break gives one entry per found
                // file even when several selections name it.
                result.push_back(choice);
                break;
            }
        }
    }
    return result;
}

std::shared_ptr<GenTLCpp::GenTLProducer> TLDiscovery::loadedProducer(const std::string& path) {
    for (const TransportLayerPtr& tl : m_transportLayers) {
        const auto names = m_loadedNames.find(tl.get());
        // A layer that releaseTransportLayers took over from its `keep` list may have no recorded
        // names, so it is passed over.
        if (names == m_loadedNames.end()) continue;
        if (pathsEqual(names->second.file, path) ||
            (!names->second.reportedPath.empty() && pathsEqual(names->second.reportedPath, path)))
            return tl->getParent();
    }
    return nullptr;
}

bool TLDiscovery::isTransportLayerLoaded(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
    return loadedProducer(path) != nullptr;
}

// A remembered verdict answers at once; otherwise the check program runs under a time and a memory
// limit. Only a real verdict is remembered. When the program is absent or its run gives no
// verdict, the file counts as good and the next call tries again.
TLDiscovery::Screening TLDiscovery::screenProducer(const std::string& file) {
    if (const auto known = m_verdicts.find(file)) {
        return {known->good, known->good ? Success : static_cast<vyxErr>(known->code), known->reason};
    }
    const std::string checker = producerChecker();
    if (checker.empty()) return {true, Success, {}};
    VYX_LOG_DEBUG(kTag) << "Checking producer " << file << " in a separate process...";
    brindle::os::CheckLimits limits;
    limits.time = kProducerCheckTime;
    limits.memoryBytes = kProducerCheckMemory;
    const brindle::os::CheckRun run = brindle::os::runCheckChild({checker, {file}, {}}, limits);
    const ProducerCheckResult result = readProducerCheck(run, limits);
    if (result.kind == ProducerCheckKind::Unchecked) {
        // Not the producer's fault: nothing is remembered, and the file is loaded as before.
        VYX_LOG_WARNING(kTag) << "Could not check producer " << file << ": " << result.reason;
        return {true, Success, {}};
    }
    const bool good = result.kind == ProducerCheckKind::Good;
    // The code has meaning only for a refusal. Callers must look at `good` first, since a fresh
    // good verdict also carries Unknown here.
    const vyxErr code = result.kind == ProducerCheckKind::NotLoadable ? SystemNotAvailable : Unknown;
    m_verdicts.remember(file, {good, result.reason, code});
    if (!good) {
        // Taken only after the check process has ended, so lookups of loaded producers do not wait
        // for it.
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        m_loadFailures[file] = result.reason;
    }
    return {good, code, result.reason};
}

// Works file by file: skip if loaded, screen, load, open the transport layer, ask for the names,
// then publish. A file that fails a step is logged and left out, and the loop goes on.
vyxErr TLDiscovery::discoverTransportLayers() {
    VYX_LOG_VERBOSE(kTag) << "Starting TL discovery...";
    reportProgress(0, 0.0);
    std::vector<std::string> files = getSelectedTLLocations();
    const double total = static_cast<double>(files.size());

    std::size_t tried = 0;
    for (const std::string& file : files) {
        if (isTransportLayerLoaded(file)) continue;
        VYX_LOG_INFO(kTag) << "Loading TL from " << file << "... ";
        // With four files and two tried before, the fraction is 2 / 4 and the report is 7.5
        // percent. Files already loaded are not counted as tried.
        reportProgress(1, static_cast<double>(tried) / total);
        ++tried;

        // A producer is someone else's code: whatever it does fails that file only.
        const Screening screening = screenProducer(file);
        if (!screening.good) {
            VYX_LOG_ERROR(kTag) << "Failed to load and initialize producer from " << file
                                << ". Error: " << screening.reason;
            continue;
        }
        // Taken after screening, so a slow check does not hold up other loads, and released at the
        // end of each pass.
        std::lock_guard<std::mutex> loading(m_loadMutex);
        // Another thread may have loaded the file while this one was screening it or waiting for
        // the lock.
        if (isTransportLayerLoaded(file)) continue;
        std::shared_ptr<GenTLCpp::GenTLProducer> producer;
        try {
            producer = std::make_shared<GenTLCpp::GenTLProducer>(file);
        } catch (const std::exception& e) {
            VYX_LOG_ERROR(kTag) << "Failed to load and initialize producer from " << file << ". Error: " << e.what();
            continue;
        } catch (...) {
            VYX_LOG_ERROR(kTag) << "Failed to load and initialize producer from " << file
                                << ". Error: an exception that is not a standard one";
            continue;
        }
        VYX_LOG_DEBUG(kTag) << "Success! Loading of TL: " << file;
        TransportLayerPtr tl;
        std::string failure;
        try {
            tl = producer->createTransportLayer();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "an exception that is not a standard one";
        }
        // Covers a null result without an exception too; the logged error text is then empty.
        if (!tl) {
            VYX_LOG_ERROR(kTag) << "Error opening transport layer for producer from location" << file
                                << ". Error: " << failure;
            try {
                producer->close();
            } catch (...) {}
            continue;
        }
        VYX_LOG_DEBUG(kTag) << "Success! Opening TL: " << file;
        // The producer is asked now, before m_tlMutex is taken. If it throws, the fields not yet
        // read stay empty and the layer is kept, though without an id getTransportLayerById cannot
        // find it.
        LoadedNames names{file, {}, {}};
        try {
            names.reportedPath = producer->getPathName();
            names.id = producer->getId();
        } catch (const std::exception& e) {
            VYX_LOG_ERROR(kTag) << "Producer from " << file << " cannot tell its path or id. Error: " << e.what();
        }
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        // The names go in before the layer is moved into the list, because the move leaves tl null
        // and the key would be lost. One lock covers both steps, so readers see the layer together
        // with its names.
        m_loadedNames[tl.get()] = std::move(names);
        m_transportLayers.push_back(std::move(tl));
    }
    // Fills up stage 1 whatever was skipped: 5 + 5 * 1.0 = 10 percent, still marked as in
    // progress.
    reportProgress(1, 1.0);
    std::vector<TransportLayerPtr> loaded;
    {
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        // The copied shared pointers keep the layers alive while their names are asked for without
        // the lock.
        loaded = m_transportLayers;
    }
    VYX_LOG_VERBOSE(kTag) << "TL discovery finished. Found " << loaded.size() << " transport layers: ";
    for (const TransportLayerPtr& tl : loaded) {
        std::string name;
        try {
            name = tl->getParent()->getDisplayName();
        } catch (const GenTLCpp::GenTLException& e) {
            name = e.what();
        }
        VYX_LOG_VERBOSE(kTag) << "\t" << name;
    }
    return Success;
}

// Without update, this copies the current list and loads nothing. With update, it collects the
// layers behind open devices and interfaces, releases the others and runs the discovery, which
// finds the kept ones loaded and skips them.
vyxErr TLDiscovery::refresh(bool update, std::vector<TransportLayerPtr>& out) {
    if (!update) {
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        out = m_transportLayers;
        return Success;
    }
    std::vector<TransportLayerPtr> keep;
    {
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        ModuleRegistry& registry = ModuleRegistry::getInstance();
        std::vector<DevicePtr> devices;
        registry.getOpenDevices(devices);
        for (const DevicePtr& device : devices) {
            // A device's parent is its interface, and the interface's parent is the transport
            // layer.
            if (device->getParent()) keep.push_back(device->getParent()->getParent());
        }
        std::vector<InterfacePtr> interfaces;
        registry.getOpenInterfaces(interfaces);
        for (const InterfacePtr& interface : interfaces) keep.push_back(interface->getParent());
    }
    // m_tlMutex must be free here: the release and the discovery take m_loadMutex, which comes
    // before it in the lock order.
    releaseTransportLayers(keep);
    vyxErr result = discoverTransportLayers();
    std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
    out = m_transportLayers;
    return result;
}

// Splits the list under m_tlMutex into kept and dropped layers, then closes the dropped ones under
// m_loadMutex, so no load runs alongside the closing. A failed close is logged and the result is
// still Success.
vyxErr TLDiscovery::releaseTransportLayers(const std::vector<TransportLayerPtr>& keep) {
    std::vector<TransportLayerPtr> dropped;
    {
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        std::vector<TransportLayerPtr> kept;
        for (TransportLayerPtr& tl : m_transportLayers) {
            if (std::find(keep.begin(), keep.end(), tl) != keep.end()) {
                // The callers' `keep` may name one layer several times, once per open module, so
                // repeats are filtered.
                if (std::find(kept.begin(), kept.end(), tl) == kept.end()) kept.push_back(tl);
                continue;
            }
            // Erased before the move empties tl. An entry left behind could later be taken for a
            // new layer at the same address.
            m_loadedNames.erase(tl.get());
            dropped.push_back(std::move(tl));
        }
        for (const TransportLayerPtr& tl : keep) {
            // A layer that is in use but not in the list is taken over; null entries in `keep` are
            // skipped.
            if (tl && std::find(kept.begin(), kept.end(), tl) == kept.end()) kept.push_back(tl);
        }
        m_transportLayers = std::move(kept);
    }
    // Outside the lock: closing is a producer call like any other.
    std::lock_guard<std::mutex> loading(m_loadMutex);
    for (const TransportLayerPtr& tl : dropped) {
        // Close the transport layer before its producer: no GenTL call may follow GCCloseLib.
        try {
            tl->release();
        } catch (const std::exception& e) {
            VYX_LOG_ERROR(kTag) << "Error closing a transport layer: " << e.what();
        }
        tl->getParent()->close();
    }
    return Success;  // `dropped` unloads the producers here
}

// With nothing to keep, the layers of open devices and interfaces are closed too.
vyxErr TLDiscovery::closeAllInterfaces() { return releaseTransportLayers({}); }

vyxErr TLDiscovery::getTransportLayerById(const char* tlId, TransportLayerPtr& out) {
    // An empty id is refused because producers that could not tell theirs are recorded with an
    // empty one.
    if (tlId == nullptr || tlId[0] == '\0') return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
    for (const TransportLayerPtr& tl : m_transportLayers) {
        const auto names = m_loadedNames.find(tl.get());
        if (names != m_loadedNames.end() && names->second.id == tlId) {
            out = tl;
            return Success;
        }
    }
    return NotFound;
}

// Describes a producer, using the loaded one if there is one. Otherwise the file is screened,
// loaded just for this call without opening a transport layer, and closed at the end. Path, id and
// type are required, and failing to read them gives Unknown.
vyxErr TLDiscovery::getTransportLayerInfoByFilePath(const std::string& path, vyxTLProducerInfos& out) {
    std::shared_ptr<GenTLCpp::GenTLProducer> producer;
    {
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        producer = loadedProducer(path);
    }
    const bool loaded = producer != nullptr;
    // Logs and stores the reason for loadFailure, then passes the code through, so callers can
    // return its result directly.
    auto refused = [&](const std::string& reason, vyxErr code) {
        VYX_LOG_WARNING(kTag) << "Failed to load transport layer TL [" << path << "]. Error: " << reason;
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        m_loadFailures[path] = reason;
        return code;
    };
    // Loaded only for this question, and only once the check passed it.
    std::unique_lock<std::mutex> loading(m_loadMutex, std::defer_lock);
    if (!loaded) {
        const Screening screening = screenProducer(path);
        if (!screening.good) return refused(screening.reason, screening.code);
        // Locked only after screening; the second lookup then catches a load finished by another
        // thread in the meantime.
        loading.lock();
        {
            std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
            producer = loadedProducer(path);
        }
    }
    const bool ownLoad = producer == nullptr;
    // For its own load the function keeps m_loadMutex until it returns, so the temporary load and
    // its closing do not overlap with another load.
    if (ownLoad) {
        try {
            producer = std::make_shared<GenTLCpp::GenTLProducer>(path);
        } catch (const GenTLCpp::LoadLibraryException& e) {
            return refused(e.what(), SystemNotAvailable);
        } catch (const std::exception& e) {
            return refused(e.what(), Unknown);
        } catch (...) {
            return refused("an exception that is not a standard one", Unknown);
        }
    } else if (loading.owns_lock()) {
        // Another thread has loaded the producer, so nothing is left to load and others need not
        // wait for the queries.
        loading.unlock();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
        // An earlier failure text must not outlive a successful load.
        m_loadFailures.erase(path);
    }

    auto failure = [&](const std::exception& e) {
        VYX_LOG_ERROR(kTag) << "Failed to get Transport layer info for  " << path
                            << "to display the producer info. Error: " << e.what();
    };
    vyxErr result = Success;
    try {
        copyTextZeroFilled(producer->getPathName(), out.pathName, sizeof(out.pathName));
        copyTextZeroFilled(producer->getId(), out.id, sizeof(out.id));
        copyTextZeroFilled(producer->getTLType(), out.tlType, sizeof(out.tlType));
    } catch (const std::exception& e) {
        failure(e);
        result = Unknown;
    } catch (...) {
        failure(std::runtime_error("an exception that is not a standard one"));
        result = Unknown;
    }
    if (result == Success) {
        // The name and the display name are optional: cleared first, they read as empty text when
        // the query fails, and the result stays Success.
        std::memset(out.name, 0, sizeof(out.name));
        try {
            copyTextZeroFilled(producer->getName(), out.name, sizeof(out.name));
        } catch (const std::exception& e) {
            failure(e);
        } catch (...) {}
        std::memset(out.displayName, 0, sizeof(out.displayName));
        try {
            copyTextZeroFilled(producer->getDisplayName(), out.displayName, sizeof(out.displayName));
        } catch (const GenTLCpp::GenTLException& e) {
            failure(e);
        }
    }
    // A producer loaded only for this question goes again (also on failure).
    if (ownLoad) {
        try {
            producer->close();
        } catch (...) {}
    }
    return result;
}

// Looks up the exact text of the path, without the tolerance of pathsEqual, so the spelling of the
// failed attempt is needed.
std::string TLDiscovery::loadFailure(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
    const auto found = m_loadFailures.find(path);
    return found == m_loadFailures.end() ? std::string() : found->second;
}

// Copies the callback and its kind under one lock so that they belong together, then calls without
// the lock, so a callback may itself set a new one.
void TLDiscovery::reportProgress(std::int32_t stage, double fraction) {
    void* callback;
    std::int8_t kind;
    {
        std::lock_guard<std::mutex> guard(m_callbackLock);
        callback = m_progressCallback;
        kind = m_progressKind;
    }
    if (callback == nullptr || stage < 0 || stage > 3) return;
    // The kind tells which function type the untyped pointer must be cast back to.
    if (kind == 1) {
        auto info = std::make_unique<vyxDiscoveryInfo>();
        // Fields not set here reach the callback as zero. The record is freed after the call, so a
        // callback must copy what it wants to keep.
        std::memset(info.get(), 0, sizeof(vyxDiscoveryInfo));
        info->progress = stagePercent(stage, fraction);
        // Stage 3 is the closing report, with 100 percent and inProgress 0.
        info->inProgress = stage < 3 ? 1 : 0;
        reinterpret_cast<vyxDiscoveryCallback>(callback)(info.get());
    } else if (kind == 2) {
        auto info = std::make_unique<vyxInterfaceDiscoveryInfo>();
        std::memset(info.get(), 0, sizeof(vyxInterfaceDiscoveryInfo));
        info->progress = stagePercent(stage, fraction);
        info->inProgress = stage < 3 ? 1 : 0;
        reinterpret_cast<vyxInterfaceDiscoveryCallback>(callback)(info.get());
    }
}

// Shares one slot with setInterfaceDiscoveryCallback, so the later call replaces the earlier one.
// A null callback turns the reports off.
void TLDiscovery::setDeviceDiscoveryCallback(vyxDiscoveryCallback callback) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    m_progressKind = 1;
    m_progressCallback = reinterpret_cast<void*>(callback);
}

void TLDiscovery::setInterfaceDiscoveryCallback(vyxInterfaceDiscoveryCallback callback) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    m_progressKind = 2;
    m_progressCallback = reinterpret_cast<void*>(callback);
}

}  // namespace VYX
