/*
 * Opens a camera over its control channel, keeps the control privilege alive and fetches its XML
 * document. With controlling access, a thread reads the privilege register at a fraction of the
 * heartbeat timeout; a failed read, or a privilege found gone, raises the loss once and abandons
 * the channel. Writes that touch the heartbeat register, by whichever call, retune that thread.
 * Closing stops the thread before it gives the privilege back. The XML comes from camera memory or
 * from a local file, as its URL says, and is unpacked if zipped.
 */
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>

#include "gev/gev.h"
#include "log.h"

namespace gev {

namespace {

// 64 MiB, the common bound for the length in a Local URL, a file on disk and the XML inside a zip.
constexpr uint64_t kMaxXmlBytes = 64ull << 20;

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes 1 to 16 hex digits, as many as 64 bits hold, with or without 0x: "1F" gives 31. Anything
// else, a lone "0x" or a blank included, gives nullopt rather than a partial value.
std::optional<uint64_t> parseHex(std::string s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (s.empty() || s.size() > 16) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v << 4 | uint64_t(d);
    }
    return v;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the percent sign; "%20" at the very end still decodes, as i +
        // 2 is then the last index. What is not two hex digits stays as it stands: "%zz" comes out
        // unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            if (auto v = parseHex(s.substr(i + 1, 2))) {
                out += char(*v);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

}  // namespace

// Cuts the query, splits at the first colon, then takes "name;address;length" apart or reduces a
// file URL to a path. What does not fit throws InvalidArgument, quoting the URL as it came in.
XmlLocation parseXmlUrl(const std::string& urlIn) {
    std::string url = urlIn;
    if (auto q = url.find('?'); q != std::string::npos) url = url.substr(0, q);  // ?SchemaVersion=...
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        throw Error(ErrorKind::InvalidArgument, "XML URL without scheme: \"" + urlIn + "\"");
    const std::string scheme = lower(url.substr(0, colon));
    const std::string rest = url.substr(colon + 1);
    XmlLocation loc;
    if (scheme == "local") {
        // name;address;length with hexadecimal numbers
        const auto a = rest.find(';');
        const auto b = a == std::string::npos ? a : rest.find(';', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            throw Error(ErrorKind::InvalidArgument, "malformed Local XML URL: \"" + urlIn + "\"");
        loc.kind = XmlLocation::Local;
        loc.fileName = rest.substr(0, a);
        auto addr = parseHex(rest.substr(a + 1, b - a - 1));
        auto len = parseHex(rest.substr(b + 1));
        // Address and length are bounded before they are added, so the sum cannot wrap. Address
        // 0xFFFFFF00 with length 0x100 ends exactly at 4 GiB and passes; length 0x101 is refused.
        if (!addr || !len || *len == 0 || *len > kMaxXmlBytes || *addr > 0xFFFFFFFFull || *addr + *len > 0x100000000ull)
            throw Error(ErrorKind::InvalidArgument, "bad address or length in XML URL: \"" + urlIn + "\"");
        loc.address = *addr;
        loc.length = *len;
        return loc;
    }
    if (scheme == "file") {
        std::string path = rest;
        if (path.rfind("///", 0) == 0)
            path = path.substr(2);
        else if (path.rfind("//", 0) == 0) {
            // file://host/path: only the local host is meaningful
            const auto slash = path.find('/', 2);
            // In "//localhost/a.xml" the next slash is at 11, so the host is the 9 characters from
            // index 2 and the path becomes "/a.xml".
            const std::string host = path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && lower(host) != "localhost")
                throw Error(ErrorKind::InvalidArgument, "XML URL names another host: \"" + urlIn + "\"");
            path = slash == std::string::npos ? "" : path.substr(slash);
        }
        // Decoded only after host and path are split, so an encoded slash cannot move that split.
        path = percentDecode(path);
        if (path.empty()) throw Error(ErrorKind::InvalidArgument, "XML URL without a path: \"" + urlIn + "\"");
        loc.kind = XmlLocation::File;
        loc.path = path;
        const auto slash = path.find_last_of('/');
        loc.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        return loc;
    }
    throw Error(ErrorKind::InvalidArgument, "unsupported XML URL scheme \"" + scheme + "\" in \"" + urlIn + "\"");
}

// Tells a zip from plain text by its leading bytes; the name counts only to refuse a .zip that
// does not start like one. From an archive it takes the first entry ending in .xml.
std::string unpackXml(const std::string& name, std::span<const uint8_t> bytes) {
    const bool isZip = bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
    if (!isZip) {
        if (lower(name).ends_with(".zip")) throw Error(ErrorKind::Protocol, "\"" + name + "\" is not a zip archive");
        size_t n = bytes.size();
        while (n > 0 && bytes[n - 1] == 0) --n;  // register space is padded with NULs
        return std::string(reinterpret_cast<const char*>(bytes.data()), n);
    }
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer with the caller: libzip reads from it without freeing it, so bytes
    // must stay alive until the archive is discarded.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        throw Error(ErrorKind::Protocol, "cannot read zip \"" + name + "\"");
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        const std::string why = zip_error_strerror(&err);
        // After a failed open the source still belongs to us; after a good one the archive owns it
        // and zip_discard() frees it.
        zip_source_free(src);
        zip_error_fini(&err);
        throw Error(ErrorKind::Protocol, "cannot open zip \"" + name + "\": " + why);
    }
    zip_error_fini(&err);
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{z};
    const zip_int64_t entries = zip_get_num_entries(z, 0);
    zip_int64_t pick = -1;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* n = zip_get_name(z, zip_uint64_t(i), 0);
        if (n && lower(n).ends_with(".xml")) {
            pick = i;
            break;
        }
    }
    if (pick < 0) throw Error(ErrorKind::Protocol, "zip \"" + name + "\" holds no .xml file");
    zip_stat_t st;
    // The stated size sets the allocation below, so it has to be present and within the limit
    // first.
    if (zip_stat_index(z, zip_uint64_t(pick), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxXmlBytes)
        throw Error(ErrorKind::Protocol, "XML in zip \"" + name + "\" is too large or unreadable");
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(pick), 0);
    if (!f) throw Error(ErrorKind::Protocol, "cannot open the XML in zip \"" + name + "\"");
    // One byte more than stated: an entry holding more than it claims is
    // refused, and reading to its end lets libzip check the CRC; so do we.
    std::string text(size_t(st.size) + 1, '\0');
    zip_int64_t got = 0;
    // With a stated size of 100 the loop asks for up to 101 bytes. Getting 100 and then the end is
    // right; 101 means the entry holds more than it says, fewer or -1 that it is damaged.
    while (zip_uint64_t(got) < st.size + 1) {
        const zip_int64_t n = zip_fread(f, text.data() + got, st.size + 1 - zip_uint64_t(got));
        if (n <= 0) {
            if (n < 0) got = -1;
            break;
        }
        got += n;
    }
    zip_fclose(f);
    if (got < 0 || zip_uint64_t(got) != st.size)
        throw Error(ErrorKind::Protocol, "XML in zip \"" + name + "\" is damaged or not the size it states");
    text.resize(size_t(st.size));
    if ((st.valid & ZIP_STAT_CRC) &&
        ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())) != st.crc)
        throw Error(ErrorKind::Protocol, "XML in zip \"" + name + "\" fails its CRC check");
    return text;
}

std::vector<uint8_t> readXmlFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is checked on
    // the open descriptor, so the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Error(ErrorKind::InvalidArgument, "XML file \"" + path + "\" is not a readable file");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error(ErrorKind::InvalidArgument, "XML file \"" + path + "\" is not a regular file");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(ErrorKind::Io, "cannot read \"" + path + "\"");
        if (n == 0) return bytes;
        // Counted as the bytes arrive, not taken from st_size, so a file that grows meanwhile is
        // still held to the limit.
        if (bytes.size() + size_t(n) > kMaxXmlBytes)
            throw Error(ErrorKind::InvalidArgument,
                        "XML file \"" + path + "\" is larger than " + std::to_string(kMaxXmlBytes >> 20) + " MiB");
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

Device::Device(const DeviceInfo& info, Access access, Settings settings)
    : info_(info),
      access_(access),
      control_(std::make_unique<ControlChannel>(info.localIp, info.ip, info.port, settings)) {}

// Returns a device that, unless opened as Monitor, holds the privilege and has its keep-alive
// running. If a step before open_ is set throws, the half-open device is destroyed and its close()
// returns at once, sending nothing.
std::unique_ptr<Device> Device::open(const DeviceInfo& info, Access access, Settings settings) {
    if (info.ip == 0 || info.localIp == 0) throw Error(ErrorKind::InvalidArgument, "device without address");
    std::unique_ptr<Device> d(new Device(info, access, settings));
    // The constructor stores the settings unchecked; this call throws on invalid ones before
    // anything goes to the camera.
    d->control_->setSettings(settings);
    if (access != Access::Monitor) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.transactionTimeoutMs);
        try {
            d->control_->writeRegister(reg::Ccp, access == Access::Exclusive ? reg::CcpExclusive : reg::CcpControl);
        } catch (const Error& e) {
            // Some cameras drop a foreign controller's write instead of refusing
            // it: when the privilege is visibly held, report the refusal as such.
            // The look shares the write's time: taking the privilege stays one wait.
            if (e.kind() != ErrorKind::Timeout) throw;
            // With 1000 ms allowed and 970 spent on the write, the look gets 30 ms. The shortened
            // settings stay on the channel, but each path from here on throws.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) throw;
            Settings look = settings;
            look.transactionTimeoutMs = int(left);
            d->control_->setSettings(look);
            uint32_t ccp = 0;
            try {
                ccp = d->control_->readRegister(reg::Ccp);
            } catch (const Error&) {
                // Names e to pass on the write's timeout; a bare throw here would pass on the
                // failed read instead.
                throw e;
            }
            if (ccp & (reg::CcpControl | reg::CcpExclusive))
                throw Error(ErrorKind::Status,
                            "camera " + ipToString(info.ip) + " is controlled by another application",
                            status::AccessDenied);
            throw;
        }
        try {
            const uint32_t hb = d->control_->readRegister(reg::HeartbeatTimeout);
            // A zero is not taken over: the pace is then worked out from the value the member
            // already has.
            if (hb) d->heartbeatMs_ = hb;
        } catch (const Error& e) {
            GEV_LOG(Warn, "heartbeat timeout unreadable, keeping %u ms: %s", d->heartbeatMs_.load(), e.what());
        }
        d->open_ = true;
        // The thread holds a raw pointer, so close() must have joined or detached it before the
        // Device goes.
        d->keepAlive_ = std::thread([p = d.get()] { p->keepAlive(); });
    } else {
        d->open_ = true;
    }
    GEV_LOG(Info, "opened %s (%s) from %s:%u", ipToString(info.ip).c_str(), info.data.model.c_str(),
            ipToString(info.localIp).c_str(), d->control_->localPort());
    return d;
}

Device::~Device() {
    try {
        close();
    } catch (...) {}
}

// The exchange lets one caller through, so a second close, or the destructor after it, does
// nothing. The thread is stopped before the privilege is released; otherwise its next read would
// find the privilege gone and report a loss.
void Device::close() {
    if (!open_.exchange(false)) return;
    {
        std::lock_guard lk(mutex_);
        // Set under mutex_, so the wake cannot fall between the thread's check and its wait.
        stopKeepAlive_ = true;
    }
    cv_.notify_all();
    if (keepAlive_.joinable()) {
        // A loss handler may close the device from the keep-alive thread itself.
        if (keepAlive_.get_id() == std::this_thread::get_id())
            keepAlive_.detach();
        else
            keepAlive_.join();
    }
    // An abandoned channel would only throw Lost, so a lost camera gets no release.
    if (access_ != Access::Monitor && !lost_) {
        try {
            control_->writeRegister(reg::Ccp, 0);
        } catch (const Error& e) {
            GEV_LOG(Warn, "releasing control of %s failed: %s", ipToString(info_.ip).c_str(), e.what());
        }
    }
}

void Device::setLossListener(std::weak_ptr<LossListener> listener) {
    std::lock_guard lk(mutex_);
    lossListener_ = std::move(listener);
}

void Device::raiseLoss(const std::string& reason) {
    if (lost_.exchange(true)) return;
    GEV_LOG(Err, "lost camera %s: %s", ipToString(info_.ip).c_str(), reason.c_str());
    // Stopping and closing a lost camera then take no time-outs (the handler may close it).
    control_->abandon(reason);
    std::shared_ptr<LossListener> listener;
    {
        std::lock_guard lk(mutex_);
        // The listener is pinned here and called without mutex_, so the handler may call close()
        // or setLossListener(), which take it. If the listener has expired, the loss is only
        // logged.
        listener = lossListener_.lock();
    }
    if (listener) listener->onCameraLost(LossEvent{info_.ip, reason});
}

// A heartbeat of 3000 ms with a divisor of 3 gives a beat every 1000 ms, if the limits allow.
// Dividing by at least 2 keeps even 0xFFFFFFFF within an int, and the inner max keeps clamp's
// bounds in order.
int Device::keepAlivePeriodMs() const {
    // keepAlive() comes here holding mutex_, and settings() takes the channel's lock: the channel
    // must not call into the device while it holds that one.
    const Settings s = control_->settings();
    const int period = int(heartbeatMs_ / uint32_t(std::max(2, s.keepAliveDivisor)));
    return std::clamp(period, s.minKeepAliveMs, std::max(s.minKeepAliveMs, s.maxKeepAliveMs));
}

// Holds mutex_ for the flags and the wait, not for the register read. After raiseLoss() it must
// touch no member, as the handler may have closed and destroyed the device.
void Device::keepAlive() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lk(mutex_);
    auto last = Clock::now();
    while (!stopKeepAlive_) {
        // A new time-out or a failed command wakes the wait; the due time is taken again.
        const auto due = last + std::chrono::milliseconds(keepAlivePeriodMs());
        // A pending probe skips the wait. Otherwise reaching the due time gives false and beats,
        // while a wake gives true. Say the last beat was at 0 and a retune comes at 300: a new
        // period of 500 waits on until 500, one of 200 is overdue and beats at once.
        if (!probe_ && cv_.wait_until(lk, due, [&] { return stopKeepAlive_ || retuned_; })) {
            if (stopKeepAlive_) break;
            retuned_ = false;
            if (!probe_ && Clock::now() < last + std::chrono::milliseconds(keepAlivePeriodMs())) continue;
        }
        probe_ = false;
        retuned_ = false;
        // The read can take a whole transaction timeout; under the lock it would hold up close(),
        // retune() and probeSoon().
        lk.unlock();
        // Taken before the read, so the period runs from start to start and a slow answer does not
        // stretch it.
        last = Clock::now();
        std::string problem;
        try {
            const uint32_t ccp = control_->readRegister(reg::Ccp);
            if ((ccp & (reg::CcpControl | reg::CcpExclusive)) == 0) problem = "control privilege was withdrawn";
        } catch (const Error& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            raiseLoss(problem);
            return;
        }
        ++beats_;
        lk.lock();
    }
}

void Device::retune(uint32_t heartbeatMs) {
    {
        std::lock_guard lk(mutex_);
        heartbeatMs_ = heartbeatMs;
        retuned_ = true;
    }
    cv_.notify_all();
}

void Device::probeSoon() {
    {
        std::lock_guard lk(mutex_);
        probe_ = true;
        // The wait's predicate looks at retuned_ and not at probe_, so a sleeping thread wakes
        // only if this is set too.
        retuned_ = true;
    }
    cv_.notify_all();
}

// Passes the command's result or error on unchanged. A refusal prompts no probe, since the camera
// did answer.
template <typename Command>
auto Device::watched(Command&& command) -> decltype(command()) {
    try {
        return command();
    } catch (const Error& e) {
        // A camera that answers nobody is most likely gone: the keep-alive finds out now
        // rather than at its next beat.
        if (e.kind() == ErrorKind::Timeout) probeSoon();
        throw;
    }
}

// ms is the value being written, or 0 if the caller cannot tell. Going from 3000 to 1000, the
// thread is retuned before the write; from 3000 to 5000 it stays at 3000 until the write has
// succeeded.
template <typename Write>
void Device::writeHeartbeat(uint32_t ms, Write&& write) {
    // Held through the write and the read-back, so a second writer starts from a settled value. It
    // cannot be mutex_, which retune() takes.
    std::lock_guard serial(heartbeatWrite_);
    const uint32_t before = heartbeatMs_;
    // The camera applies the new time-out as the write arrives: a shorter one must already
    // set the pace. An unknown one is beaten at the fastest pace until it is read back.
    const Settings s = control_->settings();
    // A minimum of 100 ms and a divisor of 3 give 300 ms, which keepAlivePeriodMs() divides back
    // to 100.
    const uint32_t fastest = uint32_t(s.minKeepAliveMs) * uint32_t(std::max(2, s.keepAliveDivisor));
    const uint32_t meanwhile = ms == 0 ? std::min(before, fastest) : std::min(before, ms);
    if (meanwhile != before) retune(meanwhile);
    try {
        watched(write);
    } catch (...) {
        // The camera may have applied it even so (a lost acknowledge): keep the shorter pace
        // until the register says which one holds.
        try {
            // After a refused write this reads the old value and so restores the old pace. If the
            // read fails too, its error is dropped and the write's own is thrown.
            const uint32_t now = control_->readRegister(reg::HeartbeatTimeout);
            if (now) retune(now);
        } catch (const Error&) {}
        throw;
    }
    if (ms == 0) {
        try {
            ms = control_->readRegister(reg::HeartbeatTimeout);
        } catch (const Error& e) {
            GEV_LOG(Warn, "heartbeat timeout unreadable after a write, keeping %u ms: %s", meanwhile, e.what());
        }
    }
    if (ms) retune(ms);
}

uint32_t Device::readRegister(uint32_t address) {
    return watched([&] { return control_->readRegister(address); });
}

void Device::readMemory(uint64_t address, std::span<uint8_t> out) {
    watched([&] { control_->readMemory(address, out); });
}

void Device::writeRegister(uint32_t address, uint32_t value) {
    // A value of 0 counts as unknown, so what the camera then holds is read back.
    if (address == reg::HeartbeatTimeout) {
        writeHeartbeat(value, [&] { control_->writeRegister(address, value); });
        return;
    }
    watched([&] { control_->writeRegister(address, value); });
}

void Device::writeMemory(uint64_t address, std::span<const uint8_t> d) {
    constexpr uint64_t at = reg::HeartbeatTimeout;
    // True if the range overlaps the register's four bytes. Eight bytes from at - 4 cover it
    // whole, with the value at offset 4; two bytes from at + 2 cover half, which leaves ms at 0
    // and leads to a read-back.
    const bool touches = address < at + 4 && address + d.size() > at;
    if (!touches) {
        watched([&] { control_->writeMemory(address, d); });
        return;
    }
    // The register's four bytes, big-endian as on the wire; part of them: read back.
    uint32_t ms = 0;
    if (address <= at && address + d.size() >= at + 4) {
        const uint8_t* b = d.data() + (at - address);
        ms = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
    writeHeartbeat(ms, [&] { control_->writeMemory(address, d); });
}

void Device::setHeartbeatTimeout(uint32_t ms) {
    // 0 is writeHeartbeat()'s mark for an unknown value, so it is refused here before anything is
    // sent.
    if (ms == 0) throw Error(ErrorKind::InvalidArgument, "heartbeat timeout must not be 0");
    writeHeartbeat(ms, [&] { control_->writeRegister(reg::HeartbeatTimeout, ms); });
}

// Asks for both halves in one call; high 1 and low 0 give 4294967296. Like the XML reads below it
// goes straight to the channel, so a timeout here prompts no early keep-alive check.
uint64_t Device::timestampFrequency() {
    const uint32_t a[2] = {reg::TimestampFreqHigh, reg::TimestampFreqLow};
    const auto v = control_->readRegisters(a);
    return uint64_t(v[0]) << 32 | v[1];
}

std::string Device::xmlUrl(int which) {
    std::vector<uint8_t> b(512);
    control_->readMemory(which == 0 ? reg::FirstUrl : reg::SecondUrl, b);
    return fixedText(b);
}

XmlDocument Device::fetchFrom(const std::string& url) {
    const XmlLocation loc = parseXmlUrl(url);
    XmlDocument doc;
    doc.url = url;
    doc.fileName = loc.fileName;
    std::vector<uint8_t> bytes;
    if (loc.kind == XmlLocation::Local) {
        // parseXmlUrl() has already held the length to between 1 byte and 64 MiB.
        bytes.resize(size_t(loc.length));
        control_->readMemory(loc.address, bytes);
    } else {
        bytes = readXmlFile(loc.path);
    }
    doc.text = unpackXml(loc.fileName, bytes);
    return doc;
}

XmlDocument Device::fetchXml() {
    std::string firstProblem;
    for (int which = 0; which < 2; ++which) {
        std::string url;
        try {
            url = xmlUrl(which);
            if (url.empty()) throw Error(ErrorKind::Protocol, "empty XML URL");
            return fetchFrom(url);
        } catch (const Error& e) {
            // A silent camera would cost another full wait on the second URL, so a timeout ends
            // the search. After any other Error the next URL is tried, and if both fail the first
            // reason is the one reported.
            if (e.kind() == ErrorKind::Timeout) throw;
            if (firstProblem.empty()) firstProblem = e.what();
            GEV_LOG(Warn, "XML URL %d \"%s\": %s", which + 1, url.c_str(), e.what());
        }
    }
    throw Error(ErrorKind::Protocol, "no usable XML URL on camera " + ipToString(info_.ip) + ": " + firstProblem);
}

}  // namespace gev
