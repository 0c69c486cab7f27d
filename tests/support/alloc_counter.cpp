#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_count{0};

void count() {
    if (g_counting.load(std::memory_order_relaxed)) g_count.fetch_add(1);
}

// A failed operator new throws, or ends the program where C++ exceptions are
// off (the wasm32 build).
[[noreturn]] void out_of_memory() {
#if defined(__cpp_exceptions)
    throw std::bad_alloc();
#else
    std::abort();
#endif
}

void* counted_alloc(std::size_t size) {
    count();
    if (void* p = std::malloc(size ? size : 1)) return p;
    out_of_memory();
}

// The Windows C runtime has no aligned_alloc; its aligned blocks have their
// own free.
void* aligned_allocate(std::size_t align, std::size_t size) {
#ifdef _WIN32
    return _aligned_malloc(size, align);
#else
    return std::aligned_alloc(align, size);
#endif
}

void aligned_release(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
    count();
    const auto a = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = aligned_allocate(a, rounded ? rounded : a)) return p;
    out_of_memory();
}

}  // namespace

void alloc_counter_start() {
    g_count.store(0);
    g_counting.store(true);
}

int alloc_counter_stop() {
    g_counting.store(false);
    return g_count.load();
}

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
// The nothrow forms too: left to the runtime (a sanitizer's, say) they would
// allocate with its own allocator while delete frees here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count();
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return counted_aligned_alloc(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_aligned_alloc(size, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    aligned_release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    aligned_release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    aligned_release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    aligned_release(p);
}
