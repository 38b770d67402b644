// Payload copies into frame memory, off the packet ring. A large copy asks for its
// source lines ahead of use (copy.cpp says why); the assembler fences (publishCopies)
// before a frame leaves the receive thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gev::detail {

inline constexpr size_t kPrefetchingCopyMin = 512;

void prefetchingCopy(uint8_t* dst, const uint8_t* src, size_t len);

inline void copyPayload(uint8_t* dst, const uint8_t* src, size_t len) {
    if (len >= kPrefetchingCopyMin)
        prefetchingCopy(dst, src, len);
    else
        std::memcpy(dst, src, len);
}

// Another thread may read the frame only after this.
void publishCopies();

}  // namespace gev::detail
