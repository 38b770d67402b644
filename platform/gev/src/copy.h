// Payload copies into frame memory. A frame is far larger than the caches and is
// read later, on another thread, so a large copy streams past the cache instead of
// reading in every destination line before overwriting it; the assembler fences
// (publishCopies) before a frame leaves the receive thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gev::detail {

inline constexpr size_t kStreamingCopyMin = 512;

inline void copyPayload(uint8_t* dst, const uint8_t* src, size_t len) {
#if defined(__SSE2__)
  if (len >= kStreamingCopyMin) {
    // Whole destination lines only; the partial ones at either end go through the cache.
    const size_t head = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
    std::memcpy(dst, src, head);
    dst += head;
    src += head;
    len -= head;
    for (; len >= 64; dst += 64, src += 64, len -= 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
  }
#endif
  std::memcpy(dst, src, len);
}

// Streaming stores are weakly ordered: another thread may read the frame only after this.
inline void publishCopies() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace gev::detail
