// Softirq time of a set of CPUs, read from /proc/stat: a receive path's kernel work
// (the copy into a packet ring, a socket's enqueue) runs in the sender's softirq, so
// it shows in neither receiver's own CPU time. The benchmarks add it to both sides.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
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
    void start() {
        m_t0 = std::chrono::steady_clock::now();
        m_s0 = softirqSeconds(m_cpus);
    }
    // Softirq seconds since start() beyond the idle rate, never below 0.
    double caused() const {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_t0).count();
        const double v = softirqSeconds(m_cpus) - m_s0 - m_idleRate * elapsed;
        return v > 0 ? v : 0;
    }

private:
    std::set<int> m_cpus;
    double m_idleRate = 0;
    double m_s0 = 0;
    std::chrono::steady_clock::time_point m_t0;
};

}  // namespace benchcpu
