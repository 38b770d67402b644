// The emulated camera's registers: their start values, the checks and side
// effects of writes (settings, commands, the register window, the maintenance
// rule) and the values computed on reads. The file store is in files.cpp.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace mock {
namespace {

// Registers a user set holds.
const std::pair<uint64_t, size_t> kUserSetRanges[] = {{reg::Width, 12}, {reg::Exposure, 8}, {reg::PacketSize, 4}};

// The bytes in s must be packed in the order of kUserSetRanges, as snapshot() leaves them: bytes
// 0..11 go to Width, 12..19 to Exposure and 20..23 to PacketSize. They are copied straight into
// register memory, so checkSetting() does not run on them.
void restore(Device& d, const std::vector<uint8_t>& s) {
    size_t off = 0;
    for (auto [a, n] : kUserSetRanges) {
        std::copy(s.begin() + static_cast<long>(off), s.begin() + static_cast<long>(off + n),
                  d.cam.mem.begin() + static_cast<long>(a));
        off += n;
    }
}

// Uses up one of the planned failures if this access matches. The status is written only when the
// result is true, so callers must not read it otherwise.
bool injected(Injection& inj, uint64_t a, size_t n, GC_ERROR& status) {
    if (inj.count == 0) return false;
    // The address matches anywhere inside the access, not just at its start: an injection at 0x102
    // hits a 4-byte access at 0x100.
    if (inj.address != MOCKCTL_ANY_ADDRESS && !(inj.address >= a && inj.address < a + n)) return false;
    --inj.count;
    status = inj.status;
    return true;
}

bool inFileBuffer(const Device& d, uint64_t a, size_t n) {
    // The lower bound is tested first so that the subtraction cannot wrap, and n is compared with
    // the bytes left so that a + n is not needed. In a 256-byte buffer, 4 bytes at offset 252 fit
    // and 8 bytes do not.
    return a >= kFileBufferAddress && a - kFileBufferAddress <= d.fileBuffer.size() &&
           n <= d.fileBuffer.size() - (a - kFileBufferAddress);
}

// True for any address from the first window register to the last byte of ReadWindowData. Both
// window paths refuse such targets, since they would lead back into the window.
bool inWindow(uint32_t target) { return target >= reg::WriteWindowAddress && target < reg::ReadWindowData + 4; }

// The registers that run a command when written with 1.
bool isCommand(uint64_t a) {
    return a == reg::AcqStart || a == reg::AcqStop || a == reg::AcqAbort || a == reg::UserSetLoad ||
           a == reg::UserSetSave || a == reg::FileExecute;
}

GC_ERROR lockedFail(const char* what) {
    return fail(GC_ERR_ACCESS_DENIED, std::string(what) + " cannot change while TLParamsLocked is 1");
}

GC_ERROR range(const char* what, uint32_t v, uint32_t lo, uint32_t hi, uint32_t inc) {
    // The step counts from lo, and v < lo is tested first so that v - lo cannot wrap. For a packet
    // size of 576..9000 step 4, 580 passes, while 578 leaves a remainder of 2 and is refused.
    if (v < lo || v > hi || (v - lo) % inc != 0)
        return fail(GC_ERR_INVALID_VALUE, std::string(what) + " " + std::to_string(v) + " outside " +
                                              std::to_string(lo) + ".." + std::to_string(hi) + " step " +
                                              std::to_string(inc));
    return GC_ERR_SUCCESS;
}

// The check of a setting's new value; success for registers without one.
GC_ERROR checkSetting(const Device& d, uint64_t a, uint32_t v) {
    // The lock covers the image layout settings below, not the selectors or the packet size. Where
    // it applies it is tested before the range, so a locked register answers access denied even
    // for a bad value.
    bool locked = get32(d.cam, reg::TLParamsLocked) != 0;
    switch (a) {
        case reg::Width:
            if (locked) return lockedFail("Width");
            return range("Width", v, 8, 4096, 8);
        case reg::Height:
            if (locked) return lockedFail("Height");
            return range("Height", v, 1, 1024, 1);
        case reg::PixelFormat:
            if (locked) return lockedFail("PixelFormat");
            if (v != 0x01080001 && v != 0x01100005 && v != 0x01100007 && v != 0x02180014 && v != 0x01080009)
                return fail(GC_ERR_INVALID_VALUE, "unsupported pixel format 0x" + hex(v));
            return GC_ERR_SUCCESS;
        case reg::RegionMode:
        // The register 4 bytes further on holds the second value of the same setting and obeys the
        // same rule.
        case reg::RegionMode + 4:
            if (locked) return lockedFail("RegionMode");
            return range("RegionMode", v, 0, 1, 1);
        case reg::OffsetX:
        case reg::OffsetX + 4:
            if (locked) return lockedFail("OffsetX");
            return range("OffsetX", v, 0, 4088, 8);
        case reg::RegionSelector: return range("RegionSelector", v, 0, 1, 1);
        case reg::LUTSelector: return range("LUTSelector", v, 0, 3, 1);
        case reg::UserSetSelector: return range("UserSetSelector", v, 0, 2, 1);
        case reg::FileSelector: return range("FileSelector", v, 0, kFileCount - 1, 1);
        case reg::TLParamsLocked: return range("TLParamsLocked", v, 0, 1, 1);
        case reg::PacketSize: return range("GevSCPSPacketSize", v, 576, 9000, 4);
        default: return GC_ERR_SUCCESS;
    }
}

GC_ERROR startAcquisition(Device& d) {
    Port& c = d.cam;
    // A refusal is handled before any acquisition state changes, so the frame count and the
    // running flag stay as they were.
    if (uint32_t refusal = get32(c, reg::StartRefusal); refusal != 0) {
        // The message entries of the description carry the values of their codes.
        put32(c, reg::DeviceErrorCode, refusal);
        put32(c, reg::DeviceErrorMessage, refusal);
        return fail(GC_ERR_ERROR, "the camera refuses to start (error code " + std::to_string(refusal) + ")");
    }
    put32(c, reg::FrameCount, 0);
    d.running = true;
    d.stopPollsLeft = 0;
    // The streams are woken only after the new state is in place, so a thread waiting on a
    // stream's condition variable finds running already set.
    notifyStream(d);
    return GC_ERR_SUCCESS;
}

// A command register written with 1; it then reads busy for cmd_busy_reads reads.
GC_ERROR runCommand(Device& d, uint64_t a) {
    Port& c = d.cam;
    if (a == reg::AcqStart) {
        // A refused start leaves here, before the busy count at the end is set.
        if (GC_ERROR r = startAcquisition(d); r != GC_ERR_SUCCESS) return r;
    } else if (a == reg::AcqStop) {
        d.running = false;
        // Sets how many reads of StopStatus still answer 1. With 2, the reads give 1, 1, 0; with
        // -1 the count is not run down and the register keeps answering 1.
        d.stopPollsLeft = g_cfg.stopPolls;
    } else if (a == reg::AcqAbort) {
        d.running = false;
        // An abort has no winding-down phase, so StopStatus reads 0 at once.
        d.stopPollsLeft = 0;
    } else if (a == reg::UserSetLoad || a == reg::UserSetSave) {
        // A write wider than the register skips its range check, so the selector is checked here too.
        const uint32_t s = get32(c, reg::UserSetSelector);
        if (GC_ERROR r = range("UserSetSelector", s, 0, 2, 1); r != GC_ERR_SUCCESS) return r;
        if (a == reg::UserSetLoad) {
            // Loading rewrites Width, which may not change under the lock. Saving only reads the
            // registers and needs no such test.
            if (get32(c, reg::TLParamsLocked) != 0) return lockedFail("UserSetLoad");
            restore(d, d.userSets[s]);
        } else {
            if (s == 0) return fail(GC_ERR_ACCESS_DENIED, "the Default user set cannot be overwritten");
            d.userSets[s] = snapshot(d);
        }
    } else {
        // This branch takes whatever isCommand() lists and the tests above do not name, which is
        // FileExecute. A new command needs its own branch, or it would run a file operation.
        runFileOperation(d);
    }
    // Only commands that got this far report busy. refreshOnRead() counts the entry down, one for
    // each 4-byte read of the command register.
    if (g_cfg.cmdBusyReads > 0) d.busyReads[a] = g_cfg.cmdBusyReads;
    return GC_ERR_SUCCESS;
}

// The camera keeps only its mode; the value written is kept beside it for tests.
void writeMaintenance(Device& d, uint32_t v) {
    Port& c = d.cam;
    // The value is recorded before it is judged, so a wrong password can be seen here too.
    put32(c, reg::MaintenanceLastWrite, v);
    // The password switches the mode to 1, and writing 1 while it is 1 switches it back to 0.
    // Other values change nothing. The two cases cannot collide because the configuration refuses
    // a password of 0 or 1.
    if (v == g_cfg.maintenancePassword)
        put32(c, reg::Maintenance, 1);
    else if (v == 1 && get32(c, reg::Maintenance) == 1)
        put32(c, reg::Maintenance, 0);
}

// A 4-byte write of v (in as it came) to a camera register.
GC_ERROR writeRegister(Device& d, uint64_t a, uint32_t v, const uint8_t* in, int depth) {
    Port& c = d.cam;
    // Values other than 1 are accepted and ignored: the call succeeds, nothing runs and the
    // register memory is not touched.
    if (isCommand(a)) return v == 1 ? runCommand(d, a) : GC_ERR_SUCCESS;
    switch (a) {
        case reg::PayloadSize:
        case reg::FileStatus:
        case reg::FileResult:
        case reg::FileSize:
        case reg::StopStatus: return fail(GC_ERR_ACCESS_DENIED, "register 0x" + hex(a) + " is read-only");
        case reg::FileChecksum:
            // The flag records that the caller supplied a checksum for the file now open. The
            // value itself is then stored like that of a plain register.
            if (d.openFile.active) d.openFile.checksumWritten = true;
            break;
        case reg::Maintenance:
            // Without the rule this is an ordinary register that stores what is written. With it,
            // the return below skips the common copy, so the password does not end up in the
            // Maintenance register.
            if (!g_cfg.maintenanceRule) break;
            writeMaintenance(d, v);
            return GC_ERR_SUCCESS;
        case reg::WriteWindowData: {
            // The target comes from the address register, so a caller has to write
            // WriteWindowAddress before the data.
            uint32_t target = get32(c, reg::WriteWindowAddress);
            // Two things stop a loop: a target inside the window is refused, and so is a window
            // write that itself arrived through the window.
            if (depth > 0 || inWindow(target))
                return fail(GC_ERR_INVALID_ADDRESS, "the register window cannot address itself");
            put32(c, a, v);
            // The forwarded write goes through camWrite() again, so the target gets its usual
            // checks and command effects. A successful one therefore adds two to portWrites, one
            // for the window and one for the target.
            return camWrite(d, target, in, 4, depth + 1);
        }
        default:
            if (GC_ERROR r = checkSetting(d, a, v); r != GC_ERR_SUCCESS) return r;
            break;
    }
    // The caller's bytes are copied as they came, which keeps the camera's byte order without
    // converting v back.
    std::memcpy(c.mem.data() + a, in, 4);
    return GC_ERR_SUCCESS;
}

// Registers whose value the camera computes on a 4-byte read.
void refreshOnRead(Device& d, uint64_t a) {
    Port& c = d.cam;
    if (isCommand(a)) {
        // A command without an entry, or with its count used up, reads 0. With cmd_busy_reads at
        // 2, the reads after a command give 1, 1, 0.
        auto it = d.busyReads.find(a);
        bool busy = it != d.busyReads.end() && it->second > 0;
        if (busy) --it->second;
        put32(c, a, busy ? 1u : 0u);
        return;
    }
    switch (a) {
        case reg::PayloadSize: put32(c, a, payloadOf(d)); break;
        case reg::StopStatus:
            // The value is taken before the count goes down, so a count of 2 yields two busy
            // answers. Testing for non-zero here and for positive below is what makes -1 last.
            put32(c, a, d.stopPollsLeft != 0 ? 1u : 0u);
            if (d.stopPollsLeft > 0) --d.stopPollsLeft;
            break;
        case reg::FileSize: {
            const std::vector<uint8_t>* file = selectedFile(d);
            put32(c, a, file ? static_cast<uint32_t>(file->size()) : 0u);
            break;
        }
        case reg::FileChecksum:
            // While a file is open in a mode other than reading, the register keeps the stored
            // value, so a checksum written by the caller is not replaced. Otherwise it is computed
            // from the selected file, or is 0 if there is none.
            if (!(d.openFile.active && d.openFile.mode != ModeRead)) {
                const std::vector<uint8_t>* file = selectedFile(d);
                put32(c, a, file ? wordChecksum(file->data(), file->size()) : 0u);
            }
            break;
        default: break;
    }
}

}  // namespace

uint32_t payloadOf(const Device& d) {
    // Worked out from the registers at each call, so a change of size or format shows at once.
    // Values that passed checkSetting() give at most 4096 * 1024 = 4194304 pixels, which leaves
    // ample room in 32 bits for the bytes per pixel.
    return get32(d.cam, reg::Width) * get32(d.cam, reg::Height) * bytesPerPixel(get32(d.cam, reg::PixelFormat));
}

void resetCameraRegisters(Device& d) {
    Port& c = d.cam;
    // Clearing comes first, so registers not set below start at 0. Only register memory is reset
    // here; the running flag, busy counts and user sets belong to the device and keep their
    // values.
    std::fill(c.mem.begin(), c.mem.end(), 0);
    putText(c, reg::VendorName, 32, g_cfg.vendor);
    putText(c, reg::ModelName, 32, g_cfg.model);
    putText(c, reg::Version, 32, "1.0.0");
    putText(c, reg::Serial, 16, d.serial);
    put32(c, reg::Width, g_cfg.width);
    put32(c, reg::Height, g_cfg.height);
    put32(c, reg::PixelFormat, 0x01080001);
    putDouble(c, reg::Exposure, 100.0);
    put32(c, reg::PacketSize, 1500);
    putDouble(c, reg::HeartbeatTimeout, 3000.0);
    put32(c, reg::GevHeartbeatTimeout, 3000);
    putText(c, reg::PackageVersion, 32, "2.4.1");
    putText(c, reg::PackageDescription, 64, "Mock line-scan package");
    // Devices beyond the end of the list share its last text: with two texts, device 0 gets the
    // first and devices 1 and up the second. The list must not be empty, or size() - 1 would wrap;
    // setFirmware() keeps that rule.
    putText(c, reg::FirmwareVersion, 32, g_cfg.firmware[std::min<size_t>(d.index, g_cfg.firmware.size() - 1)]);
    putText(c, reg::ProductNumber, 32, "MC-LS-4096");
    put32(c, reg::PackageConsistency, 1);
    putText(c, reg::ManifestUrl, 64, g_cfg.manifest);
    put32(c, reg::RegionWidth, 4096);
    put32(c, reg::RegionMode, 1);
}

std::vector<uint8_t> snapshot(const Device& d) {
    std::vector<uint8_t> s;
    // Appends the ranges back to back, 24 bytes in all. restore() walks the same table, so a
    // changed range makes older snapshots unreadable.
    for (auto [a, n] : kUserSetRanges)
        s.insert(s.end(), d.cam.mem.begin() + static_cast<long>(a), d.cam.mem.begin() + static_cast<long>(a + n));
    return s;
}

void notifyStream(Device& d) {
    forEachStream(d, [](Stream& ds) { ds.cv.notify_all(); });
}

GC_ERROR camWrite(Device& d, uint64_t a, const uint8_t* in, size_t n, int depth) {
    Port& c = d.cam;
    if (d.unplugged != GC_ERR_SUCCESS) return fail(d.unplugged, d.id + " does not answer (unplugged)");
    if (d.readOnly) return fail(GC_ERR_ACCESS_DENIED, d.id + " is open read-only");
    GC_ERROR st;
    // Injections are tried after the unplugged and read-only checks, so an access refused there
    // does not use one up. The depth test keeps an access through the window from being matched a
    // second time at its target.
    if (depth == 0 && injected(d.failWrites, a, n, st)) return fail(st, "injected write failure at 0x" + hex(a));
    // The access has to lie wholly inside the file buffer; one that runs past its end falls
    // through to the checks below.
    if (inFileBuffer(d, a, n)) {
        ++d.counters.portWrites;
        std::memcpy(d.fileBuffer.data() + (a - kFileBufferAddress), in, n);
        return GC_ERR_SUCCESS;
    }
    if (inDescription(c, a)) return fail(GC_ERR_ACCESS_DENIED, "the camera description is read-only");
    // The start is tested first so that size() - a cannot wrap, and a + n, which could overflow,
    // is not computed.
    if (a >= c.mem.size() || n > c.mem.size() - a)
        return fail(GC_ERR_INVALID_ADDRESS,
                    "no camera register at 0x" + hex(a) + " for " + std::to_string(n) + " bytes");
    // Counted before the value is judged, so a write that a setting check refuses still counts.
    ++d.counters.portWrites;
    // Only writes of exactly 4 bytes have register meaning. Other lengths are copied as plain
    // memory and run no command or setting check, so StopStatus has to be protected separately.
    if (n != 4) {
        // True when the write touches any byte of StopStatus: 8 bytes starting 4 before it are
        // refused, 8 bytes starting 8 before it are not.
        if (a <= reg::StopStatus + 3 && a + n > reg::StopStatus)
            return fail(GC_ERR_ACCESS_DENIED, "0xAA00 is read-only");
        std::memcpy(c.mem.data() + a, in, n);
        return GC_ERR_SUCCESS;
    }
    // A scratch port with the camera's byte order lets get32() decode the input: the bytes 00 00
    // 00 01 mean 1 on a big-endian camera and 0x01000000 on a little-endian one.
    Port tmp;
    tmp.big = c.big;
    tmp.mem.assign(in, in + 4);
    return writeRegister(d, a, get32(tmp, 0), in, depth);
}

GC_ERROR camRead(Device& d, uint64_t a, uint8_t* out, size_t n, int depth) {
    Port& c = d.cam;
    if (d.unplugged != GC_ERR_SUCCESS) return fail(d.unplugged, d.id + " does not answer (unplugged)");
    GC_ERROR st;
    if (depth == 0 && injected(d.failReads, a, n, st)) return fail(st, "injected read failure at 0x" + hex(a));
    if (readDescription(c, a, out, n)) return GC_ERR_SUCCESS;
    if (inFileBuffer(d, a, n)) {
        ++d.counters.portReads;
        std::memcpy(out, d.fileBuffer.data() + (a - kFileBufferAddress), n);
        return GC_ERR_SUCCESS;
    }
    if (a >= c.mem.size() || n > c.mem.size() - a)
        return fail(GC_ERR_INVALID_ADDRESS,
                    "no camera register at 0x" + hex(a) + " for " + std::to_string(n) + " bytes");
    ++d.counters.portReads;
    if (n == 4 && a == reg::ReadWindowData) {
        uint32_t target = get32(c, reg::ReadWindowAddress);
        if (depth > 0 || inWindow(target))
            return fail(GC_ERR_INVALID_ADDRESS, "the register window cannot address itself");
        // The target's bytes go straight to the caller, and the window's own data register is not
        // updated. Going through camRead() means that computed registers are refreshed through the
        // window as well.
        return camRead(d, target, out, 4, depth + 1);
    }
    // Computed values must be in memory before the copy below. Reads of other lengths return the
    // bytes last stored and do not run down the busy or stop counts.
    if (n == 4) refreshOnRead(d, a);
    std::memcpy(out, c.mem.data() + a, n);
    return GC_ERR_SUCCESS;
}

}  // namespace mock
