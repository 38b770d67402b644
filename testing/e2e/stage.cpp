/*
 * Builds a throwaway environment for one end-to-end run and starts a camera process in it.
 * Constructing a Stage fills a fresh temporary folder with links to the producer and its
 * libraries, writes the adapter list, then points process-wide environment variables at them;
 * destruction restores the variables and deletes the folder. The tests create the Stage before
 * vyxInit and drop it last, after the camera whose log lies in its folder. Setup failures surface
 * as StageError.
 */
#include "stage.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr std::uint16_t kControlPort = 3956;
// Marks a variable that did not exist, so that the destructor can tell it from one that was set to
// an empty string.
constexpr const char* kUnset = "\x01";

// True while another socket owns ip:3956; the probe sends nothing.
// Looks the port up in the namespace's socket table rather than binding it: a probe that
// binds, while the camera starts, can make the camera's own bind fail.
bool controlPortTaken(std::uint32_t ip) {
    std::ifstream table("/proc/self/net/udp");
    char own[16], any[16];
    std::snprintf(own, sizeof own, "%08X:%04X", htonl(ip), unsigned(kControlPort));
    // A socket bound to the wildcard address also covers this ip, so it counts as taken.
    std::snprintf(any, sizeof any, "%08X:%04X", 0u, unsigned(kControlPort));
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        if (fields >> slot >> local && (local == own || local == any)) return true;
    }
    return false;
}

}  // namespace

fs::path programFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw StageError("cannot find the running program: " + ec.message());
    return self.parent_path();
}

std::string ipText(std::uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> missingStreamingExports(const fs::path& cti) {
    static const char* const kNeeded[] = {"IFOpenDevice",  "DevOpenDataStream",  "DSAnnounceBuffer",
                                          "DSQueueBuffer", "DSStartAcquisition", "DSStopAcquisition"};
    std::vector<std::string> missing;
    // Lazy binding lets the library load even if some function it calls cannot be resolved yet.
    void* library = ::dlopen(cti.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // The null test must come first: dlsym with a null handle may search the whole program
    // instead. A failed load thus reports every name.
    for (const char* name : kNeeded)
        if (library == nullptr || ::dlsym(library, name) == nullptr) missing.push_back(name);
    if (library != nullptr) ::dlclose(library);
    return missing;
}

Stage::Stage(const fs::path& cti, std::uint32_t cameraIp) : Stage(cti, std::vector<std::uint32_t>{cameraIp}) {}

Stage::Stage(const fs::path& cti, const std::vector<std::uint32_t>& cameraIps) : Stage(cti, cameraIps, {"lo"}) {}

Stage::Stage(const fs::path& cti, const std::vector<std::uint32_t>& cameraIps,
             const std::vector<std::string>& adapters) {
    std::error_code ec;
    if (!fs::is_regular_file(cti, ec)) throw StageError("no producer at " + cti.string());
    std::string pattern = (fs::temp_directory_path() / "e2e-stage-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw StageError("cannot make a temporary folder");
    m_root = pattern;
    // A folder of its own: VYX searches the path's folders recursively, and the
    // build's program folder also holds the test producers.
    m_producers = m_root / "producers";
    fs::create_directory(m_producers);
    // Resolved to an absolute path, so the link works from another folder and, if cti is itself a
    // link, the libraries are taken from beside its target.
    const fs::path real = fs::canonical(cti, ec);
    if (ec) throw StageError("cannot resolve " + cti.string() + ": " + ec.message());
    fs::create_symlink(real, m_producers / cti.filename(), ec);
    if (ec) throw StageError("cannot link " + cti.string() + ": " + ec.message());
    // The producer finds its libraries beside itself ($ORIGIN), and the loader takes
    // $ORIGIN from the path it was given: link the libraries of its folder here too.
    // VYX only ever looks at .cti files.
    for (const auto& entry : fs::directory_iterator(real.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // Accepts both "libx.so" and versioned names such as "libx.so.1".
        const bool library = name.ends_with(".so") || name.find(".so.") != std::string::npos;
        if (library && entry.is_regular_file()) fs::create_symlink(entry.path(), m_producers / name, ec);
        if (ec) throw StageError("cannot link " + entry.path().string() + ": " + ec.message());
    }
    // A folder that cannot be opened yields an end iterator: the loop is skipped and ec still
    // holds the error.
    if (ec) throw StageError("cannot list " + real.parent_path().string() + ": " + ec.message());
    const fs::path list = m_root / "adapters.txt";
    {
        // The inner scope closes the file, flushing it, before the environment names it.
        std::ofstream out(list);
        for (const std::string& adapter : adapters) out << adapter << "\n";
        if (!out) throw StageError("cannot write the adapter list " + list.string());
    }
    std::string adapterNames;
    for (const std::string& adapter : adapters) adapterNames += (adapterNames.empty() ? "" : ":") + adapter;
    std::string targets;
    for (std::uint32_t ip : cameraIps) targets += (targets.empty() ? "" : ",") + ipText(ip);
    const std::pair<std::string, std::string> settings[] = {
        {"GENICAM_GENTL64_PATH", m_producers.string()},
        {"BRINDLE_ADAPTER_LIST_FILE", list.string()},
        {"CORSIVANE_DISCOVERY_TARGETS", targets},
        {"CORSIVANE_ADAPTERS", adapterNames},
    };
    for (const auto& [name, value] : settings) {
        const char* old = std::getenv(name.c_str());
        // Copied before setenv, which may invalidate the pointer getenv returned.
        m_saved.emplace_back(name, old ? old : kUnset);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

Stage::~Stage() {
    for (const auto& [name, old] : m_saved) {
        if (old == kUnset)
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), old.c_str(), 1);
    }
    std::error_code ignored;
    // Removes the links themselves, not the libraries they point to; the error_code form keeps a
    // failed cleanup from throwing out of the destructor.
    fs::remove_all(m_root, ignored);
}

std::unique_ptr<gevtest::Child> startCamera(const std::vector<std::string>& argv, std::uint32_t ip,
                                            const fs::path& logFile, std::chrono::milliseconds timeout) {
    // Checked before the start, since the wait below would otherwise take another process's socket
    // for this child's.
    if (controlPortTaken(ip)) throw StageError("another camera already holds " + ipText(ip));
    auto child = std::make_unique<gevtest::Child>(argv, logFile.string());
    if (child->pid() <= 0) throw StageError("cannot start " + argv.front());
    // Also ends when the child dies, so a crash is reported at once rather than after the timeout;
    // hence the second alive() test.
    const bool up = gevtest::waitFor([&] { return !child->alive() || controlPortTaken(ip); }, timeout);
    if (!up || !child->alive()) {
        child->stop();
        throw StageError(argv.front() + " did not come up on " + ipText(ip) + ": " + readText(logFile));
    }
    return child;
}

}  // namespace e2e
