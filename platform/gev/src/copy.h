// Payload copies into frame memory. A frame is far larger than the caches and is
// read later, on another thread, so a large copy streams past the cache instead of
// reading in every destination line before overwriting it; the assembler fences
// (publishCopies) before a frame leaves the receive thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gev::detail {

inline constexpr size_t kStreamingCopyMin = 512;

void streamingCopy(uint8_t* dst, const uint8_t* src, size_t len);

inline void copyPayload(uint8_t* dst, const uint8_t* src, size_t len) {
    if (len >= kStreamingCopyMin)
        streamingCopy(dst, src, len);
    else
        std::memcpy(dst, src, len);
}

// Streaming stores are weakly ordered: another thread may read the frame only after this.
void publishCopies();

}  // namespace gev::detail
