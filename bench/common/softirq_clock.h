// Softirq time of a set of CPUs, read from /proc/stat: a receive path's kernel work
// (the copy into a packet ring, a socket's enqueue) runs in the sender's softirq, so
// it shows in neither receiver's own CPU time. The benchmarks add it to both sides.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace benchcpu {

// CPUs as a taskset list ("3,5-7"); empty: every CPU.
inline std::set<int> parseCpuList(const std::string& text) {
    std::set<int> cpus;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (part.empty()) continue;
        const auto dash = part.find('-');
        const int lo = std::stoi(part.substr(0, dash));
        const int hi = dash == std::string::npos ? lo : std::stoi(part.substr(dash + 1));
        for (int c = lo; c <= hi; ++c) cpus.insert(c);
    }
    return cpus;
}

// Seconds of softirq on `cpus` since boot (the aggregate line when the set is empty).
inline double softirqSeconds(const std::set<int>& cpus) {
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return 0;
    unsigned long long total = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "cpu", 3) != 0) break;
        int cpu = -1;
        unsigned long long v[7] = {};
        if (line[3] == ' ') {
            if (!cpus.empty()) continue;
            std::sscanf(line + 3, "%llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6]);
        } else {
            if (cpus.empty()) continue;
            std::sscanf(line + 3, "%d %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6]);
            if (!cpus.count(cpu)) continue;
        }
        total += v[6];  // user nice system idle iowait irq softirq
    }
    std::fclose(f);
    return double(total) / double(sysconf(_SC_CLK_TCK));
}

// Exact seconds the threads of process `pid` have run (/proc/PID/task/*/schedstat, in ns):
// unlike the tick-sampled softirq count, this includes to the nanosecond the softirq work a
// sender's thread does for the receiver when its packets are delivered on its own CPU.
inline double runSeconds(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return 0;
    unsigned long long ns = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((base + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long v = 0;
        if (std::fscanf(f, "%llu", &v) == 1) ns += v;
        std::fclose(f);
    }
    ::closedir(dir);
    return double(ns) / 1e9;
}

// The kernel threads that take over softirq work on `cpus` when it piles up.
inline std::set<pid_t> ksoftirqdOf(const std::set<int>& cpus) {
    std::set<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return pids;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        FILE* f = std::fopen(("/proc/" + std::string(e->d_name) + "/comm").c_str(), "r");
        if (!f) continue;
        int cpu = -1;
        if (std::fscanf(f, "ksoftirqd/%d", &cpu) == 1 && (cpus.empty() || cpus.count(cpu))) pids.insert(pid);
        std::fclose(f);
    }
    ::closedir(dir);
    return pids;
}

// Softirq time over an interval, less what the same CPUs spent in softirq while idle
// beforehand (timers, RCU and other machine work that no receiver caused).
class SoftirqClock {
public:
    explicit SoftirqClock(std::set<int> cpus) : m_cpus(std::move(cpus)) {}

    // Measures the idle rate; call before the camera sends.
    void baseline(double seconds) {
        const auto t0 = std::chrono::steady_clock::now();
        const double s0 = softirqSeconds(m_cpus);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        m_idleRate = elapsed > 0 ? (softirqSeconds(m_cpus) - s0) / elapsed : 0;
    }
    // Also times the sending process exactly, with the softirq threads of the clock's CPUs
    // (nothing for a pid of 0: no sender named).
    void timeSender(pid_t pid) {
        if (pid <= 0) return;
        m_sender = ksoftirqdOf(m_cpus);
        m_sender.insert(pid);
    }
    void start() {
        m_t0 = std::chrono::steady_clock::now();
        m_s0 = softirqSeconds(m_cpus);
        m_sender0 = senderSeconds();
    }
    // Softirq seconds since start() beyond the idle rate, never below 0.
    double caused() const {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_t0).count();
        const double v = softirqSeconds(m_cpus) - m_s0 - m_idleRate * elapsed;
        return v > 0 ? v : 0;
    }
    // Exact run time of the sender since start() (0 without timeSender): its own work and the
    // receive path's kernel work it did, for ours and the peers alike.
    double sender() const { return senderSeconds() - m_sender0; }

private:
    double senderSeconds() const {
        double total = 0;
        for (pid_t pid : m_sender) total += runSeconds(pid);
        return total;
    }

    std::set<int> m_cpus;
    std::set<pid_t> m_sender;
    double m_sender0 = 0;
    double m_idleRate = 0;
    double m_s0 = 0;
    std::chrono::steady_clock::time_point m_t0;
};

}  // namespace benchcpu
