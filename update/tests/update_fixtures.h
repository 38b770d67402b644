/*
 * Builds what an update test needs on one machine: index XML from plain structs, throw-away
 * certificates from the openssl tool, and a python3 child process that serves a folder over TLS.
 * Index text comes from IndexSoftware records passed to indexXml, and HttpsServer::url gives
 * addresses that fit an entry's downloadURL. HttpsServer finishes its Pki before it starts the
 * child, because the certificate and key paths go on the child's command line. A set-up step that
 * fails throws std::runtime_error.
 */
#pragma once
// Index files and a real HTTPS server on 127.0.0.1 with a throw-away CA, for
// every test that goes through the update library (no test framework needed).
#include "brindle/os/process.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;
using brindle::os::testing::readFile;
using brindle::os::testing::writeFile;
using namespace std::chrono_literals;

inline const char* kProductKey = "SOFTWARE\\Brindlemar\\Marlo2";

// One index entry as the tests write it; empty fields are left out.
struct IndexEntry {
    std::string entryVer;
    std::string releaseDate;
    std::string downloadURL;
    std::string checksumMD5;
    // Kept as text like the other fields, so an index can also carry a size that is not a number.
    std::string packageSize;
    // This field and the next two have defaults, so they appear in the index unless a test sets
    // them to an empty string.
    std::string regPath = kProductKey;
    std::string regEntryVer = "Version";
    std::string regEntryUninst = "Uninstall";
    std::string needUninstall;
    std::string needClose;
    std::string exeName;
    std::string guiTitle;
    std::string description;
};

// One <software> element of the index with its package entries.
struct IndexSoftware {
    std::string name;
    std::vector<IndexEntry> entries;
};

// Works in one pass over the input, so an ampersand it inserts is not escaped again. Quotes pass
// through unchanged, which element text allows; a software name lands in a double-quoted attribute
// and must hold no double quote.
inline std::string escapeXml(const std::string& s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            default: r += c;
        }
    }
    return r;
}

inline std::string indexXml(const std::vector<IndexSoftware>& software) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qdSoftwareManagerXml>\n";
    for (const auto& s : software) {
        x << "  <software name=\"" << escapeXml(s.name) << "\">\n";
        for (const auto& e : s.entries) {
            x << "    <packageProperties>\n";
            // Skipping an empty value leaves the whole element out, so this writer cannot produce
            // an element that is present but empty.
            auto el = [&](const char* name, const std::string& v) {
                if (!v.empty()) x << "      <" << name << ">" << escapeXml(v) << "</" << name << ">\n";
            };
            el("entryVer", e.entryVer);
            el("releaseDate", e.releaseDate);
            el("description", e.description);
            el("regPath", e.regPath);
            el("regEntryVer", e.regEntryVer);
            el("regEntryUninst", e.regEntryUninst);
            el("downloadURL", e.downloadURL);
            el("exeName", e.exeName);
            el("guiTitle", e.guiTitle);
            el("checksumMD5", e.checksumMD5);
            el("needClose", e.needClose);
            el("needUninstall", e.needUninstall);
            el("packageSize", e.packageSize);
            x << "    </packageProperties>\n";
        }
        x << "  </software>\n";
    }
    x << "</qdSoftwareManagerXml>\n";
    return x.str();
}

// Runs a tool with a bounded wait; true when it exited with 0.
inline bool runTool(const std::string& program, std::vector<std::string> args,
                    std::chrono::milliseconds timeout = 30s) {
    brindle::os::SpawnOptions o;
    o.args = std::move(args);
    const auto r = brindle::os::spawnProcess(program, o);
    // False here means the tool could not be started; the caller cannot tell this from a tool that
    // ran and failed.
    if (!r) return false;
    const auto w = brindle::os::waitForProcess(r.pid, timeout);
    if (w.outcome == brindle::os::WaitOutcome::TimedOut) {
        ::kill(r.pid, SIGKILL);
        // SIGKILL cannot be caught, so this second wait only gives the killed child time to end
        // and be collected.
        brindle::os::waitForProcess(r.pid, 5s);
        return false;
    }
    // WEXITSTATUS means something only when WIFEXITED holds, hence the order of the tests. A tool
    // ended by a signal counts as failed.
    return w.outcome == brindle::os::WaitOutcome::Exited && WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0;
}

// CA, server certificate for 127.0.0.1 and an unrelated second CA.
class Pki {
public:
    // The folder must exist already. The steps build on each other: the CA key and certificate
    // come first, then the server's key and request, then the extension file, and last the signing
    // that uses them all.
    explicit Pki(const fs::path& dir) : m_dir(dir) {
        const std::string ec = "ec";
        const std::string curve = "ec_paramgen_curve:prime256v1";
        auto req = [&](std::vector<std::string> a) {
            if (!runTool("/usr/bin/openssl", std::move(a))) throw std::runtime_error("openssl failed");
        };
        // Each pass makes a self-signed certificate with its key. Only ca signs the server
        // certificate below, so a client that trusts just otherca.pem has no chain to the server.
        // The option -nodes leaves the keys unencrypted, so openssl does not stop to ask for a
        // passphrase.
        for (const char* ca : {"ca", "otherca"})
            req({"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-days", "2", "-subj",
                 std::string("/CN=Throw-away ") + ca, "-keyout", (dir / (std::string(ca) + ".key")).string(), "-out",
                 (dir / (std::string(ca) + ".pem")).string()});
        req({"req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key().string(),
             "-out", (dir / "server.csr").string()});
        // The tests connect by IP address, so the certificate needs a matching IP entry in
        // subjectAltName. The extensions come from a file because the signing step takes them from
        // there, not from the request.
        writeFile(dir / "ext.cnf",
                  "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        req({"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", ca().string(), "-CAkey",
             (dir / "ca.key").string(), "-CAcreateserial", "-days", "2", "-extfile", (dir / "ext.cnf").string(), "-out",
             cert().string()});
    }
    fs::path ca() const { return m_dir / "ca.pem"; }
    fs::path otherCa() const { return m_dir / "otherca.pem"; }
    fs::path cert() const { return m_dir / "server.pem"; }
    fs::path key() const { return m_dir / "server.key"; }

private:
    fs::path m_dir;
};

// python3's http.server wrapped in TLS, serving `root()`.
class HttpsServer {
public:
    // The comma expression creates the pki folder, and dir with it, before the Pki constructor
    // runs openssl there.
    explicit HttpsServer(const fs::path& dir) : m_dir(dir), m_pki((fs::create_directories(dir / "pki"), dir / "pki")) {
        fs::create_directories(root());
        brindle::os::SpawnOptions o;
        o.args = {SERVER_SCRIPT,        "--root", root().string(), "--cert",      m_pki.cert().string(),  "--key",
                  m_pki.key().string(), "--log",  log().string(),  "--port-file", (dir / "port").string()};
        const auto r = brindle::os::spawnProcess("/usr/bin/python3", o);
        if (!r) throw std::runtime_error("cannot start python3");
        m_pid = r.pid;
        const auto until = std::chrono::steady_clock::now() + 20s;
        // The port file serves as the sign that the server is up. The folder must not hold one
        // from an earlier server, or the loop would end at once with the old number.
        while (!fs::exists(dir / "port")) {
            // A wait of 0 ms polls the child: TimedOut means it is still running, and another
            // outcome ends the loop at once instead of after 20 s.
            if (std::chrono::steady_clock::now() > until ||
                brindle::os::waitForProcess(m_pid, 0ms).outcome != brindle::os::WaitOutcome::TimedOut) {
                // The destructor does not run for an object whose constructor throws, so the child
                // has to be stopped here.
                stop();
                throw std::runtime_error("the HTTPS server did not start");
            }
            std::this_thread::sleep_for(10ms);
        }
        m_port = std::stoi(readFile(dir / "port"));
    }
    ~HttpsServer() { stop(); }
    // A copy would hold the same process id, and both objects would try to stop the one child.
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    fs::path root() const { return m_dir / "www"; }
    fs::path log() const { return m_dir / "requests.log"; }
    const Pki& pki() const { return m_pki; }
    std::string url(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }
    std::vector<std::string> requests() const {
        std::vector<std::string> r;
        // Reads the log afresh on each call; a log that does not exist yet gives an empty list.
        std::istringstream in(fs::exists(log()) ? readFile(log()) : std::string());
        for (std::string line; std::getline(in, line);) r.push_back(line);
        return r;
    }

private:
    void stop() {
        // Makes a second call harmless and keeps kill away from -1 and 0, which would signal many
        // processes instead of one.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        // The child gets 5 s to end on SIGTERM before it is killed; the wait after SIGKILL
        // collects it.
        if (brindle::os::waitForProcess(m_pid, 5s).outcome == brindle::os::WaitOutcome::TimedOut) {
            ::kill(m_pid, SIGKILL);
            brindle::os::waitForProcess(m_pid, 5s);
        }
        m_pid = -1;
    }

    fs::path m_dir;
    Pki m_pki;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace update_test
