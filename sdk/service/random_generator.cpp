/*
 * Draws 32-bit pseudo-random numbers from a 624-word state that the caller owns. Seeding fills the
 * words and sets the index to 624, so the first draw renews the whole block before it reads a
 * word. Each draw then tempers one word, until the index reaches 624 again.
 */
#include "sdk/service/random_generator.h"

#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

constexpr uint32_t state_size = 624;
constexpr uint32_t shift_size = 397;
constexpr uint32_t matrix_a = 0x9908B0DFu;
constexpr uint32_t upper_mask = 0x80000000u;
constexpr uint32_t lower_mask = 0x7FFFFFFFu;
constexpr uint32_t unseeded = 625;
constexpr uint32_t default_seed = 4357;

uint64_t time_stamp_counter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

uint32_t twist(uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & upper_mask) | (lower & lower_mask);
    return far ^ (y >> 1) ^ ((y & 1u) ? matrix_a : 0u);
}

void regenerate(mersenne_twister_state& state) {
    uint32_t* mt = state.words;
    for (uint32_t k = 0; k < state_size; ++k) {
        // Works in place and must run upward: from k = 227 on, (k + 397) % 624 wraps round to
        // words this pass has already renewed (227 gives 0).
        mt[k] = twist(mt[k], mt[(k + 1) % state_size], mt[(k + shift_size) % state_size]);
    }
    state.index = 0;
}

} // namespace

void mersenne_twister_seed(mersenne_twister_state& state) {
    mersenne_twister_seed(state, static_cast<uint32_t>(time_stamp_counter() >> 1));
}

void mersenne_twister_seed(mersenne_twister_state& state, uint32_t value) {
    state.words[0] = value;
    for (uint32_t i = 1; i < state_size; ++i)
        state.words[i] = state.words[i - 1] * 69069u;
    state.index = state_size;
}

uint32_t mersenne_twister_next(mersenne_twister_state& state) {
    // Must come before the next test, which 625 passes too.
    if (state.index == unseeded) mersenne_twister_seed(state, default_seed);
    if (state.index >= state_size) regenerate(state);
    uint32_t y = state.words[state.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t mersenne_twister_draw(mersenne_twister_state& state, uint32_t bound) {
    const uint64_t r = mersenne_twister_next(state);
    // With r = 0x80000000 and bound = 10 the 64-bit product is 5 × 2^32, so the result is 5.
    return static_cast<uint32_t>((r * bound) >> 32);
}
