// A check program's own part of its memory limit in an AddressSanitizer build, compiled into
// the program itself (brindle::os_check_child). The parent cannot limit the child's address
// space: the tool reserves terabytes for its shadow as the child starts. So the child takes
// the limit once the tool is set up, and the tool's operator new, which ends the process where
// an allocation fails, gives way to one that throws std::bad_alloc as in any other build (the
// parent has the tool's malloc return null past its limit on resident memory). Only these
// programs lose the tool's check that new and delete are paired.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "brindle/os/childcheck.h"

extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

std::atomic<std::size_t> g_budget{0};

__attribute__((constructor)) void limitOnceTheToolIsSetUp() {
    g_budget = static_cast<std::size_t>(brindle::os::takeCheckLimits());
}

// A large block is new address space that resident memory shows only once it is written: it is
// counted against the budget as it is asked for. Smaller blocks are not (counting takes a lock
// over every thread); the limit on resident memory bounds them.
bool withinBudget(std::size_t size) {
    constexpr std::size_t kLargeBlock = std::size_t{128} << 10;
    const std::size_t budget = g_budget.load(std::memory_order_relaxed);
    return budget == 0 || size < kLargeBlock || __sanitizer_get_current_allocated_bytes() + size <= budget;
}

void* allocate(std::size_t size, std::size_t alignment) {
    for (;;) {
        void* block = nullptr;
        if (!withinBudget(size))
            block = nullptr;
        else if (alignment <= alignof(std::max_align_t))
            block = std::malloc(size != 0 ? size : 1);
        else if (::posix_memalign(&block, alignment, size != 0 ? size : 1) != 0)
            block = nullptr;
        if (block != nullptr) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return allocate(size, kPlain); }
void* operator new[](std::size_t size) { return allocate(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(a));
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
