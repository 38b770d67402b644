// Shared by the tests of the legacy measurement sources: scripted operator keys,
// the emulated cameras of the test's own network namespace, a scratch working
// folder, the log files' rows and the program run with its keys on standard input.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleInput.h"
#include "LegacySettings.h"
#include "emulator.h"
#include "netns.h"

extern char** environ;

namespace perftest {

namespace fs = std::filesystem;

inline constexpr uint32_t kCam1 = 0x7F000002, kCam2 = 0x7F000003;

// Keys and lines from a script; no key ever waits (the run ends by itself).
class ScriptedConsole : public QD::Benchmoor::Console {
public:
    explicit ScriptedConsole(std::string script) : m_keys(script.begin(), script.end()) {}
    bool keyWaiting() override { return false; }
    int readKey() override {
        if (m_keys.empty()) return -1;
        const int c = m_keys.front();
        m_keys.pop_front();
        return c;
    }
    std::string readWord() override {
        std::string w;
        while (!m_keys.empty() && m_keys.front() != ' ' && m_keys.front() != '\n') w += char(readKey());
        return w;
    }

private:
    std::deque<char> m_keys;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Files of `dir` whose names start with `prefix`.
inline std::vector<fs::path> filesStartingWith(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
}

// The measured rows of a log file: the tab-separated lines after the column header.
inline std::vector<std::vector<std::string>> rows(const std::string& log) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(log);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (body) {
            std::vector<std::string> cells;
            std::istringstream c(line);
            std::string cell;
            while (std::getline(c, cell, '\t')) cells.push_back(cell);
            out.push_back(cells);
        }
        if (line.rfind("Line Time\t", 0) == 0) body = true;
    }
    return out;
}

// Emulated cameras on 127.0.0.2 and 127.0.0.3, a scratch working folder and
// fresh legacy settings (one line time of 100 us for one second).
class SourceRun : public ::testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCam1));
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCam2));
        m_dir = fs::temp_directory_path() / ("perftest_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_oldDir = fs::current_path();
        fs::current_path(m_dir);
        auto& s = QD::Benchmoor::legacySettings();
        s.logStream.close();
        s = QD::Benchmoor::LegacySettings{};
        s.singleTestDuration = 1;
        s.startLineTime = s.stopLineTime = 100.0;
        s.ringBufferCount = 4;
    }
    void TearDown() override {
        QD::Benchmoor::legacySettings().logStream.close();
        m_cameras.clear();
        if (!m_oldDir.empty()) fs::current_path(m_oldDir);
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    gevemu::Emulator& camera(uint32_t ip, const std::string& serial, gevemu::Faults faults = {},
                             uint32_t framesPerStart = 0, const std::string& model = "LineEmu 4k",
                             const std::string& manufacturer = "Brindlemar Test") {
        gevemu::Config cfg;
        cfg.ip = ip;
        cfg.serial = serial;
        cfg.model = model;
        cfg.manufacturer = manufacturer;
        cfg.width = 1024;
        cfg.height = 16;
        cfg.faults = faults;
        cfg.framesPerStart = framesPerStart;
        m_cameras.push_back(std::make_unique<gevemu::Emulator>(cfg));
        m_cameras.back()->start();
        return *m_cameras.back();
    }
    // The program with `args` (program name excluded), its keys from a file on
    // standard input; its exit code, and its output in `output`.
    int runProgram(const std::vector<std::string>& args, const std::string& stdinText, std::string& output,
                   std::chrono::seconds limit = std::chrono::seconds(60)) {
        const fs::path in = m_dir / "stdin.txt", outPath = m_dir / "stdout.txt";
        std::ofstream(in) << stdinText;
        std::vector<std::string> all = {BENCHMOOR_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) return -1000;
        int status = 0;
        const bool ended = gevtest::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        output = slurp(outPath);
        return WIFEXITED(status) ? int(int8_t(WEXITSTATUS(status))) : -2000;
    }

    fs::path m_dir, m_oldDir;
    std::vector<std::unique_ptr<gevemu::Emulator>> m_cameras;
};

}  // namespace perftest
