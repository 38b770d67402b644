#include "copy.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gev::detail {

#if defined(__x86_64__)
namespace {

// Whole destination lines go through the vector loop; the partial ones at either end are
// copied as they come.
size_t headOf(const uint8_t* dst) { return (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63; }

// The source is the packet ring, just written by the kernel on another CPU: asking for
// the lines a kilobyte ahead keeps more of them on their way at once, across page ends
// where the hardware's own prefetch stops. Plain stores: end to end on an Intel Xeon
// (4096 x 256 frames, 16 buffers) streaming ones cost the receive thread some tenth more.
constexpr size_t kAhead = 1024;

__attribute__((target("avx2"))) void copyAvx2(uint8_t* dst, const uint8_t* src, size_t len) {
    const size_t head = headOf(dst);
    std::memcpy(dst, src, head);
    dst += head;
    src += head;
    len -= head;
    for (; len >= 64; dst += 64, src += 64, len -= 64) {
        _mm_prefetch(reinterpret_cast<const char*>(src + kAhead), _MM_HINT_T0);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 32), b);
    }
    std::memcpy(dst, src, len);
}

void copySse2(uint8_t* dst, const uint8_t* src, size_t len) {
    const size_t head = headOf(dst);
    std::memcpy(dst, src, head);
    dst += head;
    src += head;
    len -= head;
    for (; len >= 64; dst += 64, src += 64, len -= 64) {
        _mm_prefetch(reinterpret_cast<const char*>(src + kAhead), _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
    std::memcpy(dst, src, len);
}

}  // namespace

void prefetchingCopy(uint8_t* dst, const uint8_t* src, size_t len) {
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    if (avx2)
        copyAvx2(dst, src, len);
    else
        copySse2(dst, src, len);
}

// Once a frame: the hand-over stays correct whatever kind of store the copy uses.
void publishCopies() { _mm_sfence(); }

#else

void prefetchingCopy(uint8_t* dst, const uint8_t* src, size_t len) { std::memcpy(dst, src, len); }
void publishCopies() {}

#endif

}  // namespace gev::detail
