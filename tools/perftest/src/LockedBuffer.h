// One console stream shared by a measurement's worker, the stream's threads and
// the thread that waits for a key.
#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>

namespace QD::Benchmoor {

// Hands the writes of several threads on to one stream, one call at a time.
class LockedBuffer : public std::streambuf {
public:
    explicit LockedBuffer(std::ostream& target) : m_target(target) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        std::lock_guard lock(m_mutex);
        m_target.put(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        std::lock_guard lock(m_mutex);
        m_target.write(text, n);
        return n;
    }
    int sync() override {
        std::lock_guard lock(m_mutex);
        m_target.flush();
        return 0;
    }

private:
    std::ostream& m_target;
    std::mutex m_mutex;
};

}  // namespace QD::Benchmoor
