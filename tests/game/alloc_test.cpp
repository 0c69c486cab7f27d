// The game frame allocates nothing: this program replaces the global
// allocation functions with counting ones and runs busy scripted frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "game_fixture.h"
#include "scripted_input.h"

namespace {

bool g_counting = false;
long g_allocations = 0;

void* counted_alloc(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
    if (g_counting) ++g_allocations;
    std::size_t a = static_cast<std::size_t>(align);
    std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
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
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

long allocations_during(void (*fn)()) {
    g_allocations = 0;
    g_counting = true;
    fn();
    g_counting = false;
    return g_allocations;
}

TEST(Allocation, TheCounterSeesAllocations) {
    static int* sink = nullptr;
    EXPECT_EQ(allocations_during([] { sink = new int(3); }), 1);
    delete sink;
}

TEST(Allocation, GameFramesAllocateNothing) {
    fresh_game_state();
    game_init();
    static ScriptedInput script(7);
    // Scripted play: walking, flying, firing both weapons, enemies and shots.
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(allocations_during([] {
                      for (int i = 0; i < 200; ++i) intro_frame(script.next_frame());
                  }),
                  0)
            << "round " << round;
    }
    fresh_game_state();
}

}  // namespace
