// A producer file tried in the helper program vyx-producercheck before the library loads
// it: the helper loads it, initialises it, opens its transport layer and lists its
// interfaces, saying each step on standard output; the library reads how that went.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <brindle/os/childcheck.h>

namespace VYX {

inline constexpr const char* kProducerCheckerName = "vyx-producercheck";
// A sound producer answers each step in well under a second; the address-space bound
// leaves room for a producer's own threads and buffers.
inline constexpr std::chrono::milliseconds kProducerCheckTime{10000};
inline constexpr std::uint64_t kProducerCheckMemory = std::uint64_t{2} << 30;

enum class ProducerCheckKind {
    Good,
    NotLoadable,  // the loader refused the file (a library exception in the program)
    Failed,       // it threw, crashed, ended the process or did not answer in time
    Unchecked,    // the helper could not run: the caller decides
};

struct ProducerCheckResult {
    ProducerCheckKind kind = ProducerCheckKind::Unchecked;
    std::string reason;            // why it is not good, in words
    std::uint32_t interfaces = 0;  // what a good one reported
};

// The helper's side: tries `file` and writes the step lines; returns its exit code.
int runProducerCheck(const std::string& file);

// How a run of the helper went, from its output and its end.
ProducerCheckResult readProducerCheck(const brindle::os::CheckRun& run, const brindle::os::CheckLimits& limits);

}  // namespace VYX
