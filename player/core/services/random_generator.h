// The core's random_generator_service: every create gives a new generator.
#pragma once

#include "sdk/service/random_generator.h"

// One user at a time: no lock. Created unseeded, so that a draw before any
// seeding draws as if seeded with 4357.
class random_generator_impl : public random_generator_service {
public:
    void seed(uint32_t value) override;
    uint32_t draw(uint32_t bound) override;

private:
    mersenne_twister_state m_state;
};
