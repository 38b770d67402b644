// The stage of an end-to-end run through rookwell.cti: a producer folder that
// holds only rookwell.cti, an adapter list naming the loopback adapter, the
// environment that points VYX and the producer at them, and a camera program
// started as a child process of our own network namespace.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "netns.h"

namespace e2e {

// Thrown when the stage cannot be set up; the text says what is missing.
struct StageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Folder of the running program (every program and producer lands in one folder).
std::filesystem::path programFolder();

class Stage {
public:
    // `cti`: the producer to load. `cameraIp` (host order) becomes the only
    // unicast discovery target, so nothing but loopback is searched.
    Stage(const std::filesystem::path& cti, std::uint32_t cameraIp);
    // Several cameras in the namespace: each address is a unicast discovery target.
    // `adapter` is the only adapter searched (a veth port instead of loopback).
    Stage(const std::filesystem::path& cti, const std::vector<std::uint32_t>& cameraIps,
          const std::string& adapter = "lo");
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const std::filesystem::path& producerFolder() const { return m_producers; }
    const std::filesystem::path& folder() const { return m_root; }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_producers;
    std::vector<std::pair<std::string, std::string>> m_saved;  // variable, old value ("\x01": unset)
};

// Starts `argv` as a child and waits, at most `timeout`, until something holds
// the GigE Vision control port of `ip` (host order); throws StageError with the
// child's output when it does not. The child is stopped by its pid when the
// returned object goes.
std::unique_ptr<gevtest::Child> startCamera(const std::vector<std::string>& argv, std::uint32_t ip,
                                            const std::filesystem::path& logFile,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Whole text of a file ("" when it cannot be read).
std::string readText(const std::filesystem::path& file);

std::string ipText(std::uint32_t ip);

// Those of the functions a consumer needs to open a camera and stream from it
// that the producer at `cti` does not export (all of them when it cannot be loaded).
std::vector<std::string> missingStreamingExports(const std::filesystem::path& cti);

}  // namespace e2e
