// The program's pseudo-random numbers: a Mersenne Twister (MT19937) with the
// classic linear seeding, and the service that hands out generators.
#pragma once

#include <cstdint>

#include "sdk/service/service.h"

// Generator state: 624 words and an index. Owned by its user; not locked.
struct mersenne_twister_state {
    uint32_t words[624];
    // 625 marks a state that was never seeded; 624 or more asks for a new block.
    uint32_t index = 625;
};

// Seeds from the processor's time-stamp counter (shifted right by one bit,
// truncated to 32 bits), so that every run draws differently.
void mersenne_twister_seed(mersenne_twister_state& state);
// Seeds with word 0 = value and every further word the previous one times
// 69069 (mod 2^32). This is the generator's 1998 seeding, not std::mt19937's.
void mersenne_twister_seed(mersenne_twister_state& state, uint32_t value);
// The next tempered 32-bit output. A state that was never seeded is first
// seeded with 4357.
uint32_t mersenne_twister_next(mersenne_twister_state& state);
// (r × bound) >> 32 for the next output r: a number in 0 .. bound-1, 0 for a
// bound of 0.
uint32_t mersenne_twister_draw(mersenne_twister_state& state, uint32_t bound);

// Every create gives a new, independent, unseeded generator. One user at a
// time: the object has no lock.
class random_generator_service : public service_base {
    TAM_SERVICE_INTERFACE(random_generator_service, service_base,
                          {0xC303A0F1, 0x8E88, 0x4539, {0x87, 0xE5, 0x9E, 0x45, 0x5B, 0x7D, 0x54, 0x8C}})
public:
    // Position 3. 0 seeds from the time-stamp counter; any other value seeds
    // with that value.
    virtual void seed(uint32_t value) = 0;
    // Position 4. A number in 0 .. bound-1 (0 for a bound of 0).
    virtual uint32_t draw(uint32_t bound) = 0;
};
